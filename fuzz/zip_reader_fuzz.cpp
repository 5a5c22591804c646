// Feeds arbitrary bytes to the zip reader: the central directory is read and
// every entry decoded. Any failure must surface as a FailureError; anything
// else (a crash, a sanitizer report, another exception, a large allocation)
// is a fault.
#include <cstddef>
#include <cstdint>
#include <span>

#include "util/zip/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    ZipReader reader("fuzz.zip", std::span<const unsigned char>(data, size));
    for (std::size_t i = 0; i < reader.entries().size(); ++i) {
      try {
        reader.ReadEntry(i, [](std::span<const char>) {});
      } catch (const FailureError&) {
      }
    }
  } catch (const FailureError&) {
  }
  return 0;
}
