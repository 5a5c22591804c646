#pragma once

// Running the binary with system calls that fail: the fault-injection
// library (support/fault_injection/) preloaded, with a fault plan.

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

// The environment entries that preload the fault-injection library with
// `faults` as its plan, in the form VELTRANE_FAULT takes
// ("call:ERRNO:N[:suffix]", several separated by commas).
std::vector<std::string> FaultEnvironment(const std::string& faults);

// Waits until the child `pid`, run with a plan that stops it ("SIGSTOP" in
// place of an errno), has stopped; false when it ended instead. The child
// goes on with kill(pid, SIGCONT).
bool WaitUntilStopped(pid_t pid);

}  // namespace test_support
