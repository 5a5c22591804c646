#!/usr/bin/env bash
# The zsh completion parses, starts with its #compdef line, and offers every
# option that `veltrane --help` lists. Skipped (77) without zsh.
set -euo pipefail
binary=$1 completion=$2
command -v zsh >/dev/null || { echo "no zsh: skipped"; exit 77; }
status=0
zsh -n "$completion" || status=1
[ "$(head -n 1 "$completion")" = "#compdef veltrane" ] || { echo "first line is not #compdef veltrane" >&2; status=1; }
for option in $("$binary" --help | sed -n '/^options:/,$p' | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,'); do
  grep -qE -- "(['{,])${option}([=[,}])" "$completion" || { echo "no completion for $option" >&2; status=1; }
done
exit $status
