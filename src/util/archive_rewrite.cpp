#include "util/archive_rewrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string ErrnoText() { return std::strerror(errno); }

// What stands under a name that the rewrite may not take over.
std::string DescribeObstacle(const struct stat& status) {
  if (S_ISLNK(status.st_mode)) return "a symbolic link";
  if (S_ISDIR(status.st_mode)) return "a folder";
  if (!S_ISREG(status.st_mode)) return "not a regular file";
  return "a file with " + std::to_string(status.st_nlink) + " hard links";
}

}  // namespace

ArchiveRewrite::ArchiveRewrite(std::string archive_path)
    : archive_path_(std::move(archive_path)), temporary_path_(archive_path_ + ".tmp") {
  if (::stat(archive_path_.c_str(), &archive_status_) != 0) {
    throw ZipError(archive_path_ + ": " + ErrnoText());
  }
  CreateTemporaryFile();
  try {
    writer_.emplace(fd_, temporary_path_);
  } catch (...) {
    // The destructor does not run for a constructor that throws.
    RemoveTemporaryFile();
    ::close(fd_);
    throw;
  }
}

void ArchiveRewrite::CreateTemporaryFile() {
  struct stat existing {};
  if (::lstat(temporary_path_.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode) || existing.st_nlink != 1) {
      throw ZipError(temporary_path_ + ": is " + DescribeObstacle(existing) +
                     "; left untouched, the archive is not rewritten");
    }
    // The archive's path may be a link to this very file: then it is the
    // archive's content, not a leftover.
    if (existing.st_dev == archive_status_.st_dev && existing.st_ino == archive_status_.st_ino) {
      throw ZipError(temporary_path_ + ": is the archive itself (its path links here); left untouched, "
                     "the archive is not rewritten");
    }
    // A single-link regular file is what an interrupted rewrite leaves.
    if (::unlink(temporary_path_.c_str()) != 0) {
      throw ZipError(temporary_path_ + ": cannot remove the stale temporary file: " + ErrnoText());
    }
  } else if (errno != ENOENT) {
    throw ZipError(temporary_path_ + ": " + ErrnoText());
  }
  // Exclusive creation never opens what another process put there meanwhile,
  // and never follows a link. The file stays private until it is complete.
  fd_ = ::open(temporary_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) throw ZipError(temporary_path_ + ": cannot create: " + ErrnoText());
}

void ArchiveRewrite::TakeOverOwnership() {
  // Ownership is kept where the process may set it: a user can usually keep
  // the group but not give the file away, and root can do both.
  if (::fchown(fd_, archive_status_.st_uid, archive_status_.st_gid) != 0) {
    (void)::fchown(fd_, static_cast<uid_t>(-1), archive_status_.st_gid);
  }
  // After fchown, which may clear set-id bits; those are never carried over.
  if (::fchmod(fd_, archive_status_.st_mode & 0777) != 0) {
    throw ZipError(temporary_path_ + ": cannot set permissions: " + ErrnoText());
  }
}

void ArchiveRewrite::Commit() {
  writer_->Finish();
  TakeOverOwnership();
  if (::fsync(fd_) != 0) throw ZipError(temporary_path_ + ": cannot sync to disk: " + ErrnoText());
  if (::rename(temporary_path_.c_str(), archive_path_.c_str()) != 0) {
    throw ZipError("cannot replace " + archive_path_ + " with " + temporary_path_ + ": " + ErrnoText());
  }
  // The folder is not synced after the rename: a rename lost in a crash
  // leaves the old archive in place, complete, which is as safe as a rewrite
  // that never ran, and a sync per archive would double the disk flushes.
  committed_ = true;
  ::close(fd_);
  fd_ = -1;
}

void ArchiveRewrite::RemoveTemporaryFile() noexcept {
  // Only the file this rewrite created is removed, and only while the name
  // still refers to it.
  struct stat own {}, named {};
  if (::fstat(fd_, &own) == 0 && ::lstat(temporary_path_.c_str(), &named) == 0 && own.st_dev == named.st_dev &&
      own.st_ino == named.st_ino) {
    ::unlink(temporary_path_.c_str());
  }
}

ArchiveRewrite::~ArchiveRewrite() {
  if (fd_ < 0) return;
  if (!committed_) RemoveTemporaryFile();
  ::close(fd_);
}
