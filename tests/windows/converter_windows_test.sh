#!/bin/sh
# dcafft.exe under Wine gives the same bytes as dcafft on Linux: every sample
# to text (laid out and reflowed), HTML and trace, to standard output and
# with -o, from standard input, in other code pages (tables on Windows, ICU
# on Linux); the same identify, info, --list-codepages and report digests.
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
. "$source/tests/checks.sh"

# Each run is bounded, so that one that hangs is named rather than the whole
# test timed out.
win() {
  timeout 60 "$wine" "$bin/dcafft.exe" "$@"
  status=$?
  [ $status -ne 124 ] || echo "HUNG: dcafft.exe $*" >&2
  return $status
}
[ -x "$linux" ] || { echo "no Linux build at $linux: comparing with the golden files only"; linux=""; }

names=$(cd "$samples" && ls *.fft | sed 's/\.fft$//')
for name in $names; do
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

# Reflowed text, and wrapped: the paragraphs are portable.
if [ -n "$linux" ]; then
  for name in $names; do
    for options in --reflow "--width 40"; do
      # shellcheck disable=SC2086
      win $options "$samples/$name.fft" >"$work/win.out" 2>"$work/win.err" ||
        fail "$name $options: status $?: $(cat "$work/win.err")"
      # shellcheck disable=SC2086
      "$linux" $options "$samples/$name.fft" >"$work/linux.out"
      if cmp -s "$work/linux.out" "$work/win.out"; then ok; else fail "$name $options differs from Linux"; fi
    done
  done
fi

# -o DIR, two at a time, twice: the second run, asked to, replaces the outputs.
mkdir "$work/win" "$work/linux"
for replace in "" --overwrite; do
  win --to html --jobs 2 $replace -o "$work/win" "$samples/memo.fft" "$samples/letter.fft" "$samples/report.fft" ||
    fail "-o run ${replace:-1}: status $?"
done
for name in memo letter report; do
  if cmp -s "$golden/$name.html" "$work/win/$name.html"; then ok; else fail "-o $name.html"; fi
done
[ "$(ls -A "$work/win" | wc -l)" -eq 3 ] && ok || fail "-o left other files: $(ls -A "$work/win")"

# PDF and PNG are not built here: asking for them is a usage error that
# says what this build makes, before any input is read.
win --to pdf "$samples/memo.fft" >"$work/pdf.out" 2>"$work/pdf.err"
status=$?
[ "$status" -eq 2 ] && grep -q "^dcafft: unknown format: pdf (this build makes text, html, trace)" "$work/pdf.err" &&
  [ ! -s "$work/pdf.out" ] && ok || fail "--to pdf: status $status: $(cat "$work/pdf.err")"

# A device named by -o is written in place, not replaced.
(cd "$work" && win -o NUL "$samples/memo.fft") || fail "-o NUL: status $?"
[ -z "$(cd "$work" && ls -A | grep -i nul)" ] && ok || fail "-o NUL left: $(ls -A "$work")"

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
# What a file is and what is in it; the pages on offer; the report's digests
# (BCrypt on Windows, OpenSSL on Linux), also of a spooled standard input.
if [ -n "$linux" ]; then
  same() {  # same NAME COMMAND...: dcafft.exe and dcafft print the same, with the same status
    what=$1
    shift
    win "$@" >"$work/same.win" 2>&1
    echo "status $?" >>"$work/same.win"
    "$linux" "$@" >"$work/same.linux" 2>&1
    echo "status $?" >>"$work/same.linux"
    # The module's build time is each build's own; Windows keeps a file's
    # date to 100 ns, Linux to the nanosecond.
    sed -i 's/"moduleBuild":"[^"]*"//; s/^module built .*//; s/"mtime":"[^"]*"//' "$work/same.win" "$work/same.linux"
    if cmp -s "$work/same.linux" "$work/same.win"; then ok; else fail "$what differs from Linux"; fi
  }
  same --list-codepages --list-codepages
  same identify identify "$samples"/*.fft "$source/README.md"
  same "identify --json" identify --json "$samples"/*.fft "$source/README.md"
  for name in $names; do same "info $name" info "$samples/$name.fft"; done
  win identify --json "$samples/memo.fft" >"$work/date.win"
  "$linux" identify --json "$samples/memo.fft" >"$work/date.linux"
  /usr/bin/python3 -c '
import json, sys
win, linux = (json.load(open(p))["mtime"] for p in sys.argv[1:])
assert win[:27] == linux[:27] and win.endswith("00Z"), (win, linux)
' "$work/date.win" "$work/date.linux" && ok || fail "identify --json: the file's date differs from Linux"
  report_of() {  # report_of RUN REPORT: path, status, sizes and digest of each line, sorted
    sed 's/"seconds":[^,]*,//; s/"output":"[^"]*",//; s/"outputs":\[[^]]*\],//; s/"mtime":"[^"]*",//; s/"time":"[^"]*"//' "$2" | sort >"$work/$1.report"
  }
  win --jobs 2 -d "$work/win-report" --report "$work/win.jsonl" "$samples"/*.fft || fail "--report: status $?"
  "$linux" --jobs 2 -d "$work/linux-report" --report "$work/linux.jsonl" "$samples"/*.fft
  report_of win "$work/win.jsonl"
  report_of linux "$work/linux.jsonl"
  if grep -q '"sha256":"[0-9a-f]\{64\}"' "$work/win.report" && cmp -s "$work/linux.report" "$work/win.report"
  then ok; else fail "--report differs: $(diff "$work/linux.report" "$work/win.report")"; fi
  win --report "$work/win-stdin.jsonl" - <"$samples/letter.fft" >/dev/null || fail "stdin report: status $?"
  "$linux" --report "$work/linux-stdin.jsonl" - <"$samples/letter.fft" >/dev/null
  report_of win-stdin "$work/win-stdin.jsonl"
  report_of linux-stdin "$work/linux-stdin.jsonl"
  if cmp -s "$work/linux-stdin.report" "$work/win-stdin.report"; then ok; else fail "stdin report differs"; fi
fi
# -r with --include: Windows' wildcards, and a [set], which they lack, refused.
mkdir -p "$work/tree/sub"
cp "$samples/memo.fft" "$work/tree/sub/memo.fft"
cp "$samples/letter.fft" "$work/tree/letter.FFT"
win -r --include '*.fft' -d "$work/tree-out" "$work/tree" || fail "-r --include: status $?"
if [ -f "$work/tree-out/sub/memo.txt" ] && [ -f "$work/tree-out/letter.txt" ]; then ok
else fail "-r --include: $(cd "$work/tree-out" 2>/dev/null && find . -type f)"; fi
win -r --include '[a-z]*.fft' -d "$work/tree-set" "$work/tree" 2>"$work/err"
status=$?
if [ $status -eq 2 ] && grep -q 'a \[set\] does not work' "$work/err" && [ ! -e "$work/tree-set" ]; then ok
else fail "--include [set]: status $status, $(cat "$work/err")"; fi

win --codepage NOT-A-PAGE "$samples/memo.fft" >/dev/null 2>"$work/err"
status=$?
if [ $status -eq 2 ] && grep -q 'unknown code page: NOT-A-PAGE' "$work/err"; then ok
else fail "unknown code page: status $status, $(cat "$work/err")"; fi

finish
