#include "util/copy_zip_entry.h"

void CopyZipEntry(ZipReader& source, std::size_t index, ZipWriter& target, std::string_view name) {
  // The declared size goes into the local header before the content is read;
  // the reader stops at that size and the writer checks it again.
  target.BeginEntry(name, source.entries().at(index).uncompressed_size);
  source.ReadEntry(index, [&target](std::span<const char> chunk) { target.Write(chunk); });
  target.EndEntry();
}
