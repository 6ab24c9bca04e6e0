#!/bin/sh
# The format as file(1) and the desktop know it, from an installed tree: the
# magic(5) entry on documents and near misses, the MIME type through
# update-mime-database into a scratch XDG_DATA_HOME and xdg-mime, and the
# desktop entry's command run as a desktop runs it, with xdg-open handing
# the PDF to a handler registered in the scratch tree.
#   desktop_test.sh BUILD SOURCE MAKE_DOCUMENT
set -u
build=$1
source=$2
make_document=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null || { echo "install failed"; exit 1; }
prefix=$work/prefix
magic=$prefix/share/file/dcafft
type=application/x-dca-fft
. "$source/tests/checks.sh"

# ---- 1. The magic entry, one case a line: the bytes, what they are, and
# whether file -m names them: a document's first control and the byte after
# it changed, and the attributes switched on and off of one opening with
# text.
while IFS='|' read -r bytes named what; do
  hex "$bytes" >"$work/case"
  got=$(file -m "$magic" -b --mime-type "$work/case")
  if [ "$named" = yes ]; then
    check "$what ($bytes): $got" [ "$got" = "$type" ]
    said=$(file -m "$magic" -b "$work/case")
    check "$what: file says $said" [ "$said" = "IBM DCA Final-Form Text" ]
  else
    check "$what ($bytes): named" [ "$got" != "$type" ]
  fi
done <<'CASES'
2b d1 07 05 00 0b 00 90 00 c1 c2 0d|yes|a font, then text
2b d1 06 01 01 36 01 11 c1|yes|a character set, then text
2b d2 04 0d 01 64 2b d1 02 8a c1|yes|justification, then another control
2b d2 04 0d 02 64 c1|no|justification with a switch byte that is neither 0 nor 1
2b d2 04 0d 01 65 c1|no|justification without its check byte
2b d2 06 01 00 00 00 29 0d c1|yes|a tab-stop list of one entry, then a line end
2b d2 7b 01 00 00 00 06 05 00 0c 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 05 c1|yes|a tab-stop list of 40 entries, then a tab
2b d2 07 01 00 00 00 29 00 c1|no|a tab-stop list whose length is not a whole number of entries
2b d2 06 01 00 00 00|no|a tab-stop list cut short
2b d1 07 05 00 0b 00 90 00|no|a font and nothing after it
2b d1 07 05 00 0b 00 90 00 00 c1|no|a font, then a NUL
2b d1 07 05 00 0b 00 90 00 2b 40|no|a font, then a prefix without a class
2b d1 08 05 00 0b 00 90 00 00 c1|no|a font one byte longer than its type takes
2b d1 02 8a c1 c2 2b d1 02 8e|yes|bold on, then text
2b c5 05 01 02 03 04 2b d4 04 0a 00 01 c1|yes|a control the filter does not know, then underline on
2b c5 05 01 02 03 04 c1 c2|no|a control the filter does not know, then text
2b d1 00 8a c1 0d|no|a length of 0
c8 85 93 93 96 2b d1 02 8a c1 2b d1 02 8e 0d|yes|text first, then bold on and off
c8 85 93 93 96 2b d4 04 0a 00 01 c1 2b d4 02 0e 0d|yes|text first, then underline on and off
c8 85 93 2b d1 02 8a c1 2b d1 02 8e 2b d4 04 0a 00 01 c1 2b d4 02 0e 0d|yes|text first, then bold and underline on and off
c8 85 93 93 96 2b d1 02 8a c1 c2 0d|no|text first, then bold on alone
c8 85 93 93 96 2b d1 02 8a c1 2b d4 02 0e 0d|no|text first, bold on and underline off
c8 85 93 93 96 0d|no|text alone (named by a *.fft name alone)
3a 2b d1 02 8a c1 2b d1 02 8e 0d|no|a page end first, then bold on and off
c8 0d 2b d1 02 8a c1 2b d1 02 8e 0d|no|a letter and a line end first, then bold on and off
50 4b 03 04 0a 00 2b d1 02 8a c1 2b d1 02 8e|no|a stored zip of a document with bold on and off
2b 31 20 74 6f 20 74 68 61 74 0a|no|a plus sign opening ASCII text
2b d1 81 d0 be d0 b2 d0 be 0a|no|a plus sign opening UTF-8 Cyrillic
CASES

# ---- 2. The corpus: samples, generated documents and this machine's files,
# by file -m and by the MIME database.
mkdir -p "$work/data/mime/packages"
cp "$prefix/share/mime/packages/dcafft.xml" "$work/data/mime/packages/"
check "update-mime-database" sh -c 'update-mime-database "$1" >/dev/null 2>&1' - "$work/data/mime"
check "the database holds the type" grep -q "^$type\$" "$work/data/mime/types"
if /usr/bin/python3 "$source/tests/desktop/magic_corpus.py" "$magic" "$work/data" "$make_document" "$source" \
     >"$work/corpus" 2>&1; then ok; else fail "the corpus"; fi
cat "$work/corpus"

# xdg-mime as a GNOME desktop runs it (through gio, over the database), on
# the samples by their bytes and by their name, and on non-documents.
mime() {
  env XDG_DATA_HOME="$work/data" XDG_DATA_DIRS=/usr/share XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype "$1"
}
cp "$source/samples/memo.fft" "$work/memo"
printf 'not a document, but named as one\n' >"$work/plain.fft"
printf 'Plain ASCII text, as a README holds it.\n' >"$work/ascii.txt"
iconv -f ASCII -t IBM037 "$work/ascii.txt" >"$work/ebcdic"
gzip -c "$source/samples/memo.fft" >"$work/memo.gz"
while IFS='|' read -r file expected; do
  eval "file=$file"
  got=$(mime "$file")
  check "xdg-mime query filetype $file: $got" [ "$got" = "$expected" ]
done <<'CASES'
$source/samples/report.fft|application/x-dca-fft
$source/samples/letter.fft|application/x-dca-fft
$work/memo|application/x-dca-fft
$work/plain.fft|application/x-dca-fft
$work/ascii.txt|text/plain
$work/memo.gz|application/gzip
/bin/ls|application/x-executable
CASES
got=$(mime "$work/ebcdic")
check "xdg-mime query filetype of EBCDIC text: $got" [ "$got" != "$type" ]

# ---- 3. The desktop entry, and its command as a desktop runs it.
desktop=$prefix/share/applications/dcafft.desktop
if command -v desktop-file-validate >/dev/null; then
  check "desktop-file-validate" desktop-file-validate "$desktop"
else
  fail "desktop-file-validate is missing (scripts/deps installs desktop-file-utils)"
fi
check "the entry handles the type" grep -qx "MimeType=$type;" "$desktop"
# A PDF handler of the scratch tree records what it was given to open.
mkdir -p "$work/config" "$work/data/applications" "$work/bin"
cat >"$work/bin/record-open" <<EOF
#!/bin/sh
for f in "\$@"; do printf '%s\n' "\$f" >>"$work/opened"; done
EOF
chmod +x "$work/bin/record-open"
printf '[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%f\nMimeType=application/pdf;text/html;\n' \
  "$work/bin/record-open" >"$work/data/applications/record-open.desktop"
printf '[Default Applications]\napplication/pdf=record-open.desktop\ntext/html=record-open.desktop\n' \
  >"$work/config/mimeapps.list"
# The entry's Exec line with its field code filled as the desktop fills it.
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
mkdir "$work/docs"
cp "$source/samples/memo.fft" "$source/samples/report.fft" "$work/docs/"
cp "$source/samples/memo.fft" "$work/docs/with space.fft"
(cd "$work/docs" && sha256sum -- *) >"$work/before"
# No desktop of this session's is asked: xdg-open finds the handler of
# the scratch tree as on a desktop of no known kind.
run_entry() {  # the files, as %F gives them
  command=$(printf '%s\n' "$exec_line" | sed 's/ %F$//')
  env -u XDG_CURRENT_DESKTOP -u DISPLAY -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
    -u MATE_DESKTOP_SESSION_ID -u DBUS_SESSION_BUS_ADDRESS -u BROWSER PATH="$prefix/bin:$PATH" XDG_DATA_HOME="$work/data" \
    XDG_DATA_DIRS=/usr/share XDG_CONFIG_HOME="$work/config" WAYLAND_DISPLAY=dcafft-test TMPDIR="$work/tmp" \
    $command "$@"
}
mkdir "$work/tmp"
check "the Exec line ends in %F" sh -c 'printf "%s\n" "$1" | grep -q " %F$"' - "$exec_line"
run_entry "$work/docs/memo.fft" "$work/docs/with space.fft" "$work/docs/report.fft" >"$work/entry.out" 2>&1
status=$?
check "the Exec line runs: $(cat "$work/entry.out")" [ $status -eq 0 ]
check "three PDFs opened" [ "$(wc -l <"$work/opened" 2>/dev/null)" -eq 3 ]
while read -r pdf; do
  case $pdf in
    "$work"/tmp/dcafft-open.*/*.pdf) ok ;;
    *) fail "opened $pdf, not a PDF in a folder of its own under TMPDIR" ;;
  esac
  case $pdf in */report.pdf) title=QUARTERLY ;; *) title=MEMORANDUM ;; esac
  check "$pdf is a PDF of its document" sh -c 'pdftotext "$1" - | grep -q "$2"' - "$pdf" "$title"
done <"$work/opened"
check "no two documents share a folder" [ "$(sed 's|/[^/]*$||' "$work/opened" | sort -u | wc -l)" -eq 3 ]
check "the documents are untouched, nothing beside them" sh -c 'cd "$1/docs" && sha256sum -- * | cmp -s - "$1/before"' - "$work"
# A chosen folder, HTML, a file that cannot be read, and a usage error.
: >"$work/opened"
run_entry --to html -d "$work/chosen" "$work/docs/memo.fft" >/dev/null 2>&1
check "-d DIR --to html: memo.html there, opened" [ "$(cat "$work/opened")" = "$work/chosen/memo.html" ]
run_entry "$work/docs/missing.fft" "$work/docs/report.fft" >"$work/entry.out" 2>&1
status=$?
check "a missing file fails: status $status" [ $status -eq 1 ]
check "a missing file is named" grep -q "missing.fft: not opened" "$work/entry.out"
last=$(tail -n 1 "$work/opened")
case $last in "$work"/tmp/dcafft-open.*/report.pdf) ok ;; *) fail "the file after the missing one: opened $last" ;; esac
run_entry --to png "$work/docs/memo.fft" >/dev/null 2>&1
status=$?
check "--to png is a usage error" [ $status -eq 2 ]
finish
