#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/failure.h"
#include "util/zip/dos_time.h"
#include "util/zip/entry_name.h"

// Writes a new zip archive of stored entries, streaming, into a file
// descriptor that it does not own. Every entry gets the same fixed header
// values: method 0, CRC-32 and sizes in the local header (no data
// descriptor), the time of writing, made by Unix, no entry comments, and a
// Zip64 field only where a classic field cannot hold the value. Each entry's size
// must be known when it starts; content that does not match it is an error.
// Every failure to write raises a kZipUnwritable Failure whose subject is
// the file written; calls out of order (an entry begun inside another, content
// outside an entry, Finish twice) are faults of the caller and throw
// std::logic_error.
class ZipWriter {
 public:
  // `fd` must be an empty file open for writing at offset 0; `path` names it
  // in error messages.
  ZipWriter(int fd, std::string path);
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Room for the central records of `count` entries, when the caller knows
  // how many it writes: the table is then allocated once, at its size.
  void ReserveEntries(std::size_t count) { records_.reserve(count); }

  // Starts an entry whose content will be exactly `size` bytes. Repeated
  // names are written as given. A `crc32` given here is written as it
  // stands and the content is not checksummed again: only a caller that
  // checks the very bytes it writes against that value, and abandons the
  // archive when they differ, may give it (an entry copied from a reader,
  // which verifies the CRC-32 of what it streams). Otherwise the writer
  // computes it.
  void BeginEntry(ZipNameBytes name, std::uint64_t size, std::optional<std::uint32_t> crc32 = std::nullopt);
  void BeginEntry(std::string_view name, std::uint64_t size, std::optional<std::uint32_t> crc32 = std::nullopt) {
    BeginEntry(ZipNameBytes{name, true}, size, crc32);
  }
  void Write(std::span<const char> data);
  void EndEntry();

  void AddEntry(std::string_view name, std::string_view data);

  // The archive comment that Finish writes after the end record; none unless
  // set. At most 65,535 bytes.
  void SetArchiveComment(std::string comment);

  // Writes the central directory and the end records and hands every byte to
  // the file. The descriptor is not synced or closed.
  void Finish();

 private:
  struct CentralRecord {
    std::string name;
    bool utf8_name = true;  // see ZipNameBytes
    std::uint64_t size = 0;
    std::uint64_t local_header_offset = 0;
    std::uint32_t crc32 = 0;
    DosDateTime modified;
    bool zip64 = false;  // the entry carries a Zip64 field somewhere: version 4.5
  };

  void Append(std::span<const char> bytes);
  void Append(const std::string& bytes) { Append(std::span<const char>(bytes.data(), bytes.size())); }
  void Flush();
  void StartWriteback();
  void WriteAll(const char* data, std::size_t length);
  void PatchCrc(std::uint64_t header_offset, std::uint32_t crc32);
  static void PutSharedHeaderFields(std::string& out, const CentralRecord& record, std::uint32_t crc32,
                                    bool sizes_in_zip64, std::size_t extra_size);
  std::string CentralHeader(const CentralRecord& record) const;
  std::string EndRecords(std::uint64_t directory_offset, std::uint64_t directory_size) const;
  [[noreturn]] void Fail(const std::string& what) const;
  // A write that failed with `error` (EIO for one that wrote nothing).
  [[noreturn]] void FailToWrite(int error) const;
  static void RequireOrder(bool in_order, const char* what);

  int fd_;
  std::string path_;
  std::vector<char> buffer_;
  std::uint64_t buffer_offset_ = 0;     // file offset of buffer_[0]
  std::uint64_t writeback_offset_ = 0;  // data before it has been handed to the disk
  std::vector<CentralRecord> records_;
  std::string archive_comment_;
  bool in_entry_ = false;
  bool finished_ = false;
  std::uint64_t written_in_entry_ = 0;
  std::uint32_t running_crc_ = 0;
  std::optional<std::uint32_t> given_crc_;  // the current entry's CRC-32, vouched for by the caller
};
