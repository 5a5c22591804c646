#pragma once

namespace test_support {

// True in the AddressSanitizer + UndefinedBehaviorSanitizer build, where
// the binary is slower and bigger and running out of address space aborts.
#ifdef VELTRANE_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace test_support
