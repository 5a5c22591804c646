#!/usr/bin/env bash
# `cmake --install` into a staging folder (DESTDIR), under the prefixes /usr
# (a distribution's) and /usr/local (the default): exactly the expected files
# land under the prefix, the pages (compressed) and completions are the ones
# in the repository, the copyright file is LICENSE in Debian's format, the
# changelog is a Debian changelog of this version, the zsh completion lies in
# a folder that zsh searches on its own (its default fpath), and the
# installed binary runs.
set -euo pipefail
build=$1 source=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# zsh's own search path for functions, as a fresh `zsh -f` has it.
zsh_fpath=""
command -v zsh >/dev/null && zsh_fpath=$(zsh -fc 'print -l $fpath')

status=0
# Man pages and the changelog are installed compressed, as Debian wants them.
uncompressed() { case $1 in *.gz) gzip -dc "$1" ;; *) cat "$1" ;; esac; }

# The copyright file is in Debian's machine-readable format and holds the
# licence of LICENSE, word for word.
check_copyright() {
  local file=$1
  [ -f "$file" ] || return 0
  if [ "$(head -n 1 "$file")" != "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]; then
    echo "$file: not in Debian's copyright format" >&2; status=1
  fi
  grep -qxF "Copyright: $(sed -n 's/^Copyright (c) //p' "$source/LICENSE")" "$file" ||
    { echo "$file lacks the copyright line of LICENSE" >&2; status=1; }
  grep -qx 'License: Expat' "$file" || { echo "$file names no Expat licence" >&2; status=1; }
  # The licence text: from the line after "License:", one space off, "." for an empty line.
  local text
  text=$(sed -n '/^License: /,$p' "$file" | tail -n +2 | sed -e 's/^ //' -e 's/^\.$//')
  if [ "$text" != "$(tail -n +5 "$source/LICENSE")" ]; then
    echo "$file holds another licence text than LICENSE" >&2; status=1
  fi
}

# The changelog is a Debian changelog whose latest entry is this version.
check_changelog() {
  local file=$1
  [ -f "$file" ] || return 0
  local version
  if command -v dpkg-parsechangelog >/dev/null; then
    gzip -dc "$file" >"$stage/changelog"
    version=$(dpkg-parsechangelog -l "$stage/changelog" -S Version) || version=unreadable
  else
    version=$(gzip -dc "$file" | sed -n '1s/^veltrane (\([^)]*\)).*/\1/p')
  fi
  [ "$version" = 1.0 ] || { echo "$file: latest version $version, not 1.0" >&2; status=1; }
}

check_prefix() {
  local prefix=$1 zsh_folder=$2
  local root="$stage/$prefix" p=${prefix#/}
  DESTDIR="$root" cmake --install "$build" --prefix "$prefix" >/dev/null
  # installed path, then the repository file it must equal ("-" for the binary)
  local expected=(
    "$p/bin/veltrane" -
    "$p/share/man/man1/veltrane.1.gz" man/veltrane.1
    "$p/share/man/ko/man1/veltrane.1.gz" man/veltrane.ko.1
    "$p/share/bash-completion/completions/veltrane" completions/veltrane.bash
    "$p/share/zsh/$zsh_folder/_veltrane" completions/_veltrane
    "$p/share/doc/veltrane/README.md" README.md
    "$p/share/doc/veltrane/LICENSE" LICENSE
    "$p/share/doc/veltrane/copyright" -
    "$p/share/doc/veltrane/changelog.gz" -
  )
  local wanted=() i installed original
  for ((i = 0; i < ${#expected[@]}; i += 2)); do
    installed=${expected[i]} original=${expected[i + 1]}
    wanted+=("$installed")
    if [ ! -f "$root/$installed" ]; then
      echo "missing: $installed" >&2; status=1; continue
    fi
    if [ "$original" != - ] && ! cmp -s <(uncompressed "$root/$installed") "$source/$original"; then
      echo "$installed differs from $original" >&2; status=1
    fi
  done
  check_copyright "$root/$p/share/doc/veltrane/copyright"
  check_changelog "$root/$p/share/doc/veltrane/changelog.gz"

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
