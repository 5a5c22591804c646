#include "util/archive_rewrite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/failure.h"
#include "util/file_attributes.h"
#include "util/files.h"
#include "util/interruption.h"

namespace {

// Removing a leftover and creating our own file are two steps; another run
// may take the name in between. A few attempts settle any honest race.
constexpr int kCreationAttempts = 3;

std::string ErrnoText() { return std::strerror(errno); }

// What stands under a name that the rewrite may not take over.
std::string DescribeObstacle(const struct stat& status) {
  if (S_ISLNK(status.st_mode)) return "a symbolic link";
  if (S_ISDIR(status.st_mode)) return "a folder";
  if (!S_ISREG(status.st_mode)) return "not a regular file";
  return "a file with " + std::to_string(status.st_nlink) + " hard links";
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Size and modification time as well as identity: a file written in place
// keeps its inode.
bool Unchanged(const struct stat& before, const struct stat& now) {
  return SameFile(before, now) && before.st_size == now.st_size && before.st_mtim.tv_sec == now.st_mtim.tv_sec &&
         before.st_mtim.tv_nsec == now.st_mtim.tv_nsec;
}

}  // namespace

ArchiveRewrite::ArchiveRewrite(std::string archive_path)
    : archive_path_(std::move(archive_path)), temporary_path_(archive_path_ + ".tmp") {
  RefuseForeignLink();
  if (::stat(archive_path_.c_str(), &archive_status_) != 0) {
    RaiseFailure(FailureKind::kArchiveUnsafe, archive_path_, ErrnoText());
  }
  RefuseReadOnlyArchive();
  CreateTemporaryFile();
  try {
    writer_.emplace(fd_.get(), temporary_path_);
  } catch (...) {
    // The destructor does not run for a constructor that throws; the
    // descriptor, a member, is closed all the same.
    RemoveTemporaryFile();
    throw;
  }
}

void ArchiveRewrite::RefuseForeignLink() const {
  const std::optional<ForeignLink> link = FindForeignLink(archive_path_);
  if (!link) return;
  const std::string owner = "owned by another user (uid " + std::to_string(link->owner) + ")";
  if (link->path == archive_path_) {
    RaiseFailure(FailureKind::kArchiveUnsafe, archive_path_,
                 "is a symbolic link " + owner + "; the link and its target are left untouched");
  }
  RaiseFailure(FailureKind::kArchiveUnsafe, archive_path_,
               "leads through the symbolic link " + link->path + ", " + owner +
                   "; the links and their target are left untouched");
}

void ArchiveRewrite::RefuseReadOnlyArchive() const {
  // Read-only is how users protect finished archives, although the rename
  // needs only the folder to be writable. Root may write anything.
  if (::access(archive_path_.c_str(), W_OK) == 0) return;
  if (errno == EACCES || errno == EPERM || errno == EROFS) {
    RaiseFailure(FailureKind::kArchiveUnsafe, archive_path_, "is read-only (" + ErrnoText() + "); left untouched");
  }
  RaiseFailure(FailureKind::kArchiveUnsafe, archive_path_, ErrnoText());
}

void ArchiveRewrite::CreateTemporaryFile() {
  for (int attempt = 0; attempt < kCreationAttempts; ++attempt) {
    if (TryCreateLockedFile()) return;
    RemoveLeftover();
  }
  FailAnotherRun();
}

// Creates the file, locks it and records it for removal on interruption, as
// one step that no signal can cut. False when the name is taken.
bool ArchiveRewrite::TryCreateLockedFile() {
  InterruptionsDeferred deferred;
  // Exclusive creation never opens what another process put there meanwhile,
  // and never follows a link. The file stays private until it is complete.
  fd_.reset(::open(temporary_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd_.is_open()) {
    if (errno == EEXIST) return false;
    RaiseFailure(FailureKind::kArchiveUnsafe, temporary_path_, "cannot create: " + ErrnoText());
  }
  // Until the lock is ours, another run that found the name a moment ago may
  // lock the file first, take it for a leftover and remove it. Then the file
  // is that run's to remove, and the name no longer leads here.
  if (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
    const int lock_error = errno;
    if (lock_error == EWOULDBLOCK) {
      fd_.reset();
      FailAnotherRun();
    }
    // No other run has it: the file is ours to remove again.
    if (NameLeadsToOwnFile()) ::unlink(temporary_path_.c_str());
    fd_.reset();
    errno = lock_error;
    RaiseFailure(FailureKind::kArchiveUnsafe, temporary_path_,
                 "cannot lock: " + ErrnoText() + "; the archive is not rewritten");
  }
  struct stat own {};
  if (!NameLeadsToOwnFile(&own)) {
    fd_.reset();
    FailAnotherRun();
  }
  RecordTemporaryFile(temporary_path_, own.st_dev, own.st_ino);
  return true;
}

// Removes the file under the temporary name when it is an interrupted run's
// leftover: a single-link regular file whose lock can be taken. The name may
// change hands at any moment, so every check is made again on the file that
// was locked, and what is removed is only ever that file.
void ArchiveRewrite::RemoveLeftover() const {
  struct stat existing {};
  if (::lstat(temporary_path_.c_str(), &existing) != 0) {
    if (errno == ENOENT) return;  // gone meanwhile: try creating again
    RaiseFailure(FailureKind::kArchiveUnsafe, temporary_path_, ErrnoText());
  }
  RefuseToTakeOver(existing);
  // Reading is enough to lock; O_NONBLOCK keeps a FIFO put there meanwhile
  // from stalling the open.
  const UniqueFd leftover(::open(temporary_path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!leftover.is_open()) {
    if (errno == ENOENT) return;
    RaiseFailure(FailureKind::kArchiveUnsafe, temporary_path_,
                 "cannot open to see whether another run is writing it: " + ErrnoText() +
                     "; left untouched, the archive is not rewritten");
  }
  if (::flock(leftover.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) FailAnotherRun();
    RaiseFailure(FailureKind::kArchiveUnsafe, temporary_path_,
                 "cannot lock: " + ErrnoText() + "; left untouched, the archive is not rewritten");
  }
  struct stat locked {
  }, named{};
  if (::fstat(leftover.get(), &locked) != 0 || ::lstat(temporary_path_.c_str(), &named) != 0 ||
      !SameFile(locked, named)) {
    return;  // the name moved on (renamed over its archive, replaced): try again
  }
  RefuseToTakeOver(named);
  if (::unlink(temporary_path_.c_str()) != 0) {
    RaiseFailure(FailureKind::kArchiveUnsafe, temporary_path_,
                 "cannot remove the stale temporary file: " + ErrnoText());
  }
}  // the lock goes with the descriptor, after the name is gone

void ArchiveRewrite::RefuseToTakeOver(const struct stat& existing) const {
  if (!S_ISREG(existing.st_mode) || existing.st_nlink != 1) {
    RaiseFailure(FailureKind::kArchiveUnsafe, temporary_path_,
                 "is " + DescribeObstacle(existing) + "; left untouched, the archive is not rewritten");
  }
  // The archive's path may be a link to this very file: then it is the
  // archive's content, not a leftover.
  if (SameFile(existing, archive_status_)) {
    RaiseFailure(FailureKind::kArchiveUnsafe, temporary_path_,
                 "is the archive itself (its path links here); left untouched, "
                 "the archive is not rewritten");
  }
}

void ArchiveRewrite::FailAnotherRun() const {
  RaiseFailure(FailureKind::kArchiveUnsafe, temporary_path_,
               "another run is rewriting the archive (its temporary file is locked); "
               "left untouched, the archive is not rewritten");
}

bool ArchiveRewrite::NameLeadsToOwnFile(struct stat* own_status) const {
  struct stat own {
  }, named{};
  if (::fstat(fd_.get(), &own) != 0 || ::lstat(temporary_path_.c_str(), &named) != 0 || !SameFile(own, named)) {
    return false;
  }
  if (own_status != nullptr) *own_status = own;
  return true;
}

// A rewrite copies the archive as it was when reading began. If another
// program replaced or wrote it since, renaming over it would undo that
// program's work.
void ArchiveRewrite::RefuseChangedArchive() const {
  struct stat now {};
  if (::stat(archive_path_.c_str(), &now) != 0 || !Unchanged(archive_status_, now)) {
    RaiseFailure(FailureKind::kArchiveUnsafe, archive_path_,
                 "was replaced or changed by another program during the rewrite; left as "
                 "that program made it");
  }
}

void ArchiveRewrite::TakeOverOwnership() {
  const UniqueFd archive(::open(archive_path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!archive.is_open()) {
    RaiseFailure(FailureKind::kArchiveUnsafe, archive_path_, "cannot open to read its permissions: " + ErrnoText());
  }
  struct stat opened {};
  if (::fstat(archive.get(), &opened) != 0 || !SameFile(opened, archive_status_)) RefuseChangedArchive();
  CarryOverFileAttributes(archive.get(), archive_status_, fd_.get(), archive_path_);
}

void ArchiveRewrite::Commit() {
  writer_->Finish();
  TakeOverOwnership();
  if (::fsync(fd_.get()) != 0) {
    RaiseFailure(FailureKind::kArchiveUnsafe, temporary_path_, "cannot sync to disk: " + ErrnoText());
  }
  Rename();
  // The folder is not synced after the rename: a rename lost in a crash
  // leaves the old archive in place, complete, which is as safe as a rewrite
  // that never ran, and a sync per archive would double the disk flushes.
  fd_.reset();  // releases the lock, now that the name is free again
}

// The checks and the rename are one step for signals: an interruption comes
// either before it, and removes the temporary file, or after it, when there
// is nothing left to remove. Among runs the lock keeps the name ours between
// the check and the rename.
void ArchiveRewrite::Rename() {
  InterruptionsDeferred deferred;
  if (!NameLeadsToOwnFile()) {
    RaiseFailure(FailureKind::kArchiveUnsafe, temporary_path_,
                 "no longer the file this run wrote; nothing renamed, the archive is not "
                 "rewritten");
  }
  RefuseChangedArchive();
  if (::rename(temporary_path_.c_str(), archive_path_.c_str()) != 0) {
    RaiseFailure(FailureKind::kArchiveUnsafe, "",
                 "cannot replace " + archive_path_ + " with " + temporary_path_ + ": " + ErrnoText());
  }
  ForgetTemporaryFile();
  committed_ = true;
}

void ArchiveRewrite::RemoveTemporaryFile() noexcept {
  // Only the file this rewrite created is removed, and only while the name
  // still refers to it; the lock is released after, when the file is closed.
  InterruptionsDeferred deferred;
  if (NameLeadsToOwnFile()) ::unlink(temporary_path_.c_str());
  ForgetTemporaryFile();
}

// The descriptor, a member, is closed after the file is removed, so that the
// lock is held until the name is gone.
ArchiveRewrite::~ArchiveRewrite() {
  if (fd_.is_open() && !committed_) RemoveTemporaryFile();
}
