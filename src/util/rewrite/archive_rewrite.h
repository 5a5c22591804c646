#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "util/archive/opened_archive.h"
#include "util/journal/archive_change.h"
#include "util/rewrite/file_attributes.h"
#include "util/unique_fd.h"
#include "util/zip/writer.h"

// One rewrite of an opened archive in place: a new archive is written into a
// temporary file in the archive's own folder ("{archive}.tmp", or a shorter
// name derived from it when that one would be too long), which replaces the
// archive by a rename once it is complete and on disk. Every step works on
// the folder's descriptor and the names in it, never on a path. Until its
// commit (rewrite/group_commit.h: alone, or together with other rewrites) renames the new
// file, the archive is untouched; a rewrite that is abandoned (an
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
// 0600), marked as this tool's (rewrite/temporary_mark.h), and holds an
// exclusive flock from its creation to its rename or removal: that lock
// tells a live run's file from an interrupted run's leftover. A marked file
// takes the archive's attributes once it is complete, before its flush; an
// unmarked one (a file system without the mark) right before its rename.
// A leftover is removed first, and only when it is provably one: a regular
// file with a single link, empty or beginning with a zip local header,
// which nobody holds locked, and which carries the mark of its own inode or
// else is the running user's own of mode 0600. A locked one means another
// run is rewriting the archive; anything else under the name is never
// written through nor removed, and the rewrite fails instead.
//
// Every failure raises a Failure of kind kArchiveUnsafe naming the file
// concerned.
class ArchiveRewrite {
 public:
  // Creates the temporary file. The replacement keeps the archive's
  // permission bits, and its owner and group where allowed.
  explicit ArchiveRewrite(OpenedArchive& archive);
  ~ArchiveRewrite();

  // For a dry run: the refusals a rewrite makes before it writes (not a
  // regular file, a foreign link, read-only, the temporary name taken by
  // what is no leftover or by another run's locked file), raised as the
  // rewrite would raise them. Nothing is created, written or removed.
  static void CheckWithoutWriting(OpenedArchive& archive);
  ArchiveRewrite(const ArchiveRewrite&) = delete;
  ArchiveRewrite& operator=(const ArchiveRewrite&) = delete;

  // The temporary file as a path to show in messages.
  const std::string& temporary_path() const { return temporary_path_; }
  ZipWriter& writer() { return *writer_; }
  const OpenedArchive& archive() const { return archive_; }

  // Writes the end of the new archive: it is then complete in the temporary
  // file, waiting for its commit. Only the first call writes.
  void Finish();
  // The bytes of the finished new archive.
  std::uint64_t size() const { return size_; }

  // The steps of a commit, in the order CommitTogether takes them.
  // The new file, whose data and status a flush makes durable.
  int new_file() const { return fd_.get(); }
  // True when the new file took the archive's attributes before its first
  // flush, so that the rename needs no flush of the file again.
  bool attributes_flushed_with_data() const { return marked_; }
  // Renames the new file over the archive (giving it the archive's
  // attributes first when Finish could not), provided that the temporary name still leads to the file this
  // rewrite wrote and the archive's name still leads to the file that was
  // read (the opened archive's baseline).
  void Replace();
  // Once the new file and its folder are synced: the opened archive follows
  // the new file, and the file it replaced, kept open until then so that
  // its blocks could not be reused before the new name was on disk, is
  // closed.
  void Complete();
  // The names of the replaced file other than the archive's, which keep the
  // old content.
  nlink_t other_names() const { return other_names_; }
  // The owner or group of the replaced file that the new one could not keep.
  const std::optional<OwnershipChange>& ownership_not_kept() const { return ownership_not_kept_; }

  // What the rewrite replaces, for the run's journal (journal_rewrites.h).
  void Journal(ArchiveChange change) { change_ = std::move(change); }
  const ArchiveChange& change() const { return change_; }

 private:
  struct CheckOnly {};
  // Names the temporary file and makes the refusals, creating nothing.
  ArchiveRewrite(OpenedArchive& archive, CheckOnly /*unused*/);
  void RefuseForeignLink() const;
  void RefuseReadOnlyArchive() const;
  void CreateTemporaryFile();
  bool TryCreateLockedFile();
  void RemoveLeftover() const;
  // The file under the temporary name, locked, when it is provably a
  // leftover; no descriptor when the name is free or moved on meanwhile.
  // Raises the refusal for anything else.
  UniqueFd LockLeftover() const;
  [[noreturn]] void RefuseToTakeOver(const struct stat& existing) const;
  // Whether the temporary name leads to the file this rewrite holds open
  // (whose status then goes to `own_status` when one is given), to another
  // file or to none, or cannot be told, since a look failed with `error`.
  enum class NameLeads { kToOwnFile, kElsewhere, kUnknown };
  NameLeads WhereNameLeads(struct stat* own_status, int& error) const;
  bool NameLeadsToOwnFile(struct stat* own_status = nullptr) const;
  // "{what}: {the error's words}; the archive is not rewritten".
  [[noreturn]] void FailWithOwnFileRemoved(const std::string& what, int error);
  void RefuseChangedArchive() const;
  void TakeOverOwnership();
  void Rename();
  void RemoveTemporaryFile() noexcept;
  [[noreturn]] void FailAnotherRun() const;

  OpenedArchive& archive_;
  std::string temporary_name_;  // in the archive's folder
  std::string temporary_path_;
  UniqueFd fd_;
  int record_ = -1;  // the interruption's record of the temporary file
  std::optional<ZipWriter> writer_;
  std::uint64_t size_ = 0;
  nlink_t other_names_ = 0;
  std::optional<OwnershipChange> ownership_not_kept_;
  ArchiveChange change_;
  bool marked_ = false;  // carries the mark of a temporary file
  bool finished_ = false;
  bool committed_ = false;
};
