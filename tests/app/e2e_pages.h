#pragma once

// What the end-to-end tests of single archives and of libraries share: the
// pages every archive begins with, and the document the tool creates.

#include <string>
#include <vector>

#include "support/zip_archives.h"

namespace test_support {

inline const std::string kDeclaration = "<?xml version='1.0' encoding='utf-8'?>\n";
inline const std::vector<Entry> kPages = {{"001.jpg", "page one", kDeflated}, {"002.jpg", "page two"}};

// The document created around `body`.
inline std::string Created(const std::string& body) { return kDeclaration + "<ComicInfo>" + body + "</ComicInfo>"; }

// kPages followed by `more`.
inline std::vector<Entry> PagesAnd(const std::vector<Entry>& more) {
  std::vector<Entry> entries = kPages;
  entries.insert(entries.end(), more.begin(), more.end());
  return entries;
}

}  // namespace test_support
