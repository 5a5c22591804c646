/*
 * Builds zip archives with Python's zipfile and reads them back with several unrelated programs,
 * so that archives can be judged by something other than the project's own reader. Names and
 * contents cross to and from Python in hex, as JSON on the way in and as plain lines on the way
 * out. The scripts are passed with -c, and each program runs through RunProgram or RunningProgram.
 * Only Listing uses ZipReader.
 */
#include "support/zip_archives.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "support/files.h"
#include "util/zip/reader.h"

namespace test_support {

namespace fs = std::filesystem;

namespace {

// The description of the archives comes on standard input as JSON, names,
// contents and comments in hex so that any byte survives. A legacy name goes
// through code page 437, which maps every byte to a character and back, and
// is stored without bit 11.
constexpr char kMakeZips[] = R"(
import json, sys, zipfile, warnings
warnings.simplefilter('ignore')
class LegacyName(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return self.filename.encode('cp437'), self.flag_bits & ~0x800
for archive in json.load(sys.stdin):
    with zipfile.ZipFile(archive['path'], 'w') as z:
        for name, content, method, legacy in archive['entries']:
            make = LegacyName if legacy else zipfile.ZipInfo
            info = make(bytes.fromhex(name).decode('cp437' if legacy else 'utf-8'), (2020, 1, 2, 3, 4, 6))
            info.compress_type = method
            z.writestr(info, bytes.fromhex(content))
        z.comment = bytes.fromhex(archive['comment'])
)";

// Prints three lines per entry. Hex keeps a line feed in a name or content from breaking that
// count, and empty content still prints its own empty line.
constexpr char kReadZip[] = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    print(i.filename.encode('utf-8').hex(), z.open(i).read().hex(), i.compress_type, sep='\n')
)";

// testzip gives the first entry whose data fails its check. Passing text to sys.exit prints it on
// standard error and ends with status 1.
constexpr char kTestZip[] = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    sys.exit(0 if bad is None else 'bad entry ' + bad)
)";

// Encoding with the same code page that zipfile decoded with gives back the stored bytes: "a.txt"
// marked as UTF-8 prints "612e747874 bit11".
constexpr char kRawNames[] = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        utf8 = i.flag_bits & 0x800
        print(i.orig_filename.encode('utf-8' if utf8 else 'cp437').hex(), 'bit11' if utf8 else 'no-bit11')
)";

nlohmann::json Described(const ZipToMake& archive) {
  nlohmann::json entries = nlohmann::json::array();
  for (const Entry& entry : archive.entries) {
    // The order must match the tuple that kMakeZips unpacks: name, content, method, legacy.
    entries.push_back({Hex(entry.name), Hex(entry.content), entry.method, entry.legacy_name});
  }
  return {{"path", archive.path.string()}, {"entries", entries}, {"comment", Hex(archive.comment)}};
}

// 7z names the archive itself first; its entries follow the dashed line.
std::string SevenZipPaths(const std::string& listing) {
  std::istringstream lines(listing);
  std::string paths;
  bool entries = false;
  for (std::string line; std::getline(lines, line);) {
    // Path lines before the dashes are skipped, as they name the archive and would differ from one
    // archive path to another.
    if (line.starts_with("----------")) entries = true;
    if (entries && line.starts_with("Path = ")) paths += line + '\n';
  }
  return paths;
}

}  // namespace

void MakeZips(const std::vector<ZipToMake>& archives) {
  nlohmann::json described = nlohmann::json::array();
  for (const ZipToMake& archive : archives) {
    // zipfile does not create missing folders, so they are made before Python starts.
    if (archive.path.has_parent_path()) fs::create_directories(archive.path.parent_path());
    described.push_back(Described(archive));
  }
  // One Python process builds the whole batch, which spares an interpreter start per archive.
  const RunResult made = RunProgram({"python3", "-c", kMakeZips}, {.input = described.dump()});
  if (made.status != 0) {
    throw std::runtime_error("python3 could not build " + archives.front().path.string() + ": " + made.err);
  }
}

void MakeZip(const fs::path& path, const std::vector<Entry>& entries, const std::string& comment) {
  MakeZips({{path, entries, comment}});
}

std::vector<ReadEntry> ReadZip(const fs::path& path) {
  const RunResult read = RunPython(kReadZip, {path.string()});
  if (read.status != 0) throw std::runtime_error("python3 could not read " + path.string() + ": " + read.err);
  std::vector<ReadEntry> entries;
  std::istringstream lines(read.out);
  // Takes the three lines of kReadZip per entry: "61", "6869", "0" is a stored entry "a" holding
  // "hi". An incomplete last group ends the loop and is not added.
  for (std::string name, content, method;
       std::getline(lines, name) && std::getline(lines, content) && std::getline(lines, method);) {
    entries.push_back({Unhex(name), Unhex(content), std::stoi(method)});
  }
  return entries;
}

std::vector<std::string> Names(const std::vector<ReadEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

RunResult RunPython(const std::string& program, const std::vector<std::string>& arguments) {
  // With -c, the first of `arguments` is sys.argv[1] in the program.
  std::vector<std::string> argv = {"python3", "-c", program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunProgram(argv);
}

// unzip also ends with a nonzero status for mere warnings, so those fail the test too.
bool UnzipTestPasses(const fs::path& path) { return RunProgram({"unzip", "-tqq", path.string()}).status == 0; }

std::vector<std::string> IndependentReaderComplaints(const std::string& archive, bool detailed) {
  struct Reader {
    std::string name;
    std::vector<std::string> argv;
  };
  const std::vector<Reader> readers = {
      {"unzip -t", {"unzip", "-t", archive}},
      {"zipinfo",
       detailed ? std::vector<std::string>{"zipinfo", "-v", archive} : std::vector<std::string>{"zipinfo", archive}},
      {"python zipfile", {"python3", "-c", kTestZip, archive}},
      {"7z t", {"7z", "t", archive}},
      {"bsdtar -tf", {"bsdtar", "-tf", archive}},
  };
  // The readers run side by side.
  std::vector<std::unique_ptr<RunningProgram>> running;
  // RunningProgram can be neither copied nor moved, hence the pointers. If a later step throws,
  // their destructors kill the programs still running.
  for (const Reader& reader : readers) running.push_back(std::make_unique<RunningProgram>(reader.argv));
  std::vector<std::string> complaints;
  for (std::size_t i = 0; i < readers.size(); ++i) {
    // Waiting in starting order keeps the complaints in the order of `readers`, whichever program
    // ends first.
    const RunResult result = running[i]->Wait();
    if (result.status == 0) continue;
    // A reader that isn't installed shows up here as well: the child exits with 127, which leaves
    // a complaint with the name and no output.
    complaints.push_back(readers[i].name + ": " + (result.out + result.err).substr(0, 2000));
  }
  return complaints;
}

std::vector<std::string> IndependentReaderNames(const std::string& archive) {
  const std::vector<std::vector<std::string>> readers = {
      {"zipinfo", "-1", archive},
      {"python3", "-c", kRawNames, archive},
      {"7z", "l", "-slt", archive},
      {"bsdtar", "-tf", archive},
  };
  std::vector<std::string> listings;
  for (const auto& argv : readers) {
    // The C locale keeps the user's language settings from changing how names and messages are
    // printed.
    const RunResult result = RunProgram(argv, {.env = {"LC_ALL=C"}});
    const std::string out = argv[0] == "7z" ? SevenZipPaths(result.out) : result.out;
    // The status and standard error are part of the listing, so a reader that fails or warns can't
    // pass for one that agrees.
    listings.push_back("status " + std::to_string(result.status) + ":\n" + out + result.err);
  }
  return listings;
}

std::string Listing(const std::string& archive) {
  ZipReader reader(archive);
  std::string listing;
  for (std::size_t i = 0; i < reader.entries().size(); ++i) {
    // Entries "a" holding "hi" and "b" holding nothing give "a=hi;b=;", in the order of the
    // reader's entries.
    listing += reader.entries()[i].name + "=" + reader.ReadEntry(i) + ";";
  }
  return listing;
}

}  // namespace test_support
