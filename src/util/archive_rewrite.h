#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "util/opened_archive.h"
#include "util/unique_fd.h"
#include "util/zip/writer.h"

// One rewrite of an opened archive in place: a new archive is written into a
// temporary file in the archive's own folder ("{archive}.tmp", or a shorter
// name derived from it when that one would be too long), which replaces the
// archive by a rename once it is complete and on disk. Every step works on
// the folder's descriptor and the names in it, never on a path. Until Commit
// succeeds the archive is untouched; a rewrite that is abandoned (an
// exception, an early return, an interrupting signal) removes its temporary
// file again.
//
// An archive is not rewritten when it is read-only (no write permission for
// the running user, or no write bit at all, which holds for root too), nor
// when its path leads through a symbolic link whose owner is neither the
// running user nor root: that owner would choose what lands in the link's
// folder.
//
// The temporary file is always a file this rewrite creates itself (mode
// 0600), and holds an exclusive flock from its creation to its rename or
// removal: that lock tells a live run's file from an interrupted run's
// leftover. A leftover is removed first, and only when it is provably one:
// a regular file with a single link, owned by the running user, of mode
// 0600, empty or beginning with a zip local header, which nobody holds
// locked. A locked one means another run is rewriting the archive; anything
// else under the name is never written through nor removed, and the
// rewrite fails instead.
//
// Every failure raises a Failure of kind kArchiveUnsafe naming the file
// concerned.
class ArchiveRewrite {
 public:
  // Creates the temporary file. The replacement keeps the archive's
  // permission bits, and its owner and group where allowed.
  explicit ArchiveRewrite(OpenedArchive& archive);
  ~ArchiveRewrite();
  ArchiveRewrite(const ArchiveRewrite&) = delete;
  ArchiveRewrite& operator=(const ArchiveRewrite&) = delete;

  // The temporary file as a path to show in messages.
  const std::string& temporary_path() const { return temporary_path_; }
  ZipWriter& writer() { return *writer_; }

  // Finishes the new archive, syncs it to disk and renames it over the
  // archive, provided that the temporary name still leads to the file this
  // rewrite wrote and the archive's name still leads to the file that was
  // read (the opened archive's baseline). The opened archive then follows
  // the new file. An archive that had other hard links is told of on
  // standard error: those names keep the old content.
  void Commit();

 private:
  void RefuseForeignLink() const;
  void RefuseReadOnlyArchive() const;
  void CreateTemporaryFile();
  bool TryCreateLockedFile();
  void RemoveLeftover() const;
  [[noreturn]] void RefuseToTakeOver(const struct stat& existing) const;
  // True when the temporary name leads to the file this rewrite holds open,
  // whose status then goes to `own_status` when one is given.
  bool NameLeadsToOwnFile(struct stat* own_status = nullptr) const;
  void RefuseChangedArchive() const;
  void TakeOverOwnership();
  void Rename();
  void RemoveTemporaryFile() noexcept;
  [[noreturn]] void FailAnotherRun() const;

  OpenedArchive& archive_;
  std::string temporary_name_;  // in the archive's folder
  std::string temporary_path_;
  UniqueFd fd_;
  std::optional<ZipWriter> writer_;
  bool committed_ = false;
};
