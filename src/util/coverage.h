#pragma once

// In a coverage build (-DVELTRANE_COVERAGE=ON), gcov writes a process's
// counts when the process exits normally. A process that ends with _exit (a
// forked child, the interruption handler) skips that step and would leave
// its branches uncounted, so it flushes them first. Elsewhere this does
// nothing.
#ifdef VELTRANE_COVERAGE
extern "C" void __gcov_dump();  // NOLINT(bugprone-reserved-identifier): gcov's own entry point
inline void FlushCoverageCounts() { __gcov_dump(); }
#else
inline void FlushCoverageCounts() {}
#endif
