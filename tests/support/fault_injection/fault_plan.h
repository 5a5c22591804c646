#pragma once

// The faults that the fault-injection library injects, read once from the
// environment variable VELTRANE_FAULT:
//
//   VELTRANE_FAULT=call:ERRNO:N[:suffix][,call:ERRNO:N[:suffix]...]
//
// makes the Nth use of `call` (counted from 1) fail with ERRNO; "N+" makes that
// use and every later one fail. `call` is the name of the C library function
// the code calls ("open", "openat", "fsync", "rename"); the 64-bit twin of a
// call ("open64", "pwrite64", "fstatat64") counts as the call itself. One call
// is not the C library's: libdeflate_alloc_decompressor, which then gives no
// decompressor. With a suffix, only uses whose path ends with it are counted
// and failed: the path argument of the call, or the path that the descriptor
// argument was opened under. ERRNO is a name (EIO, ENOSPC, EACCES, ...) or a
// number; SIGKILL in its place kills the process right before that use, and
// SIGSTOP stops it there (the use goes through once it is continued), and
// SIGTERM, SIGINT, SIGHUP or SIGUSR1 sends that signal right before it, which
// the program handles as its own (a signal it holds back comes when it lets
// signals through again); the use itself then goes through. The call "*" counts
// the uses of every call: "*:SIGKILL:N" kills the process before its Nth
// intercepted call, whatever that is.
//
// With VELTRANE_FAULT_TRACE=file, every intercepted call is appended to the
// file as "pid call subject", which shows how the uses of a call are counted.

namespace fault_injection {

// The errno that this use of `call` must fail with, or 0 to let it through.
// `path` is the call's path argument; `fd` its descriptor argument (or -1),
// whose path is used when `path` is null or empty.
int FaultFor(const char* call, const char* path, int fd = -1);

// The same for a call with two paths (a rename): a suffix may match either.
int FaultForEither(const char* call, const char* path, int fd, const char* other_path, int other_fd);

// True when open's flags carry a mode argument.
bool TakesMode(int flags);

}  // namespace fault_injection
