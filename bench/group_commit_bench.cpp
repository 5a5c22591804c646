// Tags a library of many small archives and compares the time with the
// per-file floor and with no flush at all, measured in the same run, on the
// bare disk and on a disk whose every flush takes a few milliseconds.
//
//   group_commit_bench [archives=1000] [rounds=3] [path of veltrane]
//
// The library holds folders of 20 stored archives of three incompressible
// 4 KiB pages; every other archive already holds a ComicInfo.xml. With so
// little to write, the time goes to making each archive durable, which is
// what writing several archives' temporary files and making them durable
// together is meant to cut.
//
// Every measurement starts from a fresh, synced copy of one pristine library
// and times one program run:
//   - veltrane, tagging every archive;
//   - the per-file floor: each archive copied to a temporary file, that file
//     synced, renamed over the archive, one archive after another
//     (bench_per_file_floor, a program of its own, so that it runs under the
//     same preloaded library as the tool and pays the same start-up);
//   - the same floor that also syncs the folder after each rename: what a
//     rewrite of one archive durable on its own costs;
//   - the floor with no flush at all;
//   - veltrane with every flush a no-op (libbench_no_fsync.so).
// Then the disk is synced outside the timing, so that no measurement pays
// for the write-out left by the one before.
//
// The slow disk is the bare disk with libbench_slow_flush.so preloaded into
// every timed run: each fsync, fdatasync, syncfs and sync first sleeps
// VELTRANE_BENCH_FLUSH_DELAY_MS (5 unless set), as a hard disk's cache flush
// would take. Runs alternate between the programs and the two disks, in an
// order that turns every round; medians over the rounds are printed, with
// the ratios of runs of the same round, since the machine is noisy.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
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

struct Program {
  const char* label;
  bool is_tool;            // veltrane, or else bench_per_file_floor
  const char* floor_mode;  // the floor's argument
  bool no_flush;           // every flush made a no-op
};

enum ProgramIndex : std::size_t { kTool, kFloor, kFloorFolder, kFloorNoFlush, kToolNoFlush, kProgramCount };

constexpr std::array<Program, kProgramCount> kPrograms = {{
    {"veltrane", true, "", false},
    {"per-file floor (copy, fsync, rename)", false, "fsync", false},
    {"per-file floor + folder fsync", false, "fsync-folder", false},
    {"per-file floor, no flush", false, "none", true},
    {"veltrane, no flush", true, "", true},
}};

enum Disk : std::size_t { kBare, kSlow, kDiskCount };

struct Tools {
  std::string veltrane;
  std::string floor;
  std::string no_fsync;
  std::string slow_flush;
};

class Bench {
 public:
  Bench(fs::path work, Tools tools, int archives)
      : work_(std::move(work)), tools_(std::move(tools)), archives_(archives) {}

  // Times one run of `program` on a fresh copy of the library.
  double Measure(const Program& program, Disk disk, const fs::path& pristine) {
    const fs::path library = work_ / "scratch";
    CopyTree(pristine, library);
    SyncAll();
    const fs::path log = work_ / "run.log";
    const ChildRun run = Run(ArgumentsOf(program, library), log, PreloadOf(program, disk));
    MustSucceed(run, program.label);
    if (program.is_tool) CheckEveryArchiveTagged(log);
    fs::remove_all(library);
    SyncAll();
    return run.seconds;
  }

 private:
  std::vector<std::string> ArgumentsOf(const Program& program, const fs::path& library) const {
    if (!program.is_tool) return {tools_.floor, library.string(), program.floor_mode};
    return {tools_.veltrane,
            "--root",
            library.string(),
            "--series",
            "<currentfolder>",
            "--title",
            "<filename>:s/ - v0*/, Volume /",
            "--number",
            "<filename>:s/.* - v0*//",
            "--tags",
            "bench,library"};
  }

  // The no-op flushes come first, so that they hide the slow ones.
  std::string PreloadOf(const Program& program, Disk disk) const {
    std::string preload = program.no_flush ? tools_.no_fsync : "";
    if (disk == kSlow) preload += (preload.empty() ? "" : ":") + tools_.slow_flush;
    return preload;
  }

  void CheckEveryArchiveTagged(const fs::path& log) const {
    const int tagged = CountLines(log, "ComicInfo.xml 생성됨: ") + CountLines(log, "ComicInfo.xml 업데이트됨: ");
    if (tagged != archives_) {
      throw std::runtime_error("veltrane tagged " + std::to_string(tagged) + " of " + std::to_string(archives_) +
                               " archives");
    }
  }

  fs::path work_;
  Tools tools_;
  int archives_;
};

// seconds[disk][program][round]
using Results = std::array<std::array<std::vector<double>, kProgramCount>, kDiskCount>;

std::vector<double> RatiosOf(const std::vector<double>& numerators, const std::vector<double>& denominators) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < numerators.size(); ++i) ratios.push_back(numerators[i] / denominators[i]);
  return ratios;
}

void PrintRow(const char* label, const std::vector<double>& values, const char* unit) {
  std::printf("  %-40s", label);
  for (const double value : values) std::printf(" %8.3f", value);
  std::printf("  median %8.3f%s\n", MedianOf(values), unit);
}

void PrintDisk(const char* title, const std::array<std::vector<double>, kProgramCount>& seconds) {
  std::printf("%s (seconds per round, then the median)\n", title);
  for (std::size_t p = 0; p < kProgramCount; ++p) PrintRow(kPrograms[p].label, seconds[p], " s");
  const std::vector<double>& tool = seconds[kTool];
  PrintRow("veltrane / per-file floor", RatiosOf(tool, seconds[kFloor]), "");
  PrintRow("veltrane / per-file floor + folder fsync", RatiosOf(tool, seconds[kFloorFolder]), "");
  PrintRow("veltrane / veltrane, no flush", RatiosOf(tool, seconds[kToolNoFlush]), "");
  PrintRow("veltrane / per-file floor, no flush", RatiosOf(tool, seconds[kFloorNoFlush]), "");
}

void Report(const Results& results, int archives, std::uintmax_t bytes, const std::string& delay_ms) {
  std::printf("library: %d archives in folders of %d, %d pages of %d KiB each, %.1f MiB; %zu rounds\n", archives,
              kArchivesPerFolder, kPages, kPageKib, static_cast<double>(bytes) / (1 << 20),
              results[kBare][kTool].size());
  PrintDisk("bare disk", results[kBare]);
  const std::string slow_title = "every flush taking " + delay_ms + " ms";
  PrintDisk(slow_title.c_str(), results[kSlow]);
  std::printf(
      "goal of group commit: veltrane / per-file floor <= 0.6 with %s ms flushes (now %.3f), and on the bare disk no "
      "slower than now (median %.3f s, %.3f of the per-file floor)\n",
      delay_ms.c_str(), MedianOf(RatiosOf(results[kSlow][kTool], results[kSlow][kFloor])),
      MedianOf(results[kBare][kTool]), MedianOf(RatiosOf(results[kBare][kTool], results[kBare][kFloor])));
}

// Every round turns the order of the programs by one and swaps the disks.
Results RunRounds(Bench& bench, const fs::path& pristine, int rounds) {
  Results results;
  for (int round = 0; round < rounds; ++round) {
    const std::array<Disk, kDiskCount> disks =
        round % 2 ? std::array<Disk, kDiskCount>{kSlow, kBare} : std::array<Disk, kDiskCount>{kBare, kSlow};
    for (const Disk disk : disks) {
      for (std::size_t i = 0; i < kProgramCount; ++i) {
        const std::size_t p = (i + static_cast<std::size_t>(round)) % kProgramCount;
        const double seconds = bench.Measure(kPrograms[p], disk, pristine);
        results[disk][p].push_back(seconds);
        std::fprintf(stderr, "round %d, %s disk: %s %.3f s\n", round + 1, disk == kBare ? "bare" : "slow",
                     kPrograms[p].label, seconds);
      }
    }
  }
  return results;
}

Tools FindTools(const fs::path& here, const char* veltrane_argument) {
  Tools tools;
  tools.veltrane = VeltraneToMeasure(here, veltrane_argument);
  tools.floor = (here / "bench_per_file_floor").string();
  tools.no_fsync = (here / "libbench_no_fsync.so").string();
  tools.slow_flush = (here / "libbench_slow_flush.so").string();
  for (const std::string& needed : {tools.veltrane, tools.floor, tools.no_fsync, tools.slow_flush}) {
    if (!fs::exists(needed)) throw std::runtime_error(needed + " is missing; build the bench targets");
  }
  return tools;
}

}  // namespace

int main(int argc, char** argv) {
  const int archives = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
  // The preloaded library reads the delay from the environment the runs inherit.
  if (std::getenv("VELTRANE_BENCH_FLUSH_DELAY_MS") == nullptr) setenv("VELTRANE_BENCH_FLUSH_DELAY_MS", "5", 1);
  const std::string delay_ms = std::getenv("VELTRANE_BENCH_FLUSH_DELAY_MS");

  std::string pattern = (fs::temp_directory_path() / "veltrane-group-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path work = pattern;
  try {
    const Tools tools = FindTools(fs::absolute(argv[0]).parent_path(), argc > 3 ? argv[3] : nullptr);
    const fs::path pristine = work / "pristine";
    BuildSmallLibrary(pristine, archives, /*every_other_documented=*/true);
    SyncAll();
    Bench bench(work, tools, archives);
    const Results results = RunRounds(bench, pristine, rounds);
    Report(results, archives, TreeBytes(pristine), delay_ms);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "group_commit_bench: %s\n", failure.what());
    fs::remove_all(work);
    return 1;
  }
  fs::remove_all(work);
  return 0;
}
