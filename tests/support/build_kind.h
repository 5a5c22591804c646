#pragma once

namespace test_support {

// True in the AddressSanitizer + UndefinedBehaviorSanitizer build, where
// the binary is slower and bigger and running out of address space aborts.
#ifdef VELTRANE_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// True when the code is compiled with optimisation (Release, RelWithDebInfo);
// false in Debug and coverage builds, which run several times slower.
#ifdef __OPTIMIZE__
inline constexpr bool kOptimized = true;
#else
inline constexpr bool kOptimized = false;
#endif

}  // namespace test_support
