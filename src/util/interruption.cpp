#include "util/interruption.h"

#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "util/coverage.h"

namespace {

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};

// Written only while the signals are held back, read only by the handler.
char recorded_path[PATH_MAX];
dev_t recorded_device = 0;
ino_t recorded_inode = 0;
volatile std::sig_atomic_t recorded = 0;

sigset_t InterruptionSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kInterruptions) sigaddset(&set, signal_number);
  return set;
}

// Only async-signal-safe calls: lstat, unlink, _exit. The run ends with the
// exit status a shell gives an interrupted program, 128 + the signal number,
// so that scripts and schedulers that read the status see the interruption.
extern "C" void OnInterruption(int signal_number) {
  if (recorded) {
    struct stat named {};
    if (::lstat(recorded_path, &named) == 0 && named.st_dev == recorded_device && named.st_ino == recorded_inode) {
      ::unlink(recorded_path);
    }
  }
  FlushCoverageCounts();
  ::_exit(128 + signal_number);
}

}  // namespace

void InstallInterruptionHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterruption;
  action.sa_mask = InterruptionSet();  // a second signal waits until the first has cleaned up
  for (const int signal_number : kInterruptions) {
    struct sigaction inherited {};
    if (::sigaction(signal_number, nullptr, &inherited) != 0 || inherited.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
}

void RecordTemporaryFile(const std::string& path, dev_t device, ino_t inode) {
  if (path.size() >= sizeof recorded_path) return;
  std::memcpy(recorded_path, path.c_str(), path.size() + 1);
  recorded_device = device;
  recorded_inode = inode;
  recorded = 1;
}

void ForgetTemporaryFile() { recorded = 0; }

InterruptionsDeferred::InterruptionsDeferred() {
  const sigset_t set = InterruptionSet();
  ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

InterruptionsDeferred::~InterruptionsDeferred() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
