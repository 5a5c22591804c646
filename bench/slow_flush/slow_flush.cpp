// Preloaded by the group commit benchmark to stand for a hard disk: every
// call that waits for data to reach the disk first sleeps for the time a
// disk cache flush takes (VELTRANE_BENCH_FLUSH_DELAY_MS, 5 ms unless set),
// then does the real work. Never part of the tool.
//
// sync_file_range sleeps only when asked to wait for the write-out: starting
// write-out without waiting (SYNC_FILE_RANGE_WRITE alone) flushes nothing.

#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace {

long DelayNanoseconds() {
  static const long delay = [] {
    const char* text = std::getenv("VELTRANE_BENCH_FLUSH_DELAY_MS");
    const double milliseconds = text != nullptr && *text != '\0' ? std::strtod(text, nullptr) : 5.0;
    return static_cast<long>(milliseconds * 1e6);
  }();
  return delay;
}

// Sleeps the whole delay even across signals; errno is left as it was.
void WaitForTheDisk() {
  const int saved = errno;
  const long delay = DelayNanoseconds();
  timespec left{delay / 1000000000L, delay % 1000000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  errno = saved;
}

// The libc function that this library hides.
template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto real = Real<int (*)(int)>("fsync");
  WaitForTheDisk();
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static const auto real = Real<int (*)(int)>("fdatasync");
  WaitForTheDisk();
  return real(fd);
}

extern "C" int syncfs(int fd) {
  static const auto real = Real<int (*)(int)>("syncfs");
  WaitForTheDisk();
  return real(fd);
}

extern "C" void sync() {
  static const auto real = Real<void (*)()>("sync");
  WaitForTheDisk();
  real();
}

extern "C" int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags) {
  static const auto real = Real<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
  if ((flags & (SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WAIT_AFTER)) != 0) WaitForTheDisk();
  return real(fd, offset, count, flags);
}
