#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "util/failure.h"
#include "util/unique_fd.h"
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

// Where an entry is stored: from its local header to the end of its
// compressed data, as [start, end).
struct ZipStoredSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// Receives an entry's decompressed content piece by piece.
using ZipChunkSink = std::function<void(std::span<const char>)>;

// An open archive: the central directory is read on opening; entries are read
// by position, streamed through a bounded buffer. Every failure raises a
// kZipUnreadable Failure whose subject is the archive.
class ZipReader {
 public:
  explicit ZipReader(const std::string& path);
  // Reads the regular file open on `fd`, which the reader takes over; `path`
  // stands for it in messages.
  ZipReader(const std::string& path, UniqueFd fd);
  // Reads an archive held in memory, which must outlive the reader; `name`
  // stands for the archive in messages.
  ZipReader(const std::string& name, std::span<const unsigned char> bytes);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  const std::string& path() const;
  // The archive's size in bytes, as it was when opened.
  std::uint64_t size() const;
  const std::vector<ZipEntry>& entries() const;
  // The archive comment: the bytes after the end record, as far as its
  // declared length reaches within the file.
  const std::string& comment() const;

  // Reads entry `index`'s local header to find where its stored bytes end.
  ZipStoredSpan StoredSpan(std::size_t index) const;

  // Streams entry `index` to `sink`, decompressing, stopping at the declared
  // size and verifying it and the CRC-32 before returning.
  void ReadEntry(std::size_t index, const ZipChunkSink& sink);
  std::string ReadEntry(std::size_t index);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
