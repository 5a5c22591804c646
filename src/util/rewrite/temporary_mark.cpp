/*
 * Ties a file to its inode by storing the inode number as decimal text in an extended attribute
 * and comparing it later.
 */
#include "util/rewrite/temporary_mark.h"

#include <sys/xattr.h>

#include <array>
#include <string>

namespace {

std::string MarkOf(const struct stat& status) { return std::to_string(status.st_ino); }

}  // namespace

bool MarkTemporaryFile(int fd, const struct stat& status) {
  const std::string mark = MarkOf(status);
  return ::fsetxattr(fd, kTemporaryMark, mark.data(), mark.size(), 0) == 0;
}

bool CarriesTemporaryMark(int fd, const struct stat& status) {
  const std::string expected = MarkOf(status);
  // A 64-bit inode number needs at most 20 digits; a value over 32 bytes fails the read and counts
  // as unmarked.
  std::array<char, 32> value{};
  const ssize_t size = ::fgetxattr(fd, kTemporaryMark, value.data(), value.size());
  return size >= 0 && std::string(value.data(), static_cast<std::size_t>(size)) == expected;
}

void RemoveTemporaryMark(int fd) noexcept { (void)::fremovexattr(fd, kTemporaryMark); }
