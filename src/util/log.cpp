#include "util/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>

#include "util/text.h"

namespace {
bool verbose_mode = false;
std::size_t failures_logged = 0;
bool line_lost = false;
// Why the first log line that could not be written failed, until told.
std::optional<std::string> log_loss;

std::string WriteError(int error) { return error != 0 ? std::strerror(error) : "the write failed"; }
}  // namespace

void GuardStandardStreams() {
  // A descriptor that is not open would be handed to the next file opened,
  // and a log line would then be written into an archive. It is taken by
  // /dev/null opened for reading only, so writes to it still fail.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDONLY);
    if (opened >= 0 && opened != fd) ::close(opened);  // fd was taken meanwhile
  }
}

void SetVerbose(bool mode) { verbose_mode = mode; }

std::string GetCurrentTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::to_string(local.tm_year + 1900) + '-' + std::to_string(local.tm_mon + 1) + '-' +
         std::to_string(local.tm_mday) + '_' + std::to_string(local.tm_hour) + ':' + std::to_string(local.tm_min) +
         ':' + std::to_string(local.tm_sec);
}

void DbgOut(std::string_view strInput, bool bPrint) {
  if (!bPrint && !verbose_mode) return;
  // Log lines and printed documents share standard output and must keep
  // their order, so every line goes through the same stream.
  errno = 0;
  std::cout << GetCurrentTime() << " : " << TerminalSafe(strInput) << '\n' << std::flush;
  if (std::cout) return;
  if (!log_loss) log_loss = WriteError(errno);
  // The next line tries again; this one is lost and the run must learn it.
  std::cout.clear();
  line_lost = true;
}

std::optional<Failure> TakeLogLoss() {
  if (!log_loss) return std::nullopt;
  Failure failure{FailureKind::kOutputClosed, "", "log lines could not be written to standard output: " + *log_loss};
  log_loss.reset();
  return failure;
}

void ErrOut(std::string_view prog, std::string_view message) {
  std::cout << std::flush;
  std::cerr << TerminalSafe(prog) << ": error: " << TerminalSafe(message) << '\n' << std::flush;
}

void WarnOut(std::string_view prog, std::string_view message) {
  std::cout << std::flush;
  std::cerr << TerminalSafe(prog) << ": warning: " << TerminalSafe(message) << '\n' << std::flush;
}

void LogFailure(std::string_view message) {
  ++failures_logged;
  DbgOut(message, true);
}

bool AnyFailureLogged() { return failures_logged > 0 || line_lost; }
std::size_t FailuresLogged() { return failures_logged; }

bool PrintText(std::string_view text) {
  // Only this write counts, not a failure left behind by an earlier log
  // line; the stream is left usable for the lines that follow.
  std::cout.clear();
  const bool written = static_cast<bool>(std::cout << text << '\n' << std::flush);
  std::cout.clear();
  return written;
}
