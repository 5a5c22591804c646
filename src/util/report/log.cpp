#include "util/report/log.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "util/interruption_signals.h"
#include "util/text.h"

namespace {

std::string WriteError(int error) { return error != 0 ? SystemErrorText(error) : "the write failed"; }

// Room for the lines of an archive or more; a longer line is written alone.
constexpr std::size_t kGatheredBytes = std::size_t{64} * 1024;
static_assert(std::atomic<std::size_t>::is_always_lock_free);

}  // namespace

Log::Log(std::ostream& out, std::ostream& err, int out_fd, int err_fd)
    : out_(out), err_(err), out_fd_(out_fd), err_fd_(err_fd) {}

void Log::Line(std::string_view message, bool print) {
  if (!lines_shown_ || (!print && !verbose_)) return;
  Emit(STDOUT_FILENO, GetCurrentTime() + " : " + TerminalSafe(message) + '\n');
}

void Log::ReportLine(std::string_view line) { Emit(STDOUT_FILENO, std::string(line) + '\n'); }

void Log::FailureLine(std::string_view message) {
  ++failures_;
  Line(message, true);
}

void Log::ErrorLine(std::string_view prog, std::string_view kind, std::string_view message) {
  Emit(STDERR_FILENO, TerminalSafe(prog) + ": " + std::string(kind) + ": " + TerminalSafe(message) + '\n');
}

void Log::Emit(int stream, std::string text) {
  if (holds_.empty() || !holds_.back()->holding_) {
    Write({stream, std::move(text), false});
    return;
  }
  HeldLines& hold = *holds_.back();
  InterruptionsDeferred deferred;
  hold.lines_.push_back({stream, std::move(text), hold.follows_commit_});
}

void Log::Write(const Held& line) {
  if (line.stream == STDERR_FILENO) {
    WriteErr(line.text);
  } else if (gathering_) {
    Gather(line.text);
  } else {
    WriteOut(line.text);
  }
}

void Log::GatherLines(bool on) {
  if (!on) WriteGathered();
  gathering_ = on;
}

void Log::Gather(std::string_view text) {
  std::size_t size = gathered_size_.load(std::memory_order_relaxed);
  if (size + text.size() > kGatheredBytes) {
    WriteGathered();
    size = 0;
  }
  if (text.size() > kGatheredBytes) {
    WriteOut(text);
    return;
  }
  if (!gathered_) gathered_ = std::make_unique_for_overwrite<char[]>(kGatheredBytes);
  std::memcpy(gathered_.get() + size, text.data(), text.size());
  std::atomic_signal_fence(std::memory_order_release);
  gathered_size_.store(size + text.size(), std::memory_order_relaxed);
}

// One step for signals: an interruption writes the gathered lines either
// before the write or not at all.
void Log::WriteGathered() {
  if (gathered_size_.load(std::memory_order_relaxed) == 0) return;
  InterruptionsDeferred deferred;
  WriteOut(std::string_view(gathered_.get(), gathered_size_.load(std::memory_order_relaxed)));
  gathered_size_.store(0, std::memory_order_relaxed);
}

// Lines and printed documents share standard output and must keep their
// order, so every line goes through the same stream.
void Log::WriteOut(std::string_view text) {
  errno = 0;
  out_ << text << std::flush;
  if (out_) return;
  if (!loss_) loss_ = errno;
  // The next line tries again; this one is lost and the run must learn it.
  out_.clear();
  line_lost_ = true;
}

// Standard output is flushed first, so that the two keep their order on a
// shared terminal.
void Log::WriteErr(std::string_view text) {
  WriteGathered();
  if (before_error_line_) before_error_line_();
  out_ << std::flush;
  err_ << text << std::flush;
}

bool Log::Print(std::string_view text) {
  if (!holds_.empty() && holds_.back()->holding_) {
    throw std::logic_error("a document printed while log lines are held back");
  }
  WriteGathered();
  // Only this write counts, not a failure left behind by an earlier log
  // line; the stream is left usable for the lines that follow.
  out_.clear();
  const bool written = static_cast<bool>(out_ << text << '\n' << std::flush);
  out_.clear();
  return written;
}

std::optional<Failure> Log::TakeLoss() {
  if (!loss_) return std::nullopt;
  Failure failure{FailureKind::kOutputClosed, "",
                  "log lines could not be written to standard output: " + WriteError(*loss_), *loss_};
  loss_.reset();
  return failure;
}

void Log::WriteRaw(int stream, std::string_view text) const {
  const int fd = stream == STDOUT_FILENO ? out_fd_ : err_fd_;
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
}

void Log::WriteHeldOnInterruption() const {
  const std::size_t gathered = gathered_size_.load(std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_acquire);
  if (gathered > 0) WriteRaw(STDOUT_FILENO, std::string_view(gathered_.get(), gathered));
  for (const HeldLines* hold : holds_) {
    for (const Held& line : hold->lines_) {
      if (hold->MayWriteOnInterruption(line)) WriteRaw(line.stream, line.text);
    }
  }
}

Log::BeforeErrorLines::BeforeErrorLines(Log& log, std::function<void()> action)
    : log_(log), previous_(std::exchange(log.before_error_line_, std::move(action))) {}

Log::BeforeErrorLines::~BeforeErrorLines() { log_.before_error_line_ = std::move(previous_); }

HeldLines::HeldLines(Log& log) : log_(log) {
  InterruptionsDeferred deferred;
  log_.holds_.push_back(this);
}

HeldLines::~HeldLines() {
  while (!lines_.empty()) {
    if (MayWriteOnInterruption(lines_.front())) {
      WriteFirst();
    } else {
      InterruptionsDeferred deferred;
      lines_.pop_front();
    }
  }
  InterruptionsDeferred deferred;
  log_.holds_.erase(std::find(log_.holds_.begin(), log_.holds_.end(), this));
}

// Writing with the signals deferred holds a signal back no longer than the
// handler itself would take to write the same line to the same stream.
void HeldLines::WriteFirst() {
  InterruptionsDeferred deferred;
  log_.Write(lines_.front());
  lines_.pop_front();
}

void HeldLines::WriteBeforeCommit() {
  while (!lines_.empty() && !lines_.front().follows_commit) WriteFirst();
}

void HeldLines::DropCommitLines() {
  InterruptionsDeferred deferred;
  std::erase_if(lines_, [](const Log::Held& line) { return line.follows_commit; });
}

void HeldLines::WriteAll() {
  while (!lines_.empty()) WriteFirst();
}

Log& RunLog() {
  static Log log(std::cout, std::cerr);
  return log;
}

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

std::string GetCurrentTime() {
  const std::time_t now = std::time(nullptr);
  // Lines come many to a second: the text of the last second is kept.
  thread_local std::time_t shown_second = -1;
  thread_local std::string shown;
  if (now == shown_second) return shown;
  std::tm local{};
  localtime_r(&now, &local);
  shown = std::to_string(local.tm_year + 1900) + '-' + std::to_string(local.tm_mon + 1) + '-' +
          std::to_string(local.tm_mday) + '_' + std::to_string(local.tm_hour) + ':' + std::to_string(local.tm_min) +
          ':' + std::to_string(local.tm_sec);
  shown_second = now;
  return shown;
}

void SetVerbose(bool mode) { RunLog().SetVerbose(mode); }
void SetLogLinesShown(bool shown) { RunLog().SetLinesShown(shown); }
void WriteReportLine(std::string_view line) { RunLog().ReportLine(line); }
void DbgOut(std::string_view strInput, bool bPrint) { RunLog().Line(strInput, bPrint); }
void LogFailure(std::string_view message) { RunLog().FailureLine(message); }
void ErrOut(std::string_view prog, std::string_view message) { RunLog().ErrorLine(prog, "error", message); }
void WarnOut(std::string_view prog, std::string_view message) { RunLog().ErrorLine(prog, "warning", message); }
bool AnyFailureLogged() { return RunLog().AnyFailure(); }
bool LogLossPending() { return RunLog().LossPending(); }
std::optional<Failure> TakeLogLoss() { return RunLog().TakeLoss(); }
void WriteHeldLinesOnInterruption() { RunLog().WriteHeldOnInterruption(); }
bool PrintText(std::string_view text) { return RunLog().Print(text); }
