#!/usr/bin/env bash
# The bash completion, sourced into a plain shell: `complete -p veltrane`
# names it, and driven through COMP_WORDS/COMP_CWORD it offers options,
# archives after --in and folders after --root.
set -uo pipefail
completion=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir sub "two words" .hidden
touch a.cbz B.CBZ notes.txt sub/c.cbz sub/d.zip

# shellcheck source=/dev/null
source "$completion"
status=0
if ! complete -p veltrane 2>/dev/null | grep -q -- '-F _veltrane veltrane$'; then
  echo "complete -p veltrane: $(complete -p veltrane 2>&1)" >&2; status=1
fi

# The candidates for the command line given as words, the last being the one
# completed; one per line, sorted.
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _veltrane
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

all_options=$(printf '%s\n' -h --help --root --in --title --author --series --tags --volume --number \
  --count --print --metadata --verbose --fix-arc-path --fix-xml -v --version --with --omit --undo --list-runs \
  --keep --dry-run --json | LC_ALL=C sort)
archives=$(printf '%s\n' .hidden B.CBZ a.cbz sub 'two words' | LC_ALL=C sort)
folders=$(printf '%s\n' .hidden sub 'two words' | LC_ALL=C sort)

# expected candidates | the words
cases=(
  $'--fix-arc-path\n--fix-xml'  '--fix'
  $'--verbose\n--version'       '--ver'
  "$all_options"                ''
  "$all_options"                '--print|'
  '--metadata'                  '--me'
  "$archives"                   '--in|'
  'sub/c.cbz'                   '--in|sub/'
  'a.cbz'                       '--in|a'
  "$folders"                    '--root|'
  'sub'                         '--root|s'
  'two words'                   '--ro|tw'
  "$archives"                   '--in|=|'
  'sub'                         '--root|=|su'
  '--in=a.cbz'                  '--in=a'
  ''                            '--title|'
  ''                            '--count|'
  $'--fix-arc-path\n--fix-xml'  '--in|a.cbz|--fi'
  '--with'                      '--w'
  '--omit'                      '--o'
  $'PageCount\nPenciller\nPublisher' '--omit|P'
  $'Year='                      '--with|Ye'
  $'Manga='                     '--w|=|Man'
  ''                            '--with|Year='
  '--omit=Count'                '--omit=Cou'
)
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  expected=${cases[i]}
  IFS='|' read -r -a words <<<"${cases[i + 1]}|"
  got=$(offered veltrane "${words[@]}")
  if [ "$got" != "$expected" ]; then
    printf 'veltrane %s<Tab>: expected [%s], got [%s]\n' "${cases[i + 1]//|/ }" "$expected" "$got" >&2
    status=1
  fi
done
exit $status
