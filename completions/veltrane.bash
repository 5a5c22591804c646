# bash completion for veltrane                              -*- shell-script -*-
#
# Options everywhere; archives (*.cbz in any letter case, and folders to reach
# them) after --in; folders after --root; ComicInfo element names after
# --omit, and followed by "=" after --with. The other options take free
# text, so nothing is offered for their values. Shortened options ("--ro") and
# values joined with "=" are understood as the tool understands them.

_veltrane_options=(
  -h --help --root --in --title --author --series --tags --volume --number
  --count --print --metadata --verbose --fix-arc-path --fix-xml -v --version
  --with --omit --undo --list-runs --keep --dry-run --json
)

# The elements --with and --omit take, in the schema's order.
_veltrane_elements=(
  Title Series Number Count Volume AlternateSeries
  AlternateNumber AlternateCount Summary Notes Year Month
  Day Writer Penciller Inker Colorist Letterer
  CoverArtist Editor Translator Publisher Imprint Genre
  Tags Web PageCount LanguageISO Format BlackAndWhite
  Manga Characters Teams Locations ScanInformation StoryArc
  StoryArcNumber SeriesGroup AgeRating CommunityRating MainCharacterOrTeam Review
  GTIN
)

# The full name of the option that an argument names, shortened or not;
# empty when it names none or several.
_veltrane_option_name() {
  local word=$1 option found=
  for option in "${_veltrane_options[@]}"; do
    if [[ $option == "$word" ]]; then
      printf '%s' "$option"
      return
    fi
    if [[ $word == --?* && $option == "$word"* ]]; then
      [[ -n $found ]] && return
      found=$option
    fi
  done
  printf '%s' "$found"
}

_veltrane_values() {
  local option=$1 cur=$2
  case $option in
    --in)
      compopt -o filenames 2>/dev/null
      local IFS=$'\n'
      COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X '!*.[cC][bB][zZ]' -- "$cur"))
      ;;
    --root)
      compopt -o filenames 2>/dev/null
      local IFS=$'\n'
      COMPREPLY=($(compgen -d -- "$cur"))
      ;;
    --omit)
      COMPREPLY=($(compgen -W "${_veltrane_elements[*]}" -- "$cur"))
      ;;
    --with)
      # The value follows the name and "=" at once.
      compopt -o nospace 2>/dev/null
      local name
      COMPREPLY=()
      for name in $(compgen -W "${_veltrane_elements[*]}" -- "${cur%%=*}"); do
        [[ $cur == *=* ]] || COMPREPLY+=("$name=")
      done
      ;;
    *)
      COMPREPLY=()
      ;;
  esac
}

_veltrane() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]:-}
  COMPREPLY=()

  # With "=" in COMP_WORDBREAKS (the default), "--in=a" arrives as the words
  # "--in", "=" and "a".
  if [[ $cur == = ]]; then
    _veltrane_values "$(_veltrane_option_name "$prev")" ""
    return
  fi
  if [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
    _veltrane_values "$(_veltrane_option_name "${COMP_WORDS[COMP_CWORD - 2]}")" "$cur"
    return
  fi
  # Without it, the option and its value come as one word.
  if [[ $cur == --*=* ]]; then
    _veltrane_values "$(_veltrane_option_name "${cur%%=*}")" "${cur#*=}"
    local i
    for i in "${!COMPREPLY[@]}"; do COMPREPLY[i]="${cur%%=*}=${COMPREPLY[i]}"; done
    return
  fi

  case $(_veltrane_option_name "$prev") in
    --root | --in | --title | --author | --series | --tags | --volume | --number | --count | --with | --omit)
      _veltrane_values "$(_veltrane_option_name "$prev")" "$cur"
      return
      ;;
  esac
  COMPREPLY=($(compgen -W "${_veltrane_options[*]}" -- "$cur"))
}

complete -F _veltrane veltrane
