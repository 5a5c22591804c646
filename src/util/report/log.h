#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/failure.h"

// The run's log: every message of the tool is one time-stamped line on
// standard output. The verbose flag is the only state, set once at start-up.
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
// is set. Messages carry archive paths, entry names and values from outside,
// so the message is written through TerminalSafe: no control character or
// broken UTF-8 reaches the terminal, and one call is always one line.
void DbgOut(std::string_view strInput, bool bPrint = false);

// A log line that cannot be written (a full disk, a closed standard output)
// is lost, but not silently: the first such loss is kept, the run counts as
// failed (AnyFailureLogged), and TakeLogLoss hands it over once, as a Failure
// of kind kOutputClosed without a subject, so that the run can end with it.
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

// True once any failure line was logged during this run.
bool AnyFailureLogged();
// How many failure lines were logged so far: a run's summary counts the
// archives whose processing logged one.
std::size_t FailuresLogged();

// Writes "{prog}: error: {message}" and a line break to standard error, after
// flushing standard output so that the two keep their order on a shared
// terminal (or holds it back, as any line, see HoldLines). Program name and
// message are written through TerminalSafe.
void ErrOut(std::string_view prog, std::string_view message);

// Writes "{prog}: warning: {message}" and a line break to standard error, as
// ErrOut does, for what the user must know but is no failure.
void WarnOut(std::string_view prog, std::string_view message);

// Holding lines back. A run that commits the rewrites of several archives
// together writes each archive's lines only once its commit is settled, in
// the order they were logged. While lines are held, every log, failure,
// warning and error line is kept, with its stream, instead of written; they
// keep their order relative to each other when both streams share a file.
// A document is never printed while lines are held.
void HoldLines(bool hold);
// While on, the lines logged follow a rewrite whose commit is pending: the
// processing that logs them counts it as done. Writing or dropping them is
// the caller's choice once the commit is settled; an interruption never
// writes them.
void HoldLinesAsConditional(bool on);
std::size_t HeldLineCount();
// Writes the first `count` held lines, in order, and forgets them.
void WriteHeldLines(std::size_t count);
// Forgets the first `count` held lines without writing them.
void DropHeldLines(std::size_t count);
// For the interruption handler, async-signal-safe: writes every held line
// that is not conditional, so that no line of what was done is lost.
void WriteHeldLinesOnInterruption();

// An action run before each line that goes to standard error, such as
// clearing a progress line drawn there.
void BeforeErrorLine(std::function<void()> action);

// Writes a document and a line break to standard output, in order with the
// log lines; false when that write failed (a full disk, a closed pipe).
bool PrintText(std::string_view text);
