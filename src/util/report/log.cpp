#include "util/report/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <iostream>
#include <stdexcept>

#include "util/rewrite/interruption.h"
#include "util/text.h"

namespace {
bool verbose_mode = false;
bool log_lines_shown = true;

// A line held back, with the stream it goes to. A conditional line follows a
// rewrite whose commit is still pending: it is written only once the commit
// succeeded, so an interruption never writes it.
struct HeldLine {
  int stream;
  std::string text;
  bool conditional;
};
// Changed only while the signals are held back, so that the interruption
// handler, which writes the unconditional lines, never sees half a change.
std::deque<HeldLine> held_lines;
bool holding = false;
bool conditional = false;
std::function<void()> before_error_line;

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
void SetLogLinesShown(bool shown) { log_lines_shown = shown; }

std::string GetCurrentTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::to_string(local.tm_year + 1900) + '-' + std::to_string(local.tm_mon + 1) + '-' +
         std::to_string(local.tm_mday) + '_' + std::to_string(local.tm_hour) + ':' + std::to_string(local.tm_min) +
         ':' + std::to_string(local.tm_sec);
}

namespace {

// Log lines and printed documents share standard output and must keep
// their order, so every line goes through the same stream.
void WriteOut(const std::string& line) {
  errno = 0;
  std::cout << line << std::flush;
  if (std::cout) return;
  if (!log_loss) log_loss = WriteError(errno);
  // The next line tries again; this one is lost and the run must learn it.
  std::cout.clear();
  line_lost = true;
}

// Standard output is flushed first, so that the two keep their order on a
// shared terminal.
void WriteErr(const std::string& line) {
  if (before_error_line) before_error_line();
  std::cout << std::flush;
  std::cerr << line << std::flush;
}

void Write(const HeldLine& line) { line.stream == STDOUT_FILENO ? WriteOut(line.text) : WriteErr(line.text); }

void Emit(int stream, std::string line) {
  if (!holding) {
    Write({stream, std::move(line), false});
    return;
  }
  InterruptionsDeferred deferred;
  held_lines.push_back({stream, std::move(line), conditional});
}

}  // namespace

void WriteReportLine(std::string_view line) { Emit(STDOUT_FILENO, std::string(line) + '\n'); }

void DbgOut(std::string_view strInput, bool bPrint) {
  if (!log_lines_shown || (!bPrint && !verbose_mode)) return;
  Emit(STDOUT_FILENO, GetCurrentTime() + " : " + TerminalSafe(strInput) + '\n');
}

void HoldLines(bool hold) {
  holding = hold;
  conditional = false;
}

void HoldLinesAsConditional(bool on) { conditional = on; }

std::size_t HeldLineCount() { return held_lines.size(); }

void WriteHeldLines(std::size_t count) {
  for (; count > 0 && !held_lines.empty(); --count) {
    Write(held_lines.front());
    InterruptionsDeferred deferred;
    held_lines.pop_front();
  }
}

void DropHeldLines(std::size_t count) {
  InterruptionsDeferred deferred;
  for (; count > 0 && !held_lines.empty(); --count) held_lines.pop_front();
}

void WriteHeldLinesOnInterruption() {
  for (const HeldLine& line : held_lines) {
    if (line.conditional) continue;
    for (std::size_t written = 0; written < line.text.size();) {
      const ssize_t n = ::write(line.stream, line.text.data() + written, line.text.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
  }
}

void BeforeErrorLine(std::function<void()> action) { before_error_line = std::move(action); }

bool LogLossPending() { return log_loss.has_value(); }

std::optional<Failure> TakeLogLoss() {
  if (!log_loss) return std::nullopt;
  Failure failure{FailureKind::kOutputClosed, "", "log lines could not be written to standard output: " + *log_loss};
  log_loss.reset();
  return failure;
}

void ErrOut(std::string_view prog, std::string_view message) {
  Emit(STDERR_FILENO, TerminalSafe(prog) + ": error: " + TerminalSafe(message) + '\n');
}

void WarnOut(std::string_view prog, std::string_view message) {
  Emit(STDERR_FILENO, TerminalSafe(prog) + ": warning: " + TerminalSafe(message) + '\n');
}

void LogFailure(std::string_view message) {
  ++failures_logged;
  DbgOut(message, true);
}

bool AnyFailureLogged() { return failures_logged > 0 || line_lost; }
std::size_t FailuresLogged() { return failures_logged; }

bool PrintText(std::string_view text) {
  // Whether a document reached standard output is told at once, so
  // documents are never held back.
  if (holding) throw std::logic_error("a document printed while log lines are held back");
  // Only this write counts, not a failure left behind by an earlier log
  // line; the stream is left usable for the lines that follow.
  std::cout.clear();
  const bool written = static_cast<bool>(std::cout << text << '\n' << std::flush);
  std::cout.clear();
  return written;
}
