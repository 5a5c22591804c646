#include "util/rewrite/copy_entry.h"

void CopyZipEntry(ZipReader& source, std::size_t index, ZipWriter& target, ZipNameBytes name) {
  // The declared size and CRC-32 go into the local header before the content
  // is read; the reader stops at that size and the writer checks it again.
  // The writer takes the CRC-32 as given because the reader verifies it on
  // exactly the bytes passed on: on a mismatch ReadEntry throws before
  // EndEntry, the entry stays open and the writer refuses to finish the
  // archive, which the rewrite then abandons.
  const ZipEntry& entry = source.entries().at(index);
  target.BeginEntry(name, entry.uncompressed_size, entry.crc32);
  source.ReadEntry(index, [&target](std::span<const char> chunk) { target.Write(chunk); });
  target.EndEntry();
}

void CopyZipEntry(const ZipReader& source, std::size_t index, const ZipContent& decoded, ZipWriter& target,
                  ZipNameBytes name) {
  const ZipEntry& entry = source.entries().at(index);
  target.BeginEntry(name, entry.uncompressed_size, entry.crc32);
  target.Write(decoded.chars());
  target.EndEntry();
}
