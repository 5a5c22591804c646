/*
 * Decodes a raw deflate stream in a single libdeflate call, with a decompressor that each thread
 * allocates on first use and then reuses.
 */
#include "util/zip/inflate_whole.h"

#include <libdeflate.h>

#include <memory>

namespace {

struct DecompressorFree {
  void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

}  // namespace

bool InflateWhole(std::span<const unsigned char> in, std::span<unsigned char> out) {
  // One per thread, kept: it holds only tables, rebuilt for every stream.
  thread_local const std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
      libdeflate_alloc_decompressor());
  if (!decompressor) return false;
  std::size_t produced = 0;
  const libdeflate_result result =
      libdeflate_deflate_decompress(decompressor.get(), in.data(), in.size(), out.data(), out.size(), &produced);
  // Because `produced` is passed, libdeflate also reports success for a stream that ends short, so
  // the size must be compared too.
  return result == LIBDEFLATE_SUCCESS && produced == out.size();
}
