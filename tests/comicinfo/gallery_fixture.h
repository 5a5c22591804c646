#pragma once

// Small real archives for the gallery metadata tests, in the shape those
// tests describe them: (name, content) pairs, every entry of an archive
// stored or every one deflated. Built and read back through the shared
// archive helpers, so that the archives do not come from our own writer.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

namespace gallery_test {

namespace fs = std::filesystem;

using Entries = std::vector<std::pair<std::string, std::string>>;  // name, content

using test_support::LogMessages;
using test_support::ReadFile;
using test_support::TempFolder;
using test_support::UnzipTestPasses;
using test_support::WriteFile;

struct ZipToMake {
  fs::path path;
  Entries entries;  // written in this order
  bool deflate = false;
};

// Writes every archive, all in one run of python3.
inline void WriteZips(const std::vector<ZipToMake>& archives) {
  std::vector<test_support::ZipToMake> to_make;
  for (const auto& archive : archives) {
    const auto method = archive.deflate ? test_support::kDeflated : test_support::kStored;
    std::vector<test_support::Entry> entries;
    for (const auto& [name, content] : archive.entries) entries.push_back({name, content, method});
    to_make.push_back({archive.path, entries});
  }
  test_support::MakeZips(to_make);
}

inline void WriteZip(const fs::path& zip, const Entries& entries, bool deflate = false) {
  WriteZips({{zip, entries, deflate}});
}

// The entries of an archive as Python's zipfile reads them, in order.
inline Entries ReadZipWithPython(const fs::path& zip) {
  Entries entries;
  for (const auto& entry : test_support::ReadZip(zip)) entries.emplace_back(entry.name, entry.content);
  return entries;
}

inline constexpr char kDeclaration[] = "<?xml version='1.0' encoding='utf-8'?>\n";

}  // namespace gallery_test
