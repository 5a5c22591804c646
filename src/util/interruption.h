#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

// A run stopped by SIGINT, SIGTERM or SIGHUP removes the temporary file of
// the rewrite under way, if any, and then ends by that signal, so that the
// shell reports 128 + its number and a calling script sees the interruption.
// The archive itself is never touched: until the rename it is the old file.

// Called once at start-up. A signal that the run inherited as ignored (nohup,
// a background job) stays ignored.
void InstallInterruptionHandlers();

// The temporary file that an interruption removes: its path and the identity
// of the file this run created there. Removed only while the path still
// leads to that very file, so another run's file is never touched. Both are
// called with the signals deferred (below), so a signal never sees half a
// record. The path is shorter than PATH_MAX, since open() accepted it.
void RecordTemporaryFile(const std::string& path, dev_t device, ino_t inode);
void ForgetTemporaryFile();

// Holds SIGINT, SIGTERM and SIGHUP back for its lifetime: a step that must
// not be cut in two (creating the temporary file and recording it; the
// rename and forgetting the record) completes first, and a signal that came
// meanwhile is delivered when the step is over.
class InterruptionsDeferred {
 public:
  InterruptionsDeferred();
  ~InterruptionsDeferred();
  InterruptionsDeferred(const InterruptionsDeferred&) = delete;
  InterruptionsDeferred& operator=(const InterruptionsDeferred&) = delete;

 private:
  sigset_t previous_{};
};
