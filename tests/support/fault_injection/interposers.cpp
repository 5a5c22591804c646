// The C library calls that the fault plan can make fail, each replaced by
// one that asks the plan first and otherwise calls the real one, found with
// dlsym(RTLD_NEXT). No system header that declares them is included here, so
// that these definitions are the only declarations the compiler sees.
//
// Every form of a call is interposed (the path form, the descriptor-relative
// "at" form, the 64-bit twin), so that code moving from one form to another
// still meets its faults under the name it calls.

#include <dlfcn.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdarg>

#include "fault_plan.h"

struct stat;
struct stat64;
struct statx;
struct libdeflate_decompressor;

// stat and statx are both a structure and a function, as in C.
#pragma GCC diagnostic ignored "-Wshadow"

namespace {

template <typename Function>
Function* Real(const char* name) {
  return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

int Failed(int error) {
  errno = error;
  return -1;
}

using fault_injection::FaultFor;
using fault_injection::FaultForEither;

}  // namespace

// Each body: the fault, if the plan has one for this use, else the real call.
#define VELTRANE_REAL(name) static auto* const real = Real<decltype(name)>(#name)
#define VELTRANE_FAULT_OR(name, path, fd, ...)                             \
  do {                                                                     \
    if (const int error = FaultFor(#name, path, fd)) return Failed(error); \
    VELTRANE_REAL(name);                                                   \
    return real(__VA_ARGS__);                                              \
  } while (false)

extern "C" {

#define VELTRANE_OPEN(name)                               \
  int name(const char* path, int flags, ...) {            \
    mode_t mode = 0;                                      \
    if (fault_injection::TakesMode(flags)) {              \
      va_list args;                                       \
      va_start(args, flags);                              \
      mode = static_cast<mode_t>(va_arg(args, int));      \
      va_end(args);                                       \
    }                                                     \
    VELTRANE_FAULT_OR(name, path, -1, path, flags, mode); \
  }
#define VELTRANE_OPENAT(name)                                       \
  int name(int dirfd, const char* path, int flags, ...) {           \
    mode_t mode = 0;                                                \
    if (fault_injection::TakesMode(flags)) {                        \
      va_list args;                                                 \
      va_start(args, flags);                                        \
      mode = static_cast<mode_t>(va_arg(args, int));                \
      va_end(args);                                                 \
    }                                                               \
    VELTRANE_FAULT_OR(name, path, dirfd, dirfd, path, flags, mode); \
  }

VELTRANE_OPEN(open)
VELTRANE_OPEN(open64)
VELTRANE_OPENAT(openat)
VELTRANE_OPENAT(openat64)

// A rename is matched on its new name as well as its old one.
#define VELTRANE_RENAME_FAULT_OR(name, from_dir, from, to_dir, to, ...)                            \
  do {                                                                                             \
    if (const int error = FaultForEither(#name, from, from_dir, to, to_dir)) return Failed(error); \
    VELTRANE_REAL(name);                                                                           \
    return real(__VA_ARGS__);                                                                      \
  } while (false)

int rename(const char* from, const char* to) { VELTRANE_RENAME_FAULT_OR(rename, -1, from, -1, to, from, to); }
int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  VELTRANE_RENAME_FAULT_OR(renameat, from_dir, from, to_dir, to, from_dir, from, to_dir, to);
}
int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  VELTRANE_RENAME_FAULT_OR(renameat2, from_dir, from, to_dir, to, from_dir, from, to_dir, to, flags);
}

int stat(const char* path, struct stat* status) { VELTRANE_FAULT_OR(stat, path, -1, path, status); }
int stat64(const char* path, struct stat64* status) { VELTRANE_FAULT_OR(stat64, path, -1, path, status); }
int lstat(const char* path, struct stat* status) { VELTRANE_FAULT_OR(lstat, path, -1, path, status); }
int lstat64(const char* path, struct stat64* status) { VELTRANE_FAULT_OR(lstat64, path, -1, path, status); }
int fstat(int fd, struct stat* status) { VELTRANE_FAULT_OR(fstat, nullptr, fd, fd, status); }
int fstat64(int fd, struct stat64* status) { VELTRANE_FAULT_OR(fstat64, nullptr, fd, fd, status); }
int fstatat(int dirfd, const char* path, struct stat* status, int flags) {
  VELTRANE_FAULT_OR(fstatat, path, dirfd, dirfd, path, status, flags);
}
int fstatat64(int dirfd, const char* path, struct stat64* status, int flags) {
  VELTRANE_FAULT_OR(fstatat64, path, dirfd, dirfd, path, status, flags);
}
int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* status) {
  VELTRANE_FAULT_OR(statx, path, dirfd, dirfd, path, flags, mask, status);
}
int access(const char* path, int mode) { VELTRANE_FAULT_OR(access, path, -1, path, mode); }
int faccessat(int dirfd, const char* path, int mode, int flags) {
  VELTRANE_FAULT_OR(faccessat, path, dirfd, dirfd, path, mode, flags);
}

int unlink(const char* path) { VELTRANE_FAULT_OR(unlink, path, -1, path); }
int unlinkat(int dirfd, const char* path, int flags) { VELTRANE_FAULT_OR(unlinkat, path, dirfd, dirfd, path, flags); }

int fsync(int fd) { VELTRANE_FAULT_OR(fsync, nullptr, fd, fd); }
int fdatasync(int fd) { VELTRANE_FAULT_OR(fdatasync, nullptr, fd, fd); }
int fchmod(int fd, mode_t mode) { VELTRANE_FAULT_OR(fchmod, nullptr, fd, fd, mode); }
int fchown(int fd, uid_t owner, gid_t group) { VELTRANE_FAULT_OR(fchown, nullptr, fd, fd, owner, group); }
int flock(int fd, int operation) { VELTRANE_FAULT_OR(flock, nullptr, fd, fd, operation); }

ssize_t write(int fd, const void* data, size_t size) { VELTRANE_FAULT_OR(write, nullptr, fd, fd, data, size); }
ssize_t pwrite(int fd, const void* data, size_t size, off_t at) {
  VELTRANE_FAULT_OR(pwrite, nullptr, fd, fd, data, size, at);
}
ssize_t pwrite64(int fd, const void* data, size_t size, off64_t at) {
  VELTRANE_FAULT_OR(pwrite64, nullptr, fd, fd, data, size, at);
}
ssize_t read(int fd, void* data, size_t size) { VELTRANE_FAULT_OR(read, nullptr, fd, fd, data, size); }
ssize_t pread(int fd, void* data, size_t size, off_t at) { VELTRANE_FAULT_OR(pread, nullptr, fd, fd, data, size, at); }
ssize_t pread64(int fd, void* data, size_t size, off64_t at) {
  VELTRANE_FAULT_OR(pread64, nullptr, fd, fd, data, size, at);
}
int ftruncate(int fd, off_t size) { VELTRANE_FAULT_OR(ftruncate, nullptr, fd, fd, size); }
int ftruncate64(int fd, off64_t size) { VELTRANE_FAULT_OR(ftruncate64, nullptr, fd, fd, size); }

ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) {
  VELTRANE_FAULT_OR(fgetxattr, nullptr, fd, fd, name, value, size);
}
int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  VELTRANE_FAULT_OR(fsetxattr, nullptr, fd, fd, name, value, size, flags);
}
ssize_t flistxattr(int fd, char* names, size_t size) { VELTRANE_FAULT_OR(flistxattr, nullptr, fd, fd, names, size); }
int fremovexattr(int fd, const char* name) { VELTRANE_FAULT_OR(fremovexattr, nullptr, fd, fd, name); }

// libdeflate's decompressor, which fails the way its allocation does when
// memory runs out: no decompressor. Whatever inflates entries whole then
// falls back to zlib's streaming.
libdeflate_decompressor* libdeflate_alloc_decompressor() {
  if (const int error = FaultFor("libdeflate_alloc_decompressor", nullptr)) {
    errno = error;
    return nullptr;
  }
  VELTRANE_REAL(libdeflate_alloc_decompressor);
  return real();
}

}  // extern "C"
