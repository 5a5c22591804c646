#pragma once

#include <signal.h>

// The signals that interrupt a run: every catchable signal whose default
// action ends the process, but SIGXFSZ (ignored: a file-size limit is a
// write failure like any other) and those that report a fault of the program
// itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS), after
// which nothing the program holds can be trusted.
inline constexpr int kInterruptionSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                                               SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE};

// kInterruptionSignals as a signal set.
sigset_t InterruptionSignalSet();

// Holds the interrupting signals back for its lifetime: a step that must not
// be cut in two (creating a temporary file and recording it; a rename and
// forgetting the record; writing a held log line and forgetting it)
// completes first, and a signal that came meanwhile is delivered when the
// step is over. Steps nest: the signals come when the outermost is over.
class InterruptionsDeferred {
 public:
  InterruptionsDeferred();
  ~InterruptionsDeferred();
  InterruptionsDeferred(const InterruptionsDeferred&) = delete;
  InterruptionsDeferred& operator=(const InterruptionsDeferred&) = delete;

 private:
  sigset_t previous_{};
};
