#pragma once

// An archive parser of the tests' own that reads the written header fields
// back byte by byte, to check what our writer puts in every field.

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// The header fields of one entry as the test's own parser reads them.
struct ParsedEntry {
  std::string name;
  std::uint16_t local_version_needed = 0, local_flags = 0, local_method = 0;
  std::uint16_t local_time = 0, local_date = 0;
  std::uint32_t local_crc = 0, local_compressed = 0, local_uncompressed = 0;
  std::string local_extra;
  std::uint16_t made_by = 0, version_needed = 0, flags = 0, method = 0, time = 0, date = 0;
  std::uint32_t crc = 0, compressed = 0, uncompressed = 0;
  std::uint16_t comment_length = 0, disk = 0, internal_attributes = 0;
  std::uint32_t external_attributes = 0, local_offset_field = 0;
  std::string extra;
  std::uint64_t local_offset = 0;  // after the Zip64 field, if any
  std::uint64_t size = 0;          // after the Zip64 field, if any
  std::uint32_t content_crc = 0;   // CRC-32 of the bytes that follow the local header
};

struct ParsedArchive {
  std::vector<ParsedEntry> entries;
  bool has_zip64_end = false;
  std::uint64_t zip64_count = 0, zip64_directory_offset = 0, zip64_directory_size = 0;
  std::uint16_t end_count_on_disk = 0, end_count = 0, end_comment_length = 0;
  std::string comment;  // the bytes after the end record
  std::uint32_t end_directory_size = 0, end_directory_offset = 0;
  std::uint64_t directory_offset = 0;  // where the central directory really starts
};

// Parses an archive whose end record's comment ends the file, as ours do;
// fails the calling test (gtest ADD_FAILURE) on any inconsistency.
ParsedArchive ParseArchive(const std::string& path);

}  // namespace test_support
