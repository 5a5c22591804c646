#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "util/zip_writer.h"

// One rewrite of an archive in place: a new archive is written into the
// temporary file "{archive}.tmp" beside it, which replaces the archive by a
// rename once it is complete and on disk. Until Commit succeeds the archive
// is untouched; a rewrite that is abandoned (an exception, an early return)
// removes its temporary file again.
//
// The temporary file is always a file this rewrite creates itself. A stale
// regular file of that name with a single link (left by an interrupted run)
// is removed first; anything else under the name (a symbolic link, a file
// with other hard links, a folder, a device) is never written through nor
// removed: the rewrite fails instead.
//
// Every failure throws ZipError naming the file concerned.
class ArchiveRewrite {
 public:
  // Creates the temporary file. The archive must exist: the replacement
  // keeps its permission bits, and its owner and group where allowed.
  explicit ArchiveRewrite(std::string archive_path);
  ~ArchiveRewrite();
  ArchiveRewrite(const ArchiveRewrite&) = delete;
  ArchiveRewrite& operator=(const ArchiveRewrite&) = delete;

  const std::string& temporary_path() const { return temporary_path_; }
  ZipWriter& writer() { return *writer_; }

  // Finishes the new archive, syncs it to disk and renames it over the archive.
  void Commit();

 private:
  void CreateTemporaryFile();
  void TakeOverOwnership();
  void RemoveTemporaryFile() noexcept;

  std::string archive_path_;
  std::string temporary_path_;
  struct stat archive_status_ {};
  int fd_ = -1;
  std::optional<ZipWriter> writer_;
  bool committed_ = false;
};
