/*
 * Gives bounds-checked reads at any offset, from a file descriptor or from a caller's buffer. Both
 * sources take their size when built and test each request against it before copying a byte, so a
 * read fills the whole span or raises a failure. Opening by path ends in the overload that
 * examines the descriptor and hands its ownership to the source. Failures carry an empty subject,
 * left for the caller to name.
 */
#include "util/zip/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "util/unique_fd.h"

namespace {

void RequireWithin(std::uint64_t size, std::uint64_t offset, std::size_t length) {
  // Subtracting after the first test avoids a sum that could wrap: with size 100 and offset 90,
  // length 10 passes and 11 fails.
  if (offset > size || length > size - offset) {
    RaiseZipDataFailure("unexpected end of archive at offset " + std::to_string(offset));
  }
}

class FileSource : public ZipSource {
 public:
  // Reads `fd`, and closes `owned` (the same descriptor, or none when the
  // caller keeps it) with the source.
  FileSource(int fd, std::uint64_t size, UniqueFd owned) : fd_(fd), size_(size), owned_(std::move(owned)) {}

  std::uint64_t Size() const override { return size_; }

  void ReadAt(std::uint64_t offset, std::span<unsigned char> out) const override {
    RequireWithin(size_, offset, out.size());
    std::size_t done = 0;
    while (done < out.size()) {
      // pread may return fewer bytes than asked, hence the loop; it leaves the descriptor's file
      // position alone, so concurrent reads do not disturb each other.
      const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) RaiseSystemFailure(FailureKind::kZipUnreadable, "", "read error", errno);
      // The file shrank after it was opened.
      if (got == 0) RaiseZipDataFailure("unexpected end of archive at offset " + std::to_string(offset + done));
      done += static_cast<std::size_t>(got);
    }
  }

 private:
  int fd_;
  std::uint64_t size_;
  UniqueFd owned_;
};

class MemorySource : public ZipSource {
 public:
  explicit MemorySource(std::span<const unsigned char> bytes) : bytes_(bytes) {}

  std::uint64_t Size() const override { return bytes_.size(); }

  void ReadAt(std::uint64_t offset, std::span<unsigned char> out) const override {
    RequireWithin(bytes_.size(), offset, out.size());
    std::memcpy(out.data(), bytes_.data() + offset, out.size());
  }

 private:
  std::span<const unsigned char> bytes_;
};

}  // namespace

std::unique_ptr<ZipSource> OpenZipFileSource(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.is_open()) RaiseSystemFailure(FailureKind::kZipUnreadable, "", "cannot open", errno);
  return MakeZipFileSource(std::move(fd));
}

std::unique_ptr<ZipSource> MakeZipFileSource(UniqueFd fd) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) RaiseSystemFailure(FailureKind::kZipUnreadable, "", "cannot examine", errno);
  if (!S_ISREG(st.st_mode)) RaiseZipDataFailure("not a regular file");
  // The number is copied out before `fd` is moved from; the source reads by it while `owned_`
  // keeps the descriptor open.
  const int read_from = fd.get();
  return std::make_unique<FileSource>(read_from, static_cast<std::uint64_t>(st.st_size), std::move(fd));
}

std::unique_ptr<ZipSource> MakeZipFileSource(int fd, std::uint64_t size) {
  return std::make_unique<FileSource>(fd, size, UniqueFd());
}

std::unique_ptr<ZipSource> MakeZipMemorySource(std::span<const unsigned char> bytes) {
  return std::make_unique<MemorySource>(bytes);
}
