// Measures the peak resident memory of `veltrane --root <library> --title X`
// (every archive gains a ComicInfo.xml, so every archive is rewritten) over
// libraries of growing size, and prints each figure beside the goal it has
// and beside the tool's start-up, a run over an empty folder, measured in
// the same run:
//   - libraries of small archives (one 1 KiB page each, 1,000 to a folder):
//     memory that grows with the library is memory held per archive, the
//     listing above all;
//   - a library of many-entry archives against one such archive alone: a
//     run over the library should hold no more than a run over its largest
//     archive (ratio 1.0), whatever it keeps until its batch is committed;
//   - one archive of very many entries: the entry tables of one rewrite.
//
//   memory_bench [archives=1000,100000,1000000] [many-entry archives=100] [entries=1500]
//                [entries of the large archive=100000] [flushes=real|none] [path of veltrane]
//
// The peak is the child's ru_maxrss from wait4. Each library is built just
// before its run and removed after it. With `none`, every flush is a no-op
// (libbench_no_fsync.so preloaded), which spares the disk a million flushes;
// a batch of rewrites is bounded by its count and bytes either way.

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_libraries.h"
#include "child_run.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSmallArchivesPerFolder = 1000;

struct Setup {
  std::vector<int> library_sizes;
  int many_entry_archives = 100;
  int entries = 1500;
  int large_archive_entries = 100000;
  std::string veltrane;
  std::string preload;
};

double MiB(long kib) { return static_cast<double>(kib) / 1024.0; }

// The goal of a library of `archives` small archives, in MiB, or 0 for none.
double GoalMiB(int archives) {
  if (archives == 1000000) return 16;
  if (archives == 100000) return 8;
  return 0;
}

class Bench {
 public:
  Bench(fs::path work, Setup setup) : work_(std::move(work)), setup_(std::move(setup)) {}

  // The peak of a run over `library`, which must give every one of its
  // `archives` archives a new document.
  long PeakOver(const fs::path& library, int archives) {
    const fs::path log = work_ / "run.log";
    const ChildRun run = Run({setup_.veltrane, "--root", library.string(), "--title", "X"}, log, setup_.preload);
    MustSucceed(run, "veltrane");
    const int created = CountLines(log, "ComicInfo.xml 생성됨: ");
    if (created != archives) {
      throw std::runtime_error("veltrane created " + std::to_string(created) + " of " + std::to_string(archives) +
                               " documents");
    }
    last_seconds_ = run.seconds;
    return run.peak_kib;
  }

  double last_seconds() const { return last_seconds_; }

 private:
  fs::path work_;
  Setup setup_;
  double last_seconds_ = 0;
};

void ReportSmallLibraries(Bench& bench, const fs::path& work, const Setup& setup, long start_kib) {
  for (const int archives : setup.library_sizes) {
    const fs::path library = work / "small";
    const double built =
        SecondsOf([&] { bench_libraries::BuildTinyLibrary(library, archives, kSmallArchivesPerFolder); });
    const long peak = bench.PeakOver(library, archives);
    std::printf("%9d small archives: peak %6.1f MiB, %6.1f B per archive above start-up", archives, MiB(peak),
                static_cast<double>(peak - start_kib) * 1024 / archives);
    if (const double goal = GoalMiB(archives); goal > 0) {
      std::printf(", goal <= %.0f MiB: %s", goal, MiB(peak) <= goal ? "met" : "missed");
    }
    std::printf("  (built in %.1f s, run %.1f s)\n", built, bench.last_seconds());
    std::fflush(stdout);
    fs::remove_all(library);
  }
}

void ReportManyEntryArchives(Bench& bench, const fs::path& work, const Setup& setup) {
  const fs::path library = work / "many";
  const fs::path alone = work / "alone";
  bench_libraries::BuildManyEntryLibrary(library, setup.many_entry_archives, setup.entries);
  fs::create_directories(alone);
  bench_libraries::BuildManyEntryArchive(alone / "Book 0001.cbz", setup.entries, 0);
  const long one = bench.PeakOver(alone, 1);
  const long all = bench.PeakOver(library, setup.many_entry_archives);
  std::printf("%d archives of %d entries: peak %.1f MiB; one such archive alone %.1f MiB; ratio %.2f x (flat is 1.0)\n",
              setup.many_entry_archives, setup.entries, MiB(all), MiB(one),
              static_cast<double>(all) / static_cast<double>(one));
  std::fflush(stdout);
  fs::remove_all(library);
  fs::remove_all(alone);
}

void ReportLargeArchive(Bench& bench, const fs::path& work, const Setup& setup, long start_kib) {
  const fs::path folder = work / "large";
  fs::create_directories(folder);
  bench_libraries::BuildManyEntryArchive(folder / "Large.cbz", setup.large_archive_entries, 7);
  const long peak = bench.PeakOver(folder, 1);
  std::printf("one archive of %d entries: peak %.1f MiB, %.1f B per entry above start-up\n",
              setup.large_archive_entries, MiB(peak),
              static_cast<double>(peak - start_kib) * 1024 / setup.large_archive_entries);
  fs::remove_all(folder);
}

std::vector<int> SizesOf(const std::string& list) {
  std::vector<int> sizes;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) sizes.push_back(std::max(1, std::atoi(item.c_str())));
  return sizes;
}

Setup SetupOf(int argc, char** argv) {
  const auto argument = [&](int i, const char* otherwise) { return std::string(argc > i ? argv[i] : otherwise); };
  const fs::path here = fs::absolute(argv[0]).parent_path();
  Setup setup;
  setup.library_sizes = SizesOf(argument(1, "1000,100000,1000000"));
  setup.many_entry_archives = std::max(1, std::atoi(argument(2, "100").c_str()));
  setup.entries = std::max(1, std::atoi(argument(3, "1500").c_str()));
  setup.large_archive_entries = std::max(1, std::atoi(argument(4, "100000").c_str()));
  const std::string flushes = argument(5, "real");
  setup.veltrane = VeltraneToMeasure(here, argc > 6 ? argv[6] : nullptr);
  if (flushes == "none") setup.preload = (here / "libbench_no_fsync.so").string();
  for (const std::string& needed : {setup.veltrane, setup.preload}) {
    if (!needed.empty() && !fs::exists(needed))
      throw std::runtime_error(needed + " is missing; build the bench targets");
  }
  return setup;
}

int UsableCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string pattern = (fs::temp_directory_path() / "veltrane-memory-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path work = pattern;
  int status = 0;
  try {
    const Setup setup = SetupOf(argc, argv);
    Bench bench(work, setup);
    const fs::path empty = work / "empty";
    fs::create_directories(empty);
    const long start_kib = bench.PeakOver(empty, 0);
    std::printf("peak resident memory of veltrane --root <library> --title X (%s flushes, %d usable cores)\n",
                setup.preload.empty() ? "real" : "no-op", UsableCores());
    std::printf("start-up, an empty folder: %.1f MiB\n", MiB(start_kib));
    ReportSmallLibraries(bench, work, setup, start_kib);
    ReportManyEntryArchives(bench, work, setup);
    ReportLargeArchive(bench, work, setup, start_kib);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "memory_bench: %s\n", failure.what());
    status = 1;
  }
  fs::remove_all(work);
  return status;
}
