#include "util/zip/decoder.h"

#include <string>

std::unique_ptr<ZipDecoder> MakeZipDecoder(const ZipEntry& entry) {
  switch (entry.method) {
    case 0:
      return MakeStoredDecoder();
    case 8:
      return MakeDeflateDecoder();
    case 12:
      return MakeBzip2Decoder();
    case 14:
      return MakeLzmaDecoder(entry.uncompressed_size);
    case 93:
      return MakeZstdDecoder();
    default:
      RaiseZipDataFailure("compression method " + std::to_string(entry.method) + " is not supported");
  }
}
