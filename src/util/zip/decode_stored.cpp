#include <algorithm>
#include <cstring>

#include "util/zip/decoder.h"

namespace {

// Stored data is its own content; it ends where the compressed size ends.
class StoredDecoder : public ZipDecoder {
 public:
  ZipDecodeStep Decode(std::span<const unsigned char> in, std::span<unsigned char> out, bool input_ends) override {
    const std::size_t take = std::min(in.size(), out.size());
    if (take > 0) std::memcpy(out.data(), in.data(), take);
    return {take, take, input_ends && take == in.size()};
  }
};

}  // namespace

std::unique_ptr<ZipDecoder> MakeStoredDecoder() { return std::make_unique<StoredDecoder>(); }
