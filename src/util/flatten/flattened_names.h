#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "util/zip/zip_entry.h"

// One entry of a flattened archive: the source entry's position and the
// name it is written under.
struct FlattenedName {
  std::size_t index = 0;
  std::string bytes;  // UTF-8, or the stored bytes of a legacy name (see ZipEntry::NameToWrite)
  bool utf8 = true;
};

// Tells whether the entry at an index begins with the AppleDouble signature
// (0x00051607): the Finder metadata that macOS archivers store as "._name".
using AppleDoubleTest = std::function<bool(std::size_t index)>;

// Chooses the entries a flattened archive keeps, in archive order, and their
// top-level names. Folder levels are separated as SlashedFolders says.
// Folder entries are dropped, and so is what macOS archivers add beside the
// pages: the "__MACOSX/" folder, and "._name" files that are AppleDouble
// files (a "._name" of any other content is a page like any other).
//
// Every file keeps its base name (the part after its last separator) while
// no two files share one. When some do, as pages of chapter folders
// ("Chapter 001/001.jpg", "Chapter 002/001.jpg") do, every file is named by
// its folders and its base name joined by a separator ("Chapter 001 -
// 001.jpg"), chosen so that sorting the new names, in byte order and in
// natural order, lists the pages as sorting their old paths does.
//
// The archive's document (the entry ChooseComicInfoEntry picks among the
// flattened paths) and a .metadata file whose base name is its own keep
// their base names, so that later stages find them at the top level. No
// file is given a name that extractors refuse or that would hide the
// document: a base name ".", ".." or "comicinfo.xml" (in any case) of any
// other file moved from a folder makes every file named by its folders, as a
// clash does. When no separator gives distinct, usable names in that order
// (or a top-level file is named "", "." or ".."), a kArchiveUnsafe Failure
// naming `zip_path` is raised.
//
// Time and memory grow with the names' total length (and its logarithm).
std::vector<FlattenedName> FlattenedNames(const std::string& zip_path, const std::vector<ZipEntry>& entries,
                                          const AppleDoubleTest& is_apple_double);
