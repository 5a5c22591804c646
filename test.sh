#!/usr/bin/env bash
# Installs what is missing, then runs every check that CI runs, each of which
# must pass:
#   1. the formatting of every C++ file (clang-format, .clang-format);
#   2. the whole suite in the Release build that users get (g++), benchmarks'
#      smoke runs and the hardening and package checks included;
#   3. the whole suite built with clang++, which orders and warns differently,
#      and beside it clang-tidy on src/ (.clang-tidy), with that build's
#      commands;
#   4. the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer,
#      with the standard library's own checks, at -O1;
#   5. the fuzz targets built with libFuzzer, all run at once over their seeds.
# Every build treats every warning as an error. ccache is used when installed.
# At the end, the time each step took.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/scripts/deps.sh"
ensure_packages "${VELTRANE_BUILD_PACKAGES[@]}" "${VELTRANE_TEST_PACKAGES[@]}" "${VELTRANE_CHECK_PACKAGES[@]}"
jobs="$(nproc)"
launcher=()
# Paths under the clone are hashed relative to it, so clones elsewhere share the cache.
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache) && export CCACHE_BASEDIR="$here"

timings=()
step_name="" step_start=0
step() {
  finish_step
  step_name=$1 step_start=$SECONDS
  printf '\n=== %s (%s)\n' "$1" "$(date -u +%H:%M:%S)"
}
finish_step() {
  [ -n "$step_name" ] && timings+=("$(printf '%6ds  %s' $((SECONDS - step_start)) "$step_name")")
  step_name=""
}
print_timings() {
  finish_step
  printf '\n=== time of each step\n'
  printf '%s\n' "${timings[@]}"
  printf '%6ds  in all\n' "$SECONDS"
}
trap print_timings EXIT

configure() {
  local dir="$1"; shift
  cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "${launcher[@]}" "$@"
}

# Chained with &&, not left to set -e, which a caller's || turns off.
build_and_test() {
  local dir="$1"
  cmake --build "$dir" -j "$jobs" && ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

# clang-tidy reads the compile commands that configuring writes, so it runs
# while the same build compiles and tests; its findings are shown after.
clang_tidy() {
  local dir="$1"
  run-clang-tidy -p "$dir" -j "$jobs" -quiet "$here/src/" >"$dir/clang-tidy.log" 2>&1 ||
    { grep -E -A3 'error:|warning:' "$dir/clang-tidy.log"; return 1; }
}

step "formatting"
(cd "$here" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror)

step "suite, g++ Release"
configure "$here/build" -DBUILD_TESTING=ON -DVELTRANE_BENCH=ON -DCMAKE_BUILD_TYPE=Release
build_and_test "$here/build"

step "suite, clang++ Release, with clang-tidy on src/ beside it"
configure "$here/build-clang" -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++
clang_tidy "$here/build-clang" &
tidy=$!
suite_status=0
build_and_test "$here/build-clang" || suite_status=$?
tidy_status=0
wait "$tidy" || tidy_status=$?
[ "$tidy_status" -eq 0 ] || echo "clang-tidy found the above in src/" >&2
[ "$suite_status" -eq 0 ] && [ "$tidy_status" -eq 0 ] || exit 1

step "suite, AddressSanitizer + UndefinedBehaviorSanitizer, -O1"
configure "$here/build-asan" -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DVELTRANE_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build_and_test "$here/build-asan"

step "fuzz targets over their seeds, all at once"
"$here/scripts/fuzz_smoke.sh" "$here/build-fuzz" "${launcher[@]}"
finish_step
