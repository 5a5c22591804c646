/*
 * Maps an entry's method number to a new decoder that the caller owns; an unlisted number raises a
 * failure, so no null pointer stands for it.
 */
#include "util/zip/decoder.h"

#include <string>

#include "util/zip/format.h"

std::unique_ptr<ZipDecoder> MakeZipDecoder(const ZipEntry& entry) {
  switch (entry.method) {
    case kMethodStored: return MakeStoredDecoder();
    case kMethodDeflate: return MakeDeflateDecoder();
    case kMethodBzip2: return MakeBzip2Decoder();
    case kMethodLzma: return MakeLzmaDecoder(entry.uncompressed_size);
    case kMethodZstd: return MakeZstdDecoder();
    default: RaiseZipDataFailure("compression method " + std::to_string(entry.method) + " is not supported");
  }
}
