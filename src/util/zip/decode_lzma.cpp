#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/zip/byte_order.h"
#include "util/zip/decoder.h"

namespace {

// Decoder memory is bounded; the dictionary never needs to exceed the
// content it decodes, so it is first cut down to the entry's size.
constexpr std::uint64_t kMemoryLimit = 128ull << 20;
constexpr std::uint32_t kMinDictionary = 4096;
// The parts of the zip LZMA header described below.
constexpr std::size_t kFixedPartSize = 4;  // encoder version and properties size
constexpr std::size_t kPropertiesSize = 5;
constexpr std::size_t kHeaderSize = kFixedPartSize + kPropertiesSize;

// The zip LZMA header: 2-byte encoder version, 2-byte properties size, then
// the properties (5 bytes for LZMA1). The raw stream follows. Flag bit 1 says
// whether the stream carries an end marker; it is not needed, since the
// entry's size is given to the decoder, which accepts the marker right after
// that many bytes and nowhere else.
class LzmaDecoder : public ZipDecoder {
 public:
  explicit LzmaDecoder(std::uint64_t uncompressed_size) : uncompressed_size_(uncompressed_size) {}
  ~LzmaDecoder() override { lzma_end(&stream_); }
  LzmaDecoder(const LzmaDecoder&) = delete;
  LzmaDecoder& operator=(const LzmaDecoder&) = delete;

  ZipDecodeStep Decode(std::span<const unsigned char> in, std::span<unsigned char> out, bool input_ends) override {
    ZipDecodeStep step;
    if (!started_) {
      step.consumed = TakeHeader(in);
      in = in.subspan(step.consumed);
      if (!started_) return step;
    }
    stream_.next_in = in.data();
    stream_.avail_in = in.size();
    stream_.next_out = out.data();
    stream_.avail_out = out.size();
    const lzma_ret result = lzma_code(&stream_, input_ends ? LZMA_FINISH : LZMA_RUN);
    if (result != LZMA_OK && result != LZMA_STREAM_END && result != LZMA_BUF_ERROR) {
      RaiseZipDataFailure("LZMA data error (code " + std::to_string(result) + ")");
    }
    step.consumed += in.size() - stream_.avail_in;
    step.produced = out.size() - stream_.avail_out;
    step.finished = result == LZMA_STREAM_END;
    return step;
  }

 private:
  // Collects the header, which may straddle input pieces; returns the bytes taken.
  std::size_t TakeHeader(std::span<const unsigned char> in) {
    std::size_t taken = 0;
    while (!started_ && taken < in.size()) {
      const std::size_t wanted = header_.size() < kFixedPartSize ? kFixedPartSize : kHeaderSize;
      const std::size_t take = std::min(in.size() - taken, wanted - header_.size());
      header_.insert(header_.end(), in.begin() + static_cast<std::ptrdiff_t>(taken),
                     in.begin() + static_cast<std::ptrdiff_t>(taken + take));
      taken += take;
      if (header_.size() == kFixedPartSize) CheckPropertiesSize();
      if (header_.size() == kHeaderSize) Start();
    }
    return taken;
  }

  void CheckPropertiesSize() const {
    LECursor sizes(header_);
    sizes.Skip(2);  // encoder version
    const std::uint16_t properties_size = sizes.U16();
    if (properties_size != kPropertiesSize) {
      RaiseZipDataFailure("LZMA header with unexpected properties size " + std::to_string(properties_size));
    }
  }

  void Start() {
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, header_.data() + kFixedPartSize, kPropertiesSize) != LZMA_OK) {
      RaiseZipDataFailure("invalid LZMA properties");
    }
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    const std::uint64_t needed = std::max<std::uint64_t>(kMinDictionary, uncompressed_size_);
    options->dict_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(options->dict_size, needed));
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(*options, uncompressed_size_);
    lzma_ret result = LZMA_MEMLIMIT_ERROR;
    if (lzma_raw_decoder_memusage(filters) <= kMemoryLimit) result = lzma_raw_decoder(&stream_, filters);
    std::free(options);
    if (result == LZMA_MEMLIMIT_ERROR) RaiseZipDataFailure("LZMA dictionary too large");
    if (result != LZMA_OK) RaiseZipDataFailure("invalid LZMA properties (code " + std::to_string(result) + ")");
    started_ = true;
  }

  std::uint64_t uncompressed_size_;
  std::vector<unsigned char> header_;
  bool started_ = false;
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

}  // namespace

std::unique_ptr<ZipDecoder> MakeLzmaDecoder(std::uint64_t uncompressed_size) {
  return std::make_unique<LzmaDecoder>(uncompressed_size);
}
