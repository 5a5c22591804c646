#!/usr/bin/env bash
# Builds the tool on first use (and after a change to its sources) and runs it.
# Only the tool is built: the tests and benchmarks, and GoogleTest with them,
# belong to ./test.sh. Once the build is up to date nothing is printed and no
# build tool is started, so the tool's own output is all a caller sees.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$here/build"
stamp="$build/.run-built"

# The sources the tool is made of; anything newer than the last build made by
# this script (an edited, added or removed file changes its folder's time too).
sources_changed() {
  [ -n "$(find "$here/src" "$here/CMakeLists.txt" -newer "$stamp" -print -quit 2>/dev/null)" ]
}

if [ ! -x "$build/veltrane" ] || [ ! -f "$stamp" ] || sources_changed; then
  . "$here/scripts/deps.sh"
  ensure_packages "${VELTRANE_BUILD_PACKAGES[@]}"
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >&2
  fi
  touch "$stamp.new"
  cmake --build "$build" --target veltrane >&2
  mv "$stamp.new" "$stamp"
fi
exec "$build/veltrane" "$@"
