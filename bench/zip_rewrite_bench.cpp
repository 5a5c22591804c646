// Times AddFileToZip on archives of realistic size against copying the same
// file with the same durability (cp, then sync of the copy), in one run, and
// reports the rewrite's peak resident memory. Usage:
//   zip_rewrite_bench [scratch-folder [stored|deflated|book|huge|all [pages]]]
// (pages: 250 for stored and deflated, 1,290 for the book of about 1 GiB)
// (default: the system's temporary folder, every archive)
// Beside it runs the floor of any crash-safe rewrite in place (copy to a
// temporary file, sync, rename over the archive, which frees the old one).
// Every rewrite runs in a child process of its own so that its peak memory
// is measured alone; the archives are restored from a pristine copy before
// each round so that every round does the same work.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/archive_by_path.h"
#include "bench_libraries.h"
#include "replace_floor.h"
#include "util/rewrite/add_entry.h"
#include "util/unique_fd.h"
#include "util/zip/writer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 5;

// One stored entry of 1 GiB, streamed so that building it costs no memory.
void MakeHugeEntryArchive(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  ZipWriter writer(fd.get(), path);
  writer.AddEntry("0001.jpg", "cover");
  constexpr std::uint64_t kSize = 1ull << 30;
  std::string chunk(1 << 20, '\0');
  std::mt19937_64 random(11);
  writer.BeginEntry("0002.jpg", kSize);
  for (std::uint64_t left = kSize; left > 0; left -= chunk.size()) {
    chunk[static_cast<std::size_t>(random() % chunk.size())] = static_cast<char>(random());
    writer.Write(std::span<const char>(chunk.data(), chunk.size()));
  }
  writer.EndEntry();
  writer.Finish();
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

std::string Quote(const std::string& path) { return "'" + path + "'"; }

struct Timing {
  double seconds;
  double cpu_seconds;
  long peak_kib;
};

double CpuSeconds(const struct rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// AddFileToZip in a child process; its own peak resident set comes from wait4.
Timing TimedRewrite(const std::string& archive) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    const bool ok = AddFileToZip(archive, "ComicInfo.xml", "<?xml version=\"1.0\"?>\n<ComicInfo/>\n");
    std::_Exit(ok ? 0 : 1);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  const double seconds = Seconds(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the rewrite of %s failed\n", archive.c_str());
    std::exit(1);
  }
  return {seconds, CpuSeconds(usage), usage.ru_maxrss};
}

double TimedCopy(const std::string& from, const std::string& to) {
  const auto start = std::chrono::steady_clock::now();
  if (Shell("cp " + Quote(from) + " " + Quote(to) + " && sync " + Quote(to)) != 0) std::exit(1);
  const double seconds = Seconds(start);
  fs::remove(to);
  return seconds;
}

// The crash-safe replace with no zip work, on a fresh copy of the archive.
double TimedReplaceFloor(const std::string& pristine, const std::string& archive) {
  fs::copy_file(pristine, archive, fs::copy_options::overwrite_existing);
  Shell("sync " + Quote(archive));
  const auto start = std::chrono::steady_clock::now();
  ReplaceThroughTemporary(archive, true);
  return Seconds(start);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void Measure(const std::string& label, const std::string& pristine, const fs::path& scratch) {
  const std::string archive = (scratch / "work.cbz").string();
  const std::string copy = (scratch / "copy.cbz").string();
  std::vector<double> copies, rewrites, cpu, floors;
  long peak_kib = 0;
  for (int round = 0; round < kRounds; ++round) {
    floors.push_back(TimedReplaceFloor(pristine, archive));
    fs::copy_file(pristine, archive, fs::copy_options::overwrite_existing);
    Shell("sync " + Quote(archive));
    copies.push_back(TimedCopy(pristine, copy));
    const Timing rewrite = TimedRewrite(archive);
    rewrites.push_back(rewrite.seconds);
    cpu.push_back(rewrite.cpu_seconds);
    peak_kib = std::max(peak_kib, rewrite.peak_kib);
  }
  fs::remove(archive);
  const double copy_s = Median(copies), rewrite_s = Median(rewrites), floor_s = Median(floors);
  std::printf(
      "%-26s %7.1f MiB  copy+sync %6.3f s  AddFileToZip %6.3f s (cpu %6.3f s)  ratio %5.2f x  peak RSS %5.1f MiB\n"
      "%-26s replace floor %6.3f s (ratio %5.2f x), AddFileToZip over the floor %5.2f x\n",
      label.c_str(), static_cast<double>(fs::file_size(pristine)) / (1 << 20), copy_s, rewrite_s, Median(cpu),
      rewrite_s / copy_s, static_cast<double>(peak_kib) / 1024, "", floor_s, floor_s / copy_s, rewrite_s / floor_s);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  std::string pattern = (base / "veltrane-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path scratch = pattern;
  // An optional second argument picks one archive: stored, deflated, book or
  // huge ("all" for every one); a third sets the pages of the first three,
  // fewer of which make a quick check that the benchmark still runs.
  const std::string only = argc > 2 ? argv[2] : "all";
  const auto wanted = [&only](const char* kind) { return only == "all" || only == kind; };
  const int page_count = std::max(1, argc > 3 ? std::atoi(argv[3]) : 250);
  const int book_pages = std::max(1, argc > 3 ? std::atoi(argv[3]) : 1290);
  const std::string pages = std::to_string(page_count) + " pages";
  std::printf("median of %d rounds; the archive is restored before each rewrite\n", kRounds);
  const std::string stored = (scratch / "stored.cbz").string();
  const std::string deflated = (scratch / "deflated.cbz").string();
  if (wanted("stored") || wanted("deflated")) bench_libraries::BuildLargeArchives(stored, deflated, page_count);
  if (wanted("stored")) Measure(pages + ", stored", stored, scratch);
  fs::remove(stored);
  if (wanted("deflated")) Measure(pages + ", deflated", deflated, scratch);
  fs::remove(deflated);
  if (wanted("book")) {
    const std::string book = (scratch / "book.cbz").string();
    bench_libraries::BuildDeflatedBook(book, book_pages);
    Measure(std::to_string(book_pages) + " JPEG-like pages, deflated", book, scratch);
    fs::remove(book);
  }
  if (wanted("huge")) {
    const std::string huge = (scratch / "huge.cbz").string();
    MakeHugeEntryArchive(huge);
    Measure("one 1 GiB entry, stored", huge, scratch);
  }
  fs::remove_all(scratch);
  return 0;
}
