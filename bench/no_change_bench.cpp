// Times a run of veltrane over a library in which no archive needs a change
// and compares it with a minimal reader measured in the same run.
//
//   no_change_bench [archives=10000] [rounds=5] [path of veltrane]
//
// The library holds folders of 20 stored archives of three incompressible
// 4 KiB pages. An unmeasured run of `veltrane --root <library> --title T`
// gives every archive its ComicInfo.xml first, so that each measured run
// with the same values finds every document as it should be and rewrites
// nothing; the benchmark checks that from the log, and at the end that no
// file of the library was replaced or touched.
//
// The reference is bench_no_change_reader, a program of its own: it walks
// the same tree and, for every archive, opens it, reads the end of central
// directory record and the central directory with pread, finds the
// ComicInfo.xml entry, reads its bytes and closes it. What veltrane takes
// beyond that is the cost of its own work on an archive that stays as it is.
//
// The page cache is warm: each program runs once, unmeasured, before the
// rounds. Runs alternate between the two programs, in an order that turns
// every round; the medians over the rounds are printed, with the ratios of
// runs of the same round, since the machine is noisy.
//
// Peak resident memory is printed for both programs, and for one more run
// of veltrane whose value is an expression with a letter outside ASCII
// (--title 's/é/e/', which changes nothing either): the only one of the
// three that needs Unicode normalization, whose data a plain run must not
// load.
//
// When strace is on the PATH, both programs are also traced once over a
// library of 100 archives and once over an empty folder; the difference,
// divided by 100, is what each makes of every system call per archive.

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench_libraries.h"
#include "child_run.h"

namespace fs = std::filesystem;

namespace {

using bench_libraries::BuildSmallLibrary;
using bench_libraries::kArchivesPerFolder;
using bench_libraries::kPageKib;
using bench_libraries::kPages;

constexpr int kTracedArchives = 100;

const char* const kFound = "comicinfo.xml 발견됨: ";
const char* const kCreated = "ComicInfo.xml 생성됨: ";
const char* const kUpdated = "ComicInfo.xml 업데이트됨: ";

enum ProgramIndex : std::size_t { kTool, kReader, kProgramCount };
constexpr std::array<const char*, kProgramCount> kLabels = {"veltrane", "minimal reader"};

struct Tools {
  std::string veltrane;
  std::string reader;
};

std::vector<std::string> ArgumentsOf(std::size_t program, const Tools& tools, const fs::path& library) {
  if (program == kReader) return {tools.reader, library.string()};
  return {tools.veltrane, "--root", library.string(), "--title", "T"};
}

// The run that gives every archive the document the measured runs expect.
void TagOnce(const Tools& tools, const fs::path& library, int archives, const fs::path& log) {
  MustSucceed(Run(ArgumentsOf(kTool, tools, library), log), "tagging the library");
  const int created = CountLines(log, kCreated);
  if (created != archives) {
    throw std::runtime_error("tagging created " + std::to_string(created) + " of " + std::to_string(archives) +
                             " documents");
  }
}

void CheckNothingChanged(std::size_t program, const fs::path& log, int archives) {
  if (program == kReader) {
    const std::string expected = "archives " + std::to_string(archives) + " documents " + std::to_string(archives);
    if (CountLines(log, expected) != 1) throw std::runtime_error("the minimal reader did not read every document");
    return;
  }
  const int found = CountLines(log, kFound);
  const int written = CountLines(log, kCreated) + CountLines(log, kUpdated);
  if (found != archives || written != 0) {
    throw std::runtime_error("veltrane found " + std::to_string(found) + " of " + std::to_string(archives) +
                             " documents and wrote " + std::to_string(written));
  }
}

// Every file's identity, size and times, to see that no run replaced or
// touched an archive, folded into one number in any order of the walk: the
// benchmark stays small, since a child's peak memory counts what it shared
// of the benchmark's until its exec.
std::uint64_t TreeState(const fs::path& root) {
  std::uint64_t state = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat status {};
    if (::lstat(entry.path().c_str(), &status) != 0) throw std::runtime_error("lstat " + entry.path().string());
    const std::string identity = entry.path().string() + '\0' + std::to_string(status.st_ino) + ' ' +
                                 std::to_string(status.st_size) + ' ' + std::to_string(status.st_mtim.tv_sec) + ' ' +
                                 std::to_string(status.st_mtim.tv_nsec) + ' ' + std::to_string(status.st_ctim.tv_nsec);
    state += std::hash<std::string>{}(identity);
  }
  return state;
}

struct Times {
  std::array<std::vector<double>, kProgramCount> wall;
  std::array<std::vector<double>, kProgramCount> cpu;
  std::array<std::vector<double>, kProgramCount> peak_kib;
};

// Every round turns the order of the programs by one.
Times RunRounds(const Tools& tools, const fs::path& library, const fs::path& log, int archives, int rounds) {
  Times times;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < kProgramCount; ++i) {
      const std::size_t p = (i + static_cast<std::size_t>(round)) % kProgramCount;
      const ChildRun run = Run(ArgumentsOf(p, tools, library), log);
      MustSucceed(run, kLabels[p]);
      CheckNothingChanged(p, log, archives);
      times.wall[p].push_back(run.seconds);
      times.cpu[p].push_back(run.cpu_seconds);
      times.peak_kib[p].push_back(static_cast<double>(run.peak_kib));
      std::fprintf(stderr, "round %d: %s %.3f s\n", round + 1, kLabels[p], run.seconds);
    }
  }
  return times;
}

std::vector<double> PerArchiveMicroseconds(const std::vector<double>& seconds, int archives) {
  std::vector<double> result;
  for (const double value : seconds) result.push_back(value * 1e6 / archives);
  return result;
}

std::vector<double> RatiosOf(const std::vector<double>& numerators, const std::vector<double>& denominators) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < numerators.size(); ++i) ratios.push_back(numerators[i] / denominators[i]);
  return ratios;
}

void PrintRow(const char* label, const std::vector<double>& values) {
  std::printf("  %-36s", label);
  for (const double value : values) std::printf(" %8.2f", value);
  std::printf("  median %8.2f\n", MedianOf(values));
}

void ReportTimes(const Times& times, int archives) {
  std::printf("microseconds per archive (per round, then the median)\n");
  PrintRow("veltrane, wall", PerArchiveMicroseconds(times.wall[kTool], archives));
  PrintRow("minimal reader, wall", PerArchiveMicroseconds(times.wall[kReader], archives));
  PrintRow("veltrane, cpu (user + system)", PerArchiveMicroseconds(times.cpu[kTool], archives));
  PrintRow("minimal reader, cpu (user + system)", PerArchiveMicroseconds(times.cpu[kReader], archives));
  PrintRow("veltrane / minimal reader, wall", RatiosOf(times.wall[kTool], times.wall[kReader]));
  PrintRow("veltrane / minimal reader, cpu", RatiosOf(times.cpu[kTool], times.cpu[kReader]));
}

// The peak resident memory of the measured runs, and of a run with a value
// to normalize beside them.
ChildRun RunNormalizing(const Tools& tools, const fs::path& library, const fs::path& log, int archives) {
  const ChildRun run = Run({tools.veltrane, "--root", library.string(), "--title", "s/\u00e9/e/"}, log);
  MustSucceed(run, "veltrane with a value to normalize");
  CheckNothingChanged(kTool, log, archives);
  return run;
}

void ReportMemory(const Times& times, const ChildRun& normalizing) {
  const double plain = MedianOf(times.peak_kib[kTool]);
  std::printf("peak resident memory, KiB (median of the rounds)\n");
  std::printf("  %-36s %8.0f\n", "veltrane", plain);
  std::printf("  %-36s %8ld  (%+.0f)\n", "veltrane, a value to normalize", normalizing.peak_kib,
              static_cast<double>(normalizing.peak_kib) - plain);
  std::printf("  %-36s %8.0f\n", "minimal reader", MedianOf(times.peak_kib[kReader]));
}

// The number of calls of each system call in a trace written by strace -f -o;
// a call interrupted by another process's is counted once, where it began.
std::map<std::string, long> CallsIn(const fs::path& trace) {
  std::map<std::string, long> calls;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const std::size_t name = line.find(' ');
    if (name == std::string::npos) continue;
    const std::size_t start = line.find_first_not_of(' ', name);
    const std::size_t open = line.find('(', start);
    if (start == std::string::npos || open == std::string::npos) continue;
    const std::string call = line.substr(start, open - start);
    if (call.empty() || call.front() == '<' || call.front() == '+' || call.front() == '-') continue;
    ++calls[call];
  }
  return calls;
}

bool HaveStrace() { return Run({"strace", "-V"}, "/dev/null").status == 0; }

std::map<std::string, long> TracedCalls(const std::vector<std::string>& argv, const fs::path& trace) {
  std::vector<std::string> traced = {"strace", "-f", "-o", trace.string()};
  traced.insert(traced.end(), argv.begin(), argv.end());
  MustSucceed(Run(traced, "/dev/null"), "strace");
  return CallsIn(trace);
}

// Calls per archive of each program: a run over the small library less a
// run over an empty folder, so that start-up and exit do not count.
std::array<std::map<std::string, double>, kProgramCount> CallsPerArchive(const Tools& tools, const fs::path& work) {
  const fs::path small = work / "traced";
  const fs::path empty = work / "empty";
  BuildSmallLibrary(small, kTracedArchives, /*every_other_documented=*/false);
  fs::create_directories(empty);
  TagOnce(tools, small, kTracedArchives, work / "trace.log");
  std::array<std::map<std::string, double>, kProgramCount> per_archive;
  for (std::size_t p = 0; p < kProgramCount; ++p) {
    MustSucceed(Run(ArgumentsOf(p, tools, small), work / "trace.log"), kLabels[p]);  // warms the cache
    const auto full = TracedCalls(ArgumentsOf(p, tools, small), work / "trace.txt");
    const auto bare = TracedCalls(ArgumentsOf(p, tools, empty), work / "trace.txt");
    for (const auto& [call, count] : full) {
      const auto found = bare.find(call);
      const long extra = count - (found == bare.end() ? 0 : found->second);
      if (extra != 0) per_archive[p][call] = static_cast<double>(extra) / kTracedArchives;
    }
  }
  return per_archive;
}

void ReportCalls(const std::array<std::map<std::string, double>, kProgramCount>& per_archive) {
  std::map<std::string, std::array<double, kProgramCount>> rows;
  for (std::size_t p = 0; p < kProgramCount; ++p) {
    for (const auto& [call, count] : per_archive[p]) rows[call][p] = count;
  }
  std::vector<std::pair<std::string, std::array<double, kProgramCount>>> sorted(rows.begin(), rows.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::printf("system calls per archive (strace -f, %d archives less an empty folder)\n", kTracedArchives);
  std::printf("  %-24s %10s %16s\n", "call", kLabels[kTool], kLabels[kReader]);
  std::array<double, kProgramCount> totals{};
  for (const auto& [call, counts] : sorted) {
    std::printf("  %-24s %10.2f %16.2f\n", call.c_str(), counts[kTool], counts[kReader]);
    for (std::size_t p = 0; p < kProgramCount; ++p) totals[p] += counts[p];
  }
  std::printf("  %-24s %10.2f %16.2f\n", "total", totals[kTool], totals[kReader]);
}

Tools FindTools(const fs::path& here, const char* veltrane_argument) {
  Tools tools;
  tools.veltrane = VeltraneToMeasure(here, veltrane_argument);
  tools.reader = (here / "bench_no_change_reader").string();
  for (const std::string& needed : {tools.veltrane, tools.reader}) {
    if (!fs::exists(needed)) throw std::runtime_error(needed + " is missing; build the bench targets");
  }
  return tools;
}

void RunBench(const Tools& tools, const fs::path& work, int archives, int rounds) {
  const fs::path library = work / "library";
  const fs::path log = work / "run.log";
  BuildSmallLibrary(library, archives, /*every_other_documented=*/false);
  TagOnce(tools, library, archives, log);
  SyncAll();
  const auto before = TreeState(library);
  for (std::size_t p = 0; p < kProgramCount; ++p) {
    MustSucceed(Run(ArgumentsOf(p, tools, library), log), kLabels[p]);  // warms the cache
    CheckNothingChanged(p, log, archives);
  }
  const Times times = RunRounds(tools, library, log, archives, rounds);
  const ChildRun normalizing = RunNormalizing(tools, library, log, archives);
  if (TreeState(library) != before) throw std::runtime_error("a run changed the library");
  std::printf(
      "library: %d archives in folders of %d, %d stored pages of %d KiB and a ComicInfo.xml each, %.1f MiB; "
      "%d rounds\n",
      archives, kArchivesPerFolder, kPages, kPageKib, static_cast<double>(TreeBytes(library)) / (1 << 20), rounds);
  ReportTimes(times, archives);
  ReportMemory(times, normalizing);
  // The traced runs' children must not inherit what is still buffered.
  std::fflush(stdout);
  if (HaveStrace()) {
    ReportCalls(CallsPerArchive(tools, work));
  } else {
    std::printf("strace not found: no count of system calls\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int archives = std::max(1, argc > 1 ? std::atoi(argv[1]) : 10000);
  const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
  std::string pattern = (fs::temp_directory_path() / "veltrane-no-change-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path work = pattern;
  int status = 0;
  try {
    RunBench(FindTools(fs::absolute(argv[0]).parent_path(), argc > 3 ? argv[3] : nullptr), work, archives, rounds);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "no_change_bench: %s\n", failure.what());
    status = 1;
  }
  fs::remove_all(work);
  return status;
}
