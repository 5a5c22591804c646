// Tags a whole library with one command line and compares the time with
// copying the same library (cp -r, then sync) in the same run.
//
//   e2e_library_bench [archives=200] [pages=12] [page_kib=120] [path of veltrane]
//
// The library holds series folders of stored archives of incompressible
// pages (as JPEG pages are); every other archive already holds a
// ComicInfo.xml, so both the update and the creation path are measured. The
// tool rewrites every archive; the copy writes every byte once as well.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ChildRun {
  int status = -1;
  double seconds = 0;
  long peak_kib = 0;
  double cpu_seconds = 0;  // user and system time of the child
};

// Runs a program with its output sent to `log`, measuring the wall time and
// the child's peak resident memory.
ChildRun Run(const std::vector<std::string>& argv, const fs::path& log) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (!freopen(log.c_str(), "w", stdout)) _exit(126);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  ChildRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peak_kib = usage.ru_maxrss;
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return run;
}

void MustSucceed(const ChildRun& run, const std::string& what) {
  if (run.status != 0) throw std::runtime_error(what + " failed with status " + std::to_string(run.status));
}

// Python's zipfile builds the library: stored entries, random page content.
void BuildLibrary(const fs::path& library, int archives, int pages, int page_kib) {
  const std::string script = R"(
import os, sys, zipfile
root, archives, pages, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]) * 1024
series_count = max(1, archives // 10)
for n in range(archives):
    series = f"Series {n % series_count + 1:02d}"
    folder = os.path.join(root, series)
    os.makedirs(folder, exist_ok=True)
    volume = n // series_count + 1
    with zipfile.ZipFile(os.path.join(folder, f"{series} - v{volume:02d}.cbz"), "w") as z:
        for p in range(pages):
            z.writestr(f"{p + 1:03d}.jpg", os.urandom(size))
        if n % 2:
            z.writestr("ComicInfo.xml", f"<?xml version='1.0' encoding='utf-8'?>\n<ComicInfo><Title>Old title {n}</Title></ComicInfo>")
)";
  MustSucceed(Run({"python3", "-c", script, library.string(), std::to_string(archives), std::to_string(pages),
                   std::to_string(page_kib)},
                  "/dev/null"),
              "building the library");
}

std::uintmax_t TreeBytes(const fs::path& root) {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

int CountLines(const fs::path& log, const std::string& needle) {
  std::ifstream in(log);
  int count = 0;
  for (std::string line; std::getline(in, line);) count += line.find(needle) != std::string::npos;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const int archives = argc > 1 ? std::atoi(argv[1]) : 200;
  const int pages = argc > 2 ? std::atoi(argv[2]) : 12;
  const int page_kib = argc > 3 ? std::atoi(argv[3]) : 120;
  // The tool is built beside the bench folder of the build tree.
  const fs::path here = fs::path(argv[0]).parent_path();
  const std::string veltrane =
      argc > 4 ? argv[4] : (fs::exists(here / "veltrane") ? here / "veltrane" : here / ".." / "veltrane").string();

  std::string pattern = (fs::temp_directory_path() / "veltrane-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path work = pattern;
  try {
    const fs::path library = work / "library";
    BuildLibrary(library, archives, pages, page_kib);
    const std::uintmax_t bytes = TreeBytes(library);
    MustSucceed(Run({"sync"}, "/dev/null"), "sync");

    // Reference: the same bytes read and written once, made durable.
    const auto copy_start = std::chrono::steady_clock::now();
    MustSucceed(Run({"cp", "-r", library.string(), (work / "copy").string()}, "/dev/null"), "cp -r");
    MustSucceed(Run({"sync"}, "/dev/null"), "sync");
    const double copy_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - copy_start).count();

    const fs::path log = work / "veltrane.log";
    const auto tag_start = std::chrono::steady_clock::now();
    const ChildRun tag = Run({veltrane, "--root", library.string(), "--series", "<currentfolder>", "--title",
                              "<filename>:s/ - v0*/, Volume /", "--number", "<filename>:s/.* - v0*//", "--tags",
                              "bench,library", "--count", "20"},
                             log);
    MustSucceed(tag, "veltrane");
    MustSucceed(Run({"sync"}, "/dev/null"), "sync");
    const double tag_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - tag_start).count();

    const int created = CountLines(log, "ComicInfo.xml 생성됨: ");
    const int updated = CountLines(log, "ComicInfo.xml 업데이트됨: ");
    std::cout << "library: " << archives << " archives, " << bytes / (1024 * 1024) << " MiB\n"
              << "tagged: " << created << " created, " << updated << " updated\n"
              << "cp -r + sync: " << copy_seconds << " s\n"
              << "veltrane + sync: " << tag_seconds << " s (of which " << tag.cpu_seconds << " s on the CPU)\n"
              << "ratio: " << tag_seconds / copy_seconds << " (target <= 1.2)\n"
              << "peak memory: " << tag.peak_kib / 1024.0 << " MiB\n";
    if (created + updated != archives) std::cout << "WARNING: not every archive was tagged; see the log\n";
  } catch (const std::exception& failure) {
    std::cerr << "e2e_library_bench: " << failure.what() << '\n';
    fs::remove_all(work);
    return 1;
  }
  fs::remove_all(work);
  return 0;
}
