/*
 * Inflates one entry's raw deflate data with zlib, a step per Decode call. The z_stream member
 * carries the state from call to call and is never reset, so a decoder serves a single stream.
 */
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>

#include "util/zip/decoder.h"

namespace {

class DeflateDecoder : public ZipDecoder {
 public:
  DeflateDecoder() {
    // Negative window bits: a raw deflate stream, as zip stores it.
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) RaiseZipDataFailure("cannot start the deflate decoder");
  }
  ~DeflateDecoder() override { inflateEnd(&stream_); }
  DeflateDecoder(const DeflateDecoder&) = delete;
  DeflateDecoder& operator=(const DeflateDecoder&) = delete;

  ZipDecodeStep Decode(std::span<const unsigned char> in, std::span<unsigned char> out, bool) override {
    stream_.next_in = const_cast<Bytef*>(in.data());
    // zlib counts in uInt, which can be narrower than size_t, so a longer span is cut to UINT_MAX;
    // the rest simply stays out of the returned counts.
    stream_.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT_MAX));
    stream_.next_out = out.data();
    stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT_MAX));
    const uInt in_before = stream_.avail_in;
    const uInt out_before = stream_.avail_out;
    const int result = inflate(&stream_, Z_NO_FLUSH);
    // Z_BUF_ERROR only means no progress was possible with these buffers; inflate can go on once
    // it gets more input or room.
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
      RaiseZipDataFailure(std::string("deflate data error: ") + (stream_.msg ? stream_.msg : "damaged stream"));
    }
    return {in_before - stream_.avail_in, out_before - stream_.avail_out, result == Z_STREAM_END};
  }

 private:
  z_stream stream_{};
};

}  // namespace

std::unique_ptr<ZipDecoder> MakeDeflateDecoder() { return std::make_unique<DeflateDecoder>(); }
