#include "app/interruption_handler.h"

#include <unistd.h>

#include <csignal>

#include "app/run_progress.h"
#include "util/coverage.h"
#include "util/interruption_signals.h"
#include "util/report/log.h"
#include "util/rewrite/temporary_records.h"

namespace {

// Only async-signal-safe calls: fstatat, unlinkat, write, clock_gettime, _exit. The run ends
// with the exit status a shell gives an interrupted program, 128 + the signal
// number, so that scripts and schedulers that read the status see the
// interruption.
extern "C" void OnInterruption(int signal_number) {
  RemoveRecordedTemporaryFiles();
  // The progress line makes room for the held lines of standard error, and
  // the summary tells what was done before the interruption.
  ClearProgressOnInterruption();
  WriteHeldLinesOnInterruption();
  WriteSummaryOnInterruption();
  FlushCoverageCounts();
  ::_exit(128 + signal_number);
}

}  // namespace

void InstallInterruptionHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterruption;
  action.sa_mask = InterruptionSignalSet();  // a second signal waits until the first has cleaned up
  for (const int signal_number : kInterruptionSignals) {
    struct sigaction inherited {};
    if (::sigaction(signal_number, nullptr, &inherited) != 0 || inherited.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
  ::signal(SIGXFSZ, SIG_IGN);
}
