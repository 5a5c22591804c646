#!/usr/bin/env bash
# The English and Korean man pages render without warnings and name every
# option and help text that `veltrane --help` prints, SOURCE_DATE_EPOCH and
# the exit statuses 0, 1, 2 and 128+N; the Korean page is set flush left.
set -euo pipefail
binary=$1 source=$2
export LC_ALL=C.UTF-8 MANPAGER=cat PAGER=cat
command -v man >/dev/null || { echo "no man: skipped"; exit 77; }

help=$("$binary" --help)
# Option lines of the help: "  -h, --help    show ...", help text from column 25.
# The closing line after the options, which points to the man page, is not one.
option_lines=$(sed -n '/^options:/,$p' <<<"$help" | tail -n +2 | grep '^  ')
mapfile -t options < <(grep -oE '(^|[ ,])--?[a-z][a-z-]*' <<<"$option_lines" | tr -d ' ,')
mapfile -t texts < <(cut -c25- <<<"$option_lines" | grep -v '^ *$')
[ "${#options[@]}" -eq 25 ] || { echo "read ${#options[@]} options from --help" >&2; exit 1; }
[ "${#texts[@]}" -eq 23 ] || { echo "read ${#texts[@]} help texts from --help" >&2; exit 1; }

status=0
for page in "$source/man/veltrane.1" "$source/man/veltrane.ko.1"; do
  name=$(basename "$page")
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    printf '%s renders with warnings:\n%s\n' "$name" "$warnings" >&2; status=1
  fi
  # Wide enough that no paragraph wraps; runs of blanks made single.
  rendered=$(MANWIDTH=1000 man -l "$page" 2>/dev/null | tr -s ' ')
  for option in "${options[@]}"; do
    grep -qE -- "(^|[^a-z-])${option}([^a-z-]|$)" <<<"$rendered" || { echo "$name lacks $option" >&2; status=1; }
  done
  for text in "${texts[@]}"; do
    grep -qF -- "$(tr -s ' ' <<<"$text")" <<<"$rendered" || { echo "$name lacks the help text \"$text\"" >&2; status=1; }
  done
  # Korean is set flush left: justified, a line of few word breaks shows runs
  # of blanks after a word (after a full stop groff leaves two, and the
  # heading and footer lines are laid out in columns).
  if [ "$name" = veltrane.ko.1 ]; then
    gaps=$(MANWIDTH=80 man -l "$page" 2>/dev/null | sed '1d;$d' | grep -P '[\p{L}\p{N}]  +\S' || true)
    [ -z "$gaps" ] || { printf '%s is justified:\n%s\n' "$name" "$gaps" >&2; status=1; }
  fi
  grep -q SOURCE_DATE_EPOCH <<<"$rendered" || { echo "$name lacks SOURCE_DATE_EPOCH" >&2; status=1; }
  # The exit statuses are the tags of their own list.
  for code in 0 1 2 '128\+N'; do
    grep -qE "^ ${code}( |$)" <<<"$rendered" || { echo "$name lacks the exit status ${code}" >&2; status=1; }
  done
done
exit $status
