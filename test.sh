#!/usr/bin/env bash
# Installs what is missing, then runs every check that CI runs, each of which
# must pass:
#   1. the formatting of every C++ file (clang-format, .clang-format);
#   2. the whole suite in the Release build that users get (g++);
#   3. the whole suite built with clang++, which orders and warns differently;
#   4. clang-tidy on src/ (.clang-tidy), with the clang build's commands;
#   5. the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer;
#   6. the fuzz targets built with libFuzzer, each run briefly over its seeds.
# Every build treats every warning as an error. ccache is used when installed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/scripts/deps.sh"
ensure_packages "${VELTRANE_BUILD_PACKAGES[@]}" "${VELTRANE_TEST_PACKAGES[@]}" "${VELTRANE_CHECK_PACKAGES[@]}"
jobs="$(nproc)"
launcher=()
# Paths under the clone are hashed relative to it, so clones elsewhere share the cache.
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache) && export CCACHE_BASEDIR="$here"

step() { printf '\n=== %s (%s)\n' "$1" "$(date -u +%H:%M:%S)"; }

configure() {
  local dir="$1"; shift
  cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "${launcher[@]}" "$@"
}

run_suite() {
  local dir="$1"; shift
  configure "$dir" "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

step "formatting"
(cd "$here" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror)

step "suite, g++ Release"
run_suite "$here/build" -DBUILD_TESTING=ON -DVELTRANE_BENCH=ON -DCMAKE_BUILD_TYPE=Release

step "suite, clang++ Release"
run_suite "$here/build-clang" -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++

step "clang-tidy on src/"
run-clang-tidy -p "$here/build-clang" -j "$jobs" -quiet "$here/src/" >"$here/build-clang/clang-tidy.log" 2>&1 ||
  { grep -E -A3 'error:|warning:' "$here/build-clang/clang-tidy.log"; exit 1; }

step "suite, AddressSanitizer + UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite "$here/build-asan" -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=Debug -DVELTRANE_SANITIZE=ON

step "fuzz targets over their seeds"
"$here/scripts/fuzz_smoke.sh" "$here/build-fuzz" "${launcher[@]}"
