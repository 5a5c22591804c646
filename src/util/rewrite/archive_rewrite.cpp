#include "util/rewrite/archive_rewrite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "util/failure.h"
#include "util/file_id.h"
#include "util/interruption_signals.h"
#include "util/rewrite/file_attributes.h"
#include "util/rewrite/temporary_mark.h"
#include "util/rewrite/temporary_name.h"
#include "util/rewrite/temporary_records.h"
#include "util/zip/byte_order.h"
#include "util/zip/format.h"

namespace {

// Removing a leftover and creating our own file are two steps; another run
// may take the name in between. A few attempts settle any honest race.
constexpr int kCreationAttempts = 3;
// The mode this tool gives its temporary files until they are complete.
constexpr mode_t kTemporaryMode = 0600;

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Size and times as well as identity: a file written in place keeps its
// inode, and one whose owner, mode or links changed has a new change time.
bool Unchanged(const struct stat& before, const struct stat& now) {
  return FileVersion::Of(before) == FileVersion::Of(now) && SameTime(before.st_ctim, now.st_ctim);
}

// A file that may be one of this tool's: a regular file with a single name.
bool CouldBeOurs(const struct stat& status) { return S_ISREG(status.st_mode) && status.st_nlink == 1; }

// What an interrupted run of this tool leaves: a file that carries the mark
// of its own inode, whatever owner and mode it took over from its archive;
// on a file system without the mark, the running user's file, still private.
bool HasLeftoverShape(int fd, const struct stat& status) {
  if (!CouldBeOurs(status)) return false;
  if (CarriesTemporaryMark(fd, status)) return true;
  return status.st_uid == ::geteuid() && (status.st_mode & 07777) == kTemporaryMode;
}

// Empty (stopped before the first entry) or a zip archive's beginning.
bool HasLeftoverContent(int fd, const struct stat& status) {
  if (status.st_size == 0) return true;
  std::array<unsigned char, 4> start{};
  if (::pread(fd, start.data(), start.size(), 0) != static_cast<ssize_t>(start.size())) return false;
  return GetLE32(start, 0) == kLocalHeaderSignature;
}

}  // namespace

ArchiveRewrite::ArchiveRewrite(OpenedArchive& archive, CheckOnly /*unused*/)
    : archive_(archive), temporary_name_(TemporaryNameFor(archive.name(), NameLimitOf(archive.folder()))) {
  // Through a link the temporary file lies beside the file the link leads
  // to; otherwise its path reads as "{archive}.tmp".
  temporary_path_ = temporary_name_ == archive.name() + ".tmp" && !archive.followed_links()
                        ? archive.path() + ".tmp"
                        : archive.PathInFolder(temporary_name_);
  archive_.RequireRegular();
  other_names_ = archive_.baseline().st_nlink - 1;
  RefuseForeignLink();
  RefuseReadOnlyArchive();
}

void ArchiveRewrite::CheckWithoutWriting(OpenedArchive& archive) {
  const ArchiveRewrite checked(archive, CheckOnly{});
  // A leftover under the temporary name would be removed; anything else
  // there refuses the rewrite, as does another run's locked file.
  checked.LockLeftover();
}

ArchiveRewrite::ArchiveRewrite(OpenedArchive& archive) : ArchiveRewrite(archive, CheckOnly{}) {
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
  const std::optional<ForeignLink>& link = archive_.foreign_link();
  if (!link) return;
  const std::string owner = "owned by another user (uid " + std::to_string(link->owner) + ")";
  if (link->path == archive_.path()) {
    RaiseFailure(FailureKind::kArchiveUnsafe, archive_.path(),
                 "is a symbolic link " + owner + "; the link and its target are left untouched");
  }
  RaiseFailure(FailureKind::kArchiveUnsafe, archive_.path(),
               "leads through the symbolic link " + link->path + ", " + owner +
                   "; the links and their target are left untouched");
}

// Read-only is how users protect finished archives, although the rename
// needs only the folder to be writable. An archive with no write bit at all
// is read-only for root as well, who could otherwise write anything.
void ArchiveRewrite::RefuseReadOnlyArchive() const {
  const auto refuse = [&](int error) {
    RaiseFailure(Failure{FailureKind::kArchiveUnsafe, archive_.path(),
                         "is read-only (" + SystemErrorText(error) + "); left untouched", error});
  };
  if ((archive_.baseline().st_mode & 0222) == 0) refuse(EACCES);
  if (::faccessat(archive_.folder(), archive_.name().c_str(), W_OK, AT_EACCESS) == 0) return;
  if (errno == EACCES || errno == EPERM || errno == EROFS) refuse(errno);
  RaiseSystemFailure(FailureKind::kArchiveUnsafe, archive_.path(), "", errno);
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
  // and never follows a link. The file stays private until it is complete;
  // it is open for reading too, since it becomes the opened archive.
  fd_.reset(::openat(archive_.folder(), temporary_name_.c_str(),
                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, kTemporaryMode));
  if (!fd_.is_open()) {
    if (errno == EEXIST) return false;
    RaiseSystemFailure(FailureKind::kArchiveUnsafe, temporary_path_, "cannot create", errno);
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
    FailWithOwnFileRemoved("cannot lock", lock_error);
  }
  struct stat own {};
  int error = 0;
  const NameLeads leads = WhereNameLeads(&own, error);
  if (leads == NameLeads::kElsewhere) {
    fd_.reset();
    FailAnotherRun();
  }
  // A failed look is this run's own failure, not a sign of another run.
  if (leads == NameLeads::kUnknown) {
    FailWithOwnFileRemoved("cannot examine the file just created", error);
  }
  record_ = RecordTemporaryFile(archive_.folder(), temporary_name_, FileId::Of(own));
  marked_ = MarkTemporaryFile(fd_.get(), own);
  return true;
}

// Removes the file under the temporary name when it is an interrupted run's
// leftover (see the class comment) whose lock can be taken. The name may
// change hands at any moment, so every check is made again on the file that
// was locked, and what is removed is only ever that file.
void ArchiveRewrite::RemoveLeftover() const {
  const UniqueFd leftover = LockLeftover();
  if (!leftover.is_open()) return;
  if (::unlinkat(archive_.folder(), temporary_name_.c_str(), 0) != 0) {
    RaiseSystemFailure(FailureKind::kArchiveUnsafe, temporary_path_, "cannot remove the stale temporary file", errno);
  }
}  // the lock goes with the descriptor, after the name is gone

UniqueFd ArchiveRewrite::LockLeftover() const {
  const int folder = archive_.folder();
  const char* name = temporary_name_.c_str();
  struct stat existing {};
  if (::fstatat(folder, name, &existing, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};  // gone meanwhile: try creating again
    RaiseSystemFailure(FailureKind::kArchiveUnsafe, temporary_path_, "", errno);
  }
  if (!CouldBeOurs(existing)) RefuseToTakeOver(existing);
  // O_NONBLOCK and O_NOCTTY keep anything put there meanwhile from stalling
  // or taking over the open; reading is enough to lock.
  UniqueFd leftover(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!leftover.is_open()) {
    if (errno == ENOENT) return {};
    // Another user's file that cannot be read cannot show the mark.
    if (errno == EACCES && existing.st_uid != ::geteuid()) RefuseToTakeOver(existing);
    const int error = errno;
    RaiseFailure(Failure{FailureKind::kArchiveUnsafe, temporary_path_,
                         "cannot open to see whether another run is writing it: " + SystemErrorText(error) +
                             "; left untouched, the archive is not rewritten",
                         error});
  }
  if (::flock(leftover.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) FailAnotherRun();
    RaiseFailure(Failure{FailureKind::kArchiveUnsafe, temporary_path_,
                         "cannot lock: " + SystemErrorText(error) + "; left untouched, the archive is not rewritten",
                         error});
  }
  struct stat locked {
  }, named{};
  if (::fstat(leftover.get(), &locked) != 0 || ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      FileId::Of(locked) != FileId::Of(named)) {
    return {};  // the name moved on (renamed over its archive, replaced): try again
  }
  if (!HasLeftoverShape(leftover.get(), locked) || !HasLeftoverContent(leftover.get(), locked)) {
    RefuseToTakeOver(locked);
  }
  return leftover;
}

void ArchiveRewrite::RefuseToTakeOver(const struct stat& existing) const {
  // In a shared folder the file is most likely a co-user's own; saying so
  // tells the user whom to ask.
  if (S_ISREG(existing.st_mode) && existing.st_uid != ::geteuid()) {
    RaiseFailure(FailureKind::kArchiveUnsafe, temporary_path_,
                 "exists and is owned by another user (uid " + std::to_string(existing.st_uid) +
                     "); left untouched, the archive is not rewritten");
  }
  RaiseFailure(FailureKind::kArchiveUnsafe, temporary_path_,
               "exists and is not a leftover of this tool; left untouched, the archive is not rewritten");
}

void ArchiveRewrite::FailAnotherRun() const {
  RaiseFailure(FailureKind::kArchiveUnsafe, temporary_path_,
               "another run is rewriting the archive (its temporary file is locked); "
               "left untouched, the archive is not rewritten");
}

ArchiveRewrite::NameLeads ArchiveRewrite::WhereNameLeads(struct stat* own_status, int& error) const {
  struct stat own {
  }, named{};
  if (::fstat(fd_.get(), &own) != 0) {
    error = errno;
    return NameLeads::kUnknown;
  }
  if (::fstatat(archive_.folder(), temporary_name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    error = errno;
    // Nothing under the name: another run removed the file, taking it for a leftover.
    return error == ENOENT ? NameLeads::kElsewhere : NameLeads::kUnknown;
  }
  if (FileId::Of(own) != FileId::Of(named)) return NameLeads::kElsewhere;
  if (own_status != nullptr) *own_status = own;
  return NameLeads::kToOwnFile;
}

bool ArchiveRewrite::NameLeadsToOwnFile(struct stat* own_status) const {
  int ignored = 0;
  return WhereNameLeads(own_status, ignored) == NameLeads::kToOwnFile;
}

// The file was created by this run a moment ago and no other run has it:
// it is removed again, though only once a fresh look proves that the name
// still leads to it (the look that failed may fail for good), then the
// failure is raised.
void ArchiveRewrite::FailWithOwnFileRemoved(const std::string& what, int error) {
  if (NameLeadsToOwnFile()) ::unlinkat(archive_.folder(), temporary_name_.c_str(), 0);
  fd_.reset();
  RaiseFailure(Failure{FailureKind::kArchiveUnsafe, temporary_path_,
                       what + ": " + SystemErrorText(error) + "; the archive is not rewritten", error});
}

// A rewrite copies the archive as it was when it was opened. If another
// program replaced or wrote it since, renaming over it would undo that
// program's work.
void ArchiveRewrite::RefuseChangedArchive() const {
  struct stat now {};
  if (::fstatat(archive_.folder(), archive_.name().c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      !Unchanged(archive_.baseline(), now)) {
    RaiseFailure(FailureKind::kArchiveUnsafe, archive_.path(),
                 "was replaced or changed by another program during the rewrite; left as "
                 "that program made it");
  }
}

// What the new file takes over from the archive it replaces; both are open
// here (archive_.fd() and fd_).
void ArchiveRewrite::TakeOverOwnership() {
  ownership_not_kept_ = CarryOverFileAttributes(archive_.fd(), archive_.baseline(), fd_.get(), archive_.path());
}

void ArchiveRewrite::Finish() {
  if (finished_) return;
  writer_->Finish();
  // Its buffer and the central records are not needed while the rewrite
  // waits for its group's commit: a batch holds dozens.
  writer_.reset();
  // A marked file is told from a user's own by its mark, not by its private
  // mode: it takes the archive's attributes now, and the one flush before
  // the rename makes them durable with the data.
  if (marked_) TakeOverOwnership();
  finished_ = true;
  struct stat written {};
  if (::fstat(fd_.get(), &written) != 0) {
    RaiseSystemFailure(FailureKind::kArchiveUnsafe, temporary_path_, "", errno);
  }
  size_ = static_cast<std::uint64_t>(written.st_size);
}

// An unmarked file keeps this tool's private mode, then the only sign of a
// leftover, while it waits for its flush; it takes the archive's attributes
// just before the rename, and a flush after the rename makes them durable.
void ArchiveRewrite::Replace() {
  if (!marked_) TakeOverOwnership();
  Rename();
  if (marked_) RemoveTemporaryMark(fd_.get());
}

void ArchiveRewrite::Complete() {
  ::flock(fd_.get(), LOCK_UN);  // the name is free again
  archive_.TakeRenamedFile(std::move(fd_));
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
  const int folder = archive_.folder();
  if (::renameat(folder, temporary_name_.c_str(), folder, archive_.name().c_str()) != 0) {
    RaiseSystemFailure(FailureKind::kArchiveUnsafe, "",
                       "cannot replace " + archive_.path() + " with " + temporary_path_, errno);
  }
  ForgetTemporaryFile(record_);
  committed_ = true;
}

void ArchiveRewrite::RemoveTemporaryFile() noexcept {
  // Only the file this rewrite created is removed, and only while the name
  // still refers to it; the lock is released after, when the file is closed.
  InterruptionsDeferred deferred;
  if (NameLeadsToOwnFile()) ::unlinkat(archive_.folder(), temporary_name_.c_str(), 0);
  ForgetTemporaryFile(record_);
}

// The descriptor, a member, is closed after the file is removed, so that the
// lock is held until the name is gone.
ArchiveRewrite::~ArchiveRewrite() {
  if (fd_.is_open() && !committed_) RemoveTemporaryFile();
}
