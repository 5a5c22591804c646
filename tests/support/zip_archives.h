#pragma once

// Building and reading archives with readers independent of ours: Python's
// zipfile builds them, and zipfile, unzip, zipinfo, 7z and bsdtar read them
// back; Listing gives our own reader's view for comparison.

#include <filesystem>
#include <string>
#include <vector>

#include "support/processes.h"

namespace test_support {

// The compression methods the tests build with, by their numbers in the format.
inline constexpr int kStored = 0;
inline constexpr int kDeflated = 8;

// An entry to build. Repeated names are allowed. A legacy name is stored as
// the very bytes given, without flag bit 11, as tools on Windows store names
// in the local code page; other names are written in UTF-8.
struct Entry {
  std::string name;
  std::string content;
  int method = kStored;
  bool legacy_name = false;
};

// The beginning of an AppleDouble file (signature 0x00051607, version 2 and
// the filler "Mac OS X"), which macOS archivers store as "._name" beside
// "name": Finder metadata, no page.
inline const std::string kAppleDoubleHeader = std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + "Mac OS X        ";

// Every member has an initialiser, as in LaunchOptions.
struct ZipToMake {
  std::filesystem::path path{};
  std::vector<Entry> entries{};  // written in this order
  std::string comment{};
};

// Builds the archives, in one run of Python, creating their folders first.
// Every entry carries the same time stamp, so equal descriptions give equal bytes.
void MakeZips(const std::vector<ZipToMake>& archives);
void MakeZip(const std::filesystem::path& path, const std::vector<Entry>& entries, const std::string& comment = "");

// An entry as Python's zipfile reads it.
struct ReadEntry {
  std::string name;
  std::string content;
  int method = -1;
  bool operator==(const ReadEntry&) const = default;
};

// The entries of an archive as Python's zipfile reads them, in
// central-directory order; throws when it cannot read the archive.
std::vector<ReadEntry> ReadZip(const std::filesystem::path& path);

// The entry names, in order.
std::vector<std::string> Names(const std::vector<ReadEntry>& entries);

// Runs a Python program with the given arguments; the program sees them in
// sys.argv[1:].
RunResult RunPython(const std::string& program, const std::vector<std::string>& arguments);

// True when `unzip -t` finds the archive sound.
bool UnzipTestPasses(const std::filesystem::path& path);

// Every independent reader's verdict on an archive; an empty list means all
// of them accepted it (unzip -t, zipinfo, Python's zipfile.testzip, 7z t,
// bsdtar -tf). zipinfo gives its detailed report unless `detailed` is false,
// which keeps archives of many entries quick.
std::vector<std::string> IndependentReaderComplaints(const std::string& archive, bool detailed = true);

// Every independent reader's list of entry names, each as one text, run in
// the C locale so that the bytes come out as the reader takes them: zipinfo
// -1, Python's zipfile (stored bytes in hex and flag bit 11), 7z l and
// bsdtar -tf. Two archives whose names and flags agree give equal lists.
std::vector<std::string> IndependentReaderNames(const std::string& archive);

// "name=content;" for every entry, as our reader sees the archive.
std::string Listing(const std::string& archive);

}  // namespace test_support
