// Tags a whole library with one command line and compares the time with
// copying the same library (cp -r, then sync) in the same run.
//
//   e2e_library_bench [archives=200] [pages=12] [page_kib=120] [path of veltrane] [rounds=5]
//
// The library holds series folders of stored archives of incompressible
// pages (as JPEG pages are); every other archive already holds a
// ComicInfo.xml, so both the update and the creation path are measured. The
// tool rewrites every archive; the copy writes every byte once as well.
//
// Each round starts from fresh copies of one pristine library, whose pages
// are in the page cache for every measurement alike, and times:
//   - the reference: cp -r of the library, then sync;
//   - the tool on that copy, then sync;
//   - the least that any crash-safe rewrite in place must do: each archive
//     copied to a temporary file, that file synced, renamed over the
//     archive (which frees the old archive's blocks);
//   - the same without the per-archive sync (one sync at the end);
//   - the tool with fsync turned into a no-op by a preloaded library built
//     for this benchmark only, then sync.
// The last three show how much of the gap to the reference is the one sync
// per archive (and the freeing of the replaced archives) rather than the tool.
// Medians over the rounds are printed.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_libraries.h"
#include "child_run.h"
#include "replace_floor.h"

namespace fs = std::filesystem;

namespace {

// Replaces every archive by a copy of itself through a temporary file, as a
// crash-safe rewrite must, with no zip work at all: the floor of the tool.
void ReplaceEachArchive(const fs::path& library, bool sync_each) {
  std::vector<fs::path> archives;
  for (const auto& entry : fs::recursive_directory_iterator(library)) {
    if (entry.is_regular_file()) archives.push_back(entry.path());
  }
  for (const fs::path& archive : archives) ReplaceThroughTemporary(archive, sync_each);
}

struct Round {
  double copy = 0;  // cp -r + sync
  double tool = 0;  // veltrane + sync
  double tool_cpu = 0;
  double floor = 0;          // replace each archive, syncing each
  double floor_no_sync = 0;  // replace each archive, one sync at the end
  double tool_no_sync = 0;   // veltrane with fsync a no-op, + sync
  long peak_kib = 0;
  int tagged = 0;
};

double Median(std::vector<Round>& rounds, double Round::*field) {
  std::vector<double> values;
  for (const Round& r : rounds) values.push_back(r.*field);
  return MedianOf(values);
}

class Bench {
 public:
  Bench(fs::path work, std::string veltrane, std::string no_fsync)
      : work_(std::move(work)), veltrane_(std::move(veltrane)), no_fsync_(std::move(no_fsync)) {}

  Round RunRound(const fs::path& pristine) {
    Round round;
    const fs::path copy = work_ / "copy";
    round.copy = SecondsOf([&] {
      CopyTree(pristine, copy);
      SyncAll();
    });
    // The reference copy is the library the tool tags: the same files, written the same way.
    ChildRun tag;
    round.tool = SecondsOf([&] {
      tag = Tag(copy, {});
      SyncAll();
    });
    round.tool_cpu = tag.cpu_seconds;
    round.peak_kib = tag.peak_kib;
    const fs::path log = work_ / "veltrane.log";
    round.tagged = CountLines(log, "ComicInfo.xml 생성됨: ") + CountLines(log, "ComicInfo.xml 업데이트됨: ");
    fs::remove_all(copy);

    round.floor = OnFreshCopy(pristine, [](const fs::path& library) { ReplaceEachArchive(library, true); });
    round.floor_no_sync = OnFreshCopy(pristine, [](const fs::path& library) { ReplaceEachArchive(library, false); });
    if (!no_fsync_.empty()) {
      round.tool_no_sync = OnFreshCopy(pristine, [&](const fs::path& library) { Tag(library, no_fsync_); });
    }
    return round;
  }

 private:
  ChildRun Tag(const fs::path& library, const std::string& preload) {
    const ChildRun run = Run({veltrane_, "--root", library.string(), "--series", "<currentfolder>", "--title",
                              "<filename>:s/ - v0*/, Volume /", "--number", "<filename>:s/.* - v0*//", "--tags",
                              "bench,library", "--count", "20"},
                             work_ / "veltrane.log", preload);
    MustSucceed(run, "veltrane");
    return run;
  }

  // Times `work` on a fresh, synced copy of the library, followed by a sync.
  double OnFreshCopy(const fs::path& pristine, const std::function<void(const fs::path&)>& work) {
    const fs::path library = work_ / "scratch";
    CopyTree(pristine, library);
    SyncAll();
    const double seconds = SecondsOf([&] {
      work(library);
      SyncAll();
    });
    fs::remove_all(library);
    SyncAll();
    return seconds;
  }

  fs::path work_;
  std::string veltrane_;
  std::string no_fsync_;
};

void Report(std::vector<Round>& rounds, int archives, std::uintmax_t bytes) {
  std::cout << std::fixed << std::setprecision(3);
  std::cout << "library: " << archives << " archives, " << bytes / (1024 * 1024) << " MiB, " << rounds.size()
            << " rounds\n";
  for (std::size_t i = 0; i < rounds.size(); ++i) {
    const Round& r = rounds[i];
    std::cout << "round " << i + 1 << ": cp -r + sync " << r.copy << " s, veltrane + sync " << r.tool << " s (ratio "
              << r.tool / r.copy << ", CPU " << r.tool_cpu << " s), replace floor " << r.floor
              << " s, floor without per-archive sync " << r.floor_no_sync << " s, veltrane without fsync "
              << r.tool_no_sync << " s\n";
    if (r.tagged != archives) std::cout << "WARNING: round " << i + 1 << " tagged " << r.tagged << " archives\n";
  }
  const double copy = Median(rounds, &Round::copy);
  const double tool = Median(rounds, &Round::tool);
  std::vector<double> ratios;
  for (const Round& r : rounds) ratios.push_back(r.tool / r.copy);
  std::sort(ratios.begin(), ratios.end());
  long peak = 0;
  for (const Round& r : rounds) peak = std::max(peak, r.peak_kib);
  std::cout << "median cp -r + sync: " << copy << " s\n"
            << "median veltrane + sync: " << tool << " s (CPU " << Median(rounds, &Round::tool_cpu) << " s)\n"
            << "median ratio: " << ratios[ratios.size() / 2] << " (target <= 1.2)\n"
            << "median replace floor (copy, sync each, rename): " << Median(rounds, &Round::floor) << " s, ratio "
            << Median(rounds, &Round::floor) / copy << "\n"
            << "median replace floor without per-archive sync: " << Median(rounds, &Round::floor_no_sync)
            << " s, ratio " << Median(rounds, &Round::floor_no_sync) / copy << "\n";
  if (Median(rounds, &Round::tool_no_sync) > 0) {
    std::cout << "median veltrane without fsync (bench-only preload) + sync: " << Median(rounds, &Round::tool_no_sync)
              << " s, ratio " << Median(rounds, &Round::tool_no_sync) / copy << "\n";
  }
  std::cout << "veltrane over the replace floor: " << tool / Median(rounds, &Round::floor) << "\n"
            << "peak memory: " << static_cast<double>(peak) / 1024.0 << " MiB\n";
}

}  // namespace

int main(int argc, char** argv) {
  const int archives = argc > 1 ? std::atoi(argv[1]) : 200;
  const int pages = argc > 2 ? std::atoi(argv[2]) : 12;
  const int page_kib = argc > 3 ? std::atoi(argv[3]) : 120;
  const fs::path here = fs::absolute(argv[0]).parent_path();
  const std::string veltrane = VeltraneToMeasure(here, argc > 4 ? argv[4] : nullptr);
  const int round_count = std::max(1, argc > 5 ? std::atoi(argv[5]) : 5);
  const fs::path no_fsync = here / "libbench_no_fsync.so";
  if (!fs::exists(no_fsync)) std::cout << "note: " << no_fsync << " missing; no run without fsync\n";

  std::string pattern = (fs::temp_directory_path() / "veltrane-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path work = pattern;
  try {
    const fs::path pristine = work / "pristine";
    bench_libraries::BuildSeriesLibrary(pristine, archives, pages, page_kib);
    const std::uintmax_t bytes = TreeBytes(pristine);
    SyncAll();
    Bench bench(work, veltrane, fs::exists(no_fsync) ? no_fsync.string() : "");
    std::vector<Round> rounds;
    for (int i = 0; i < round_count; ++i) rounds.push_back(bench.RunRound(pristine));
    Report(rounds, archives, bytes);
  } catch (const std::exception& failure) {
    std::cerr << "e2e_library_bench: " << failure.what() << '\n';
    fs::remove_all(work);
    return 1;
  }
  fs::remove_all(work);
  return 0;
}
