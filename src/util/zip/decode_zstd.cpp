/*
 * Decodes Zstandard data through one streaming context that lives as long as the decoder, and
 * combines the frame state with the caller's input_ends to tell where the entry ends.
 */
#include <zstd.h>

#include <string>

#include "util/zip/decoder.h"

namespace {

// An entry may hold several frames one after another; its data ends after a
// complete frame.
class ZstdDecoder : public ZipDecoder {
 public:
  ZstdDecoder() : stream_(ZSTD_createDStream()) {
    if (!stream_) RaiseZipDataFailure("cannot start the Zstandard decoder");
  }
  ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;

  ZipDecodeStep Decode(std::span<const unsigned char> in, std::span<unsigned char> out, bool input_ends) override {
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    const std::size_t result = ZSTD_decompressStream(stream_, &output, &input);
    if (ZSTD_isError(result)) RaiseZipDataFailure(std::string("Zstandard data error: ") + ZSTD_getErrorName(result));
    // Zero means a frame is decoded and fully flushed; other non-error values only hint at how
    // much input to offer next. With two frames in `in`, the first may end with input.pos short of
    // in.size(), so finished stays false.
    frame_complete_ = result == 0;
    const bool finished = frame_complete_ && input_ends && input.pos == in.size();
    return {input.pos, output.pos, finished};
  }

 private:
  ZSTD_DStream* stream_;
  bool frame_complete_ = false;
};

}  // namespace

std::unique_ptr<ZipDecoder> MakeZstdDecoder() { return std::make_unique<ZstdDecoder>(); }
