#!/bin/sh
# dcafft.exe under Wine gives the same bytes as dcafft on Linux: every sample
# to text, HTML and trace, to standard output and with -o, from standard
# input, in other code pages (tables on Windows, ICU on Linux).
#   converter_windows_test.sh WINE WINDOWS_BIN SOURCE LINUX_DCAFFT
# Text and HTML are also held against the golden files; without a Linux
# build (LINUX_DCAFFT missing) only that is checked.
set -u
wine=$1
bin=$2
source=$3
linux=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
samples=$source/samples
golden=$source/tests/golden
passed=0
failed=0
ok() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }

win() { "$wine" "$bin/dcafft.exe" "$@"; }
[ -x "$linux" ] || { echo "no Linux build at $linux: comparing with the golden files only"; linux=""; }

for name in memo letter report; do
  for format in text html trace; do
    win --to $format "$samples/$name.fft" >"$work/win.out" 2>"$work/win.err" ||
      fail "$name $format: status $?: $(cat "$work/win.err")"
    if [ -n "$linux" ]; then
      "$linux" --to $format "$samples/$name.fft" >"$work/linux.out"
      if cmp -s "$work/linux.out" "$work/win.out"; then ok; else fail "$name $format differs from Linux"; fi
    fi
    case $format in
      text) ext=txt ;;
      html) ext=html ;;
      *) continue ;;
    esac
    if cmp -s "$golden/$name.$ext" "$work/win.out"; then ok; else fail "$name $format differs from $golden/$name.$ext"; fi
  done
done

# -o DIR, two at a time, twice: the second run replaces the outputs.
mkdir "$work/win" "$work/linux"
for run in 1 2; do
  win --to html --jobs 2 -o "$work/win" "$samples/memo.fft" "$samples/letter.fft" "$samples/report.fft" ||
    fail "-o run $run: status $?"
done
for name in memo letter report; do
  if cmp -s "$golden/$name.html" "$work/win/$name.html"; then ok; else fail "-o $name.html"; fi
done
[ "$(ls -A "$work/win" | wc -l)" -eq 3 ] && ok || fail "-o left other files: $(ls -A "$work/win")"

# Standard input: every byte arrives, 0x1A and 0x0D among them.
win - <"$samples/report.fft" >"$work/stdin.out" || fail "stdin: status $?"
if cmp -s "$golden/report.txt" "$work/stdin.out"; then ok; else fail "stdin differs"; fi
printf '\301\032\302\015\012\303' >"$work/bytes.fft"
win --to trace - <"$work/bytes.fft" >"$work/bytes.win" || fail "bytes: status $?"
if [ -n "$linux" ]; then
  "$linux" --to trace - <"$work/bytes.fft" >"$work/bytes.linux"
  if cmp -s "$work/bytes.linux" "$work/bytes.win"; then ok; else fail "control bytes from stdin differ"; fi
fi

# Other code pages.
if [ -n "$linux" ]; then
  for page in IBM-500 IBM-273 IBM-1047 ibm-1141 cp037; do
    win --codepage $page "$samples/letter.fft" >"$work/page.win" || fail "$page: status $?"
    "$linux" --codepage $page "$samples/letter.fft" >"$work/page.linux"
    if cmp -s "$work/page.linux" "$work/page.win"; then ok; else fail "--codepage $page differs"; fi
  done
fi
win --codepage NOT-A-PAGE "$samples/memo.fft" >/dev/null 2>"$work/err"
status=$?
if [ $status -eq 2 ] && grep -q 'unknown code page: NOT-A-PAGE' "$work/err"; then ok
else fail "unknown code page: status $status, $(cat "$work/err")"; fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
