#include "util/interruption.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "util/coverage.h"

namespace {

// Every catchable signal whose default action ends the process, but SIGXFSZ
// (ignored, see the header) and those that report a fault of the program
// itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS), after
// which nothing the program holds can be trusted.
constexpr int kInterruptions[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                                  SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE};

// Written only while the signals are held back, read only by the handler.
// The name is one component of a folder, never longer than NAME_MAX.
char recorded_name[NAME_MAX + 1];
int recorded_folder = -1;
dev_t recorded_device = 0;
ino_t recorded_inode = 0;
volatile std::sig_atomic_t recorded = 0;

sigset_t InterruptionSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kInterruptions) sigaddset(&set, signal_number);
  return set;
}

// Only async-signal-safe calls: fstatat, unlinkat, _exit. The run ends with
// the exit status a shell gives an interrupted program, 128 + the signal
// number, so that scripts and schedulers that read the status see the
// interruption.
extern "C" void OnInterruption(int signal_number) {
  if (recorded) {
    struct stat named {};
    if (::fstatat(recorded_folder, recorded_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == recorded_device && named.st_ino == recorded_inode) {
      ::unlinkat(recorded_folder, recorded_name, 0);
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
  ::signal(SIGXFSZ, SIG_IGN);
}

void RecordTemporaryFile(int folder, const std::string& name, dev_t device, ino_t inode) {
  if (name.size() >= sizeof recorded_name) return;
  std::memcpy(recorded_name, name.c_str(), name.size() + 1);
  recorded_folder = folder;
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
