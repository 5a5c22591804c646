#pragma once

#include <cstddef>
#include <string_view>

#include "util/zip/reader.h"
#include "util/zip/writer.h"

// Appends entry `index` of `source` to `target` under `name`, streaming its
// decompressed, CRC-checked content: no whole entry is held in memory.
void CopyZipEntry(ZipReader& source, std::size_t index, ZipWriter& target, ZipNameBytes name);
inline void CopyZipEntry(ZipReader& source, std::size_t index, ZipWriter& target, std::string_view name) {
  CopyZipEntry(source, index, target, ZipNameBytes{name, true});
}

// The same with the entry's content already decoded and verified
// (ZipReader::DecodeWhole).
void CopyZipEntry(const ZipReader& source, std::size_t index, const ZipContent& decoded, ZipWriter& target,
                  ZipNameBytes name);
