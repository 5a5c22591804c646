// Times AddFileToZip on archives of realistic size against copying the same
// file with the same durability (cp, then sync of the copy), in one run, and
// reports the rewrite's peak resident memory. Usage:
//   zip_rewrite_bench [scratch-folder [stored|deflated|huge|all [pages=250]]]
// (default: the system's temporary folder, every archive)
// Beside it runs the floor of any crash-safe rewrite in place (copy to a
// temporary file, sync, rename over the archive, which frees the old one).
// Every rewrite runs in a child process of its own so that its peak memory
// is measured alone; the archives are restored from a pristine copy before
// each round so that every round does the same work.
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/archive_by_path.h"
#include "replace_floor.h"
#include "util/rewrite/add_entry.h"
#include "util/unique_fd.h"
#include "util/zip/byte_order.h"
#include "util/zip/writer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 5;

// Page content: half noise (like image data), half repeated text, so that
// the deflated variant has something to save.
void FillPage(std::string& page, std::mt19937_64& random) {
  for (std::size_t i = 0; i + 8 <= page.size() / 2; i += 8) {
    const std::uint64_t value = random();
    for (std::size_t b = 0; b < 8; ++b) page[i + b] = static_cast<char>(value >> (8 * b));
  }
  static const std::string text = "scanlation page data, line after line; ";
  for (std::size_t i = page.size() / 2; i < page.size(); ++i) page[i] = text[i % text.size()];
}

std::vector<std::size_t> PageSizes(int count, std::mt19937_64& random) {
  std::uniform_int_distribution<std::size_t> size(200'000, 2'000'000);
  std::vector<std::size_t> sizes;
  for (int i = 0; i < count; ++i) sizes.push_back(size(random));
  return sizes;
}

std::string PageName(std::size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "%04zu.jpg", i + 1);
  return name;
}

// Stored pages through our own writer.
void MakeStoredArchive(const std::string& path, const std::vector<std::size_t>& sizes) {
  const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  ZipWriter writer(fd.get(), path);
  std::mt19937_64 random(7);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    std::string page(sizes[i], '\0');
    FillPage(page, random);
    writer.AddEntry(PageName(i), page);
  }
  writer.Finish();
}

// Deflated pages, written the way other zip tools write them (method 8).
void MakeDeflatedArchive(const std::string& path, const std::vector<std::size_t>& sizes) {
  std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
      libdeflate_alloc_compressor(6), libdeflate_free_compressor);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  std::string central;
  std::uint64_t offset = 0;
  std::mt19937_64 random(7);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    std::string page(sizes[i], '\0');
    FillPage(page, random);
    std::string packed(libdeflate_deflate_compress_bound(compressor.get(), page.size()), '\0');
    packed.resize(
        libdeflate_deflate_compress(compressor.get(), page.data(), page.size(), packed.data(), packed.size()));
    const std::uint32_t crc = libdeflate_crc32(0, page.data(), page.size());
    const std::string name = PageName(i);
    std::string fields;  // version, flags, method, time, date, CRC, sizes, name length
    PutLE16(fields, 20);
    PutLE16(fields, 0);
    PutLE16(fields, 8);
    PutLE16(fields, 0);
    PutLE16(fields, 0x21);
    PutLE32(fields, crc);
    PutLE32(fields, static_cast<std::uint32_t>(packed.size()));
    PutLE32(fields, static_cast<std::uint32_t>(page.size()));
    PutLE16(fields, static_cast<std::uint16_t>(name.size()));
    std::string local;
    PutLE32(local, 0x04034B50);
    local += fields;
    PutLE16(local, 0);
    local += name;
    std::fwrite(local.data(), 1, local.size(), out);
    std::fwrite(packed.data(), 1, packed.size(), out);
    PutLE32(central, 0x02014B50);
    PutLE16(central, 20);
    central += fields;
    for (int zero = 0; zero < 4; ++zero) PutLE16(central, 0);  // extra, comment, disk, internal
    PutLE32(central, 0);
    PutLE32(central, static_cast<std::uint32_t>(offset));
    central += name;
    offset += local.size() + packed.size();
  }
  std::string end;
  PutLE32(end, 0x06054B50);
  PutLE32(end, 0);
  PutLE16(end, static_cast<std::uint16_t>(sizes.size()));
  PutLE16(end, static_cast<std::uint16_t>(sizes.size()));
  PutLE32(end, static_cast<std::uint32_t>(central.size()));
  PutLE32(end, static_cast<std::uint32_t>(offset));
  PutLE16(end, 0);
  std::fwrite(central.data(), 1, central.size(), out);
  std::fwrite(end.data(), 1, end.size(), out);
  std::fclose(out);
}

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
  std::mt19937_64 random(3);
  // An optional second argument picks one archive: stored, deflated or huge
  // ("all" for every one); a third sets the pages of the first two, fewer of
  // which make a quick check that the benchmark still runs.
  const std::string only = argc > 2 ? argv[2] : "all";
  const auto wanted = [&only](const char* kind) { return only == "all" || only == kind; };
  const int page_count = std::max(1, argc > 3 ? std::atoi(argv[3]) : 250);
  const std::vector<std::size_t> sizes = PageSizes(page_count, random);
  const std::string pages = std::to_string(page_count) + " pages";
  std::printf("median of %d rounds; the archive is restored before each rewrite\n", kRounds);
  if (wanted("stored")) {
    const std::string stored = (scratch / "stored.cbz").string();
    MakeStoredArchive(stored, sizes);
    Measure(pages + ", stored", stored, scratch);
    fs::remove(stored);
  }
  if (wanted("deflated")) {
    const std::string deflated = (scratch / "deflated.cbz").string();
    MakeDeflatedArchive(deflated, sizes);
    Measure(pages + ", deflated", deflated, scratch);
    fs::remove(deflated);
  }
  if (wanted("huge")) {
    const std::string huge = (scratch / "huge.cbz").string();
    MakeHugeEntryArchive(huge);
    Measure("one 1 GiB entry, stored", huge, scratch);
  }
  fs::remove_all(scratch);
  return 0;
}
