#!/usr/bin/env bash
# The binary of an optimized build is hardened as Debian hardens its
# packages: a position-independent executable, relocations read-only after
# start (GNU_RELRO with BIND_NOW: full RELRO) and stack canaries; every
# source of the tool was compiled with those flags, with _FORTIFY_SOURCE and
# with format strings checked. Against a program built without them, every
# check must fail, so that none of them can pass by accident.
#
#   hardening_test.sh hardened|plain BINARY BUILD_FOLDER COMPILER
#
# "plain" (a debug or sanitizer build, which is not hardened) is skipped (77).
set -euo pipefail
kind=$1 binary=$2 build=$3 compiler=$4
[ "$kind" = hardened ] || { echo "not a hardened build: skipped"; exit 77; }
for tool in readelf nm python3; do
  command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done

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
checks=(is_pie has_full_relro has_stack_protector)

status=0
for check in "${checks[@]}"; do "$check" "$binary" || status=1; done

# The fault seam of the tests replaces the plain calls; the checked forms of
# read, pread and open are other symbols, which would escape it.
escaping=$(grep -oE ' __(read|pread|pread64)_chk| __open(at)?(64)?_2' <<<"$(symbols "$binary")" || true)
[ -z "$escaping" ] || { echo "checked calls that the fault seam does not see:$escaping"; status=1; }

# A copy into a buffer of known size: with _FORTIFY_SOURCE, __memcpy_chk.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cat >"$scratch/probe.cpp" <<'PROBE'
#include <cstring>
int main(int argc, char** argv) {
  char copy[8];
  std::memcpy(copy, argv[0], static_cast<unsigned>(argc));
  return copy[1];
}
PROBE

# Every source of the tool is compiled with the hardening flags, and those
# flags, as the tool's own compile command gives them, make the probe's copy
# checked: _FORTIFY_SOURCE takes effect with this compiler. The binary itself
# need not show a _chk call: a compiler uses one only where a buffer's size
# is known, and clang checks no variadic call such as snprintf.
flags=(-fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security)
python3 - "$build/compile_commands.json" "$scratch" "${flags[@]}" <<'CHECK' || status=1
import json, shlex, subprocess, sys
commands, scratch, wanted = json.load(open(sys.argv[1])), sys.argv[2], sys.argv[3:]
tool = [c for c in commands if "/src/" in c["file"]]
if not tool:
    sys.exit("no source of the tool in the compile commands")
failed = False
for command in tool:
    missing = [f for f in wanted if f not in shlex.split(command["command"])]
    if missing:
        print(f"{command['file']} is compiled without {' '.join(missing)}")
        failed = True

# The tool's own command, its input, output and dependency file left out.
probe, skip = [], False
for word in shlex.split(tool[0]["command"]):
    if skip:
        skip = False
    elif word in ("-o", "-MF", "-MT", "-c"):
        skip = True
    elif word not in ("-MD", "-MMD"):
        probe.append(word)
probe += ["-c", f"{scratch}/probe.cpp", "-o", f"{scratch}/probe.o"]
subprocess.run(probe, check=True, cwd=tool[0]["directory"])
undefined = subprocess.run(["nm", "-u", f"{scratch}/probe.o"], capture_output=True, text=True, check=True).stdout
if "__memcpy_chk" not in undefined:
    print("the tool's compile flags leave a copy of known size unchecked (no _FORTIFY_SOURCE)")
    failed = True
sys.exit(1 if failed else 0)
CHECK

# The same checks reject the probe built with none of the flags, whose copy
# is then unchecked.
"$compiler" -O2 -fno-stack-protector -U_FORTIFY_SOURCE -no-pie -Wl,-z,norelro -Wl,-z,lazy \
  "$scratch/probe.cpp" -o "$scratch/plain"
for check in "${checks[@]}"; do
  if "$check" "$scratch/plain" >/dev/null; then
    echo "$check passes a program built without hardening"; status=1
  fi
done
if grep -q __memcpy_chk <<<"$(nm -u "$scratch/plain")"; then
  echo "a build without _FORTIFY_SOURCE calls __memcpy_chk: the probe proves nothing"; status=1
fi
exit $status
