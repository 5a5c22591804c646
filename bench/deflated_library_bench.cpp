// Tags a library of deflated archives and its stored twin (the same pages,
// the same names, stored) with one command line, in alternating rounds, and
// prints the ratio of the medians: what a library packed by a zip tool whose
// default is deflate costs on its first tagging, against the same library
// that needs no inflating. Both are rewritten alike (every entry is stored
// in the new archive), so the ratio is the price of inflating.
//
//   deflated_library_bench [archives=100] [pages=20] [page_kib=300] [path of veltrane] [rounds=5]
//
// Pages are noise drawn from 64 byte values, as JPEG data is to deflate:
// almost incompressible, yet coded with Huffman blocks that must be decoded
// (fully random bytes would be stored blocks, which cost nothing to inflate).
// The tool decodes deflated pages on worker threads, one per core beside the
// writing thread: the cores it may use are printed with the figures (run it
// under `taskset -c 0-3` to see how it scales).

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_libraries.h"
#include "child_run.h"

namespace fs = std::filesystem;

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One timed run of the tool over a fresh copy of `pristine`.
double TagCopy(const std::string& veltrane, const fs::path& pristine, const fs::path& work) {
  fs::remove_all(work);
  CopyTree(pristine, work);
  SyncAll();
  const ChildRun run = Run({veltrane, "--root", work.string(), "--title", "x"}, work.string() + ".log");
  MustSucceed(run, "veltrane");
  return run.seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int archives = std::max(1, argc > 1 ? std::atoi(argv[1]) : 100);
  const int pages = std::max(1, argc > 2 ? std::atoi(argv[2]) : 20);
  const int page_kib = std::max(1, argc > 3 ? std::atoi(argv[3]) : 300);
  const std::string veltrane = VeltraneToMeasure(fs::absolute(argv[0]).parent_path(), argc > 4 ? argv[4] : nullptr);
  const int rounds = std::max(1, argc > 5 ? std::atoi(argv[5]) : 5);

  char pattern[] = "/tmp/deflated-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path scratch = pattern;
  try {
    bench_libraries::BuildDeflatedLibraries(scratch / "deflated", scratch / "stored", archives, pages, page_kib);
    std::vector<double> deflated, stored;
    for (int round = 0; round < rounds; ++round) {
      deflated.push_back(TagCopy(veltrane, scratch / "deflated", scratch / "work-deflated"));
      stored.push_back(TagCopy(veltrane, scratch / "stored", scratch / "work-stored"));
    }
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
    std::printf("%d archives of %d deflated pages of %d KiB (%.1f MiB), %d usable cores, median of %d rounds\n",
                archives, pages, page_kib, static_cast<double>(TreeBytes(scratch / "deflated")) / (1 << 20), cores,
                rounds);
    std::printf("deflated %.3f s  stored twin %.3f s  ratio %.2f x\n", Median(deflated), Median(stored),
                Median(deflated) / Median(stored));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "deflated_library_bench: %s\n", error.what());
    fs::remove_all(scratch);
    return 1;
  }
  fs::remove_all(scratch);
  return 0;
}
