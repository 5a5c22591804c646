#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "util/failure.h"

// The run's log: every message of the tool is one time-stamped line on
// standard output. The verbose flag is the only state, set once at start-up.
void SetVerbose(bool mode);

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
// terminal. Program name and message are written through TerminalSafe.
void ErrOut(std::string_view prog, std::string_view message);

// Writes "{prog}: warning: {message}" and a line break to standard error, as
// ErrOut does, for what the user must know but is no failure.
void WarnOut(std::string_view prog, std::string_view message);

// Writes a document and a line break to standard output, in order with the
// log lines; false when that write failed (a full disk, a closed pipe).
bool PrintText(std::string_view text);
