#pragma once

#include <cstdint>
#include <span>

// Deflated entries up to this size, compressed and decoded, are inflated in
// one call instead of streaming through the decoder: pages are rarely
// larger, and decoding a whole buffer at once is about a third faster than
// inflating it step by step. Both buffers live only while the entry is read.
inline constexpr std::uint64_t kInflateWholeLimit = 16ull << 20;

// Inflates the raw deflate stream `in` into `out`, whose size is the
// entry's declared size. True only when the stream decodes to exactly that
// many bytes; on anything else (damaged data, a stream that would run
// longer or ends shorter) the entry is read again by the streaming decoder,
// which tells what is wrong in its own words.
bool InflateWhole(std::span<const unsigned char> in, std::span<unsigned char> out);
