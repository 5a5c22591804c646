#pragma once

// Helpers shared by the zip writer, archive rewrite and flattening tests:
// scratch folders, whole-file access, running the independent zip readers,
// and an archive parser of the test's own that reads the written header
// fields back byte by byte.

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace rewrite_test {

// A fresh folder under the system's temporary folder, removed with its
// content; `dir / "name"` gives a path inside it as text.
using ScratchDir = test_support::ScratchFolder;

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);  // symbolic links not followed

struct CommandResult {
  int status = -1;  // exit status, or -1 when the command did not exit normally
  std::string output;  // standard output and standard error together
};
CommandResult RunCommand(const std::string& command);
std::string ShellQuote(const std::string& text);

// Runs a Python program with the given arguments; the program sees them in sys.argv[1:].
CommandResult RunPython(const std::string& program, const std::vector<std::string>& arguments);

// Builds an archive with Python's zipfile. Each entry is "name", content
// and method (0 stored, 8 deflated); repeated names are allowed. A legacy
// name is stored as the very bytes given, without flag bit 11, as tools on
// Windows store names in the local code page.
struct SourceEntry {
  std::string name;
  std::string content;
  int method = 0;
  bool legacy_name = false;
};
void MakeArchiveWithPython(const std::string& path, const std::vector<SourceEntry>& entries,
                           const std::string& archive_comment = "");

// Every independent reader's verdict on an archive; an empty list means all
// of them accepted it (unzip -t, zipinfo, Python's zipfile.testzip, 7z t, bsdtar -tf).
// zipinfo gives its detailed report unless `detailed` is false, which keeps
// archives of many entries quick.
std::vector<std::string> IndependentReaderComplaints(const std::string& archive, bool detailed = true);

// Every independent reader's list of entry names, each as one text, run in
// the C locale so that the bytes come out as the reader takes them: zipinfo
// -1, Python's zipfile (stored bytes in hex and flag bit 11), 7z l and
// bsdtar -tf. Two archives whose names and flags agree give equal lists.
std::vector<std::string> IndependentReaderNames(const std::string& archive);

// "name=content;" for every entry, as our reader sees the archive.
std::string Listing(const std::string& archive);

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

}  // namespace rewrite_test
