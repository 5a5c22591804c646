#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer included) in the folder given, and runs each one
# briefly: first over every seed, then on inputs it derives from them. A
# target that no longer builds, or that crashes, leaks, hangs or trips a
# sanitizer, fails the script. The seeds are never written to: what a run
# finds goes to a scratch folder.
#
#   scripts/fuzz_smoke.sh [build-folder] [extra cmake arguments...]
#
# VELTRANE_FUZZ_SECONDS sets how long each target runs (default 20).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$here/build-fuzz}"
shift || true
seconds="${VELTRANE_FUZZ_SECONDS:-20}"

# target, seed folder, dictionary (may be absent)
targets=(
  "comicinfo_parse_fuzz $here/fuzz/comicinfo_parse_corpus $here/fuzz/comicinfo_parse_fuzz.dict"
  "expr_fuzz $here/fuzz/expr_corpus $here/fuzz/expr_fuzz.dict"
  "metadata_fuzz $here/fuzz/metadata_corpus $here/fuzz/metadata_fuzz.dict"
  "zip_reader_fuzz $here/tests/data/zip-corpus/generated -"
)

cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DVELTRANE_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@"
names=()
for entry in "${targets[@]}"; do names+=("${entry%% *}"); done
cmake --build "$dir" -j "$(nproc)" --target "${names[@]}"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
for entry in "${targets[@]}"; do
  read -r name seeds dict <<<"$entry"
  echo "--- $name: ${seconds}s over $seeds"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$dir/$name-")
  [ "$dict" != "-" ] && options+=(-dict="$dict")
  mkdir -p "$scratch/$name"
  # The first folder receives new inputs; the seeds follow it, read only.
  "$dir/fuzz/$name" "${options[@]}" "$scratch/$name" "$seeds" 2>"$dir/$name.log" ||
    { tail -n 40 "$dir/$name.log"; echo "$name failed; the input is in $dir/$name-*" >&2; exit 1; }
  grep -E '^stat::number_of_executed_units' "$dir/$name.log" || true
done
