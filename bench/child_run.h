#pragma once

// Running and timing child programs, shared by the end-to-end benchmarks.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

struct ChildRun {
  int status = -1;
  double seconds = 0;
  long peak_kib = 0;
  double cpu_seconds = 0;  // user and system time of the child
};

// A folder of this benchmark's own for the journals of the tool's runs,
// removed when the benchmark ends: a benchmark run as root would otherwise
// fill the system's journal folder with the runs it measures.
inline const std::string& BenchJournalFolder() {
  // Never destroyed, so that the removal at exit still has its name.
  static const std::string* const folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "veltrane-bench-journal-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a journal folder");
    auto* made = new std::string(std::move(pattern));
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(BenchJournalFolder(), ignored);
    });
    return made;
  }();
  return *folder;
}

// Runs a program with its output sent to `log`, measuring the wall time and
// the child's peak resident memory. `preload` goes into LD_PRELOAD when set.
// The tool's journal goes to BenchJournalFolder() unless one is set.
inline ChildRun Run(const std::vector<std::string>& argv, const std::filesystem::path& log,
                    const std::string& preload = {}) {
  const std::string& journal = BenchJournalFolder();
  std::fflush(nullptr);  // what is buffered is not the child's to write again
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (!freopen(log.c_str(), "w", stdout)) _exit(126);
    if (!preload.empty()) setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv("VELTRANE_JOURNAL_DIR", journal.c_str(), 0);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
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

inline void MustSucceed(const ChildRun& run, const std::string& what) {
  if (run.status != 0) throw std::runtime_error(what + " failed with status " + std::to_string(run.status));
}

// The sync program, never preloaded: it writes out whatever a measurement
// left in the page cache, so that the next one starts from a quiet disk.
inline void SyncAll() { MustSucceed(Run({"sync"}, "/dev/null"), "sync"); }

inline void CopyTree(const std::filesystem::path& from, const std::filesystem::path& to) {
  MustSucceed(Run({"cp", "-r", from.string(), to.string()}, "/dev/null"), "cp -r");
}

// The bytes of every regular file under `root`.
inline std::uintmax_t TreeBytes(const std::filesystem::path& root) {
  std::uintmax_t total = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

// The veltrane to measure: the one named on the command line, or else the
// one built beside `here`, the bench folder of the build tree.
inline std::string VeltraneToMeasure(const std::filesystem::path& here, const char* named) {
  if (named != nullptr && named[0] != '\0') return named;
  return (std::filesystem::exists(here / "veltrane") ? here / "veltrane" : here / ".." / "veltrane").string();
}

inline double SecondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double MedianOf(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// How many lines of a log hold `needle`.
inline int CountLines(const std::filesystem::path& log, const std::string& needle) {
  std::ifstream in(log);
  int count = 0;
  for (std::string line; std::getline(in, line);) count += line.find(needle) != std::string::npos;
  return count;
}
