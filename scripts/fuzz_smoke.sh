#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer included) in the folder given, and runs them all
# at once, briefly: first over every seed, then on inputs derived from them. A
# target that no longer builds, or that crashes, leaks, hangs or trips a
# sanitizer, fails the script. The seeds are never written to: what a run
# finds goes to a scratch folder.
#
#   scripts/fuzz_smoke.sh [build-folder] [extra cmake arguments...]
#
# Targets are found by name: every fuzz/<name>_fuzz.cpp is a target, its
# seeds are the files of fuzz/<name>_corpus/ (or fuzz/<name>_fuzz_corpus/) and
# its dictionary is fuzz/<name>_fuzz.dict, each when present; a target
# without seeds starts from nothing. Seeds kept elsewhere are listed below.
#
# VELTRANE_FUZZ_SECONDS sets the processor time each target gets (default
# 20). Targets share the processors, so each runs for that time multiplied by
# the number of targets per processor.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$here/build-fuzz}"
shift || true
seconds="${VELTRANE_FUZZ_SECONDS:-20}"

# Targets whose seeds live outside fuzz/: the zip reader's are the generated
# archives the tests read too.
declare -A seeds_elsewhere=(
  [zip_reader_fuzz]="$here/tests/data/zip-corpus/generated"
)

seeds_of() {
  local name=$1 folder
  if [ -n "${seeds_elsewhere[$name]:-}" ]; then
    echo "${seeds_elsewhere[$name]}"
    return
  fi
  for folder in "$here/fuzz/${name%_fuzz}_corpus" "$here/fuzz/${name}_corpus"; do
    [ -d "$folder" ] && { echo "$folder"; return; }
  done
  return 0
}

names=()
for source in "$here"/fuzz/*_fuzz.cpp; do
  names+=("$(basename "$source" .cpp)")
done
[ ${#names[@]} -gt 0 ] || { echo "no fuzz/*_fuzz.cpp found" >&2; exit 1; }

cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DVELTRANE_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@"
cmake --build "$dir" -j "$(nproc)" --target "${names[@]}"

cores=$(nproc)
per_core=$(((${#names[@]} + cores - 1) / cores))
wall=$((seconds * per_core))
scratch="$(mktemp -d)"
pids=()
stop() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap stop EXIT

for name in "${names[@]}"; do
  seeds=$(seeds_of "$name")
  dict="$here/fuzz/$name.dict"
  echo "--- $name: ${wall}s over ${seeds:-no seeds}"
  options=(-max_total_time="$wall" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$dir/$name-")
  [ -f "$dict" ] && options+=(-dict="$dict")
  mkdir -p "$scratch/$name"
  # The first folder receives new inputs; the seeds follow it, read only.
  "$dir/fuzz/$name" "${options[@]}" "$scratch/$name" ${seeds:+"$seeds"} 2>"$dir/$name.log" &
  pids+=($!)
done

failed=()
for i in "${!names[@]}"; do
  name=${names[i]}
  if wait "${pids[i]}"; then
    echo "$name: $(grep -E '^stat::number_of_executed_units' "$dir/$name.log" || echo 'no statistics')"
  else
    failed+=("$name")
  fi
done
pids=()
for name in "${failed[@]}"; do
  echo "=== $name failed; the input is in $dir/$name-*" >&2
  tail -n 40 "$dir/$name.log" >&2
done
[ ${#failed[@]} -eq 0 ]
