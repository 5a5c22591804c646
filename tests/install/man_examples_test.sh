#!/usr/bin/env bash
# Every command in the EXAMPLES of the English and the Korean man page, as the
# page prints it, runs through /bin/sh in a library generated for it and does
# what the page says it does. Each example is marked in the page's source by
# a comment line `.\" example: NAME` before its .EX block; the outcome checked
# for each NAME is in run_example below, so an example added to a page
# without a check here fails the test. A file that an example uses is marked
# `.\" example file: FILE` and taken from the page as it shows it.
set -euo pipefail
binary=$1 source=$2
export LC_ALL=C.UTF-8 MANPAGER=cat PAGER=cat TZ=UTC
command -v man >/dev/null || { echo "no man: skipped"; exit 77; }
command -v python3 >/dev/null || { echo "no python3: skipped"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The runs' journals stay in the test's folder, not the machine's state folders.
export VELTRANE_JOURNAL_DIR="$work/journal"
# The pages call the tool by its installed name.
mkdir "$work/bin"
ln -s "$(realpath "$binary")" "$work/bin/veltrane"
export PATH="$work/bin:$PATH"

# Writes each marked example of a page, in the shell text the page shows, to
# $2/NAME.sh, and each marked file to $2/FILE: roff's \-, \(dq, \(aq and \e
# become -, ", ' and \.
extract_examples() {
  python3 - "$1" "$2" <<'PY'
import pathlib, re, sys
page, out = sys.argv[1], pathlib.Path(sys.argv[2])
out.mkdir()
lines = pathlib.Path(page).read_text(encoding="utf-8").splitlines()
name = None
for i, line in enumerate(lines):
    marker = re.fullmatch(r'\.\\" example( file)?: (\S+)', line)
    if marker:
        name = marker.group(2) if marker.group(1) else marker.group(2) + ".sh"
    elif line == ".EX" and name:
        end = lines.index(".EE", i)
        text = "\n".join(lines[i + 1:end])
        for roff, plain in (("\\-", "-"), ("\\(dq", '"'), ("\\(aq", "'"), ("\\e", "\\")):
            text = text.replace(roff, plain)
        (out / name).write_text(text + "\n", encoding="utf-8")
        name = None
PY
}

# zip helpers, by Python's zipfile (a reader independent of ours)
mkzip() {  # archive name=content...
  python3 - "$@" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for item in sys.argv[2:]:
        name, content = item.split("=", 1)
        z.writestr(name, content)
PY
}
names() { python3 -c 'import sys, zipfile; print("|".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$1"; }
entry() { python3 -c 'import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())' "$1" "$2"; }
entry_time() { python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).getinfo(sys.argv[2]).date_time)' "$1" "$2"; }

declaration="<?xml version='1.0' encoding='utf-8'?>"
failures=0
fail() { echo "$page_name, example $name: $*" >&2; failures=$((failures + 1)); }
expect_in() {  # what, text, wanted...
  local what=$1 text=$2; shift 2
  local wanted
  for wanted in "$@"; do
    [[ $text == *"$wanted"* ]] || fail "$what lacks $wanted: $text"
  done
}

# Builds the library for example $name in the current folder, runs the
# command, and checks what the page promises.
run_example() {
  local command_file=$1 status=0
  case $name in
    print)
      mkdir "Series A"
      mkzip "Series A/Vol 03.cbz" "ComicInfo.xml=$declaration
<ComicInfo><Title>Vol 03</Title></ComicInfo>" "001.jpg=page"
      cp "Series A/Vol 03.cbz" before.cbz ;;
    series)
      mkdir -p "comics/Series A"
      mkzip "comics/Series A/Vol_03.cbz" "001.jpg=page" ;;
    label)
      mkdir comics
      mkzip comics/a.cbz "ComicInfo.xml=<ComicInfo><Title>[Scan] Night Ferry</Title></ComicInfo>" ;;
    metadata)
      mkdir downloads
      mkzip downloads/g.cbz \
        'gallery/.metadata={"galleryBlock": {"title": "Harbor Lights", "artists": ["Ana Reyes"]}}' \
        "gallery/001.jpg=page" ;;
    gallery)
      mkzip gallery.cbz ".metadata=$(cat "$(dirname "$command_file")/gallery.metadata")" "001.jpg=1" "002.jpg=2" ;;
    chapters)
      mkzip v01.cbz "Chapter 001/001.jpg=1-1" "Chapter 001/002.jpg=1-2" "Chapter 002/001.jpg=2-1" ;;
    fix-xml)
      mkdir comics
      mkzip comics/b.cbz "ComicInfo.xml=<ComicInfo><Title>Tea & Cake</Title></ComicInfo>" ;;
    with)
      mkdir comics
      mkzip comics/a.cbz "ComicInfo.xml=<ComicInfo><Title>T</Title><Count>-1</Count></ComicInfo>" "001.jpg=page"
      mkzip comics/b.cbz "001.jpg=page" ;;
    reproducible)
      mkzip book.cbz "001.jpg=page"
      mkdir again && cp book.cbz again/ ;;
    undo)
      mkdir comics
      mkzip comics/c.cbz "001.jpg=page" "ComicInfo.xml=<ComicInfo><Title>Kept</Title></ComicInfo>" ;;
    dry-run)
      mkdir -p "comics/Series A"
      mkzip "comics/Series A/Vol 01.cbz" "x/001.jpg=page"
      cp "comics/Series A/Vol 01.cbz" before.cbz
      touch -d @1700000000 "comics/Series A/Vol 01.cbz" && stat -c '%i %Y %Z' "comics/Series A/Vol 01.cbz" >stat-before ;;
    json)
      mkdir comics
      mkzip comics/a.cbz "ComicInfo.xml=<ComicInfo><Title>Old</Title></ComicInfo>"
      mkzip comics/b.cbz "001.jpg=page" ;;
    *)
      fail "no check for this example"; return ;;
  esac
  /bin/sh "$command_file" >out.txt 2>err.txt || status=$?
  [ "$status" -eq 0 ] || { fail "exit status $status: $(cat err.txt)"; return; }
  case $name in
    print)
      expect_in "the output" "$(cat out.txt)" "<Title>Vol 03</Title>"
      cmp -s before.cbz "Series A/Vol 03.cbz" || fail "the archive was changed" ;;
    series)
      expect_in "the document" "$(entry "comics/Series A/Vol_03.cbz" ComicInfo.xml)" \
        "<Series>Series A</Series>" "<Title>Vol 03</Title>" "<Number>03</Number>" "<Count>12</Count>" ;;
    label)
      expect_in "the document" "$(entry comics/a.cbz ComicInfo.xml)" "<Title>Night Ferry</Title>" ;;
    metadata)
      [ "$(names downloads/g.cbz)" = ".metadata|001.jpg|ComicInfo.xml" ] || fail "entries $(names downloads/g.cbz)"
      expect_in "the document" "$(entry downloads/g.cbz ComicInfo.xml)" "<Title>Harbor Lights</Title>" \
        "<Writer>Ana Reyes</Writer>" ;;
    gallery)
      [ "$(names gallery.cbz)" = ".metadata|001.jpg|002.jpg|ComicInfo.xml" ] || fail "entries $(names gallery.cbz)"
      local document
      document=$(entry gallery.cbz ComicInfo.xml)
      expect_in "the printed document" "$(cat out.txt)" "$document"
      # The page shows the document in lines.
      [ "$document" = "$declaration"$'\n'"$(tr -d '\n' <"$(dirname "$command_file")/gallery.xml")" ] ||
        fail "the page shows another document than $document"
      expect_in "the document" "$document" "<Title>Harbor Lights (Extra)</Title>" "<Series>Harbor Lights</Series>" \
        "<Writer>Ana Reyes, Min Park</Writer>" "<Tags>ferry,mystery</Tags>" "<Characters>Dana,Ilse</Characters>" \
        "<Teams>Tidal Scans</Teams>" "<LanguageISO>ko</LanguageISO>" "<Manga>Yes</Manga>" \
        '<Pages><Page Type="Story" Image="0" /><Page Type="Story" Image="1" /></Pages>' ;;
    chapters)
      [ "$(names v01.cbz)" = "Chapter 001 - 001.jpg|Chapter 001 - 002.jpg|Chapter 002 - 001.jpg" ] ||
        fail "entries $(names v01.cbz)" ;;
    fix-xml)
      expect_in "the document" "$(entry comics/b.cbz ComicInfo.xml)" "<Title>Tea &amp; Cake</Title>" ;;
    with)
      local document
      for archive in comics/a.cbz comics/b.cbz; do
        document=$(entry "$archive" ComicInfo.xml)
        expect_in "the document of $archive" "$document" "<Year>2024</Year>" "<Publisher>Daewon</Publisher>" \
          "<Manga>YesAndRightToLeft</Manga>"
        [[ $document != *"<Count>"* ]] || fail "$archive keeps its count: $document"
      done
      expect_in "the document" "$(entry comics/a.cbz ComicInfo.xml)" "<Title>T</Title><Year>2024</Year>" ;;
    undo)
      [ "$(entry comics/c.cbz ComicInfo.xml)" = "<ComicInfo><Title>Kept</Title></ComicInfo>" ] ||
        fail "the document is $(entry comics/c.cbz ComicInfo.xml)" ;;
    reproducible)
      (cd again && /bin/sh "$command_file" >/dev/null 2>&1) || fail "the second run failed"
      cmp -s book.cbz again/book.cbz || fail "two runs wrote different archives"
      expect_in "the document" "$(entry book.cbz ComicInfo.xml)" "<Tags>a,b</Tags>"
      [ "$(entry_time book.cbz 001.jpg)" = "(2023, 11, 14, 22, 13, 20)" ] ||
        fail "entry time $(entry_time book.cbz 001.jpg), not SOURCE_DATE_EPOCH's" ;;
    dry-run)
      expect_in "the output" "$(cat out.txt)" "[미리보기]   이름 변경: x/001.jpg → 001.jpg" \
        "[미리보기]   Series 추가: \"Series A\"" "생성 예정 1개"
      cmp -s before.cbz "comics/Series A/Vol 01.cbz" || fail "the archive was changed"
      [ "$(stat -c '%i %Y %Z' "comics/Series A/Vol 01.cbz")" = "$(cat stat-before)" ] || fail "the archive was touched"
      [ "$(ls "comics/Series A")" = "Vol 01.cbz" ] || fail "files left: $(ls "comics/Series A")" ;;
    json)
      out=$(cat out.txt)
      [ "$out" = "['created', 'updated']" ] || [ "$out" = "['updated', 'created']" ] || fail "results $out"
      expect_in "the document" "$(entry comics/a.cbz ComicInfo.xml)" "<Title>New</Title>" ;;
  esac
}

for page in "$source/man/veltrane.1" "$source/man/veltrane.ko.1"; do
  page_name=$(basename "$page")
  examples="$work/$page_name"
  extract_examples "$page" "$examples"
  # What man shows, one line per paragraph, blanks squeezed: every line of a
  # command must be there as extracted.
  rendered=$(MANWIDTH=1000 man -l "$page" 2>/dev/null | tr -s ' ')
  count=0
  for command_file in "$examples"/*.sh; do
    name=$(basename "$command_file" .sh)
    count=$((count + 1))
    while IFS= read -r line; do
      line=$(tr -s ' ' <<<"$line")
      grep -qF -- "$line" <<<"$rendered" || fail "not shown as extracted: $line"
    done <"$command_file"
    folder="$work/run-$page_name-$name"
    mkdir "$folder"
    (failures=0 && cd "$folder" && run_example "$command_file" && [ "$failures" -eq 0 ]) ||
      failures=$((failures + 1))
  done
  name=all
  [ "$count" -ge 7 ] || fail "only $count marked examples"
done
# Both pages show the same commands.
diff -r "$work/veltrane.1" "$work/veltrane.ko.1" >&2 || failures=$((failures + 1))
[ "$failures" -eq 0 ]
