#include "support/processes.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "support/files.h"
#include "util/coverage.h"

namespace test_support {

int EndStatus(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -WTERMSIG(wait_status); }

namespace {

// Everything the child needs is prepared before the fork, so that the child
// only rearranges descriptors and executes.
struct ChildSetup {
  std::vector<char*> argv;
  std::vector<char*> env;
  std::string cwd, in, out, err;
};

[[noreturn]] void ExecChild(const ChildSetup& setup, const LaunchOptions& options) {
  const int in = ::open(setup.in.c_str(), O_RDONLY);
  const int out = ::open(setup.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = ::open(setup.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(125);
  if (!setup.cwd.empty() && ::chdir(setup.cwd.c_str()) != 0) ::_exit(126);
  for (char* entry : setup.env) ::putenv(entry);
  if (options.address_space_limit != 0) {
    const rlimit limit{options.address_space_limit, options.address_space_limit};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
  }
  // A suite started in the background inherits SIGINT ignored; the signals
  // that tests send take their default action unless a test says otherwise.
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal_number, SIG_DFL);
  if (options.hangup_ignored) ::signal(SIGHUP, SIG_IGN);
  ::execvp(setup.argv[0], setup.argv.data());
  ::_exit(127);
}

}  // namespace

RunningProgram::RunningProgram(const std::vector<std::string>& argv, const LaunchOptions& options) {
  WriteFile(files_.path() / "in", options.input);
  // The output files exist before the fork: a child stopped by a signal
  // before it opens them has written nothing, which is no reason to fail.
  WriteFile(files_.path() / "out", "");
  WriteFile(files_.path() / "err", "");
  std::vector<std::string> args = argv;
  // Each program keeps its run journal in a folder of its own, which goes
  // with it, unless the test names one: the suite never writes the state
  // folders of the user or the machine that runs it. Any user the program
  // runs as may create it there, as in /tmp.
  ::chmod(journal_.path().c_str(), 01777);
  std::vector<std::string> env = {"VELTRANE_JOURNAL_DIR=" + (journal_ / "runs")};
  env.insert(env.end(), options.env.begin(), options.env.end());
  ChildSetup setup{{}, {}, options.cwd.string(), files_ / "in", files_ / "out", files_ / "err"};
  for (auto& arg : args) setup.argv.push_back(arg.data());
  setup.argv.push_back(nullptr);
  for (auto& entry : env) setup.env.push_back(entry.data());
  started_ = std::chrono::steady_clock::now();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("cannot start " + argv.at(0));
  if (pid_ == 0) ExecChild(setup, options);
}

RunningProgram::~RunningProgram() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

RunResult RunningProgram::Wait() {
  int status = 0;
  rusage usage{};
  if (::wait4(pid_, &status, 0, &usage) != pid_) throw std::runtime_error("lost the child process");
  pid_ = -1;
  RunResult result;
  result.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  result.max_resident_kib = usage.ru_maxrss;
  result.status = EndStatus(status);
  result.out = ReadFile(files_.path() / "out");
  result.err = ReadFile(files_.path() / "err");
  return result;
}

RunResult RunProgram(const std::vector<std::string>& argv, const LaunchOptions& options) {
  return RunningProgram(argv, options).Wait();
}

int RunInChild(const std::function<int()>& body, const std::string& log, std::optional<uid_t> user) {
  // Output still buffered here would otherwise be written by the child too,
  // into its log.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (!log.empty()) {
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) std::_Exit(98);
    }
    if (user && (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 || ::setuid(*user) != 0)) std::_Exit(97);
    int result = 99;
    try {
      result = body();
    } catch (const std::exception&) {
    }
    std::fflush(stdout);
    FlushCoverageCounts();
    std::_Exit(result);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return EndStatus(status);
}

}  // namespace test_support
