#include "support/faults.h"

#include <sys/wait.h>

#include <cstdlib>

#include "support/build_kind.h"

namespace test_support {

std::vector<std::string> FaultEnvironment(const std::string& faults) {
  std::vector<std::string> env = {std::string("LD_PRELOAD=") + VELTRANE_FAULT_LIBRARY, "VELTRANE_FAULT=" + faults};
  if (kSanitized) {
    // AddressSanitizer insists on being the first library loaded unless told
    // that a preloaded one is expected.
    const char* options = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (options != nullptr ? options : "") + ":verify_asan_link_order=0");
  }
  return env;
}

bool WaitUntilStopped(pid_t pid) {
  int status = 0;
  // A stop is reported here once; an exit seen instead is reaped, so the
  // caller must not wait for the child again.
  return ::waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status);
}

}  // namespace test_support
