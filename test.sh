#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole suite twice: once in the
# Release build that users get and once under AddressSanitizer +
# UndefinedBehaviorSanitizer. Both builds treat every warning as an error.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/scripts/deps.sh"
ensure_packages "${VELTRANE_BUILD_PACKAGES[@]}" "${VELTRANE_TEST_PACKAGES[@]}"
jobs="$(nproc)"

run_suite() {
  local dir="$1"; shift
  cmake -S "$here" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

run_suite "$here/build" -DBUILD_TESTING=ON -DVELTRANE_BENCH=ON -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite "$here/build-asan" -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=Debug -DVELTRANE_SANITIZE=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
