#!/bin/sh
# PDF/A-2b (--to pdfa), checked with the tools that read PDFs here, since
# no validator is: qpdf's JSON of each file (pdfa_check.py: the XMP's
# identification and its agreement with the Info dictionary, the sRGB
# output intent, every font embedded and mapped, the trailer's /ID, no
# transparency group, tagged in its language), qpdf --check, pdfinfo,
# pdffonts, mupdf drawing it; the same text as the plain PDF; the same
# bytes twice under SOURCE_DATE_EPOCH; dated now without it; and a
# temporary file or an output that cannot be written leaves nothing; and
# the command and its libraries without the pass (libdcafft-pdfa.so) fail
# PDF/A alone, saying what is missing, and link no qpdf.
set -u
build=$1
source=$2
work=$(mktemp -d)
mounted=""
trap '[ -n "$mounted" ] && umount "$mounted"; rm -rf "$work"' EXIT
dcafft=$build/bin/dcafft
check_pdfa="python3 $source/tests/pdfa_check.py"
. "$source/tests/checks.sh"
info() { pdfinfo "$1" | sed -n "s/^$2: *//p"; }

python3 "$source/tests/pages/make_pages.py" "$work/docs" || { echo "cannot build the documents"; exit 1; }
cp "$source"/samples/*.fft "$work/docs/"
# A title with what XML and PDF strings escape, and letters beyond ASCII.
cp "$source/samples/memo.fft" "$work/docs/a&b <Grüße> (1).fft"

mkdir "$work/a" "$work/b" "$work/plain"
for doc in "$work"/docs/*.fft; do
  name=$(basename "$doc" .fft)
  pdf=$work/a/$name.pdf
  SOURCE_DATE_EPOCH=1700000000 "$dcafft" --to pdfa -o "$pdf" "$doc" &&
    SOURCE_DATE_EPOCH=1700000000 TZ=Asia/Tokyo "$dcafft" --to pdfa -o "$work/b/$name.pdf" "$doc" &&
    "$dcafft" --to pdf -o "$work/plain/$name.pdf" "$doc" || { fail "$name: conversion"; continue; }
  check "$name: PDF/A-2b as qpdf reads it" $check_pdfa "$pdf" "$name.fft" en
  check "$name: qpdf --check finds nothing wrong" sh -c \
    'qpdf --check "$1" >"$1.check" 2>&1 && grep -q "^No syntax or stream encoding errors found" "$1.check" &&
     ! grep -qi "warning" "$1.check"' - "$pdf"
  check "$name: pdfinfo sees the metadata stream, tagged" \
    [ "$(info "$pdf" "Metadata Stream")/$(info "$pdf" Tagged)" = yes/yes ]
  check "$name: pdfinfo's dates are the epoch's" \
    [ "$(info "$pdf" CreationDate)/$(info "$pdf" ModDate)" = "Tue Nov 14 22:13:20 2023 UTC/Tue Nov 14 22:13:20 2023 UTC" ]
  fonts=$(pdffonts "$pdf" | tail -n +3)
  check "$name: pdffonts: every font embedded" \
    sh -c '[ -n "$1" ] && printf "%s\n" "$1" | awk "\$(NF-4) != \"yes\" { bad = 1 } END { exit bad }"' - "$fonts"
  check "$name: mupdf draws every page" sh -c \
    'mutool draw -q -r 20 -o "$1-mupdf-%d.png" "$1" 2>"$1.mupdf" && ! grep -v "ICC support" "$1.mupdf" | grep -q .' \
    - "$pdf"
  check "$name: the plain PDF's pages and text" sh -c \
    '[ "$(pdfinfo "$1" | grep "^Pages:")" = "$(pdfinfo "$2" | grep "^Pages:")" ] &&
     pdftotext -layout "$1" "$1.txt" && pdftotext -layout "$2" "$2.txt" && cmp -s "$1.txt" "$2.txt"' \
    - "$pdf" "$work/plain/$name.pdf"
  check "$name: the same bytes a second time, in another zone" cmp "$pdf" "$work/b/$name.pdf"
done

# A name with a character cairo refuses and XML has no place for (U+FFFE)
# and a byte that is not UTF-8: each U+FFFD in the title of both PDFs, in
# PDF/A's Info and XMP alike.
odd=$(printf 'x\357\277\276\377y')
want=$(printf 'x\357\277\275\357\277\275y.fft')
cp "$source/samples/memo.fft" "$work/$odd.fft"
for format in pdf pdfa; do
  "$dcafft" --to $format -o "$work/odd-$format.pdf" "$work/$odd.fft" || fail "$format, U+FFFE in the name: status $?"
  check "$format, U+FFFE in the name: U+FFFD in the title" [ "$(info "$work/odd-$format.pdf" Title)" = "$want" ]
done
check "pdfa, U+FFFE in the name: PDF/A-2b" $check_pdfa "$work/odd-pdfa.pdf" "$want" en

# The language as for the plain PDF: --lang, else the code page country's.
while IFS='|' read -r args want; do
  # shellcheck disable=SC2086  # the arguments are split on purpose
  "$dcafft" --to pdfa $args -o "$work/lang.pdf" --overwrite "$source/samples/memo.fft" ||
    { fail "$args: status $?"; continue; }
  check "$args: PDF/A with /Lang $want" $check_pdfa "$work/lang.pdf" memo.fft "$want"
done <<'EOF_CASES'
--lang de-CH|de-CH
--codepage IBM-273|de
EOF_CASES

# Unset, the file is dated now, and the metadata agrees with it.
before=$(date +%s)
env -u SOURCE_DATE_EPOCH "$dcafft" --to pdfa -o "$work/now.pdf" "$source/samples/memo.fft"
after=$(date +%s)
check "unset: PDF/A-2b" $check_pdfa "$work/now.pdf" memo.fft en
created=$(date -u -d "$(pdfinfo -isodates "$work/now.pdf" | sed -n 's/^CreationDate: *//p')" +%s)
check "unset: dated now" [ "$created" -ge "$before" -a "$created" -le "$after" ]
# Standard output is the same file.
SOURCE_DATE_EPOCH=1700000000 "$dcafft" --to pdfa -o - "$source/samples/memo.fft" >"$work/stdout.pdf"
check "standard output: the same bytes as the file" cmp "$work/stdout.pdf" "$work/a/memo.pdf"

# cairo's PDF goes to a temporary file first, the PDF/A to its output when
# whole: either failing leaves no output, and the batch goes on.
mkdir "$work/small" "$work/out"
if mount -t tmpfs -o size=16k tmpfs "$work/small" 2>/dev/null; then
  mounted=$work/small
  TMPDIR=$work/small "$dcafft" --to pdfa -d "$work/out" "$source/samples/report.fft" 2>"$work/err"
  status=$?
  check "full temporary folder: status 1" [ "$status" -eq 1 ]
  check "full temporary folder: the reason" \
    grep -q "^dcafft: $source/samples/report.fft: cannot write a temporary file: No space left on device$" "$work/err"
  check "full temporary folder: no output" [ -z "$(ls -A "$work/out")" ]
  "$dcafft" --to pdfa -d "$work/small" "$source/samples/report.fft" "$source/samples/memo.fft" 2>"$work/err"
  status=$?
  check "full output folder: status 1" [ "$status" -eq 1 ]
  check "full output folder: the reason" \
    grep -q "^dcafft: $work/small/report.pdf: cannot write: No space left on device$" "$work/err"
  check "full output folder: nothing of it left" sh -c '! ls -A "$1" | grep -q report' - "$work/small"
  umount "$work/small" && mounted=""
else
  echo "skipped: mounting a tmpfs is not permitted here"
fi

# qpdf is the pass's alone: the command and the library start without it.
for binary in "$dcafft" "$build/lib/libdcafft-convert.so.0"; do
  check "$(basename "$binary"): no libqpdf loaded" sh -c '! ldd "$1" | grep -q libqpdf' - "$binary"
done
check "the pass links libqpdf" sh -c 'readelf -d "$1" | grep -q "(NEEDED).*\[libqpdf\.so"' - \
  "$build/lib/dcafft/libdcafft-pdfa.so"
# The command and its libraries as installed, the pass left out.
mkdir -p "$work/bare/bin" "$work/bare/lib/dcafft" "$work/bare/out"
cp "$dcafft" "$work/bare/bin/"
cp "$build/lib/libdcafft-convert.so.0" "$build/lib/libdcafft.so.0" "$work/bare/lib/"
cp "$build/lib/dcafft/libhostutil.so" "$build/lib/dcafft/libhostcore.so" "$build/lib/dcafft/libdcafft-sheets.so" \
  "$work/bare/lib/dcafft/"
"$work/bare/bin/dcafft" --to pdfa -d "$work/bare/out" "$source/samples/memo.fft" 2>"$work/err"
status=$?
check "without the pass: status 1" [ "$status" -eq 1 ]
check "without the pass: the file and the loader's reason" [ "$(cat "$work/err")" = "dcafft: $source/samples/memo.fft: \
PDF/A is not available: cannot load $(realpath "$work/bare/lib")/dcafft/libdcafft-pdfa.so: cannot open shared object file: \
No such file or directory" ]
check "without the pass: no output" [ -z "$(ls -A "$work/bare/out")" ]
check "without the pass: PDF still made" sh -c \
  '"$1" --to pdf -o "$2/memo.pdf" "$3" && [ "$(head -c 5 "$2/memo.pdf")" = %PDF- ]' - \
  "$work/bare/bin/dcafft" "$work/bare/out" "$source/samples/memo.fft"

finish
