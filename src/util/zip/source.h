#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

// A failure found while reading an archive's bytes or decoding an entry. It
// carries only the problem; the reader prefixes the archive (and entry) name
// before it reaches callers as ZipError.
class ZipDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Random access to the bytes of an archive: a file on disk, or a buffer in
// memory (used by the fuzz target). Reads are exact or throw ZipDataError.
class ZipSource {
 public:
  virtual ~ZipSource() = default;
  virtual std::uint64_t Size() const = 0;
  virtual void ReadAt(std::uint64_t offset, std::span<unsigned char> out) const = 0;
};

// Opens a regular file for reading; anything else (a folder, a FIFO, a
// device) is refused without blocking on it.
std::unique_ptr<ZipSource> OpenZipFileSource(const std::string& path);

// Reads from bytes that the caller keeps alive for the source's lifetime.
std::unique_ptr<ZipSource> MakeZipMemorySource(std::span<const unsigned char> bytes);
