#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "util/zip/source.h"

// The last bytes of an archive, read once and kept, in front of its source:
// reads that fall inside them are served from memory. The end records, and
// usually the whole central directory, lie there, so finding and reading
// the directory costs one or two reads of the file. The bytes held grow
// only on request and never past the size asked for.
class ZipTailSource final : public ZipSource {
 public:
  // Holds the last `length` bytes of `source` (all of it when shorter).
  ZipTailSource(const ZipSource& source, std::uint64_t length);

  std::uint64_t Size() const override { return source_.Size(); }
  void ReadAt(std::uint64_t offset, std::span<unsigned char> out) const override;

  // Holds at least the last `length` bytes from now on.
  void Extend(std::uint64_t length);
  // File offset of the first byte held.
  std::uint64_t start() const { return Size() - held_size_; }
  std::span<const unsigned char> held() const { return {held_.get(), held_size_}; }

 private:
  const ZipSource& source_;
  std::unique_ptr<unsigned char[]> held_;
  std::size_t held_size_ = 0;
};
