#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "util/failure.h"
#include "util/unique_fd.h"

// Raises a failure found in an archive's bytes or in decoding an entry. The
// code below the reader knows neither the archive's name nor the entry's, so
// the failure names no subject; the reader names the archive (and entry)
// before it reaches callers.
[[noreturn]] inline void RaiseZipDataFailure(std::string detail) {
  RaiseFailure(FailureKind::kZipUnreadable, "", std::move(detail));
}

// Random access to the bytes of an archive: a file on disk, or a buffer in
// memory (used by the fuzz target). Reads are exact or raise
// a failure (RaiseZipDataFailure).
class ZipSource {
 public:
  virtual ~ZipSource() = default;
  virtual std::uint64_t Size() const = 0;
  virtual void ReadAt(std::uint64_t offset, std::span<unsigned char> out) const = 0;
};

// Opens a regular file for reading; anything else (a folder, a FIFO, a
// device) is refused without blocking on it.
std::unique_ptr<ZipSource> OpenZipFileSource(const std::string& path);

// Reads the file open on `fd`, which the source takes over; it must be a
// regular file.
std::unique_ptr<ZipSource> MakeZipFileSource(UniqueFd fd);

// Reads the regular file open on `fd`, examined by the caller at `size`
// bytes; the descriptor stays the caller's and must outlive the source.
std::unique_ptr<ZipSource> MakeZipFileSource(int fd, std::uint64_t size);

// Reads from bytes that the caller keeps alive for the source's lifetime.
std::unique_ptr<ZipSource> MakeZipMemorySource(std::span<const unsigned char> bytes);
