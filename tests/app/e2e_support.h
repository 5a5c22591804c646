#pragma once

// Helpers for the end-to-end tests: they run the real veltrane binary on real
// archives in a temporary folder. Archives are built and read back with
// Python's zipfile and checked with unzip -t, readers independent of ours.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_files.h"

namespace e2e {

namespace fs = std::filesystem;

using test_support::Hex;
using test_support::ReadFile;
using test_support::Unhex;
using test_support::WriteFile;
using TempFolder = test_support::ScratchFolder;

struct RunResult {
  std::string out;  // standard output, time stamps masked as "T"
  std::string err;
  int status = -1;
};

// Replaces the time stamp at the start of every log line by "T".
inline std::string MaskTimes(const std::string& text) {
  static const std::regex stamp(R"((^|\n)\d{4}-\d{1,2}-\d{1,2}_\d{1,2}:\d{1,2}:\d{1,2} : )");
  return std::regex_replace(text, stamp, "$1T : ");
}

// Runs a program with arguments in `cwd`, standard input empty, and collects
// its output and exit status; `env` entries are added to the environment.
inline RunResult RunProgram(const std::vector<std::string>& argv, const fs::path& cwd,
                            const std::vector<std::string>& env = {}, bool mask = true) {
  char out_name[] = "/tmp/veltrane-e2e-out-XXXXXX";
  char err_name[] = "/tmp/veltrane-e2e-err-XXXXXX";
  const int out_fd = mkstemp(out_name);
  const int err_fd = mkstemp(err_name);
  RunResult result;
  const pid_t child = fork();
  if (child == 0) {
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& entry : env) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  close(out_fd);
  close(err_fd);
  result.out = ReadFile(out_name);
  result.err = ReadFile(err_name);
  if (mask) result.out = MaskTimes(result.out);
  unlink(out_name);
  unlink(err_name);
  return result;
}

// Runs veltrane itself.
inline RunResult Veltrane(const std::vector<std::string>& args, const fs::path& cwd,
                          const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv = {VELTRANE_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, cwd, env);
}

struct Entry {
  std::string name;
  std::string content;
  bool deflate = false;
};

// Builds a zip archive with Python's zipfile; names are written in UTF-8.
inline void MakeZip(const fs::path& path, const std::vector<Entry>& entries) {
  fs::create_directories(path.parent_path());
  std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w')\n";
  for (const auto& entry : entries) {
    script += "z.writestr(zipfile.ZipInfo(bytes.fromhex('" + Hex(entry.name) +
              "').decode('utf-8'), (2020, 1, 1, 0, 0, 0)), bytes.fromhex('" + Hex(entry.content) + "'), " +
              (entry.deflate ? "zipfile.ZIP_DEFLATED" : "zipfile.ZIP_STORED") + ")\n";
  }
  script += "z.close()\n";
  const RunResult made = RunProgram({"python3", "-c", script, path.string()}, fs::current_path(), {}, false);
  if (made.status != 0) throw std::runtime_error("python3 could not build " + path.string() + ": " + made.err);
}

// The entries of an archive as Python's zipfile reads them (name, content,
// compression method), in central-directory order.
struct ReadEntry {
  std::string name;
  std::string content;
  int method = -1;
  bool operator==(const ReadEntry&) const = default;
};

inline std::vector<ReadEntry> ReadZip(const fs::path& path) {
  const std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "for i in z.infolist():\n"
      "    print(i.filename.encode('utf-8').hex(), z.open(i).read().hex(), i.compress_type, sep='\\n')\n";
  const RunResult read = RunProgram({"python3", "-c", script, path.string()}, fs::current_path(), {}, false);
  if (read.status != 0) throw std::runtime_error("python3 could not read " + path.string() + ": " + read.err);
  std::vector<ReadEntry> entries;
  std::istringstream lines(read.out);
  for (std::string name, content, method; std::getline(lines, name) && std::getline(lines, content) &&
                                          std::getline(lines, method);) {
    entries.push_back({Unhex(name), Unhex(content), std::stoi(method)});
  }
  return entries;
}

// The entry names, in order.
inline std::vector<std::string> Names(const std::vector<ReadEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

// True when `unzip -t` finds the archive sound.
inline bool UnzipTestPasses(const fs::path& path) {
  return RunProgram({"unzip", "-tqq", path.string()}, fs::current_path(), {}, false).status == 0;
}

}  // namespace e2e

namespace e2e {

// Compares output line by line; an expected line ending in "*" only has to
// begin with the text before the "*" (for descriptions worded by a library).
inline ::testing::AssertionResult LinesMatch(const std::string& out, const std::vector<std::string>& expected) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (!out.empty() && out.back() != '\n') return ::testing::AssertionFailure() << "no final line break:\n" << out;
  if (lines.size() != expected.size()) {
    return ::testing::AssertionFailure() << lines.size() << " lines, expected " << expected.size() << ":\n" << out;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& want = expected[i];
    const bool prefix = !want.empty() && want.back() == '*';
    const bool same = prefix ? lines[i].rfind(want.substr(0, want.size() - 1), 0) == 0 : lines[i] == want;
    if (!same) return ::testing::AssertionFailure() << "line " << i + 1 << " is\n  " << lines[i] << "\nexpected\n  " << want;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace e2e
