#pragma once

#include <cstdint>

#include "util/zip/tail_source.h"

// Where an archive's central directory lies, as its end records describe it.
struct ZipDirectoryLocation {
  std::uint64_t start = 0;       // file offset of the first central-directory record
  std::uint64_t size = 0;        // bytes of central-directory records; their number follows from it
  std::uint64_t correction = 0;  // bytes of data in front of the archive, added to stored offsets
  // The archive comment after the classic end record: its declared length,
  // cut where the file ends.
  std::uint64_t comment_start = 0;
  std::uint64_t comment_size = 0;
  // The entry count the end records declare: writers get it wrong, so it
  // never decides what is read, and it is bounded by `size` before use.
  std::uint64_t declared_entries = 0;
};

// Finds the end-of-central-directory record, also behind an archive comment
// or a few bytes of trailing junk, and its Zip64 records when present. The
// search reads through `tail`, which it extends as far as it has to look.
// Raises a failure (RaiseZipDataFailure) when there is none that describes a usable directory.
ZipDirectoryLocation LocateZipCentralDirectory(ZipTailSource& tail);

// How many of an archive's last bytes to hold before the search: a page,
// enough for the end records, the central directory of a small archive and
// often its metadata document, which writers put last. A larger directory
// costs one more read, of exactly the bytes missing in front; a small
// archive is then not read whole where its tail would do.
inline constexpr std::uint64_t kZipTailFirstRead = std::uint64_t{4} * 1024;
