#!/usr/bin/env bash
# The zsh completion parses and covers every option of --help (a repeatable
# one marked by a leading "*"), and in an
# interactive zsh (driven through a pseudo-terminal) `--fix<Tab><Tab>` lists
# both --fix-arc-path and --fix-xml, --in lists archives and folders, --root
# folders only. Skipped (77) without zsh or its zpty module.
set -uo pipefail
binary=$1 completion=$2
command -v zsh >/dev/null || { echo "no zsh: skipped"; exit 77; }
zsh -fc 'zmodload zsh/zpty && zpty probe true && zpty -d probe' 2>/dev/null ||
  { echo "zsh cannot open a pseudo-terminal: skipped"; exit 77; }
status=0
zsh -n "$completion" || status=1
[ "$(head -n 1 "$completion")" = "#compdef veltrane" ] || { echo "first line is not #compdef veltrane" >&2; status=1; }
for option in $("$binary" --help | sed -n '/^options:/,$p' | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,'); do
  grep -qE -- "(['{,*])${option}([=[,}])" "$completion" || { echo "no completion for $option" >&2; status=1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/functions" "$work/lib" "$work/lib/sub" "$work/lib/two words"
cp "$completion" "$work/functions/_veltrane"
touch "$work/lib/a.cbz" "$work/lib/B.CBZ" "$work/lib/notes.txt"

# Types the line and two Tabs into `zsh -f -i` with the completion loaded;
# succeeds once every wanted word has been shown and no unwanted one.
cat >"$work/drive.zsh" <<'ZSH'
zmodload zsh/zpty
fdir=$1 line=$2; shift 2
wanted=() unwanted=()
for word in "$@"; do
  if [[ $word == !* ]]; then unwanted+=("${word#!}"); else wanted+=("$word"); fi
done
zpty z 'zsh -f -i'
zpty -w z "PS1='%% '; fpath=($fdir \$fpath); autoload -Uz compinit; compinit -u -D; setopt nobeep"
zpty -w -n z "$line"$'\t\t'
shown= chunk=
for try in {1..100}; do
  while zpty -r -t z chunk; do shown+=$chunk; done
  missing=0
  for word in $wanted; do [[ $shown == *"$word"* ]] || missing=1; done
  (( missing )) || break
  sleep 0.2
done
zpty -d z
for word in $wanted; do [[ $shown == *"$word"* ]] || { print -r -- "not offered: $word"; exit 1; }; done
for word in $unwanted; do [[ $shown == *"$word"* ]] && { print -r -- "offered: $word"; exit 1; }; done
exit 0
ZSH

# the line typed | what must be offered (! what must not)
cases=(
  'veltrane --fix'   '--fix-arc-path --fix-xml'
  'veltrane --ver'   '--verbose --version'
  'veltrane --in '   'a.cbz B.CBZ sub/ !notes.txt'
  'veltrane --in='   'a.cbz B.CBZ sub/ !notes.txt'
  'veltrane --root ' 'sub/ two\ words/ !a.cbz !notes.txt'
  'veltrane --omit Pa' 'PageCount !Publisher'
  'veltrane --with Ye' 'Year= !Day='
)
cd "$work/lib"
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  read -r -a words <<<"${cases[i + 1]}"
  if ! result=$(zsh -f "$work/drive.zsh" "$work/functions" "${cases[i]}" "${words[@]}"); then
    echo "${cases[i]}<Tab><Tab>: $result" >&2; status=1
  fi
done
exit $status
