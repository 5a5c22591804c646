#pragma once

// Running programs and pieces of test code in child processes.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace test_support {

// The user that tests run as when they need someone who is neither the
// running user nor root: "nobody" on most systems.
constexpr uid_t kOtherUser = 65534;

// How a process ended: its exit status, or minus the signal that killed it,
// so that an exit with status 128 + N is told apart from death by signal N.
int EndStatus(int wait_status);

// Every member has an initialiser, so that a designated initialiser may
// leave any of them out without a warning.
struct LaunchOptions {
  std::filesystem::path cwd{};     // empty: the test's own
  std::vector<std::string> env{};  // "NAME=value" entries added to the environment
  std::string input{};             // standard input
  rlim_t address_space_limit = 0;  // the child's RLIMIT_AS, when not 0
  bool hangup_ignored = false;     // SIGHUP ignored, as nohup leaves it
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // as EndStatus gives it
  // Processor time, user and system: a loaded machine does not count.
  double cpu_seconds = 0;
  double wall_seconds = 0;
  long max_resident_kib = 0;
};

// A program started in a child process; its output is collected in files
// until Wait. One that is never waited for is killed when this goes.
class RunningProgram {
 public:
  explicit RunningProgram(const std::vector<std::string>& argv, const LaunchOptions& options = {});
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return pid_; }
  RunResult Wait();

 private:
  TempFolder files_;
  TempFolder journal_;
  pid_t pid_ = -1;
  std::chrono::steady_clock::time_point started_;
};

// Runs a program (looked up on PATH) to its end.
RunResult RunProgram(const std::vector<std::string>& argv, const LaunchOptions& options = {});

// Runs `body` in a forked child and gives how the child ended; body's result
// is its exit status (99 when it throws). For code that ends the process or
// must run as another user. The child's standard output goes to `log` when
// one is named. With `user`, the child first becomes that user, group and
// all (the test must run as root).
int RunInChild(const std::function<int()>& body, const std::string& log = "", std::optional<uid_t> user = std::nullopt);

}  // namespace test_support
