/*
 * Decodes bzip2 data behind the ZipDecoder interface, one step per call. The stream is set up in
 * the constructor, carries the decompressor's state from call to call and is released in the
 * destructor, while the buffers are given anew to each Decode.
 */
#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <string>

#include "util/zip/decoder.h"

namespace {

class Bzip2Decoder : public ZipDecoder {
 public:
  Bzip2Decoder() {
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) RaiseZipDataFailure("cannot start the bzip2 decoder");
  }
  ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&stream_); }
  Bzip2Decoder(const Bzip2Decoder&) = delete;
  Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

  ZipDecodeStep Decode(std::span<const unsigned char> in, std::span<unsigned char> out, bool) override {
    stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
    // The library counts in unsigned int, so a longer span is offered only in part. The counts
    // returned below tell the caller how much was really used.
    stream_.avail_in = static_cast<unsigned>(std::min<std::size_t>(in.size(), UINT_MAX));
    stream_.next_out = reinterpret_cast<char*>(out.data());
    stream_.avail_out = static_cast<unsigned>(std::min<std::size_t>(out.size(), UINT_MAX));
    const unsigned in_before = stream_.avail_in;
    const unsigned out_before = stream_.avail_out;
    const int result = BZ2_bzDecompress(&stream_);
    if (result != BZ_OK && result != BZ_STREAM_END) {
      RaiseZipDataFailure("bzip2 data error (code " + std::to_string(result) + ")");
    }
    return {in_before - stream_.avail_in, out_before - stream_.avail_out, result == BZ_STREAM_END};
  }

 private:
  bz_stream stream_{};
};

}  // namespace

std::unique_ptr<ZipDecoder> MakeBzip2Decoder() { return std::make_unique<Bzip2Decoder>(); }
