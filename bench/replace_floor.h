#pragma once

// The least work any crash-safe rewrite in place must do, with no zip work
// at all: the archive copied (in the kernel) to a temporary file beside it,
// that file synced when asked, then renamed over the archive, which frees
// the old archive's blocks. Benchmarks print it beside the copy they compare
// with, so that a reader sees which part of a gap belongs to the tool.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

inline void ReplaceThroughTemporary(const std::filesystem::path& archive, bool sync) {
  const auto check = [](bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
  };
  const std::string temporary = archive.string() + ".tmp";
  const int in = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  check(in >= 0, archive.string());
  const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  check(out >= 0, temporary);
  for (;;) {
    const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    check(copied >= 0, "copy_file_range");
    if (copied == 0) break;
  }
  if (sync) check(::fsync(out) == 0, "fsync");
  check(::close(out) == 0, "close");
  check(::rename(temporary.c_str(), archive.c_str()) == 0, "rename");
  ::close(in);
}

// Syncs the folder that holds `file`, which makes a rename in it durable.
inline void SyncFolderOf(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.parent_path();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(folder.string() + ": " + std::strerror(errno));
  const bool synced = ::fsync(fd) == 0;
  const int saved = errno;
  ::close(fd);
  if (!synced) throw std::runtime_error(folder.string() + ": fsync: " + std::strerror(saved));
}
