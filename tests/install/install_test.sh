#!/usr/bin/env bash
# `cmake --install` into a staging folder (DESTDIR): exactly the expected files
# land under the prefix, the pages and completions are the ones in the
# repository, and the installed binary runs.
set -euo pipefail
build=$1 source=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null

# installed path, then the repository file it must equal ("-" for the binary)
expected=(
  usr/bin/veltrane -
  usr/share/man/man1/veltrane.1 man/veltrane.1
  usr/share/man/ko/man1/veltrane.1 man/veltrane.ko.1
  usr/share/bash-completion/completions/veltrane completions/veltrane.bash
  usr/share/zsh/vendor-completions/_veltrane completions/_veltrane
  usr/share/doc/veltrane/README.md README.md
  usr/share/doc/veltrane/LICENSE LICENSE
)
status=0
wanted=()
for ((i = 0; i < ${#expected[@]}; i += 2)); do
  installed=${expected[i]} original=${expected[i + 1]}
  wanted+=("$installed")
  if [ ! -f "$stage/$installed" ]; then
    echo "missing: $installed" >&2; status=1; continue
  fi
  if [ "$original" != - ] && ! cmp -s "$stage/$installed" "$source/$original"; then
    echo "$installed differs from $original" >&2; status=1
  fi
done

listed=$(cd "$stage" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
if [ "$listed" != "$(printf '%s\n' "${wanted[@]}" | sort)" ]; then
  printf 'installed files:\n%s\n' "$listed" >&2; status=1
fi

if [ ! -x "$stage/usr/bin/veltrane" ]; then
  echo "usr/bin/veltrane is not executable" >&2; status=1
elif [ "$("$stage/usr/bin/veltrane" --version)" != "Veltrane 1.0" ]; then
  echo "installed veltrane --version printed something else" >&2; status=1
fi
exit $status
