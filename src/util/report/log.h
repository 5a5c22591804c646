#pragma once

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/failure.h"

class HeldLines;

// The run's log: every message of the tool is one time-stamped line on
// standard output, and errors and warnings are lines on standard error.
// Messages carry archive paths, entry names and values from outside, so each
// is written through TerminalSafe: no control character or broken UTF-8
// reaches the terminal, and one call is always one line.
//
// A line that cannot be written (a full disk, a closed standard output) is
// lost, but not silently: the first such loss is kept, the run counts as
// failed (AnyFailureLogged), and TakeLoss hands it over once, as a Failure
// of kind kOutputClosed without a subject, so that the run can end with it.
//
// Lines may be held back by HeldLines scopes (below), which an interruption
// writes out as far as they may be written (WriteHeldOnInterruption).
class Log {
 public:
  // Writes to `out` and `err`, which are the descriptors `out_fd` and
  // `err_fd`: an interruption writes the held lines to those directly.
  Log(std::ostream& out, std::ostream& err, int out_fd = STDOUT_FILENO, int err_fd = STDERR_FILENO);
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  void SetVerbose(bool verbose) { verbose_ = verbose; }
  // Off when standard output carries a report for scripts instead: Line
  // then writes nothing, and failures are still counted.
  void SetLinesShown(bool shown) { lines_shown_ = shown; }
  // "{time} : {message}" when `print` or the verbose flag is set.
  void Line(std::string_view message, bool print);
  // A line written as Line(message, true), recorded as a failure of the run.
  void FailureLine(std::string_view message);
  // "{prog}: {kind}: {message}" on standard error, after flushing standard
  // output so that the two keep their order on a shared terminal.
  void ErrorLine(std::string_view prog, std::string_view kind, std::string_view message);
  // Writes a document and a line break to standard output, in order with
  // the lines; false when that write failed. Never while lines are held: a
  // document must reach standard output when it is printed.
  bool Print(std::string_view text);
  // One line of a report for scripts on standard output, a line break
  // added, in order with the other lines and lost as a log line is.
  void ReportLine(std::string_view line);

  bool AnyFailure() const { return failures_ > 0 || line_lost_; }
  std::size_t failures() const { return failures_; }
  bool LossPending() const { return loss_.has_value(); }
  std::optional<Failure> TakeLoss();

  // While on, the lines for standard output that are not held are gathered
  // instead of written, and WriteGathered writes them in one go: a caller
  // that writes a group of lines together (an archive's) turns them on when
  // no one watches them come on a terminal. A line to standard error, a
  // printed document and an interruption write what was gathered first, so
  // that every line keeps its place. Turning them off writes them.
  void GatherLines(bool on);
  void WriteGathered();

  // For the interruption handler, async-signal-safe: writes, in order, the
  // lines gathered, then every held line that may be written (see HeldLines).
  void WriteHeldOnInterruption() const;

  // An action run before each line that goes to standard error (such as
  // clearing a progress line drawn there), for the lifetime of the scope.
  class BeforeErrorLines {
   public:
    BeforeErrorLines(Log& log, std::function<void()> action);
    ~BeforeErrorLines();
    BeforeErrorLines(const BeforeErrorLines&) = delete;
    BeforeErrorLines& operator=(const BeforeErrorLines&) = delete;

   private:
    Log& log_;
    std::function<void()> previous_;
  };

 private:
  friend class HeldLines;
  struct Held {
    int stream;  // STDOUT_FILENO or STDERR_FILENO
    std::string text;
    bool follows_commit;
  };

  void Emit(int stream, std::string text);
  void Write(const Held& line);
  void Gather(std::string_view text);
  void WriteOut(std::string_view text);
  void WriteErr(std::string_view text);
  void WriteRaw(int stream, std::string_view text) const;

  std::ostream& out_;
  std::ostream& err_;
  const int out_fd_;
  const int err_fd_;
  bool verbose_ = false;
  bool lines_shown_ = true;
  std::size_t failures_ = 0;
  bool line_lost_ = false;
  std::optional<int> loss_;  // the errno of the first line lost (0: none set), until told
  std::function<void()> before_error_line_;
  bool gathering_ = false;
  // The lines gathered, the first gathered_size_ bytes of a block allocated
  // once; the size is changed only once the bytes are in place, so that the
  // interruption handler always sees whole lines.
  std::unique_ptr<char[]> gathered_;
  std::atomic<std::size_t> gathered_size_ = 0;
  // The scopes alive, oldest first; the newest takes the lines logged while
  // it holds. Changed only with the signals deferred, so that the
  // interruption handler never sees half a change.
  std::vector<HeldLines*> holds_;
};

// Holds back the lines logged while it is the newest scope alive and until
// StopHolding: each line, with its stream, is kept instead of written, in
// the order logged, standard output and standard error alike. A run that
// commits the rewrites of several archives together holds each archive's
// lines until its commit is settled.
//
// The lines logged while FollowCommit is on follow a rewrite whose commit is
// pending: the caller writes them once the commit succeeded, or drops them.
// An interruption writes every other line of the scope, and these only once
// the rewrite was renamed over its archive (CommitRenamed).
//
// When the scope ends, it writes what it still holds but the lines that
// follow a commit not renamed, as an interruption would.
class HeldLines {
 public:
  explicit HeldLines(Log& log);
  ~HeldLines();
  HeldLines(const HeldLines&) = delete;
  HeldLines& operator=(const HeldLines&) = delete;

  void FollowCommit(bool on) { follows_commit_ = on; }
  // The commit's rename is done: call with the signals deferred, together
  // with the rename, so that no interruption comes between the two.
  void CommitRenamed() { renamed_ = true; }
  // Lines logged from now on are no longer this scope's.
  void StopHolding() { holding_ = false; }

  std::size_t size() const { return lines_.size(); }
  // Writes the lines held before the first that follows the commit.
  void WriteBeforeCommit();
  // Forgets the lines that follow the commit, unwritten.
  void DropCommitLines();
  // Writes every line still held.
  void WriteAll();

 private:
  friend class Log;
  // Writes the first line and forgets it, as one step for signals: an
  // interruption never writes a line a second time, nor loses it.
  void WriteFirst();
  bool MayWriteOnInterruption(const Log::Held& line) const { return !line.follows_commit || renamed_; }

  Log& log_;
  std::deque<Log::Held> lines_;
  bool follows_commit_ = false;
  bool renamed_ = false;
  bool holding_ = true;
};

// The run's log, on standard output and standard error.
Log& RunLog();

// The functions below are the run's log (RunLog) as the rest of the tool
// calls it.

// The verbose flag, set once at start-up.
void SetVerbose(bool mode);
// Off when standard output carries a report for scripts (one JSON object a
// line) instead: DbgOut then writes nothing, and failures are still counted.
void SetLogLinesShown(bool shown);
// One line of that report on standard output, a line break added, in order
// with the other lines and lost as a log line is (TakeLogLoss).
void WriteReportLine(std::string_view line);

// "{year}-{month}-{day}_{hour}:{minute}:{second}" in local time, no leading zeros.
std::string GetCurrentTime();

// Writes "{time} : {message}" and a line break when bPrint or the verbose flag
// is set (Log::Line).
void DbgOut(std::string_view strInput, bool bPrint = false);

// The first log line lost, handed over once (Log::TakeLoss).
std::optional<Failure> TakeLogLoss();
// Whether TakeLogLoss has a loss to hand over.
bool LogLossPending();

// Makes sure descriptors 0, 1 and 2 are open before any file is, so that no
// file the tool opens can take the place of a closed standard stream. Called
// once at start-up.
void GuardStandardStreams();

// Logs a failure line exactly as DbgOut(message, true) does, and records that
// the run had a failure, so that it can end with a non-zero exit status while
// still going on with the next step or archive.
void LogFailure(std::string_view message);

// True once any failure line was logged during this run, or a line was lost.
bool AnyFailureLogged();

// Writes "{prog}: error: {message}" and a line break to standard error
// (Log::ErrorLine).
void ErrOut(std::string_view prog, std::string_view message);

// Writes "{prog}: warning: {message}" and a line break to standard error, as
// ErrOut does, for what the user must know but is no failure.
void WarnOut(std::string_view prog, std::string_view message);

// For the interruption handler (Log::WriteHeldOnInterruption).
void WriteHeldLinesOnInterruption();

// Writes a document and a line break to standard output (Log::Print).
bool PrintText(std::string_view text);
