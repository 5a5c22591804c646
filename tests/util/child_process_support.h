#pragma once

// Runs a piece of test code in a forked child: for code that ends the
// process (signals), and for code that must run as another user.

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace rewrite_test {

// The user that tests run as when they need someone who is neither the
// running user nor root: "nobody" on most systems.
constexpr uid_t kOtherUser = 65534;

// How a process ended: its exit status, or minus the signal that killed it,
// so that an exit with status 128 + N is told apart from death by signal N.
inline int EndStatus(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -WTERMSIG(wait_status);
}

// Runs `body` in a child and gives how the child ended; body's result is
// its exit status (99 when it throws). Its standard output goes to `log`
// when one is named. With `user`, the child first becomes that user, group
// and all (the test must run as root).
inline int RunInChild(const std::function<int()>& body, const std::string& log = "",
                      std::optional<uid_t> user = std::nullopt) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (!log.empty()) {
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) std::_Exit(98);
    }
    if (user && (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 || ::setuid(*user) != 0)) std::_Exit(97);
    int result = 99;
    try {
      result = body();
    } catch (const std::exception&) {
    }
    std::fflush(stdout);
    std::_Exit(result);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return EndStatus(status);
}

}  // namespace rewrite_test
