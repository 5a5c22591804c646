#pragma once

#include <string>

#include "util/file_id.h"

// The temporary files of the rewrites under way (one, or every rewrite of a
// batch waiting for its commit), recorded so that an interrupting signal can
// remove them before the run ends (RemoveRecordedTemporaryFiles).

// How many temporary files can be recorded at once: a batch of rewrites
// waiting for their commit, and the rewrite under way.
inline constexpr int kMaxTemporaryFiles = 128;

// A temporary file that an interruption removes: the folder that holds it,
// its name there and the identity of the file this run created. Removed only
// while the name still leads to that very file, so another run's file is
// never touched. Both are called with the signals deferred
// (util/interruption_signals.h), so a signal never sees half a record. The
// folder descriptor must stay open until the record is forgotten. Recording
// returns the record's number, which forgetting takes.
int RecordTemporaryFile(int folder, const std::string& name, FileId file);
void ForgetTemporaryFile(int record);

// For the interruption handler, async-signal-safe (fstatat and unlinkat
// only): removes every recorded file whose name still leads to it.
void RemoveRecordedTemporaryFiles();
