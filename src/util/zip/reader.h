#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/failure.h"
#include "util/zip/entry_name.h"
#include "util/zip/zip_entry.h"

// Where an entry is stored: from its local header to the end of its
// compressed data, as [start, end).
struct ZipStoredSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// An entry's content held whole.
struct ZipContent {
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t size = 0;

  std::span<const char> chars() const { return {reinterpret_cast<const char*>(bytes.get()), size}; }
};

// Receives an entry's decompressed content piece by piece.
using ZipChunkSink = std::function<void(std::span<const char>)>;

// An open archive: the central directory is read on opening; entries are read
// by position, streamed through a bounded buffer. Every failure raises a
// kZipUnreadable Failure whose subject is the archive.
class ZipReader {
 public:
  explicit ZipReader(const std::string& path);
  // Reads the regular file open on `fd`, examined by the caller at `size`
  // bytes: the descriptor stays the caller's and must outlive the reader.
  ZipReader(const std::string& path, int fd, std::uint64_t size);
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

  // For a dry run, which writes no flattening: from here on the reader
  // shows these entries, those a planned rewrite keeps under the names it
  // gives them, so that the later stages of the archive's processing see
  // what they would see in the rewritten archive. Each one's content is
  // still read where the archive holds it.
  void ShowEntriesAs(std::vector<ZipEntry> entries);

  // Reads entry `index`'s local header to find where its stored bytes end.
  ZipStoredSpan StoredSpan(std::size_t index) const;

  // Streams entry `index` to `sink`, decompressing, stopping at the declared
  // size and verifying it and the CRC-32 before returning.
  void ReadEntry(std::size_t index, const ZipChunkSink& sink);
  std::string ReadEntry(std::size_t index);

  // Entry `index`'s content decoded in one call, CRC-32 verified, when it
  // is deflated and small enough to hold whole (kInflateWholeLimit);
  // nothing for any other entry, and for one that cannot be read, which
  // ReadEntry then reads to tell what is wrong. Unlike ReadEntry it may run
  // on several threads at once, beside one thread reading with ReadEntry.
  std::optional<ZipContent> DecodeWhole(std::size_t index) const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
