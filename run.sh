#!/usr/bin/env bash
# Installs what is missing, builds on first use (and after a change), runs the tool.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/scripts/deps.sh"
ensure_packages "${VELTRANE_BUILD_PACKAGES[@]}"
build="$here/build"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
fi
cmake --build "$build" --target veltrane >&2
exec "$build/veltrane" "$@"
