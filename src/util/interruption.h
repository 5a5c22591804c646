#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

// A run stopped by a signal whose default action ends the process (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
// SIGXCPU, SIGPIPE) removes the temporary file of the rewrite under way, if
// any, and then ends with 128 + the signal's number, as a shell reports an
// interrupted program, so that a calling script sees the interruption. The
// archive itself is never touched: until the rename it is the old file.
//
// SIGXFSZ is ignored: a file-size limit (ulimit -f) then makes the write
// fail with EFBIG, an ordinary write failure whose clean-up removes the
// temporary file.

// Called once at start-up. A signal that the run inherited as ignored (nohup,
// a background job) stays ignored.
void InstallInterruptionHandlers();

// The temporary file that an interruption removes: the folder that holds it,
// its name there and the identity of the file this run created. Removed only
// while the name still leads to that very file, so another run's file is
// never touched. Both are called with the signals deferred (below), so a
// signal never sees half a record. The folder descriptor must stay open until
// the record is forgotten.
void RecordTemporaryFile(int folder, const std::string& name, dev_t device, ino_t inode);
void ForgetTemporaryFile();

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
