#!/bin/sh
# dcafft end to end, from the installed layout: samples against golden
# files, the trace, code pages, every error path, many files at once.
set -u
build=$1
source=$2
work=$(mktemp -d)
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null || { echo "install failed"; exit 1; }
dcafft=$work/prefix/bin/dcafft
samples=$source/samples
golden=$source/tests/golden
. "$source/tests/checks.sh"
expect() {  # description, status, stderr pattern
  if [ "$status" -eq "$2" ] && printf '%s\n' "$err" | grep -q -- "$3"; then ok
  else fail "$1: status $status, stderr: $err"; fi
}

# Samples against golden files.
for name in memo letter report; do
  run "$samples/$name.fft"
  check "$name text" cmp -s "$golden/$name.txt" "$work/out"
  run --to html "$samples/$name.fft"
  check "$name html" cmp -s "$golden/$name.html" "$work/out"
done

# The trace, call by call.
hex "2B D2 06 01 00 01 00 0B C1 05 40 C2 0D 3A" >"$work/small.fft"
cat >"$work/small.jsonl" <<'JSON'
{"routine":"SoSectionStart","a":0,"b":0,"c":0}
{"routine":"SoCharSet","set":1076166912}
{"routine":"SoFormat","kind":21,"a":0,"b":0,"c":0}
{"routine":"SoTabStop","kind":4,"alignChar":46,"leader":32,"stopPosition":1440}
{"routine":"SoFormat","kind":23,"a":0,"b":0,"c":0}
{"routine":"SoFormat","kind":13,"a":0,"b":0,"c":0}
{"routine":"SoFormat","kind":12,"a":1,"b":0,"c":0}
{"routine":"SoFontId","font":0}
{"routine":"SoFontSize","size":24}
{"routine":"SoSpacing","a":3,"twips":240,"c":0,"d":0}
{"routine":"SoFormat","kind":21,"a":0,"b":0,"c":0}
{"routine":"SoTabStop","kind":4,"alignChar":46,"leader":32,"stopPosition":1440}
{"routine":"SoFormat","kind":23,"a":0,"b":0,"c":0}
{"routine":"SoChar","code":193}
{"routine":"SoSpecial","code":1}
{"routine":"SoChar","code":64}
{"routine":"SoChar","code":194}
{"routine":"SoBreak","kind":1,"arg":0}
{"routine":"SoSpecial","code":4}
{"routine":"SoBreak","kind":2,"arg":0}
JSON
run --to trace "$work/small.fft"
check "trace" cmp -s "$work/small.jsonl" "$work/out"

# Code pages: the same bytes through four of them.
hex "4A 5A C1 BA BB 41 0D" >"$work/cp.fft"
for case in "IBM-037:¢!A[] " "IBM-500:[]A¬| " "IBM-273:ÄÜA¬| " "IBM-1047:¢!AÝ¨ "; do
  page=${case%%:*}
  want=$(printf '%s' "${case#*:}" | sed 's/ $/\xc2\xa0/')
  run --codepage "$page" "$work/cp.fft"
  check "code page $page" [ "$out" = "$want" ]
done
run --codepage NO-SUCH-PAGE "$work/cp.fft"
expect "unknown code page" 2 "unknown code page: NO-SUCH-PAGE"

# Reflowed text: lines a carrier return ends joined, the syllable hyphen
# that ended one gone, a form feed after a page end; --width wraps.
hex "A3 96 40 0D 83 96 95 A3 89 CA 0D 95 A4 85 40 A3 89 83 85 0D 0D C1 05 C2 3A 85 95 84 0D" >"$work/reflow.fft"
run --reflow "$work/reflow.fft"
check "--reflow" [ "$out" = "$(printf 'to continue tice

A	B
end')" ]
run --width 10 "$work/reflow.fft"
check "--width" [ "$out" = "$(printf 'to
continue
tice

A B
end')" ]
run --reflow --width 10 - <"$work/reflow.fft"
check "--reflow --width, from standard input" [ "$out" = "$(printf 'to
continue
tice

A B
end')" ]

# Standard input and the read buffer option give the same text.
run - <"$samples/report.fft"
check "standard input" cmp -s "$golden/report.txt" "$work/out"
run --buffer-kb 1 "$samples/report.fft"
check "--buffer-kb 1" cmp -s "$golden/report.txt" "$work/out"

# Failures: one line each, naming the file; status 1.
mkdir "$work/adir"
run "$work/missing.fft"
expect "missing file" 1 "^dcafft: $work/missing.fft: no such file$"
run "$work/adir"
expect "directory" 1 "^dcafft: $work/adir: is a directory$"
run /dev/null
expect "a character device is read, and is empty" 0 "^dcafft: /dev/null: warning: empty (confidence 1.00); converted all the same$"
if [ "$(id -u)" -ne 0 ]; then
  cp "$samples/memo.fft" "$work/locked.fft" && chmod 000 "$work/locked.fft"
  run "$work/locked.fft"
  expect "unreadable" 1 "^dcafft: $work/locked.fft: cannot read: Permission denied$"
fi
run --module "$work/nothing.so" "$samples/memo.fft"
expect "missing module" 1 "^dcafft: cannot load the module: "
check "missing module: one line" [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ]

# Usage errors: status 2.
for args in "--bogus x" "--to rtf x" "--paper b5 x" "--margin 5in x" "--dpi 5 x" "--jobs 0 x" "--buffer-kb -3 x" "--to" \
            "--width 9 x" "--width x" "--reflow --to html x" "--to trace --width 72 x"; do
  # shellcheck disable=SC2086
  run $args
  expect "usage: '$args'" 2 "^Try 'dcafft --help'.$"
done
run --help
check "--help lists the exit codes" sh -c 'printf "%s" "$1" | grep -q "2  usage error"' - "$out"
run --version
check "--version" sh -c 'printf "%s" "$1" | grep -Eq "^dcafft [0-9.]+, module built [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}$"' - "$out"

# Many files: each to DIR/NAME.ext; a failure leaves no file behind.
mkdir "$work/one" "$work/many"
inputs=""
for i in 1 2 3 4 5 6 7 8; do
  for name in memo letter report; do
    cp "$samples/$name.fft" "$work/$name$i.fft"
    inputs="$inputs $work/$name$i.fft"
  done
done
# shellcheck disable=SC2086
run -o "$work/one" $inputs "$work/missing.fft"
expect "one failure among many" 1 "missing.fft: no such file"
# shellcheck disable=SC2086
run --jobs 4 -o "$work/many" $inputs
check "--jobs 4 converts every file" [ "$status" -eq 0 ]
check "no partial or temporary files" [ "$(ls -A "$work/one" | wc -l)" -eq 24 ]
check "--jobs gives the same bytes" diff -r "$work/one" "$work/many"
check "each file is its golden text" cmp -s "$golden/letter.txt" "$work/many/letter5.txt"
cat "$golden/memo.txt" "$golden/letter.txt" "$golden/report.txt" >"$work/all.txt"
run --jobs 3 "$samples/memo.fft" "$samples/letter.fft" "$samples/report.fft"
check "--jobs to standard output keeps the order" cmp -s "$work/all.txt" "$work/out"
run --to html -o "$work/one" "$samples/memo.fft"
check "html extension" cmp -s "$golden/memo.html" "$work/one/memo.html"
# Two inputs of one name both keep their whole names; as those clash too,
# both fail, each named, and nothing is written for them.
run -q --jobs 1 -o "$work/one" "$work/memo1.fft" "$work/adir/memo1.fft"
check "clashing output names: status 1" [ "$status" -eq 1 ]
check "clashing output names: each named" [ "$err" = "dcafft: $work/memo1.fft: would be written to $work/one/memo1.fft.txt as well as by $work/adir/memo1.fft
dcafft: $work/adir/memo1.fft: would be written to $work/one/memo1.fft.txt as well as by $work/memo1.fft" ]
check "clashing output names: nothing written for them" [ ! -e "$work/one/memo1.fft.txt" ]

finish
