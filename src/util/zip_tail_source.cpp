/*
 * Keeps the tail of a ZipSource in memory, answers reads that lie wholly inside it and passes
 * others on.
 */
#include "util/zip_tail_source.h"

#include <algorithm>
#include <cstring>

ZipTailSource::ZipTailSource(const ZipSource& source, std::uint64_t length) : source_(source) { Extend(length); }

void ZipTailSource::ReadAt(std::uint64_t offset, std::span<unsigned char> out) const {
  // Subtracting after the offset <= Size() test avoids an overflow in offset + out.size().
  if (offset >= start() && offset <= Size() && out.size() <= Size() - offset) {
    if (!out.empty()) std::memcpy(out.data(), held_.data() + (offset - start()), out.size());
    return;
  }
  // Partly or wholly in front of the bytes held (or past the end, which the
  // source reports).
  source_.ReadAt(offset, out);
}

void ZipTailSource::Extend(std::uint64_t length) {
  const std::uint64_t wanted = std::min(length, Size());
  if (wanted <= held_.size()) return;
  const auto front = static_cast<std::size_t>(wanted - held_.size());
  std::vector<unsigned char> grown(static_cast<std::size_t>(wanted));
  // Growing 100 held bytes to 300 reads only the 200 in front; held_ changes only after the read.
  source_.ReadAt(Size() - wanted, std::span(grown.data(), front));
  std::copy(held_.begin(), held_.end(), grown.begin() + static_cast<std::ptrdiff_t>(front));
  held_ = std::move(grown);
}
