/*
 * Blocks the interrupting signals for the calling thread when a guard is built and puts back the
 * mask saved then, so an inner guard leaves an outer one's block in place.
 */
#include "util/interruption_signals.h"

#include <pthread.h>

sigset_t InterruptionSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kInterruptionSignals) sigaddset(&set, signal_number);
  return set;
}

InterruptionsDeferred::InterruptionsDeferred() {
  const sigset_t set = InterruptionSignalSet();
  ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

InterruptionsDeferred::~InterruptionsDeferred() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
