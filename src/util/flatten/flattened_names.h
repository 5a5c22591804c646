#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "util/zip/zip_entry.h"

// One entry of a flattened archive: the source entry's position and the
// name it is written under.
struct FlattenedName {
  std::size_t index = 0;
  std::string bytes;  // as ZipEntry::NameToWrite gives them: UTF-8, or the stored code page
  bool utf8 = true;
};

// Chooses the entries a flattened archive keeps, in archive order, and their
// top-level names. Folder entries are dropped, and so is what macOS
// archivers add beside the pages: the "__MACOSX/" folder and "._name" files
// (AppleDouble, Finder metadata only) beside an entry called "name".
//
// Every file keeps its base name (the part after the last "/" or "\") while
// no two files share one. When some do, as pages of chapter folders
// ("Chapter 001/001.jpg", "Chapter 002/001.jpg") do, every file is named by
// its folders and its base name joined by a separator ("Chapter 001 -
// 001.jpg"), chosen so that sorting the new names, in byte order and in
// natural order, lists the pages as sorting their old paths does; a
// ComicInfo.xml or .metadata whose base name is its own keeps it, so that
// later stages find it at the top level. When no separator gives distinct
// names in that order, a kArchiveUnsafe Failure is raised.
std::vector<FlattenedName> FlattenedNames(const std::string& zip_path, const std::vector<ZipEntry>& entries);
