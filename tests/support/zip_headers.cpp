/*
 * Parses a ZIP archive from its raw bytes and reports what does not fit as gtest failures, so a
 * test can look at the header fields as they were written. ParseArchive works from the back: it
 * finds the end record in the file's tail, takes count and offset from the Zip64 record when a
 * locator stands before it, then walks the central directory and follows each entry to its local
 * header and content. FieldReader fetches the bytes and Le turns them into numbers.
 * ApplyZip64Field has to run before the local header is read, because it may replace the offset
 * used to find it.
 */
#include "support/zip_headers.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>

namespace test_support {

namespace {

// Reads little-endian fields from a file at given offsets.
class FieldReader {
 public:
  explicit FieldReader(const std::string& path) : in_(path, std::ios::binary) {}
  // A short read is recorded as a test failure, and the string keeps its full length with zeros
  // where nothing was read, so callers can still take fields at fixed offsets.
  std::string Bytes(std::uint64_t at, std::size_t length) {
    std::string bytes(length, '\0');
    // A read that ran into the end leaves the stream failed, and seekg would then do nothing;
    // clearing the state keeps one short read from spoiling the next.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(at));
    in_.read(bytes.data(), static_cast<std::streamsize>(length));
    if (!in_) ADD_FAILURE() << "archive too short for " << length << " bytes at " << at;
    return bytes;
  }
  // Works in pieces of at most 1 MiB, so a large entry is not held in memory whole: 2.5 MiB are
  // read as 1, 1 and 0.5 MiB. A length of 0 gives 0.
  std::uint32_t CrcOf(std::uint64_t at, std::uint64_t length) {
    uLong crc = crc32(0, nullptr, 0);
    std::string chunk;
    while (length > 0) {
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1 << 20));
      chunk = Bytes(at, piece);
      crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(piece));
      at += piece;
      length -= piece;
    }
    return static_cast<std::uint32_t>(crc);
  }
  std::uint64_t Size() {
    in_.clear();
    in_.seekg(0, std::ios::end);
    return static_cast<std::uint64_t>(in_.tellg());
  }

 private:
  std::ifstream in_;
};

// Goes from the highest byte down, so the bytes 50 4B 05 06 give 0x06054B50. The cast to unsigned
// char keeps bytes from 0x80 up from being sign-extended, and at() throws when the field reaches
// past the string.
std::uint64_t Le(const std::string& bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
  return value;
}

// Where ReadSharedFields puts the fields that local and central headers share.
struct SharedFields {
  // The pointers are filled in this order by ParseArchive, once with the central members of an
  // entry and once with its local ones. ReadSharedFields writes through all of them, so none may
  // be null.
  std::uint16_t *version_needed, *flags, *method, *time, *date;
  std::uint32_t *crc, *compressed, *uncompressed;
};

// Version needed, flags, method, time, date, CRC-32 and both sizes stand in
// this order in local and central headers alike, from `at` on.
void ReadSharedFields(const std::string& header, std::size_t at, const SharedFields& to) {
  *to.version_needed = static_cast<std::uint16_t>(Le(header, at, 2));
  *to.flags = static_cast<std::uint16_t>(Le(header, at + 2, 2));
  *to.method = static_cast<std::uint16_t>(Le(header, at + 4, 2));
  *to.time = static_cast<std::uint16_t>(Le(header, at + 6, 2));
  *to.date = static_cast<std::uint16_t>(Le(header, at + 8, 2));
  *to.crc = static_cast<std::uint32_t>(Le(header, at + 10, 4));
  *to.compressed = static_cast<std::uint32_t>(Le(header, at + 14, 4));
  *to.uncompressed = static_cast<std::uint32_t>(Le(header, at + 18, 4));
}

// Applies a central-directory Zip64 field: values appear in order for the
// classic fields that read 0xFFFFFFFF.
void ApplyZip64Field(ParsedEntry& entry) {
  std::size_t at = 0;
  while (at + 4 <= entry.extra.size()) {
    const auto id = Le(entry.extra, at, 2), length = Le(entry.extra, at + 2, 2);
    std::size_t value = at + 4;
    if (id == 1) {
      // A value is present only for a field at its marker, so positions shift: with all three
      // marked the offset lies 16 bytes in, with only the offset marked it comes first. The
      // compressed size is stepped over, not kept.
      if (entry.uncompressed == 0xFFFFFFFF) entry.size = Le(entry.extra, value, 8), value += 8;
      if (entry.compressed == 0xFFFFFFFF) value += 8;
      if (entry.local_offset_field == 0xFFFFFFFF) entry.local_offset = Le(entry.extra, value, 8);
    }
    at += 4 + length;
  }
}

}  // namespace

ParsedArchive ParseArchive(const std::string& path) {
  ParsedArchive archive;
  FieldReader file(path);
  const std::uint64_t size = file.Size();
  // The end record is the one whose comment ends the file exactly.
  const std::uint64_t window = std::min<std::uint64_t>(size, 22 + 0xFFFF);
  // A comment has at most 65535 bytes, so the end record starts within the last 65557 bytes.
  const std::string tail = file.Bytes(size - window, static_cast<std::size_t>(window));
  // Starts at the place of a record without a comment and moves back. The length test rejects
  // signature bytes inside a comment: a 10-byte comment needs the record exactly 32 bytes before
  // the end.
  std::size_t end_at = tail.size() - 22;
  while (end_at > 0 && !(Le(tail, end_at, 4) == 0x06054B50 && end_at + 22 + Le(tail, end_at + 20, 2) == tail.size())) {
    --end_at;
  }
  const std::string end = tail.substr(end_at, 22);
  EXPECT_EQ(Le(end, 0, 4), 0x06054B50u) << path << ": no end record whose comment ends the file";
  archive.comment = tail.substr(end_at + 22);
  const std::uint64_t end_offset = size - window + end_at;
  archive.end_count_on_disk = static_cast<std::uint16_t>(Le(end, 8, 2));
  archive.end_count = static_cast<std::uint16_t>(Le(end, 10, 2));
  archive.end_directory_size = static_cast<std::uint32_t>(Le(end, 12, 4));
  archive.end_directory_offset = static_cast<std::uint32_t>(Le(end, 16, 4));
  archive.end_comment_length = static_cast<std::uint16_t>(Le(end, 20, 2));
  std::uint64_t count = archive.end_count, directory = archive.end_directory_offset;
  // The Zip64 locator takes the 20 bytes right before the end record, and its bytes 8 to 15 hold
  // the offset of the Zip64 end record.
  if (end_offset >= 20 && Le(file.Bytes(end_offset - 20, 4), 0, 4) == 0x07064B50) {
    const std::string locator = file.Bytes(end_offset - 20, 20);
    const std::string record = file.Bytes(Le(locator, 8, 8), 56);
    EXPECT_EQ(Le(record, 0, 4), 0x06064B50u);
    // The record's size field leaves out its own first 12 bytes: 56 - 12 = 44.
    EXPECT_EQ(Le(record, 4, 8), 44u);
    EXPECT_EQ(Le(record, 12, 2), 0x032Du);
    EXPECT_EQ(Le(record, 14, 2), 45u);
    EXPECT_EQ(Le(locator, 16, 4), 1u);
    archive.has_zip64_end = true;
    archive.zip64_count = Le(record, 32, 8);
    archive.zip64_directory_size = Le(record, 40, 8);
    archive.zip64_directory_offset = Le(record, 48, 8);
    count = archive.zip64_count;
    directory = archive.zip64_directory_offset;
  }
  archive.directory_offset = directory;
  std::uint64_t at = directory;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::string header = file.Bytes(at, 46);
    EXPECT_EQ(Le(header, 0, 4), 0x02014B50u) << "central header " << i;
    ParsedEntry entry;
    entry.made_by = static_cast<std::uint16_t>(Le(header, 4, 2));
    ReadSharedFields(header, 6,
                     {&entry.version_needed, &entry.flags, &entry.method, &entry.time, &entry.date, &entry.crc,
                      &entry.compressed, &entry.uncompressed});
    const auto name_length = Le(header, 28, 2), extra_length = Le(header, 30, 2);
    entry.comment_length = static_cast<std::uint16_t>(Le(header, 32, 2));
    entry.disk = static_cast<std::uint16_t>(Le(header, 34, 2));
    entry.internal_attributes = static_cast<std::uint16_t>(Le(header, 36, 2));
    entry.external_attributes = static_cast<std::uint32_t>(Le(header, 38, 4));
    entry.local_offset_field = static_cast<std::uint32_t>(Le(header, 42, 4));
    entry.name = file.Bytes(at + 46, name_length);
    entry.extra = file.Bytes(at + 46 + name_length, extra_length);
    // The 32-bit values are the default; ApplyZip64Field overwrites only those at their marker.
    entry.size = entry.uncompressed;
    entry.local_offset = entry.local_offset_field;
    ApplyZip64Field(entry);
    at += 46 + name_length + extra_length + entry.comment_length;

    const std::string local = file.Bytes(entry.local_offset, 30);
    EXPECT_EQ(Le(local, 0, 4), 0x04034B50u) << "local header of " << entry.name;
    ReadSharedFields(local, 4,
                     {&entry.local_version_needed, &entry.local_flags, &entry.local_method, &entry.local_time,
                      &entry.local_date, &entry.local_crc, &entry.local_compressed, &entry.local_uncompressed});
    // The local header has its own lengths, as its extra field may differ from the central one,
    // and the content starts after both.
    const auto local_name_length = Le(local, 26, 2), local_extra_length = Le(local, 28, 2);
    EXPECT_EQ(file.Bytes(entry.local_offset + 30, local_name_length), entry.name);
    entry.local_extra = file.Bytes(entry.local_offset + 30 + local_name_length, local_extra_length);
    // Reads entry.size bytes as they lie, without decompressing, so content_crc is the content's
    // CRC-32 for stored entries only.
    entry.content_crc = file.CrcOf(entry.local_offset + 30 + local_name_length + local_extra_length, entry.size);
    archive.entries.push_back(std::move(entry));
  }
  EXPECT_EQ(at - directory, archive.has_zip64_end ? archive.zip64_directory_size : archive.end_directory_size);
  return archive;
}

}  // namespace test_support
