#!/bin/sh
# The printed pages, checked with poppler's tools: the PDF's text gives the
# text output's words in the same order (its characters, where a line
# folds), its font is Liberation Mono embedded as a subset, it is tagged
# (a Document of paragraphs) with its language, qpdf finds it sound and
# mupdf draws it as poppler does, its metadata, paper and margins are as
# asked, pages end where the document ends them and where a sheet is full;
# each PNG
# matches poppler's rendering of the PDF at the same resolution, and
# pngcheck finds it valid, grey, with the resolution asked.
set -u
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dcafft=$build/bin/dcafft
. "$source/tests/checks.sh"
# The catalog's language (/Lang), "-" for none, and the structure
# elements' types in order ("/Document /P /P ..."), as qpdf reads the file.
structure() {
  qpdf --json=2 --json-key=qpdf "$1" | python3 -c '
import json, sys
objects = json.load(sys.stdin)["qpdf"][1]
value = lambda ref: objects["obj:" + ref]["value"]
catalog = value(objects["trailer"]["value"]["/Root"])
print(catalog.get("/Lang", "-").removeprefix("u:"))
def kids(k):
    return [value(r) for r in (k if isinstance(k, list) else [k]) if isinstance(r, str) and r.endswith(" R")]
elements, todo = [], kids(value(catalog["/StructTreeRoot"])["/K"]) if "/StructTreeRoot" in catalog else []
while todo:
    e = todo.pop(0)
    elements.append(e["/S"])
    todo[:0] = [k for k in kids(e.get("/K", [])) if k.get("/Type") == "/StructElem"]
print(" ".join(elements))'
}
# One word a line; a no-break space separates words as a blank does.
words() { sed 's/\xc2\xa0/ /g' "$1" | tr -s ' \n\f' '\n\n\n' | sed '/^$/d'; }
info() { pdfinfo "$1" | sed -n "s/^$2: *//p"; }
# The PDF's words are the text's, in order: pdftotext may split a word
# where a script's smaller glyph leaves room in its column, never join two
# nor move one.
same_words() {
  python3 - "$1" "$2" <<'EOF_PY'
import sys
want = open(sys.argv[1], encoding="utf-8").read().split()
have = open(sys.argv[2], encoding="utf-8").read().split()
at = 0
for word in want:
    got = ""
    while at < len(have) and len(got) < len(word):
        got += have[at]
        at += 1
    if got != word:
        sys.exit(f"the text's {word!r} is {got!r} in the PDF")
if at != len(have):
    sys.exit(f"the PDF has more: {have[at:at + 5]}")
EOF_PY
}

python3 "$source/tests/pages/make_pages.py" "$work/docs" || { echo "cannot build the documents"; exit 1; }
cp "$source"/samples/*.fft "$work/docs/"

for doc in "$work"/docs/*.fft; do
  name=$(basename "$doc" .fft)
  "$dcafft" "$doc" >"$work/$name.txt" && "$dcafft" --to pdf -o "$work" "$doc" ||
    { fail "$name: conversion"; continue; }
  pdftotext -layout "$work/$name.pdf" "$work/$name.pdf.txt"
  words "$work/$name.txt" >"$work/$name.words"
  words "$work/$name.pdf.txt" >"$work/$name.pdf.words"
  if awk 'length > 75 { wide = 1 } END { exit !wide }' "$work/$name.txt"; then
    # Wider than a letter sheet: the fold may cut a word, never a character.
    sed 's/\xc2\xa0//g' "$work/$name.txt" | tr -d ' \n\f' >"$work/$name.characters"
    sed 's/\xc2\xa0//g' "$work/$name.pdf.txt" | tr -d ' \n\f' >"$work/$name.pdf.characters"
    check "$name: pdftotext gives the text's characters in order" \
      cmp "$work/$name.characters" "$work/$name.pdf.characters"
  else
    check "$name: pdftotext gives the text's words in order" \
      same_words "$work/$name.words" "$work/$name.pdf.words"
  fi
  fonts=$(pdffonts "$work/$name.pdf" | tail -n +3)
  check "$name: every font is Liberation Mono, embedded as a subset" \
    sh -c '[ -n "$1" ] && ! printf "%s\n" "$1" | grep -v "^[A-Z]\{6\}+LiberationMono[-A-Za-z]* .* yes yes yes"' - "$fonts"
  # Tagged, in English by default, as validators and another renderer take it.
  check "$name: tagged" [ "$(info "$work/$name.pdf" Tagged)" = yes ]
  structure "$work/$name.pdf" >"$work/$name.structure"
  check "$name: the catalog's language is en" [ "$(sed -n 1p "$work/$name.structure")" = en ]
  check "$name: one Document of paragraphs" \
    grep -qx '/Document\( /P\)*' "$work/$name.structure"
  check "$name: qpdf --check finds nothing wrong" sh -c \
    'qpdf --check "$1" >"$1.check" 2>&1 && grep -q "^No syntax or stream encoding errors found" "$1.check" &&
     ! grep -qi "warning" "$1.check"' - "$work/$name.pdf"
  check "$name: mupdf draws every page" sh -c \
    'mutool draw -q -r 20 -o "$1-mupdf-%d.png" "$1" 2>"$1.mupdf" && ! grep -v "ICC support" "$1.mupdf" | grep -q .' \
    - "$work/$name.pdf"
  check "$name: title" [ "$(info "$work/$name.pdf" Title)" = "$name.fft" ]
  check "$name: creator" [ "$(info "$work/$name.pdf" Creator)" = "dcafft" ]
done

# Pages: where the document ends them (report), and where a sheet is full
# (long: 150 lines at 6 to the inch, 54 to a letter sheet inside the margins).
check "report: two pages" [ "$(info "$work/report.pdf" Pages)" = 2 ]
check "long: three sheets" [ "$(info "$work/long.pdf" Pages)" = 3 ]
check "long: no line lost at a sheet's foot" sh -c \
  'pdftotext -f 2 -l 2 "$1" - | grep -q "^Line 55 of"' - "$work/long.pdf"
# The formatter's page ends (0x0C): three pages of five lines, each ended
# after its footer, are three sheets with the footer at the foot of each,
# and three form feeds in the text.
check "pageends: three sheets" [ "$(info "$work/pageends.pdf" Pages)" = 3 ]
for n in 1 2 3; do
  check "pageends: sheet $n ends with its footer" sh -c \
    'pdftotext -layout -f "$2" -l "$2" "$1" - | sed "/^[[:space:]]*$/d" | tail -n 1 | grep -q "^Page $2 of 3$"' \
    - "$work/pageends.pdf" "$n"
done
check "pageends: three form feeds in the text" [ "$(tr -cd '\f' <"$work/pageends.txt" | wc -c)" -eq 3 ]
# A heading ended by 0x06 above a justified paragraph keeps its natural
# width: its words one column (7.2 pt) a character from the margin, while
# the paragraph's inner line reaches the measure (55 columns, 468 pt) and
# its last line stays as set.  Each row: a word, its left and right edges.
xedges() {  # the first word WORD's xMin and xMax in the PDF's first page
  pdftotext -bbox -f 1 -l 1 "$1" - |
    sed -n "s/.*<word xMin=\"\([0-9.]*\)\" yMin=\"[0-9.]*\" xMax=\"\([0-9.]*\)\".*>$2<\/word>/\1 \2/p" | head -n 1
}
while read -r word left right; do
  edges=$(xedges "$work/headings.pdf" "$word")
  check "headings: $word from $left to $right pt (have $edges)" awk -v e="$edges" -v l="$left" -v r="$right" \
    'BEGIN { split(e, x, " "); exit !(x[1] - l < 0.1 && l - x[1] < 0.1 && x[2] - r < 0.1 && r - x[2] < 0.1) }'
done <<'EOF_CASES'
NEW 72 93.6
CAFETERIA 100.8 165.6
HOURS 172.8 208.8
opens 432 468
staff 432 468
arrives. 324 381.6
EOF_CASES
# Scripts are smaller and stay on their line: no line of the PDF's text
# holds a script alone, and each line keeps the text's characters in order.
check "strike: no script on a line of its own" sh -c \
  '! pdftotext -layout "$1" - | grep -qx "[[:space:]0-9+-]*[0-9+-][[:space:]0-9+-]*"' - "$work/strike.pdf"
check "strike: each line's characters as in the text" sh -c \
  'pdftotext -layout "$1" - | tr -d " \f" | sed "/^$/d" >"$3.pdf.lines" &&
   tr -d " \f" <"$2" | sed "/^$/d" >"$3.lines" && cmp -s "$3.lines" "$3.pdf.lines"' \
  - "$work/strike.pdf" "$work/strike.txt" "$work/strike"
check "letter paper by default" [ "$(info "$work/memo.pdf" "Page size")" = "612 x 792 pts (letter)" ]

# Paragraphs: memo's lines ended by carrier returns hold together, so it
# has more than one paragraph and fewer than lines with text.
check "memo: paragraphs of several lines" sh -c \
  'p=$(($(sed -n 2p "$1" | wc -w) - 1)); [ "$p" -gt 1 ] && [ "$p" -lt "$(grep -c "[^ ]" "$2")" ]' \
  - "$work/memo.structure" "$work/memo.txt"
# The language: --lang as given, else the code page country's; no other
# tag is taken.  Each row: the arguments, the PDF catalog's /Lang and the
# HTML's lang.
while IFS='|' read -r args want; do
  rm -rf "$work/lang" && mkdir "$work/lang"
  # shellcheck disable=SC2086  # the arguments are split on purpose
  "$dcafft" --to pdf $args -o "$work/lang" "$source/samples/memo.fft" ||
    { fail "$args: status $?"; continue; }
  check "${args:-no --lang}: /Lang $want" [ "$(structure "$work/lang/memo.pdf" | sed -n 1p)" = "$want" ]
  check "${args:-no --lang}: qpdf --check" sh -c 'qpdf --check "$1" >/dev/null' - "$work/lang/memo.pdf"
  # shellcheck disable=SC2086
  "$dcafft" --to html $args -o "$work/lang" "$source/samples/memo.fft" ||
    { fail "$args: html status $?"; continue; }
  check "${args:-no --lang}: the HTML's lang is $want" grep -q "^<html lang=\"$want\">\$" "$work/lang/memo.html"
done <<'EOF_CASES'
|en
--lang de-CH|de-CH
--codepage IBM-273|de
--codepage IBM-1147|fr
--codepage IBM-500|en
--codepage IBM-273 --lang en-GB|en-GB
EOF_CASES
for bad in "" "en us" "de)" "toolongtag"; do
  check "--lang '$bad': a usage error" sh -c '"$1" --to pdf --lang "$2" -o "$3" "$4" 2>/dev/null; [ $? -eq 2 ]' \
    - "$dcafft" "$bad" "$work/lang" "$source/samples/memo.fft"
done
# poppler and mupdf draw the tagged pages alike.
for n in 1 2; do
  mutool draw -q -r 100 -o "$work/mupdf-report-%d.png" "$work/report.pdf" 2>/dev/null
  pdftoppm -r 100 -f "$n" -l "$n" -png "$work/report.pdf" "$work/poppler-report"
  check "report page $n: mupdf draws it as poppler does" \
    "$build/tests/png_compare" "$work/mupdf-report-$n.png" "$work/poppler-report-$n.png" 2 0.5
done

# Paper and margins as asked: the first word's left edge stands at the margin.
left() { pdftotext -bbox -f 1 -l 1 "$1" - | sed -n 's/.*<word xMin="\([0-9.]*\)".*/\1/p' | head -n 1; }
mkdir "$work/a4"
"$dcafft" --to pdf --paper a4 --margin 20mm -o "$work/a4" "$source/samples/memo.fft"
check "a4" sh -c 'pdfinfo "$1" | grep -q "^Page size: *595.2[0-9]* x 841.8[0-9]* pts (A4)"' - "$work/a4/memo.pdf"
check "--margin 20mm: text starts 56.7 pt in" \
  awk -v x="$(left "$work/a4/memo.pdf")" 'BEGIN { exit !(x > 56 && x < 57.5) }'
mkdir "$work/small"
"$dcafft" --to pdf --paper 5x4in --margin 0.5in -o "$work/small" "$source/samples/report.fft"
check "--paper 5x4in" sh -c 'pdfinfo "$1" | grep -q "^Page size: *360 x 288 pts"' - "$work/small/report.pdf"
check "a smaller sheet holds fewer lines: more pages" [ "$(info "$work/small/report.pdf" Pages)" -gt 2 ]
check "--margin 0.5in: text starts 36 pt in" \
  awk -v x="$(left "$work/small/report.pdf")" 'BEGIN { exit !(x > 35.5 && x < 37) }'
# Lines too wide for the sheet are folded, not cut: every character stays.
characters() { sed 's/\xc2\xa0//g' | tr -d ' \n\f'; }
characters <"$work/report.txt" >"$work/a"
pdftotext -layout "$work/small/report.pdf" - | characters >"$work/b"
check "small sheets keep every character" cmp -s "$work/a" "$work/b"

# PNG: one picture per sheet, NAME-1.png..., each as poppler draws the PDF.
mkdir "$work/png"
for name in report spacing pageends strike; do
  "$dcafft" --to png --dpi 100 -o "$work/png" "$work/docs/$name.fft" ||
    { fail "$name: png conversion"; continue; }
  pdftoppm -r 100 -png "$work/$name.pdf" "$work/png/poppler-$name"
  pages=$(info "$work/$name.pdf" Pages)
  check "$name: one picture per page" [ "$(ls "$work/png/$name"-*.png | wc -l)" -eq "$pages" ]
  for n in $(seq 1 "$pages"); do
    check "$name page $n: as poppler draws the PDF" \
      "$build/tests/png_compare" "$work/png/$name-$n.png" "$work/png/poppler-$name-$n.png" 2 0.5
  done
done
check "--dpi sets the picture's size" sh -c \
  'pdftoppm -v >/dev/null 2>&1; "$1" --to png --dpi 50 -o "$2" "$3" &&
   [ "$(od -An -tu1 -j16 -N8 "$2/memo-1.png" | tr -s " " | sed "s/^ //")" = "0 0 1 169 0 0 2 38" ]' \
  - "$dcafft" "$work/png" "$source/samples/memo.fft"
# The files as a reader takes them (pngcheck): valid, the resolution they
# were drawn at in pHYs (pixels a metre), and 8-bit grey, since the sheets
# are drawn black on white.  Each row: --dpi, the paper arguments, the
# first picture's size, the pixels a metre.
check "pngcheck is installed (scripts/deps)" sh -c 'command -v pngcheck >/dev/null'
grey_pictures() {  # every file valid and 8-bit grey
  for picture; do pngcheck "$picture" | grep -q "^OK: .*, 8-bit grayscale, " || return 1; done
}
while IFS='|' read -r dpi paper size ppm; do
  rm -rf "$work/dpi" && mkdir "$work/dpi"
  # shellcheck disable=SC2086  # the paper arguments are split on purpose
  "$dcafft" --to png --dpi "$dpi" $paper -o "$work/dpi" "$source/samples/memo.fft" ||
    { fail "--dpi $dpi $paper: status $?"; continue; }
  report=$(pngcheck -v "$work/dpi/memo-1.png" 2>&1)
  check "--dpi $dpi $paper: pngcheck finds no error" sh -c 'printf "%s\n" "$1" | grep -q "^No errors detected"' - "$report"
  check "--dpi $dpi $paper: $size, 8-bit grey" sh -c 'printf "%s\n" "$1" | grep -qF "$2 image, 8-bit grayscale, non-interlaced"' - "$report" "$size"
  check "--dpi $dpi $paper: pHYs $ppm a metre, $dpi dpi" sh -c 'printf "%s\n" "$1" | grep -q "chunk pHYs at .*: $2x$2 pixels/meter ($3 dpi)"' - "$report" "$ppm" "$dpi"
  check "--dpi $dpi $paper: every picture valid and grey" grey_pictures "$work/dpi"/memo-*.png
done <<'EOF_CASES'
10|--paper letter|85 x 110|394
72|--paper a4|595 x 842|2835
96||816 x 1056|3780
150||1275 x 1650|5906
300|--paper 5x4in --margin 0.5in|1500 x 1200|11811
1200|--paper 3x2in --margin 0.25in|3600 x 2400|47244
EOF_CASES
check "the pictures compared with poppler's are valid and grey too" grey_pictures "$work/png"/report-*.png "$work/png"/spacing-*.png
# The same document gives the same bytes.
mkdir "$work/again"
"$dcafft" --to png --dpi 100 -o "$work/again" "$work/docs/report.fft"
for picture in "$work/again"/*.png; do
  check "$(basename "$picture"): the same bytes each time" cmp -s "$picture" "$work/png/$(basename "$picture")"
done

# The comparison does catch a page drawn wrong.
check "a different page does not pass" sh -c '! "$1" "$2" "$3" 2 0.5' - \
  "$build/tests/png_compare" "$work/png/report-1.png" "$work/png/poppler-report-2.png"

# Where the pictures go: beside -o FILE or in -d DIR as NAME-N.png; a
# one-page document's picture takes the name -o gives.  Each row: the
# arguments, the document, the files the folder must then hold.
while IFS='|' read -r args doc want; do
  rm -rf "$work/named" && mkdir "$work/named"
  # shellcheck disable=SC2086  # the arguments are split on purpose
  (cd "$work/named" && "$dcafft" --to png --dpi 20 $args "$source/samples/$doc.fft") ||
    { fail "png $args $doc: status $?"; continue; }
  have=$(cd "$work/named" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
  check "png $args $doc: $want" [ "$have" = "$want " ]
done <<'EOF_CASES'
-o one.png|memo|one.png
-o two.png|report|two-1.png two-2.png
-d out|report|out/report-1.png out/report-2.png
|memo|memo-1.png
EOF_CASES

finish
