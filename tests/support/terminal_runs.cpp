/*
 * Runs the binary in a forked child whose standard error is a pseudo-terminal, while the parent
 * collects what arrives at the controlling end. The parent closes its own copy of the terminal
 * before reading, or the read would never end. It reaps the child only after the output is
 * drained, since a child blocked on a full terminal buffer would never exit.
 */
#include "support/terminal_runs.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"

namespace test_support {

namespace {

// In the child: the terminal becomes its controlling terminal and standard
// error, standard output goes where asked, and the binary replaces it.
[[noreturn]] void RunChild(int terminal, const std::vector<std::string>& args, const std::filesystem::path& cwd,
                           OutputTo output, const std::string& out_file, std::vector<std::string> env) {
  // putenv keeps the pointer, not a copy; `env` stays alive because this function never returns.
  for (std::string& entry : env) ::putenv(entry.data());
  ::setsid();
  ::ioctl(terminal, TIOCSCTTY, 0);
  const int input = ::open("/dev/null", O_RDONLY);
  const int out =
      output == OutputTo::kTerminal ? terminal : ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (input < 0 || out < 0 || ::chdir(cwd.c_str()) != 0 || ::dup2(input, 0) < 0 || ::dup2(out, 1) < 0 ||
      ::dup2(terminal, 2) < 0) {
    ::_exit(126);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(VELTRANE_BIN));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // The run journal stays out of the state folders of whoever runs the suite.
  ::setenv("VELTRANE_JOURNAL_DIR", (out_file + ".journal").c_str(), 1);
  ::execv(VELTRANE_BIN, argv.data());
  ::_exit(127);
}

std::string WithoutCarriageReturnsBeforeLineFeeds(std::string text) {
  // The search resumes where the "\r" was, so each line feed loses just one: "a\r\r\n" becomes
  // "a\r\n".
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  return text;
}

}  // namespace

TerminalRun VeltraneOnTerminal(const std::vector<std::string>& args, const std::filesystem::path& cwd, OutputTo output,
                               const std::vector<std::string>& env) {
  // Holds the output file and the run journal, so it must outlive the child.
  TempFolder files;
  const std::string out_file = files / "out";
  int controller = -1;
  int terminal = -1;
  struct winsize size {};
  size.ws_row = 24;
  size.ws_col = 80;
  if (::openpty(&controller, &terminal, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(controller);
    // Never returns, so the child cannot reach the parent's code or remove `files`.
    RunChild(terminal, args, cwd, output, out_file, env);
  }
  ::close(terminal);
  TerminalRun run;
  char buffer[4096];
  // Reading ends with EIO once the child and its descendants closed the terminal.
  for (ssize_t got; (got = ::read(controller, buffer, sizeof buffer)) > 0;)
    run.terminal.append(buffer, static_cast<std::size_t>(got));
  ::close(controller);
  int wait_status = 0;
  ::waitpid(child, &wait_status, 0);
  // 126 means that the child's setup failed, 127 that execv did.
  run.status = EndStatus(wait_status);
  run.terminal = WithoutCarriageReturnsBeforeLineFeeds(run.terminal);
  // With kTerminal the child never creates the file, and ReadFile throws on a missing one.
  if (output == OutputTo::kFile) run.out = MaskTimes(ReadFile(out_file));
  return run;
}

}  // namespace test_support
