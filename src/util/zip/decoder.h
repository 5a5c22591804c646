#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "util/zip/source.h"
#include "util/zip/zip_entry.h"

// What one decoding step did.
struct ZipDecodeStep {
  std::size_t consumed = 0;  // bytes taken from the input
  std::size_t produced = 0;  // bytes written to the output
  bool finished = false;     // the compressed stream has ended
};

// Turns an entry's compressed bytes into its content, one step at a time, so
// that the reader can stream any entry through fixed buffers. Each
// compression method is one implementation; damaged data raises a
// failure (RaiseZipDataFailure).
class ZipDecoder {
 public:
  virtual ~ZipDecoder() = default;
  // Decodes from `in` into `out` (never empty). `input_ends` says that `in`
  // holds the last of the entry's compressed bytes.
  virtual ZipDecodeStep Decode(std::span<const unsigned char> in, std::span<unsigned char> out, bool input_ends) = 0;
};

std::unique_ptr<ZipDecoder> MakeStoredDecoder();
std::unique_ptr<ZipDecoder> MakeDeflateDecoder();
std::unique_ptr<ZipDecoder> MakeBzip2Decoder();
// The zip LZMA header (version, properties size, properties) precedes the
// raw LZMA stream; the entry's size ends a stream that has no end marker.
std::unique_ptr<ZipDecoder> MakeLzmaDecoder(std::uint64_t uncompressed_size);
std::unique_ptr<ZipDecoder> MakeZstdDecoder();

// The decoder for the entry's compression method; raises a failure for a
// method that is not read (those named in format.h are).
std::unique_ptr<ZipDecoder> MakeZipDecoder(const ZipEntry& entry);
