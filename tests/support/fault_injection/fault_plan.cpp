#include "fault_plan.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

namespace fault_injection {
namespace {

struct Fault {
  std::string call;  // "*" counts every call
  int error = 0;     // below 0: minus the signal sent instead
  unsigned long nth = 0;
  bool and_later = false;
  std::string suffix;
  // The atomic makes Fault neither copyable nor movable, so Plan builds each one in place in a
  // deque, which does not relocate its elements.
  std::atomic<unsigned long> uses{0};
};

// In place of an errno, a signal: the use is not failed, the process sends
// itself the signal right before it. SIGKILL stops it there, as a power cut
// or kill -9 would; SIGSTOP stops it there, so that a test can change the
// file system at that very point, and the call goes on once it is continued;
// another signal is handled as the program handles it, and the call goes on
// when the handler returns or the signal is held back.
struct NamedSignal {
  const char* name;
  int value;
};

constexpr NamedSignal kSignals[] = {{"SIGKILL", SIGKILL}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT},
                                    {"SIGHUP", SIGHUP},   {"SIGUSR1", SIGUSR1}, {"SIGSTOP", SIGSTOP}};

struct NamedErrno {
  const char* name;
  int value;
};

constexpr NamedErrno kErrnos[] = {
    {"EACCES", EACCES}, {"EAGAIN", EAGAIN}, {"EBADF", EBADF},     {"EBUSY", EBUSY},
    {"EDQUOT", EDQUOT}, {"EEXIST", EEXIST}, {"EFBIG", EFBIG},     {"EINTR", EINTR},
    {"EINVAL", EINVAL}, {"EIO", EIO},       {"EISDIR", EISDIR},   {"ELOOP", ELOOP},
    {"EMFILE", EMFILE}, {"ENOENT", ENOENT}, {"ENOLCK", ENOLCK},   {"ENOMEM", ENOMEM},
    {"ENOSPC", ENOSPC}, {"ENOSYS", ENOSYS}, {"ENOTDIR", ENOTDIR}, {"ENOTSUP", ENOTSUP},
    {"EPERM", EPERM},   {"EROFS", EROFS},   {"ESTALE", ESTALE},   {"EWOULDBLOCK", EWOULDBLOCK},
    {"EXDEV", EXDEV},
};

// Aborts instead of skipping the entry, since a mistyped fault would otherwise just never fire.
// The precision bounds the print because entry is not null-terminated.
[[noreturn]] void Refuse(std::string_view entry, const char* why) {
  std::fprintf(stderr, "VELTRANE_FAULT: %.*s: %s\n", static_cast<int>(entry.size()), entry.data(), why);
  std::abort();
}

int ParseErrno(std::string_view entry, const std::string& text) {
  for (const auto& named : kSignals) {
    if (text == named.name) return -named.value;
  }
  for (const auto& named : kErrnos) {
    if (text == named.name) return named.value;
  }
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || number <= 0) Refuse(entry, "unknown errno");
  return static_cast<int>(number);
}

// "open64" counts as "open": both names reach the same call.
std::string_view BaseName(std::string_view call) {
  if (call.ends_with("64")) call.remove_suffix(2);
  return call;
}

// Splits at the first three colons at most: "open:EIO:2+:/a:b" gives "open", "EIO", "2+" and
// "/a:b".
void ParseEntry(std::string_view entry, Fault& fault) {
  std::string fields[4];
  std::size_t count = 0;
  std::size_t start = 0;
  // The suffix, the last field, may hold colons of its own.
  while (count < 3) {
    const std::size_t colon = entry.find(':', start);
    if (colon == std::string_view::npos) break;
    fields[count++] = std::string(entry.substr(start, colon - start));
    start = colon + 1;
  }
  fields[count++] = std::string(entry.substr(start));
  if (count < 3) Refuse(entry, "expected call:ERRNO:N[:suffix]");
  // Intercepted names are trimmed the same way, so a plan for "open64" also hits open.
  fault.call = std::string(BaseName(fields[0]));
  fault.error = ParseErrno(entry, fields[1]);
  std::string nth = fields[2];
  if (nth.ends_with('+')) {
    fault.and_later = true;
    nth.pop_back();
  }
  char* end = nullptr;
  fault.nth = std::strtoul(nth.c_str(), &end, 10);
  // Uses are counted from 1, so there is no use 0 to fail.
  if (nth.empty() || *end != '\0' || fault.nth == 0) Refuse(entry, "N must be a number from 1");
  if (count == 4) fault.suffix = fields[3];
}

// Read once, on the first intercepted call; never freed.
std::deque<Fault>& Plan() {
  // The static's initializer runs once even when threads race here, and leaving the deque
  // allocated keeps it usable for calls made during exit.
  static std::deque<Fault>* const plan = [] {
    auto* faults = new std::deque<Fault>;
    const char* text = std::getenv("VELTRANE_FAULT");
    std::string_view rest = text != nullptr ? text : "";
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      const std::string_view entry = rest.substr(0, comma);
      // Empty entries are skipped, so a trailing comma does no harm. A suffix cannot contain a
      // comma.
      if (!entry.empty()) ParseEntry(entry, faults->emplace_back());
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return faults;
  }();
  return *plan;
}

// What a suffix is matched against: the path argument, or the path that the
// descriptor argument was opened under when there is no path. Held in a
// buffer of its own: the tool calls write(2) from its signal handlers, which
// may have interrupted malloc, so nothing on this path may allocate.
class Subject {
 public:
  Subject(const char* path, int fd) {
    if (path != nullptr && *path != '\0') {
      text_ = path;
      return;
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, target_, sizeof target_);
    text_ = std::string_view(target_, length > 0 ? static_cast<std::size_t>(length) : 0);
  }
  Subject(const Subject&) = delete;
  Subject& operator=(const Subject&) = delete;

  std::string_view text() const { return text_; }

 private:
  char target_[4096];
  std::string_view text_;
};

// With VELTRANE_FAULT_TRACE naming a file, every intercepted call is
// appended to it as "pid call subject": how the uses of a call are counted,
// for writing a fault. One write(2) a line, for the same reason as above.
void Trace(const char* call, const char* path, int fd) {
  static const char* const trace = std::getenv("VELTRANE_FAULT_TRACE");
  if (trace == nullptr || *trace == '\0') return;
  // Through syscall(2): open(2) and write(2) are interposed here.
  static const int file =
      static_cast<int>(::syscall(SYS_openat, AT_FDCWD, trace, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (file < 0) return;
  const Subject subject(path, fd);
  char line[4096 + 128];
  const int length = std::snprintf(line, sizeof line, "%d %s %.*s\n", static_cast<int>(::getpid()), call,
                                   static_cast<int>(subject.text().size()), subject.text().data());
  if (length > 0) {
    const auto size = std::min(static_cast<std::size_t>(length), sizeof line - 1);
    if (::syscall(SYS_write, file, line, size) < 0) return;
  }
}

}  // namespace

int FaultFor(const char* call, const char* path, int fd) { return FaultForEither(call, path, fd, nullptr, -1); }

int FaultForEither(const char* call, const char* path, int fd, const char* other_path, int other_fd) {
  const int saved_errno = errno;
  const std::string_view base = BaseName(call);
  Trace(call, path, fd);
  int error = 0;
  for (Fault& fault : Plan()) {
    if (fault.call != base && fault.call != "*") continue;
    if (!fault.suffix.empty() && !Subject(path, fd).text().ends_with(fault.suffix) &&
        !(other_path != nullptr && Subject(other_path, other_fd).text().ends_with(fault.suffix))) {
      continue;
    }
    const unsigned long use = ++fault.uses;
    if (use == fault.nth || (fault.and_later && use > fault.nth)) error = fault.error;
  }
  if (error < 0) {
    ::kill(::getpid(), -error);
    error = 0;
  }
  errno = saved_errno;
  return error;
}

// O_TMPFILE includes the O_DIRECTORY bit, so all its bits are compared; otherwise a plain
// directory open would seem to carry a mode.
bool TakesMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

}  // namespace fault_injection
