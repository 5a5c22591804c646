#include "util/zip/writer.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "util/failure.h"
#include "util/text.h"
#include "util/zip/byte_order.h"
#include "util/zip/format.h"

namespace {

// The largest value that written classic fields hold; beyond it a Zip64
// field carries the value (readers treat larger 32-bit values as signed).
constexpr std::uint64_t kClassicLimit = 0x7FFFFFFF;
constexpr std::size_t kBufferSize = 1 << 20;
// Content of at least this size goes to the file without passing through the buffer.
constexpr std::size_t kDirectWriteSize = 64 << 10;
// Written data is handed to the disk in steps of this size while the copy goes on.
constexpr std::uint64_t kWritebackStep = 8 << 20;

// rwxrwxr-x directory plus the MS-DOS directory attribute; rw------- file.
constexpr std::uint32_t kFolderAttributes = 0x41FD0010;
constexpr std::uint32_t kFileAttributes = 0x01800000;

std::uint16_t Version(bool zip64) { return zip64 ? kVersionZip64 : kVersionClassic; }

std::uint16_t NameFlags(std::string_view name, bool utf8) {
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return utf8 && !ascii ? kFlagUtf8Name : 0;
}

// The local header holds a Zip64 size field as soon as the content might
// come near the classic limit, a margin kept from writers that had to decide
// before knowing the compressed size.
bool LocalHeaderNeedsZip64(std::uint64_t size) { return size > kClassicLimit || size * 105 > kClassicLimit * 100; }

std::uint32_t Classic(std::uint64_t value, bool in_zip64_field) {
  return in_zip64_field ? kZip64Escape : static_cast<std::uint32_t>(value);
}

// The Zip64 extended information field: the size (twice, uncompressed and
// compressed) when given, then the local header's offset when given; nothing
// when neither is. It holds exactly the values whose classic fields read
// 0xFFFFFFFF, in this order.
std::string Zip64Field(std::optional<std::uint64_t> size, std::optional<std::uint64_t> offset) {
  std::string field;
  if (!size && !offset) return field;
  PutLE16(field, kZip64ExtraId);
  PutLE16(field, static_cast<std::uint16_t>((size ? 16 : 0) + (offset ? 8 : 0)));
  if (size) {
    PutLE64(field, *size);
    PutLE64(field, *size);
  }
  if (offset) PutLE64(field, *offset);
  return field;
}

std::optional<std::uint64_t> OnlyIf(bool condition, std::uint64_t value) {
  return condition ? std::optional(value) : std::nullopt;
}

}  // namespace

ZipWriter::ZipWriter(int fd, std::string path) : fd_(fd), path_(std::move(path)) { buffer_.reserve(kBufferSize); }

void ZipWriter::Fail(const std::string& what) const { RaiseFailure(FailureKind::kZipUnwritable, path_, what); }

void ZipWriter::FailToWrite(int error) const {
  RaiseSystemFailure(FailureKind::kZipUnwritable, path_, "cannot write", error);
}

// A call out of order is a fault of the calling code, not of any archive.
void ZipWriter::RequireOrder(bool in_order, const char* what) {
  if (!in_order) throw std::logic_error(std::string("ZipWriter: ") + what);
}

void ZipWriter::WriteAll(const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t done = ::write(fd_, data, length);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) FailToWrite(done < 0 ? errno : EIO);
    data += done;
    length -= static_cast<std::size_t>(done);
  }
}

void ZipWriter::Flush() {
  WriteAll(buffer_.data(), buffer_.size());
  buffer_offset_ += buffer_.size();
  buffer_.clear();
  StartWriteback();
}

// The new archive is synced to disk before it replaces the old one. Starting
// the write-out of what is already written, without waiting for it, lets the
// disk work while the copy goes on, so that the final sync finds little left.
void ZipWriter::StartWriteback() {
  if (buffer_offset_ - writeback_offset_ < kWritebackStep) return;
  // Not every file supports it (pipes, some file systems); the sync at the end
  // does the work then, so a refusal is no error.
  (void)::sync_file_range(fd_, static_cast<off_t>(writeback_offset_),
                          static_cast<off_t>(buffer_offset_ - writeback_offset_), SYNC_FILE_RANGE_WRITE);
  writeback_offset_ = buffer_offset_;
}

void ZipWriter::Append(std::span<const char> bytes) {
  if (bytes.size() >= kDirectWriteSize) {
    if (!buffer_.empty()) Flush();
    WriteAll(bytes.data(), bytes.size());
    buffer_offset_ += bytes.size();
    StartWriteback();
    return;
  }
  if (buffer_.size() + bytes.size() > kBufferSize) Flush();
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void ZipWriter::PatchCrc(std::uint64_t header_offset, std::uint32_t crc32) {
  std::string field;
  PutLE32(field, crc32);
  const std::uint64_t at = header_offset + kLocalHeaderCrcOffset;
  if (at >= buffer_offset_) {
    std::memcpy(buffer_.data() + (at - buffer_offset_), field.data(), field.size());
    return;
  }
  // The header has already left the buffer: rewrite its CRC field in the file.
  const ssize_t done = ::pwrite(fd_, field.data(), field.size(), static_cast<off_t>(at));
  if (done != static_cast<ssize_t>(field.size())) {
    FailToWrite(done < 0 ? errno : EIO);
  }
}

void ZipWriter::BeginEntry(ZipNameBytes name_bytes, std::uint64_t size, std::optional<std::uint32_t> crc32) {
  const std::string_view name = name_bytes.bytes;
  RequireOrder(!in_entry_ && !finished_, "entry started out of order");
  if (name.size() > kMax16) Fail("entry name longer than 65535 bytes: " + std::string(Utf8Prefix(name, 64)));
  CentralRecord record;
  record.name = std::string(name);
  record.utf8_name = name_bytes.utf8;
  record.size = size;
  record.local_header_offset = buffer_offset_ + buffer_.size();
  record.modified = EntryTimeNow();
  const bool local_zip64 = LocalHeaderNeedsZip64(size);
  record.zip64 = local_zip64 || record.local_header_offset > kClassicLimit;

  // A CRC-32 not known yet goes in as 0 and is patched by EndEntry.
  const std::string extra = Zip64Field(OnlyIf(local_zip64, size), std::nullopt);
  std::string header;
  PutLE32(header, kLocalHeaderSignature);
  PutSharedHeaderFields(header, record, crc32.value_or(0), local_zip64, extra.size());
  header += name;
  header += extra;
  Append(header);
  records_.push_back(std::move(record));
  in_entry_ = true;
  written_in_entry_ = 0;
  running_crc_ = 0;
  given_crc_ = crc32;
}

void ZipWriter::Write(std::span<const char> data) {
  RequireOrder(in_entry_, "content written outside an entry");
  const CentralRecord& record = records_.back();
  if (data.size() > record.size - written_in_entry_) {
    Fail("entry " + record.name + " is longer than its declared " + std::to_string(record.size) + " bytes");
  }
  if (!given_crc_) running_crc_ = libdeflate_crc32(running_crc_, data.data(), data.size());
  written_in_entry_ += data.size();
  Append(data);
}

void ZipWriter::EndEntry() {
  RequireOrder(in_entry_, "entry ended out of order");
  CentralRecord& record = records_.back();
  if (written_in_entry_ != record.size) {
    Fail("entry " + record.name + " has " + std::to_string(written_in_entry_) + " bytes, not the declared " +
         std::to_string(record.size));
  }
  if (given_crc_) {
    record.crc32 = *given_crc_;
  } else {
    record.crc32 = running_crc_;
    PatchCrc(record.local_header_offset, record.crc32);
  }
  in_entry_ = false;
}

void ZipWriter::AddEntry(std::string_view name, std::string_view data) {
  BeginEntry(name, data.size());
  Write(std::span<const char>(data.data(), data.size()));
  EndEntry();
}

// From "version needed" to the extra field's length, local and central
// headers hold the same fields in the same order.
void ZipWriter::PutSharedHeaderFields(std::string& out, const CentralRecord& record, std::uint32_t crc32,
                                      bool sizes_in_zip64, std::size_t extra_size) {
  PutLE16(out, Version(record.zip64));
  PutLE16(out, NameFlags(record.name, record.utf8_name));
  PutLE16(out, kMethodStored);
  PutLE16(out, record.modified.time);
  PutLE16(out, record.modified.date);
  PutLE32(out, crc32);
  PutLE32(out, Classic(record.size, sizes_in_zip64));
  PutLE32(out, Classic(record.size, sizes_in_zip64));
  PutLE16(out, static_cast<std::uint16_t>(record.name.size()));
  PutLE16(out, static_cast<std::uint16_t>(extra_size));
}

std::string ZipWriter::CentralHeader(const CentralRecord& record) const {
  const bool size_zip64 = record.size > kClassicLimit;
  const bool offset_zip64 = record.local_header_offset > kClassicLimit;
  const std::string extra =
      Zip64Field(OnlyIf(size_zip64, record.size), OnlyIf(offset_zip64, record.local_header_offset));
  std::string header;
  PutLE32(header, kCentralHeaderSignature);
  PutLE16(header, kHostUnix | Version(record.zip64));
  PutSharedHeaderFields(header, record, record.crc32, size_zip64, extra.size());
  PutLE16(header, 0);  // comment length
  PutLE16(header, 0);  // disk number
  PutLE16(header, 0);  // internal attributes
  const bool folder = !record.name.empty() && record.name.back() == '/';
  PutLE32(header, folder ? kFolderAttributes : kFileAttributes);
  PutLE32(header, Classic(record.local_header_offset, offset_zip64));
  header += record.name;
  header += extra;
  return header;
}

std::string ZipWriter::EndRecords(std::uint64_t directory_offset, std::uint64_t directory_size) const {
  const std::uint64_t count = records_.size();
  std::string out;
  if (count > kMax16 || directory_offset > kClassicLimit || directory_size > kClassicLimit) {
    const std::uint64_t zip64_end_offset = directory_offset + directory_size;
    PutLE32(out, kZip64EndSignature);
    PutLE64(out, kZip64EndSizeField);
    PutLE16(out, kHostUnix | kVersionZip64);
    PutLE16(out, kVersionZip64);
    PutLE32(out, 0);  // this disk
    PutLE32(out, 0);  // disk of the central directory
    PutLE64(out, count);
    PutLE64(out, count);
    PutLE64(out, directory_size);
    PutLE64(out, directory_offset);
    PutLE32(out, kZip64LocatorSignature);
    PutLE32(out, 0);  // disk of the Zip64 end record
    PutLE64(out, zip64_end_offset);
    PutLE32(out, 1);  // total disks
  }
  // The classic record keeps what its fields can hold; readers take the
  // Zip64 record for the rest.
  const auto capped_count = static_cast<std::uint16_t>(std::min<std::uint64_t>(count, kMax16));
  PutLE32(out, kEndSignature);
  PutLE16(out, 0);
  PutLE16(out, 0);
  PutLE16(out, capped_count);
  PutLE16(out, capped_count);
  PutLE32(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(directory_size, kZip64Escape)));
  PutLE32(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(directory_offset, kZip64Escape)));
  PutLE16(out, static_cast<std::uint16_t>(archive_comment_.size()));
  out += archive_comment_;
  return out;
}

void ZipWriter::SetArchiveComment(std::string comment) {
  if (comment.size() > kMax16) Fail("archive comment longer than 65535 bytes");
  archive_comment_ = std::move(comment);
}

void ZipWriter::Finish() {
  RequireOrder(!in_entry_ && !finished_, "archive finished out of order");
  const std::uint64_t directory_offset = buffer_offset_ + buffer_.size();
  for (const CentralRecord& record : records_) Append(CentralHeader(record));
  const std::uint64_t directory_size = buffer_offset_ + buffer_.size() - directory_offset;
  Append(EndRecords(directory_offset, directory_size));
  Flush();
  finished_ = true;
}
