#include "util/zip/tail_source.h"

#include <algorithm>
#include <cstring>

ZipTailSource::ZipTailSource(const ZipSource& source, std::uint64_t length) : source_(source) { Extend(length); }

void ZipTailSource::ReadAt(std::uint64_t offset, std::span<unsigned char> out) const {
  if (offset >= start() && offset <= Size() && out.size() <= Size() - offset) {
    if (!out.empty()) std::memcpy(out.data(), held_.get() + (offset - start()), out.size());
    return;
  }
  // Partly or wholly in front of the bytes held (or past the end, which the
  // source reports).
  source_.ReadAt(offset, out);
}

void ZipTailSource::Extend(std::uint64_t length) {
  const std::uint64_t wanted = std::min(length, Size());
  if (wanted <= held_size_) return;
  const auto front = static_cast<std::size_t>(wanted - held_size_);
  // Every byte of the new block is filled: the front read, the rest copied.
  auto grown = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(wanted));
  source_.ReadAt(Size() - wanted, std::span(grown.get(), front));
  if (held_size_ > 0) std::memcpy(grown.get() + front, held_.get(), held_size_);
  held_ = std::move(grown);
  held_size_ = static_cast<std::size_t>(wanted);
}
