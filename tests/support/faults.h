#pragma once

// Running the binary with system calls that fail: the fault-injection
// library (support/fault_injection/) preloaded, with a fault plan.

#include <string>
#include <vector>

namespace test_support {

// The environment entries that preload the fault-injection library with
// `faults` as its plan, in the form VELTRANE_FAULT takes
// ("call:ERRNO:N[:suffix]", several separated by commas).
std::vector<std::string> FaultEnvironment(const std::string& faults);

}  // namespace test_support
