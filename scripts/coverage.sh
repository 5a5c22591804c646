#!/usr/bin/env bash
# Line and branch coverage of src/ by the test suite, to see which branches a
# change leaves untested:
#
#   scripts/coverage.sh                        # the whole suite
#   scripts/coverage.sh 'ArchiveRewrite|Rewrite'   # only the tests ctest -R selects
#
# Builds with gcov instrumentation in build-coverage (g++, no optimisation),
# forgets the counts of any earlier run, runs the tests and prints a summary
# per source file; with gcovr installed it also writes an annotated HTML
# report to build-coverage/coverage/index.html. Forked children and the
# interruption handler end with _exit; in this build they flush their counts
# first (src/util/coverage.h), so their branches count too.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$here/build-coverage"
jobs="$(nproc)"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ -DVELTRANE_COVERAGE=ON \
  "${launcher[@]}"
cmake --build "$dir" -j "$jobs" --target veltrane veltrane_tests veltrane_fault_injection
find "$dir" -name '*.gcda' -delete
# Some tests run the binary as another user: gcov must be able to create and
# update the count files for it too, or the run reports "profiling: … Cannot
# open" on standard error (and fails tests that expect it empty).
find "$dir" -type d -exec chmod a+rwx {} +
# A failing test still leaves counts worth reading; its status is the script's.
status=0
(umask 000 && ctest --test-dir "$dir" -j "$jobs" --output-on-failure ${1:+-R "$1"}) || status=$?

if command -v gcovr >/dev/null; then
  mkdir -p "$dir/coverage"
  gcovr --root "$here" --filter "$here/src/" --object-directory "$dir" --exclude-throw-branches \
    --print-summary --html-details "$dir/coverage/index.html" --txt "$dir/coverage/summary.txt" >/dev/null
  gcovr --root "$here" --filter "$here/src/" --object-directory "$dir" --exclude-throw-branches --branches
else
  # gcov alone: the branch summary of each source file of the library.
  (cd "$dir" && find CMakeFiles/veltrane_core.dir -name '*.gcda' -print0 |
    xargs -0 -n1 gcov -b -n -r -s "$here" 2>/dev/null | grep -A4 "^File '")
fi
exit "$status"
