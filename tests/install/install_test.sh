#!/usr/bin/env bash
# `cmake --install` into a staging folder (DESTDIR), under the prefixes /usr
# (a distribution's) and /usr/local (the default): exactly the expected files
# land under the prefix, the pages and completions are the ones in the
# repository, the zsh completion lies in a folder that zsh searches on its own
# (its default fpath), and the installed binary runs.
set -euo pipefail
build=$1 source=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# zsh's own search path for functions, as a fresh `zsh -f` has it.
zsh_fpath=""
command -v zsh >/dev/null && zsh_fpath=$(zsh -fc 'print -l $fpath')

status=0
check_prefix() {
  local prefix=$1 zsh_folder=$2
  local root="$stage/$prefix" p=${prefix#/}
  DESTDIR="$root" cmake --install "$build" --prefix "$prefix" >/dev/null
  # installed path, then the repository file it must equal ("-" for the binary)
  local expected=(
    "$p/bin/veltrane" -
    "$p/share/man/man1/veltrane.1" man/veltrane.1
    "$p/share/man/ko/man1/veltrane.1" man/veltrane.ko.1
    "$p/share/bash-completion/completions/veltrane" completions/veltrane.bash
    "$p/share/zsh/$zsh_folder/_veltrane" completions/_veltrane
    "$p/share/doc/veltrane/README.md" README.md
    "$p/share/doc/veltrane/LICENSE" LICENSE
  )
  local wanted=() i installed original
  for ((i = 0; i < ${#expected[@]}; i += 2)); do
    installed=${expected[i]} original=${expected[i + 1]}
    wanted+=("$installed")
    if [ ! -f "$root/$installed" ]; then
      echo "missing: $installed" >&2; status=1; continue
    fi
    if [ "$original" != - ] && ! cmp -s "$root/$installed" "$source/$original"; then
      echo "$installed differs from $original" >&2; status=1
    fi
  done

  local listed
  listed=$(cd "$root" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
  if [ "$listed" != "$(printf '%s\n' "${wanted[@]}" | sort)" ]; then
    printf 'installed files under %s:\n%s\n' "$prefix" "$listed" >&2; status=1
  fi

  if [ -n "$zsh_fpath" ] && ! grep -qxF "$prefix/share/zsh/$zsh_folder" <<<"$zsh_fpath"; then
    printf 'zsh does not search %s; its fpath:\n%s\n' "$prefix/share/zsh/$zsh_folder" "$zsh_fpath" >&2; status=1
  fi

  if [ ! -x "$root/$p/bin/veltrane" ]; then
    echo "$p/bin/veltrane is not executable" >&2; status=1
  elif [ "$("$root/$p/bin/veltrane" --version)" != "Veltrane 1.0" ]; then
    echo "installed veltrane --version printed something else" >&2; status=1
  fi
}

check_prefix /usr vendor-completions
check_prefix /usr/local site-functions
exit $status
