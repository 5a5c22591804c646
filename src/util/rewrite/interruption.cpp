#include "util/rewrite/interruption.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <stdexcept>

#include "util/coverage.h"
#include "util/report/log.h"

namespace {

// Every catchable signal whose default action ends the process, but SIGXFSZ
// (ignored, see the header) and those that report a fault of the program
// itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS), after
// which nothing the program holds can be trusted.
constexpr int kInterruptions[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                                  SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE};

// One temporary file to remove. The name is one component of a folder,
// never longer than NAME_MAX.
struct Record {
  dev_t device;
  ino_t inode;
  int folder;
  bool used;
  char name[NAME_MAX + 1];
};

// Written only while the signals are held back, read only by the handler.
Record records[kMaxTemporaryFiles];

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
  for (const Record& record : records) {
    struct stat named {};
    if (record.used && ::fstatat(record.folder, record.name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == record.device && named.st_ino == record.inode) {
      ::unlinkat(record.folder, record.name, 0);
    }
  }
  WriteHeldLinesOnInterruption();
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

int RecordTemporaryFile(int folder, const std::string& name, dev_t device, ino_t inode) {
  if (name.size() >= sizeof Record::name) throw std::logic_error("a temporary name longer than NAME_MAX");
  for (int slot = 0; slot < kMaxTemporaryFiles; ++slot) {
    Record& record = records[slot];
    if (record.used) continue;
    std::memcpy(record.name, name.c_str(), name.size() + 1);
    record.folder = folder;
    record.device = device;
    record.inode = inode;
    record.used = true;
    return slot;
  }
  throw std::logic_error("more temporary files pending than can be recorded");
}

void ForgetTemporaryFile(int slot) {
  if (slot >= 0 && slot < kMaxTemporaryFiles) records[slot].used = false;
}

InterruptionsDeferred::InterruptionsDeferred() {
  const sigset_t set = InterruptionSet();
  ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

InterruptionsDeferred::~InterruptionsDeferred() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
