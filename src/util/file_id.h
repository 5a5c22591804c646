#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

// Which file a name or a descriptor leads to: its device and inode, the same
// through every name and link it has, another for a file put in its place.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;

  static FileId Of(const struct stat& status) { return {status.st_dev, status.st_ino}; }
  bool operator==(const FileId&) const = default;
};

// A file as it was at one moment: which file, its size and when its content
// was last modified. A file written in place keeps its id but not all of the
// rest.
struct FileVersion {
  FileId id;
  std::int64_t size = 0;
  std::int64_t mtime_seconds = 0;
  std::int64_t mtime_nanoseconds = 0;

  static FileVersion Of(const struct stat& status) {
    return {FileId::Of(status), status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
  }
  bool operator==(const FileVersion&) const = default;
};
