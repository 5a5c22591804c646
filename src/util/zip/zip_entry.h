#pragma once

#include <cstdint>
#include <string>

#include "util/zip/entry_name.h"

// One entry of an archive's central directory, with the name decoded
// (bit 11 -> UTF-8, else code page 437; a matching 0x7075 field wins; cut at NUL).
struct ZipEntry {
  std::string name;
  std::string stored_name;               // the name's bytes as stored, cut at the first NUL byte
  bool name_from_code_page_437 = false;  // see DecodedZipName
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;  // already corrected for data in front of the archive

  // The name a copy of the entry is written under: the stored bytes, with
  // flag bit 11 clear, when they were only guessed to be code page 437, so
  // that a reader set to the right code page still shows them; else the
  // decoded UTF-8 name.
  ZipNameBytes NameToWrite() const {
    return name_from_code_page_437 ? ZipNameBytes{stored_name, false} : ZipNameBytes{name, true};
  }
};
