#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "util/unique_fd.h"
#include "util/zip/writer.h"

// One rewrite of an archive in place: a new archive is written into the
// temporary file "{archive}.tmp" beside it, which replaces the archive by a
// rename once it is complete and on disk. Until Commit succeeds the archive
// is untouched; a rewrite that is abandoned (an exception, an early return,
// SIGINT, SIGTERM or SIGHUP) removes its temporary file again.
//
// An archive is not rewritten when the running user may not write it (it is
// read-only), nor when its path is, or leads through, a symbolic link whose
// owner is neither the running user nor root: that owner would choose what
// lands in the link's folder.
//
// The temporary file is always a file this rewrite creates itself, and holds
// an exclusive flock from its creation to its rename or removal: that lock
// tells a live run's file from an interrupted run's leftover. A leftover (a
// regular file of that name with a single link, which nobody holds locked)
// is removed first. A locked file means another run is rewriting the
// archive, and anything else under the name (a symbolic link, a file with
// other hard links, a folder, a device) is never written through nor
// removed: the rewrite fails instead.
//
// Every failure raises a Failure of kind kArchiveUnsafe naming the file
// concerned.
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

  // Finishes the new archive, syncs it to disk and renames it over the
  // archive, provided that the temporary name still leads to the file this
  // rewrite wrote and the archive is still the file it started from.
  void Commit();

 private:
  void RefuseForeignLink() const;
  void RefuseReadOnlyArchive() const;
  void CreateTemporaryFile();
  bool TryCreateLockedFile();
  void RemoveLeftover() const;
  void RefuseToTakeOver(const struct stat& existing) const;
  // True when the temporary name leads to the file this rewrite holds open,
  // whose status then goes to `own_status` when one is given.
  bool NameLeadsToOwnFile(struct stat* own_status = nullptr) const;
  void RefuseChangedArchive() const;
  void TakeOverOwnership();
  void Rename();
  void RemoveTemporaryFile() noexcept;
  [[noreturn]] void FailAnotherRun() const;

  std::string archive_path_;
  std::string temporary_path_;
  struct stat archive_status_ {};
  UniqueFd fd_;
  std::optional<ZipWriter> writer_;
  bool committed_ = false;
};
