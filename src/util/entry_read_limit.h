#pragma once

#include <cstdint>

// The most that GetZippedFileByte reads into memory. Entries read whole are
// documents (ComicInfo.xml, .metadata), a few KiB to a few MiB, and their
// parsed trees take several times their size. Decompression stops at the
// declared size, so refusing a larger declaration up front keeps a zip bomb
// under such a name from costing gigabytes. Nothing larger is ever written as
// a document, so that every stored document can be read back.
inline constexpr std::uint64_t kMaxEntryReadWhole = 16ull << 20;
