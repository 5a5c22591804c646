#!/usr/bin/env bash
# The binary of an optimized build is hardened as Debian hardens its
# packages: a position-independent executable, relocations read-only after
# start (GNU_RELRO with BIND_NOW: full RELRO), stack canaries and the checked
# forms of the C library's buffer calls; and every source of the tool was
# compiled with those flags and with format strings checked. Against a
# program built without them, every check must fail, so that none of them
# can pass by accident.
#
#   hardening_test.sh hardened|plain BINARY BUILD_FOLDER COMPILER
#
# "plain" (a debug or sanitizer build, which is not hardened) is skipped (77).
set -euo pipefail
kind=$1 binary=$2 build=$3 compiler=$4
[ "$kind" = hardened ] || { echo "not a hardened build: skipped"; exit 77; }
command -v readelf >/dev/null || { echo "no readelf: skipped"; exit 77; }

# Each check prints what is wrong and fails. readelf's output is read whole:
# grep -q would leave early and fail the pipe.
header() { readelf -hW "$1"; }
segments() { readelf -lW "$1"; }
dynamic() { readelf -dW "$1"; }
symbols() { readelf --dyn-syms -W "$1"; }
is_pie() {
  grep -Eq '^ *Type: +DYN' <<<"$(header "$1")" && grep -Eq 'FLAGS_1.*Flags:.* PIE( |$)' <<<"$(dynamic "$1")" ||
    { echo "$1 is not a position-independent executable"; return 1; }
}
has_full_relro() {
  grep -q GNU_RELRO <<<"$(segments "$1")" || { echo "$1 has no GNU_RELRO segment"; return 1; }
  grep -Eq '\(FLAGS\).*BIND_NOW|FLAGS_1.*Flags:.* NOW( |$)' <<<"$(dynamic "$1")" ||
    { echo "$1 binds lazily (no BIND_NOW): its RELRO is partial"; return 1; }
}
has_stack_protector() {
  grep -q ' __stack_chk_fail' <<<"$(symbols "$1")" || { echo "$1 has no stack canaries"; return 1; }
}
has_fortified_calls() {
  grep -Eq ' __[a-z0-9_]+_chk(@| |$)' <<<"$(symbols "$1")" ||
    { echo "$1 calls no checked C library function (_FORTIFY_SOURCE)"; return 1; }
}
checks=(is_pie has_full_relro has_stack_protector has_fortified_calls)

status=0
for check in "${checks[@]}"; do "$check" "$binary" || status=1; done

# The fault seam of the tests replaces the plain calls; the checked forms of
# read, pread and open are other symbols, which would escape it.
escaping=$(grep -oE ' __(read|pread|pread64)_chk| __open(at)?(64)?_2' <<<"$(symbols "$binary")" || true)
[ -z "$escaping" ] || { echo "checked calls that the fault seam does not see:$escaping"; status=1; }

# Every source of the tool is compiled with the hardening flags.
flags=(-fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security)
python3 - "$build/compile_commands.json" "${flags[@]}" <<'EOF' || status=1
import json, sys
commands, wanted = json.load(open(sys.argv[1])), sys.argv[2:]
tool = [c for c in commands if "/src/" in c["file"]]
bare = [(c["file"], [f for f in wanted if f not in c["command"].split()]) for c in tool]
bare = [(f, missing) for f, missing in bare if missing]
for file, missing in bare:
    print(f"{file} is compiled without {' '.join(missing)}")
sys.exit(1 if bare or not tool else 0)
EOF

# The same checks reject a program built with none of the flags.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cat >"$scratch/plain.cpp" <<'EOF'
#include <cstdio>
int main(int argc, char** argv) {
  char line[16];
  std::snprintf(line, sizeof line, "%s", argc > 1 ? argv[1] : "");
  std::puts(line);
}
EOF
"$compiler" -O2 -fno-stack-protector -U_FORTIFY_SOURCE -no-pie -Wl,-z,norelro -Wl,-z,lazy \
  "$scratch/plain.cpp" -o "$scratch/plain"
for check in "${checks[@]}"; do
  if "$check" "$scratch/plain" >/dev/null; then
    echo "$check passes a program built without hardening"; status=1
  fi
done
exit $status
