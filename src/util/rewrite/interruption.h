#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

// A run stopped by a signal whose default action ends the process (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
// SIGXCPU, SIGPIPE) removes the temporary files of the rewrites under way
// (one, or every rewrite of a batch waiting for its commit), writes out the
// log lines held back that may be written (WriteHeldLinesOnInterruption),
// and then ends with 128 + the signal's number, as a shell reports an
// interrupted program, so that a calling script sees the interruption. The
// archives themselves are never touched: until its rename each one is the
// old file.
//
// SIGXFSZ is ignored: a file-size limit (ulimit -f) then makes the write
// fail with EFBIG, an ordinary write failure whose clean-up removes the
// temporary file.

// Called once at start-up. A signal that the run inherited as ignored (nohup,
// a background job) stays ignored.
void InstallInterruptionHandlers();

// How many temporary files can be recorded at once: a batch of rewrites
// waiting for their commit, and the rewrite under way.
inline constexpr int kMaxTemporaryFiles = 128;

// A temporary file that an interruption removes: the folder that holds it,
// its name there and the identity of the file this run created. Removed only
// while the name still leads to that very file, so another run's file is
// never touched. Both are called with the signals deferred (below), so a
// signal never sees half a record. The folder descriptor must stay open until
// the record is forgotten. Recording returns the record's number, which
// forgetting takes.
int RecordTemporaryFile(int folder, const std::string& name, dev_t device, ino_t inode);
void ForgetTemporaryFile(int record);

// Holds the signals above back for its lifetime: a step that must not be cut
// in two (creating the temporary file and recording it; the rename and
// forgetting the record) completes first, and a signal that came meanwhile
// is delivered when the step is over.
class InterruptionsDeferred {
 public:
  InterruptionsDeferred();
  ~InterruptionsDeferred();
  InterruptionsDeferred(const InterruptionsDeferred&) = delete;
  InterruptionsDeferred& operator=(const InterruptionsDeferred&) = delete;

 private:
  sigset_t previous_{};
};
