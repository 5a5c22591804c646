// The libraries that the benchmarks measure, at a small size, run through the
// real binary with each benchmark's own command line: what the runs print
// and the files they leave are byte for byte the stored ones (the tool's
// output before its speed and memory work), on the fast paths (decoding on
// worker threads, libdeflate's whole-entry inflate) and on the plain one (a
// single core, and no libdeflate decompressor to be had, so that every
// deflated entry is streamed through zlib); and every archive written passes
// unzip -t and Python's zipfile.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_libraries.h"
#include "support/faults.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;
namespace libraries = bench_libraries;

namespace {

const fs::path kStoredFolder = fs::path(VELTRANE_TEST_DATA_DIR) / "bench-libraries";
const std::string kFound = "T : 파일 발견: ";

// The time of the entries the tool writes, so that its archives are the
// same bytes from one run to the next.
const std::string kFixedTime = "SOURCE_DATE_EPOCH=1700000000";

using Options = std::vector<std::string>;

struct BenchLibrary {
  std::string name;  // the stored file, tests/data/bench-libraries/<name>.txt
  std::function<void(const fs::path&)> build;
  std::vector<Options> runs;  // one after another, each after "--root lib"
  bool deflated = false;      // holds deflated entries
};

// How a library is named in a test's name and in its failures.
void PrintTo(const BenchLibrary& library, std::ostream* out) { *out << library.name; }

// The values of the runs over a library that group commit and the
// end-to-end benchmarks time.
const Options kLibraryValues = {"--series", "<currentfolder>",         "--title", "<filename>:s/ - v0*/, Volume /",
                                "--number", "<filename>:s/.* - v0*//", "--tags",  "bench,library"};

Options WithCount(Options options) {
  options.insert(options.end(), {"--count", "20"});
  return options;
}

std::vector<BenchLibrary> BenchLibraries() {
  return {
      {"small-library", [](const fs::path& lib) { libraries::BuildSmallLibrary(lib, 45, true); }, {kLibraryValues}},
      {"small-library-no-change",
       [](const fs::path& lib) { libraries::BuildSmallLibrary(lib, 25, false); },
       {{"--title", "T"}, {"--title", "T"}}},
      {"series-library",
       [](const fs::path& lib) { libraries::BuildSeriesLibrary(lib, 24, 2, 4); },
       {WithCount(kLibraryValues)}},
      {"deflated-library",
       [](const fs::path& lib) { libraries::BuildDeflatedLibraries(lib, lib.parent_path() / "twin", 4, 3, 48); },
       {{"--title", "x"}},
       true},
      {"stored-twin",
       [](const fs::path& lib) { libraries::BuildDeflatedLibraries(lib.parent_path() / "twin", lib, 4, 3, 48); },
       {{"--title", "x"}}},
      {"tiny-library", [](const fs::path& lib) { libraries::BuildTinyLibrary(lib, 30, 10); }, {{"--title", "X"}}},
      {"many-entry-library",
       [](const fs::path& lib) { libraries::BuildManyEntryLibrary(lib, 3, 300); },
       {{"--title", "X"}}},
      // Past 65,535 entries: the zip64 end records.
      {"large-archive",
       [](const fs::path& lib) {
         fs::create_directories(lib);
         libraries::BuildManyEntryArchive(lib / "Large.cbz", 70000, 7);
       },
       {{"--title", "X"}}},
      {"rewrite-archives",
       [](const fs::path& lib) {
         fs::create_directories(lib);
         libraries::BuildLargeArchives(lib / "stored.cbz", lib / "deflated.cbz", 3);
       },
       {{"--title", "X"}},
       true},
  };
}

// A run's combined output with each archive's lines (from its "파일 발견"
// line to the next one) sorted by the archive's path: a run lists a
// folder's archives in the order the file system gives them, which differs
// from one disk to the next.
std::string InPathOrder(const std::string& output) {
  std::string head;
  std::map<std::string, std::string> blocks;
  std::string* current = &head;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(kFound)) current = &blocks[line.substr(kFound.size())];
    *current += line + "\n";
  }
  for (const auto& [archive, lines_of_archive] : blocks) head += lines_of_archive;
  return head;
}

// Runs veltrane in `cwd` with standard output and standard error going to
// one file, as `> log 2>&1` sends them, prefixed by `launcher` (a program
// that runs the rest of its arguments); gives the status and the log with
// its times masked.
std::string CombinedRun(const fs::path& cwd, const Options& launcher, const Options& args,
                        const std::vector<std::string>& env) {
  TempFolder logs;
  const std::string log = logs / "combined.log";
  Options argv = {"sh", "-c", "exec \"$@\" >\"$COMBINED_LOG\" 2>&1", "sh"};
  argv.insert(argv.end(), launcher.begin(), launcher.end());
  argv.push_back(VELTRANE_BIN);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> full_env = env;
  full_env.insert(full_env.end(), {"COMBINED_LOG=" + log, kFixedTime});
  const int status = RunProgram(argv, {.cwd = cwd, .env = full_env}).status;
  return "status " + std::to_string(status) + "\n" + MaskTimes(ReadFile(log));
}

// Every file under `folder`, sorted by path: its SHA-256, its size, and
// what Python's zipfile makes of it (entries and the first damaged one).
std::string FilesOf(const fs::path& folder) {
  const std::string script =
      "import hashlib, os, sys, zipfile\n"
      "os.chdir(sys.argv[1])\n"
      "for top, dirs, files in sorted(os.walk('.')):\n"
      "    dirs.sort()\n"
      "    for name in sorted(files):\n"
      "        path = os.path.join(top, name)\n"
      "        data = open(path, 'rb').read()\n"
      "        try:\n"
      "            with zipfile.ZipFile(path) as z:\n"
      "                bad = z.testzip()\n"
      "                verdict = '%d entries, %s' % (len(z.infolist()), 'sound' if bad is None else 'damaged ' + bad)\n"
      "        except zipfile.BadZipFile:\n"
      "            verdict = 'no zip'\n"
      "        print(hashlib.sha256(data).hexdigest(), len(data), path, verdict)\n";
  const RunResult run = RunPython(script, {folder.string()});
  if (run.status != 0) throw std::runtime_error("python3 could not read " + folder.string() + ": " + run.err);
  return run.out;
}

// Builds the library as `lib` in a fresh folder and runs every run of it;
// gives their output and the files the library then holds.
std::string Outcome(const BenchLibrary& library, const Options& launcher, const std::vector<std::string>& env) {
  TempFolder work;
  library.build(work.path() / "lib");
  std::string outcome;
  for (std::size_t i = 0; i < library.runs.size(); ++i) {
    Options args = {"--root", "lib"};
    args.insert(args.end(), library.runs[i].begin(), library.runs[i].end());
    outcome += "== run " + std::to_string(i + 1) + "\n" + InPathOrder(CombinedRun(work.path(), launcher, args, env));
  }
  outcome += "== files\n" + FilesOf(work.path() / "lib");
  for (const auto& entry : fs::recursive_directory_iterator(work.path() / "lib")) {
    if (entry.path().extension() == ".cbz") {
      EXPECT_TRUE(UnzipTestPasses(entry.path())) << entry.path();
    }
  }
  return outcome;
}

class EndToEndBenchLibraries : public testing::TestWithParam<BenchLibrary> {};

TEST_P(EndToEndBenchLibraries, GiveTheStoredOutputAndFilesOnTheFastAndThePlainPath) {
  const BenchLibrary& library = GetParam();
  const fs::path stored = kStoredFolder / (library.name + ".txt");
  const std::string fast = Outcome(library, {}, {});
  // Set to write the stored outcome anew from the binary under test; see
  // the README beside the stored files.
  if (std::getenv("VELTRANE_WRITE_GOLDEN") != nullptr) {
    WriteFile(stored, fast);
    GTEST_SKIP() << "stored outcome written to " << stored;
  }
  EXPECT_EQ(fast, ReadFile(stored));

  TempFolder trace_folder;
  const std::string trace = trace_folder / "calls";
  std::vector<std::string> no_libdeflate = FaultEnvironment("libdeflate_alloc_decompressor:ENOMEM:1+");
  no_libdeflate.push_back("VELTRANE_FAULT_TRACE=" + trace);
  EXPECT_EQ(Outcome(library, {"taskset", "-c", "0"}, no_libdeflate), fast);
  if (library.deflated) {
    // The plain run did ask for a decompressor, and was refused one.
    EXPECT_NE(ReadFile(trace).find(" libdeflate_alloc_decompressor "), std::string::npos);
  }
}

// small-library gives SmallLibrary.
std::string TestNameOf(const testing::TestParamInfo<BenchLibrary>& param) {
  std::string name;
  bool word_starts = true;
  for (const char c : param.param.name) {
    if (c != '-') name += word_starts ? static_cast<char>(std::toupper(c)) : c;
    word_starts = c == '-';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(, EndToEndBenchLibraries, testing::ValuesIn(BenchLibraries()), TestNameOf);

}  // namespace
