#!/bin/sh
# dcafft as a user meets it, from the installed layout: failures injected at
# the system-call boundary, full file systems, signals, output files and
# their modes, every kind of input, identify, info, batches and code pages.
#   cli_test.sh BUILD SOURCE FAULT_INTERPOSER
set -u
build=$1
source=$2
interposer=$3
work=$(mktemp -d)
mounted=""
cleanup() {
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
  chmod -R u+rwx "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null || { echo "install failed"; exit 1; }
dcafft=$work/prefix/bin/dcafft
samples=$source/samples
golden=$source/tests/golden
. "$source/tests/checks.sh"
expect() {  # description, status, stderr pattern (one line, then a usage error's hint)
  if [ "$status" -eq "$2" ] && [ "$(printf '%s\n' "$err" | grep -vc "^Try 'dcafft --help'.$")" -eq 1 ] &&
     printf '%s\n' "$err" | grep -q -- "$3"; then ok
  else fail "$1: status $status, stderr: $err"; fi
}
empty_dir() { [ -z "$(ls -A "$1")" ]; }
signal_number() { kill -l "$1" 2>/dev/null || case $1 in INT) echo 2;; HUP) echo 1;; TERM) echo 15;; PIPE) echo 13;; esac; }

# A document of 14 KiB, read through a 1 KiB buffer: fifteen reads.
mkdir "$work/in"
for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do cat "$samples/report.fft"; done >"$work/in/doc.fft"
for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do cat "$golden/report.txt"; done >"$work/doc.txt"
run --buffer-kb 1 "$work/in/doc.fft"
check "the fault document converts without faults" cmp -s "$work/doc.txt" "$work/out"

# ---- 1. A failed read or seek fails the file, and leaves no output.
while IFS='|' read -r what setting reason; do
  for mode in file stdout; do
    rm -rf "$work/o" && mkdir "$work/o"
    if [ $mode = file ]; then set -- -d "$work/o" --jobs 1; else set -- --jobs 1; fi
    env LD_PRELOAD="$interposer" ASAN_OPTIONS="verify_asan_link_order=0:${ASAN_OPTIONS:-}" \
        FAULT_PATH=/in/doc.fft "$setting" \
        "$dcafft" --buffer-kb 1 "$@" "$work/in/doc.fft" >"$work/out" 2>"$work/err"
    status=$?
    err=$(cat "$work/err")
    expect "$what ($mode)" 1 "^dcafft: $work/in/doc.fft: $reason$"
    check "$what ($mode): no file left" empty_dir "$work/o"
  done
  # The other inputs go on.
  cp "$samples/memo.fft" "$work/memo.fft"
  env LD_PRELOAD="$interposer" ASAN_OPTIONS="verify_asan_link_order=0:${ASAN_OPTIONS:-}" \
      FAULT_PATH=/in/doc.fft "$setting" \
      "$dcafft" --buffer-kb 1 -d "$work/o" "$work/in/doc.fft" "$work/memo.fft" >/dev/null 2>&1
  check "$what: the next input converts (status 1)" [ $? -eq 1 ]
  check "$what: only the next input's output" [ "$(ls -A "$work/o")" = memo.txt ]
done <<'CASES'
the first read fails|FAULT_READ=1|cannot read: Input/output error
a read part way fails|FAULT_READ=6|cannot read: Input/output error
the last read fails|FAULT_READ=15|cannot read: Input/output error
the position cannot be taken at opening|FAULT_LSEEK=1|cannot read: Input/output error
the module's seek fails|FAULT_LSEEK=2|cannot read: Input/output error
the file shrinks while read|FAULT_SHRINK_AT_READ=4|cannot read: the file shrank while it was read
CASES
for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do cat "$samples/report.fft"; done >"$work/in/doc.fft"

# ---- 1. A failed write names the output and the reason.
# A batch's outputs go to the disk at its end: when that fails, the batch
# fails, naming the folder; the outputs themselves are complete.
rm -rf "$work/o" && mkdir "$work/o"
cp "$samples/memo.fft" "$work/memo.fft"
env LD_PRELOAD="$interposer" ASAN_OPTIONS="verify_asan_link_order=0:${ASAN_OPTIONS:-}" FAULT_SYNCFS=1 \
    "$dcafft" -q -d "$work/o" "$work/in/doc.fft" "$work/memo.fft" >"$work/out" 2>"$work/err"
status=$?; err=$(cat "$work/err")
expect "the disk fails at the batch's end" 1 "^dcafft: $work/o: cannot write: Input/output error$"
check "the disk fails at the batch's end: the outputs are complete" \
  cmp -s "$work/doc.txt" "$work/o/doc.txt"
check "the disk fails at the batch's end: the outputs are complete (2)" \
  cmp -s "$golden/memo.txt" "$work/o/memo.txt"
"$dcafft" "$samples/memo.fft" >/dev/full 2>"$work/err"
status=$?; err=$(cat "$work/err")
expect "standard output on a full device" 1 "^dcafft: standard output: cannot write: No space left on device$"
# A closed pipe ends dcafft as it ends cat: by SIGPIPE, silently; with
# SIGPIPE ignored, it is a failed write.
defaults=$source/tests/cli/default_signals.py
for i in 1 2 3 4 5 6 7 8; do cat "$work/in/doc.fft" "$work/in/doc.fft"; done >"$work/big.fft"
{ "$defaults" "$dcafft" "$work/big.fft" 2>"$work/err"; echo $? >"$work/status"; } | head -c 10 >/dev/null
check "closed pipe: status 141" [ "$(cat "$work/status")" -eq 141 ]
check "closed pipe: nothing on standard error" [ ! -s "$work/err" ]
{ sh -c 'trap "" PIPE; exec "$@"' - "$dcafft" "$work/big.fft" 2>"$work/err"; echo $? >"$work/status"; } | head -c 10 >/dev/null
status=$(cat "$work/status"); err=$(cat "$work/err")
expect "closed pipe, SIGPIPE ignored" 1 "^dcafft: standard output: cannot write: Broken pipe$"
mkdir "$work/small"
if mount -t tmpfs -o size=32k tmpfs "$work/small" 2>/dev/null; then
  mounted=$work/small
  run -q --jobs 1 -d "$work/small" "$work/big.fft" "$samples/memo.fft"
  expect "full file system" 1 "^dcafft: $work/small/big.txt: cannot write: No space left on device$"
  check "full file system: the next input converts" [ "$(ls -A "$work/small")" = memo.txt ]
  check "full file system: its output is complete" cmp -s "$golden/memo.txt" "$work/small/memo.txt"
  # Pictures until the space runs out: the first that does not fit is the
  # one named, those before it stay whole, and drawing stops there.
  rm -f "$work/small/memo.txt"
  run --to png --dpi 20 -d "$work/small" "$work/in/doc.fft"
  first=$(printf '%s\n' "$err" | sed -n 's|^dcafft: .*/doc-\([0-9]*\)\.png: cannot write: No space left on device$|\1|p')
  check "full file system, pictures: the first that failed is named" [ "$status" -eq 1 -a -n "$first" ]
  kept=$(cd "$work/small" && ls -A)
  want=$(i=1; while [ "$i" -lt "${first:-1}" ]; do echo "doc-$i.png"; i=$((i + 1)); done | sort)
  check "full file system, pictures: those before it, and nothing else" [ -n "$kept" -a "$kept" = "$want" ]
  umount "$work/small" && mounted=""
else
  echo "skipped: mounting a tmpfs is not permitted here"
fi

# -o FILE with pictures: a document of one page is named FILE, refused
# where FILE exists (its numbered picture staying) unless --overwrite; one
# of more pages keeps its numbers.
mkdir "$work/pictures"
run --to png --dpi 20 -o "$work/pictures/one.png" "$samples/memo.fft"
check "-o FILE.png, one page: FILE it is" [ "$status" -eq 0 -a "$(ls "$work/pictures")" = one.png ]
run --to png --dpi 20 -o "$work/pictures/one.png" "$samples/memo.fft"
# (not expect: under LeakSanitizer the drawing's suppressed leaks add lines)
refusal="dcafft: $work/pictures/one.png: exists; not overwritten (--overwrite replaces it)"
check "-o FILE.png, one page, FILE there: refused" [ "$status" -eq 1 ]
check "-o FILE.png, one page, FILE there: named" sh -c 'printf "%s\n" "$1" | grep -qxF -- "$2"' - "$err" "$refusal"
check "-o FILE.png refused: the numbered picture stays" [ "$(ls "$work/pictures" | tr '\n' ' ')" = "one-1.png one.png " ]
rm "$work/pictures/one-1.png"
run --to png --dpi 20 --overwrite -o "$work/pictures/one.png" "$samples/memo.fft"
check "-o FILE.png --overwrite replaces FILE" [ "$status" -eq 0 -a "$(ls "$work/pictures")" = one.png ]
run --to png --dpi 20 -o "$work/pictures/many.png" "$samples/report.fft"
check "-o FILE.png, more pages: numbered" [ "$status" -eq 0 -a -f "$work/pictures/many-2.png" -a ! -e "$work/pictures/many.png" ]

# ---- 2. Signals: every temporary file removed, status 128 + the signal.
cp "$work/big.fft" "$work/huge.fft"  # 224 MiB, some seconds of work
for i in 1 2 3 4 5 6 7 8 9 10; do cat "$work/huge.fft" "$work/huge.fft" >"$work/double" && mv "$work/double" "$work/huge.fft"; done
# Three files, not links: two paths to one file are converted once.
cp "$work/huge.fft" "$work/huge2.fft" && cp "$work/huge.fft" "$work/huge3.fft"
rm "$work/big.fft"
for sig in INT TERM HUP PIPE; do
  rm -rf "$work/sig" && mkdir "$work/sig"
  "$defaults" "$dcafft" --jobs 3 -d "$work/sig" "$work/huge.fft" "$work/huge2.fft" "$work/huge3.fft" 2>"$work/err" &
  pid=$!
  # The outputs are written unnamed (O_TMPFILE): open, and not in the folder.
  tries=0
  while [ "$(ls -l "/proc/$pid/fd" 2>/dev/null | grep -c "$work/sig/")" -lt 3 ] && [ $tries -lt 200 ]; do sleep 0.05; tries=$((tries + 1)); done
  check "SIG$sig: three outputs being written" [ "$(ls -l "/proc/$pid/fd" 2>/dev/null | grep -c "$work/sig/")" -eq 3 ]
  kill -s "$sig" $pid
  wait $pid
  status=$?
  check "SIG$sig: status $((128 + $(signal_number $sig))), got $status" [ $status -eq $((128 + $(signal_number $sig))) ]
  check "SIG$sig: no temporary file left" empty_dir "$work/sig"
done

# ---- 2. Output files.
for mask in 022 027 077; do
  rm -rf "$work/m" && mkdir "$work/m"
  (umask $mask && "$dcafft" -d "$work/m" "$samples/memo.fft")
  want=$(printf '%o' $((0666 & ~0$mask)))
  check "umask $mask gives mode $want" [ "$(stat -c %a "$work/m/memo.txt")" = "$want" ]
done
run -o "$work/named.out" "$samples/memo.fft"
check "-o FILE" cmp -s "$golden/memo.txt" "$work/named.out"
run -o /dev/null "$samples/memo.fft"
check "-o a device writes to it, and leaves it a device" [ -c /dev/null ] && check "-o /dev/null: status 0" [ "$status" -eq 0 ]
run -o /dev/full "$samples/memo.fft"
expect "-o /dev/full" 1 "^dcafft: /dev/full: cannot write: No space left on device$"
run -o - "$samples/memo.fft"
check "-o -" cmp -s "$golden/memo.txt" "$work/out"
mkdir "$work/existing"
run -o "$work/existing" "$samples/memo.fft" "$samples/letter.fft"
check "-o DIR" cmp -s "$golden/letter.txt" "$work/existing/letter.txt"
run -d "$work/new/deeper/still" "$samples/memo.fft"
check "-d creates DIR and its parents" cmp -s "$golden/memo.txt" "$work/new/deeper/still/memo.txt"
run --outdir "$work/new2" --to html "$samples/report.fft"
check "--outdir" cmp -s "$golden/report.html" "$work/new2/report.html"
run -o "$work/nothere.txt" "$samples/memo.fft" "$samples/letter.fft"
expect "-o FILE with two inputs" 2 "^dcafft: -o FILE takes one input; -d DIR writes several$"
mkdir "$work/c1" "$work/c2" && cp "$samples/memo.fft" "$work/c1/" && cp "$samples/memo.fft" "$work/c2/"
cp "$samples/letter.fft" "$work/c1/"
run -q --jobs 1 -d "$work/clash" "$work/c1/memo.fft" "$work/c2/memo.fft" "$work/c1/letter.fft"
check "same output name, even with the whole name: status 1" [ "$status" -eq 1 ]
check "same output name: each named" [ "$err" = "dcafft: $work/c1/memo.fft: would be written to $work/clash/memo.fft.txt as well as by $work/c2/memo.fft
dcafft: $work/c2/memo.fft: would be written to $work/clash/memo.fft.txt as well as by $work/c1/memo.fft" ]
check "same output name: the others converted, nothing else written" [ "$(ls -A "$work/clash")" = letter.txt ]
run -h
check "-h on standard output, status 0" [ "$status" -eq 0 ] && check "-h text" [ -n "$out" ] && check "-h: nothing on stderr" [ -z "$err" ]
run -V
check "-V" sh -c 'printf "%s" "$1" | grep -Eq "^dcafft [0-9.]+, module built "' - "$out"

# Every error is one line naming the path and the reason.
printf 'x' >"$work/plainfile"
while IFS='|' read -r args code pattern; do
  eval "set -- $args"
  run "$@"
  eval "pattern=\"$pattern\""
  expect "error: $args" "$code" "$pattern"
done <<'CASES'
--files-from "$work/no-list"|1|^dcafft: $work/no-list: cannot read: No such file or directory$
--report "$work/no-dir/r.jsonl" "$samples/memo.fft"|1|^dcafft: $work/no-dir/r.jsonl: cannot write: No such file or directory$
-d "$work/plainfile" "$samples/memo.fft"|1|^dcafft: $work/plainfile: cannot create: 
"$work/missing.fft"|1|^dcafft: $work/missing.fft: no such file$
-0 "$samples/memo.fft"|2|^dcafft: -0 goes with --files-from$
--include "*.fft" "$samples/memo.fft"|2|^dcafft: --include goes with -r$
CASES
if command -v script >/dev/null; then
  script -qec "'$dcafft'" /dev/null </dev/null >"$work/tty" 2>&1
  check "no FILE at a terminal is a usage error" grep -q "^dcafft: no input file" "$work/tty"
fi

# ---- 3. Any input a shell can give.
run <"$samples/report.fft"
check "no FILE, standard input from a file" cmp -s "$golden/report.txt" "$work/out"
cat "$samples/report.fft" | "$dcafft" >"$work/out" 2>"$work/err"
check "no FILE, standard input from a pipe" cmp -s "$golden/report.txt" "$work/out"
cat "$samples/report.fft" | "$dcafft" - >"$work/out" 2>"$work/err"
check "- from a pipe" cmp -s "$golden/report.txt" "$work/out"
{ head -c 0; "$dcafft" - >"$work/out"; } <"$samples/report.fft"
check "standard input from a file" cmp -s "$golden/report.txt" "$work/out"
mkfifo "$work/fifo"
cat "$samples/letter.fft" >"$work/fifo" &
run "$work/fifo"
check "a FIFO" cmp -s "$golden/letter.txt" "$work/out"
if command -v bash >/dev/null; then
  bash -c '"$1" <(cat "$2")' - "$dcafft" "$samples/memo.fft" >"$work/out" 2>/dev/null
  check "process substitution" cmp -s "$golden/memo.txt" "$work/out"
fi
cat "$samples/memo.fft" | TMPDIR=$work/no-such-dir "$dcafft" >"$work/out" 2>"$work/err"
status=$?; err=$(cat "$work/err")
expect "spooling where no directory is" 1 "^dcafft: -: cannot spool to $work/no-such-dir: No such file or directory$"

# ---- 4. identify.
printf 'Plain ASCII text, as a README holds it.\nAnother line.\n' >"$work/ascii.txt"
printf 'Gr\303\274\303\237e aus UTF-8, \342\202\254 und mehr.\n' >"$work/utf8.txt"
iconv -f ASCII -t IBM037 "$work/ascii.txt" >"$work/ebcdic.txt"
gzip -c "$samples/memo.fft" >"$work/memo.gz"
: >"$work/empty"
while IFS='|' read -r file verdict; do
  eval "file=$file"
  run identify "$file"
  check "identify $file: $out" [ "$out" = "$file: $verdict" ] || true
done <<'CASES'
$samples/memo.fft|Final-Form Text (confidence 1.00)
$samples/report.fft|Final-Form Text (confidence 1.00)
$work/ascii.txt|not Final-Form Text (confidence 0.93)
$work/utf8.txt|not Final-Form Text (confidence 0.89)
$work/memo.gz|not Final-Form Text (confidence 0.99)
/bin/ls|not Final-Form Text (confidence 1.00)
$work/ebcdic.txt|EBCDIC text, not Final-Form Text (confidence 0.93)
$work/empty|empty (confidence 1.00)
CASES
run identify "$samples/memo.fft" "$samples/letter.fft"
check "identify: status 0 when all are Final-Form Text" [ "$status" -eq 0 ]
run identify "$samples/memo.fft" /bin/ls
check "identify: status 1 otherwise" [ "$status" -eq 1 ]
run identify --json "$samples/memo.fft" /bin/ls
check "identify --json" /usr/bin/python3 -c '
import json, sys
rows = [json.loads(l) for l in sys.argv[1].splitlines()]
assert [r["verdict"] for r in rows] == ["final-form-text", "not-final-form-text"], rows
e = rows[0]["evidence"]
assert 0 <= rows[0]["confidence"] <= 1 and e["validShare"] == 1 and e["codePage"] == "IBM-037", e
for k in ("textShare", "wellFormedControls", "wellFormedShare", "lineEnds", "bytesPerLine"): assert k in e, k
' "$out"
run -o "$work/ls.txt" /bin/ls
expect "converting what is not Final-Form Text warns" 0 "^dcafft: /bin/ls: warning: not Final-Form Text (confidence 1.00); converted all the same$"
run --strict -d "$work/strict" /bin/ls
expect "--strict refuses it" 1 "^dcafft: /bin/ls: not Final-Form Text (confidence 1.00); not converted$"
check "--strict: no output" [ ! -e "$work/strict/ls.txt" ]

# ---- 5. info.
hex "2B D2 06 01 00 01 00 0B C1 2B D1 04 8A 00 00 C2 2B D1 02 8E 40 C3 0D 2B C0 05 01 01 02 03 C4 3A C5 0D" >"$work/info.fft"
run info "$work/info.fft" "$samples/memo.fft"
check "info: status 0" [ "$status" -eq 0 ]
check "info fields" /usr/bin/python3 -c '
import json, sys
a, memo = [json.loads(l) for l in sys.argv[1].splitlines()]
assert a["size"] == 34 and a["verdict"] == "final-form-text", a
assert (a["pages"], a["lines"], a["words"], a["characters"], a["blanks"]) == (2, 3, 4, 5, 1), a
assert a["characterAttributes"] == {"bold": 1}, a
assert a["specialMarks"] == {"page end": 1}, a
assert a["tabStopSets"] == [[{"kind": "character", "position": 1440, "alignChar": ".", "leader": " "}]], a
assert a["fonts"] == [{"id": 0, "size": 24, "pitch": 10.0}] and a["lineSpacings"] == [240], a
assert a["justifications"] == ["left"], a
fns = {(c["class"], c["type"]): (c["function"], c["count"]) for c in a["controls"]}
assert fns == {("D1", "8A"): ("bold on", 1), ("D1", "8E"): ("bold off", 1), ("D2", "01"): ("tab stops", 1)}, fns
assert a["skippedControls"] == 1 and a["unknownControls"] == [{"class": "C0", "type": "01", "count": 1}], a
assert memo["moduleBuild"] and memo["fonts"][1]["id"] == 11, memo
' "$out"
# The inventory record: the same in identify --json and info, the date and
# checksum as the batch report gives them, and the faults of a document cut
# inside its tab-stop control: the module reads the end as a stop at -37152
# twips; the stop before it lies left of the margin.
hex "C1 0C C2 3A C3 0C C4 0D 2B D2 06 01 00 01 FF FF C5 2B D2 09 01 00 01 00" >"$work/cut.fft"
run identify --json "$work/cut.fft" "$samples/memo.fft" /bin/ls
identified=$out
run info "$work/cut.fft"
described=$out
"$dcafft" --report "$work/record.jsonl" -o /dev/null "$work/cut.fft" 2>/dev/null
check "the inventory record" /usr/bin/python3 -c '
import hashlib, json, sys
cut, memo, ls = [json.loads(l) for l in sys.argv[1].splitlines()]
info = json.loads(sys.argv[2])
report = json.loads(open(sys.argv[3]).readline())
for r in (cut, memo, info):
    assert r["format"] == "IBM DCA Final-Form Text" and r["mimeType"] == "application/x-dca-fft", r
    assert r["tool"] == report["tool"] and r["tool"].startswith("dcafft "), r
assert ls["format"] is None and ls["mimeType"] is None and ls["wellFormed"] is None and ls["findings"] == [], ls
for r in (cut, info):
    assert r["size"] == 24 and r["mtime"] == report["mtime"] and r["sha256"] == report["sha256"], (r, report)
    assert r["sha256"] == hashlib.sha256(open(sys.argv[4], "rb").read()).hexdigest()
    assert r["wellFormed"] is False and r["findingCount"] == 2, r
    assert [(f["finding"], f["offset"]) for f in r["findings"]] == [("tab-stop-outside-page", 13), ("control-cut-short", 17)], r
assert memo["wellFormed"] is True and memo["findingCount"] == 0 and memo["sha256"] == hashlib.sha256(open(sys.argv[5], "rb").read()).hexdigest()
assert (info["pages"], info["pagesByEitherEnd"], info["requiredPageEnds"], info["formatterPageEnds"]) == (2, 4, 1, 2), info
stops = [s for set in info["tabStopSets"] for s in set]
assert {s["position"] for s in stops} == {-288, -37152} and all(s["outsidePage"] for s in stops), info
' "$identified" "$described" "$work/record.jsonl" "$work/cut.fft" "$samples/memo.fft"
# Numbers as they are meant: shares to four decimals, bytes a line to one,
# the confidence to three, and never a binary fraction's tail
# (0.9710000000000001) beside them.
run identify --json "$samples"/*.fft "$work"/*.txt "$work/cut.fft" /bin/ls /usr/bin/[a-c]*
check "identify --json: no float noise" /usr/bin/python3 -c '
import json, re, sys
lines = sys.argv[1].splitlines()
noise = re.compile(r":-?\d+\.\d{5,}[,}]")  # a JSON number, not the digits of a date
assert len(lines) > 20 and not noise.search(sys.argv[1]), [l for l in lines if noise.search(l)][:2]
for r in map(json.loads, lines):
    e = r["evidence"]
    assert round(r["confidence"], 3) == r["confidence"] and round(e["bytesPerLine"], 1) == e["bytesPerLine"], r
' "$out"
out=$(cat "$work/cut.fft" | "$dcafft" identify --json -)
check "identify --json: a pipe has no date" /usr/bin/python3 -c '
import json, sys
r = json.loads(sys.argv[1]); assert r["mtime"] is None and r["size"] == 24 and r["findingCount"] == 2, r
' "$out"
env LD_PRELOAD="$interposer" ASAN_OPTIONS="verify_asan_link_order=0:${ASAN_OPTIONS:-}" FAULT_PATH=/in/doc.fft FAULT_READ=3 \
    "$dcafft" info --buffer-kb 1 "$work/in/doc.fft" >/dev/null 2>"$work/err"
status=$?; err=$(cat "$work/err")
expect "info: a failed read" 1 "^dcafft: $work/in/doc.fft: cannot read: Input/output error$"

# ---- 6. Archives.
mkdir -p "$work/tree/a" "$work/tree/b/c"
cp "$samples/memo.fft" "$work/tree/a/" && cp "$samples/letter.fft" "$work/tree/b/c/"
cp "$samples/report.fft" "$work/tree/b/report.dat" && cp "$work/ascii.txt" "$work/tree/b/notes.txt"
cp /bin/ls "$work/tree/b/ls"
while IFS='|' read -r what options want; do
  rm -rf "$work/mirror"
  # shellcheck disable=SC2086
  run -r $options -d "$work/mirror" "$work/tree"
  got=$(cd "$work/mirror" && find . -type f | sort | tr '\n' ' ')
  check "-r $what: $got" [ "$status" -eq 0 ] && check "-r $what: $got" [ "$got" = "$want" ]
done <<'CASES'
by identify||./a/memo.txt ./b/c/letter.txt ./b/report.txt 
by --include|--include *.fft|./a/memo.txt ./b/c/letter.txt 
by two globs|--include *.dat --include memo*|./a/memo.txt ./b/report.txt 
CASES
run identify -r "$work/tree"
check "identify -r looks at every file" [ "$(printf '%s\n' "$out" | wc -l)" -eq 5 ]
check "-r mirrors the content" cmp -s "$golden/report.txt" "$work/mirror/b/report.txt"
rm -rf "$work/listed"
(cd "$work/tree" && find . -name '*.fft' -print0 | "$dcafft" -q --files-from - -0 -d "$work/listed")
check "--files-from - -0 mirrors the paths" [ "$(cd "$work/listed" && find . -type f | sort | tr '\n' ' ')" = "./a/memo.txt ./b/c/letter.txt " ]
printf '%s\n' "$samples/memo.fft" "" "$samples/report.fft" >"$work/list"
run --files-from "$work/list"
cat "$golden/memo.txt" "$golden/report.txt" >"$work/two.txt"
check "--files-from LIST, one a line" cmp -s "$work/two.txt" "$work/out"
inputs=""
for i in 1 2 3 4 5 6 7 8 9 10; do for name in memo letter report; do inputs="$inputs $samples/$name.fft"; cat "$golden/$name.txt"; done; done >"$work/thirty.txt"
# shellcheck disable=SC2086
run $inputs
check "one job per core, standard output in input order" cmp -s "$work/thirty.txt" "$work/out"
for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do cat "$work/in/doc.fft"; done >"$work/long.fft"
for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do cat "$work/doc.txt"; done >"$work/long.txt"
cat "$work/long.txt" "$golden/memo.txt" "$work/long.txt" >"$work/spilled.txt"
run --jobs 3 "$work/long.fft" "$samples/memo.fft" "$work/long.fft"
check "outputs held out of turn, spilled past 256 KiB, keep the order" cmp -s "$work/spilled.txt" "$work/out"
rm -rf "$work/r" && cp "$samples/memo.fft" "$work/r.fft"
run --report "$work/report.jsonl" -d "$work/r" "$samples/memo.fft" "$work/missing.fft" "$work/r.fft"
check "--report: status 1 with a failure" [ "$status" -eq 1 ]
check "--report lines" /usr/bin/python3 -c '
import hashlib, json, os, sys
rows = {r["path"]: r for r in map(json.loads, open(sys.argv[1]))}
memo, missing = rows[sys.argv[2]], rows[sys.argv[3]]
data = open(sys.argv[2], "rb").read()
assert memo["status"] == "converted" and memo["reason"] is None, memo
assert memo["sha256"] == hashlib.sha256(data).hexdigest(), memo
assert memo["bytesIn"] == len(data) and memo["bytesOut"] == os.path.getsize(memo["output"]), memo
assert memo["output"] == sys.argv[4] + "/memo.txt" and memo["seconds"] >= 0, memo
assert missing["status"] == "failed" and missing["reason"] == "no such file" and missing["sha256"] is None, missing
assert len(rows) == 3
' "$work/report.jsonl" "$samples/memo.fft" "$work/missing.fft" "$work/r"
cat "$samples/memo.fft" | "$dcafft" --report "$work/report3.jsonl" -o "$work/piped.txt" 2>/dev/null
check "--report for a pipe: the spooled bytes" /usr/bin/python3 -c '
import hashlib, json, sys
row = json.loads(open(sys.argv[1]).read())
data = open(sys.argv[2], "rb").read()
assert row["path"] == "-" and row["bytesIn"] == len(data) and row["sha256"] == hashlib.sha256(data).hexdigest(), row
' "$work/report3.jsonl" "$samples/memo.fft"
echo kept >"$work/r/memo.txt" && rm "$work/r/r.txt"
run --skip-existing --report "$work/report2.jsonl" -d "$work/r" "$samples/memo.fft" "$work/r.fft"
check "--skip-existing keeps an output" [ "$(cat "$work/r/memo.txt")" = kept ]
check "--skip-existing converts a missing one" cmp -s "$golden/memo.txt" "$work/r/r.txt"
check "--skip-existing in the report" grep -q '"status":"skipped"' "$work/report2.jsonl"
# A report whose last line a killed run left cut short: that line is no
# record (its output is not taken as checked), and the next run's lines
# each stand on a line of their own, after it.
rm -rf "$work/cut" && mkdir "$work/cut" && cp "$samples/memo.fft" "$work/cut/memo.fft"
echo kept >"$work/cut/memo.txt"
printf '{"path":"%s","outcome":"converted","outputs":[{"path":"%s","size":5,"sha256":"00' \
  "$work/cut/memo.fft" "$work/cut/memo.txt" >"$work/cut.jsonl"
run --skip-existing --report "$work/cut.jsonl" -d "$work/cut" "$work/cut/memo.fft"
check "a report cut short: kept, and a line of its own after it" /usr/bin/python3 -c '
import json, sys
lines = open(sys.argv[1], "rb").read().split(b"\n")
assert lines[-1] == b"" and lines[0].endswith(b"\"00"), lines
row = json.loads(lines[1])
assert len(lines) == 3 and row["outcome"] == "skipped-existing" and row["reason"] == "output exists", row
' "$work/cut.jsonl"
if command -v script >/dev/null; then
  rm -rf "$work/p"
  script -qec "'$dcafft' --jobs 1 -d '$work/p' '$samples/memo.fft' '$samples/letter.fft' '$samples/report.fft'" /dev/null >"$work/tty" 2>&1
  check "progress on a terminal" grep -q '3/3 files, [0-9.]* files/s' "$work/tty"
  run -d "$work/p2" "$samples/memo.fft" "$samples/letter.fft"
  check "no progress off a terminal, only the summary" [ "$err" = "dcafft: 2 converted" ]
fi

# ---- 7. Code pages.
for page in UTF-8 ISO-8859-1 US-ASCII ibm-930 windows-1252; do
  run --codepage "$page" "$samples/memo.fft"
  expect "--codepage $page" 2 "^dcafft: $page is not a single-byte EBCDIC code page; use one of .*ibm-37, .*ibm-1047"
done
run --list-codepages
check "--list-codepages: ibm-37 and its aliases" sh -c 'printf "%s\n" "$1" | grep -q "^ibm-37_P100-1995: .*IBM037"' - "$out"
check "--list-codepages: no UTF-8, no ASCII page" sh -c '! printf "%s\n" "$1" | grep -Eiq "utf-8|8859|ascii"' - "$out"

# A document declaring its code page: read in it, recorded, and a page this
# build does not have warned of once and named in the report.
hex "2b d1 06 01 01 97 01 11 d4 d0 93 93 85 99 15" >"$work/de.fft"   # 273: "Müller"
hex "2b d1 06 01 01 97 27 0f d4 d0 93 93 85 99 15" >"$work/odd.fft"  # 9999, twice
hex "2b d1 06 01 01 97 27 0f d4 d0 15" >>"$work/odd.fft"
run "$work/de.fft"
check "a declared page is followed" [ "$out" = "Müller" ] && check "and without a warning" [ -z "$err" ]
run --codepage IBM-037 "$work/de.fft"
check "a page named wins over the declared one" [ "$out" = "M}ller" ]
rm -f "$work/cp.jsonl"
run -q -o "$work/odd.txt" --report "$work/cp.jsonl" "$work/odd.fft"
check "an unknown declared page: converted in IBM-037" [ "$status" -eq 0 ] && [ "$(head -1 "$work/odd.txt")" = "M}ller" ]
check "an unknown declared page: one warning naming it" [ "$(printf '%s\n' "$err" | grep -c 'warning: declares code page 9999, which this build does not have; read as IBM-037')" -eq 1 ]
run info "$work/de.fft"
check "info: the declared and the used page" sh -c 'printf "%s" "$1" | grep -q "\"declaredCodePage\":273,\"codePage\":\"IBM-273\""' - "$out"
run identify --json "$work/odd.fft"
check "identify --json: the declared page" sh -c 'printf "%s" "$1" | grep -q "\"declaredCodePage\":9999"' - "$out"
/usr/bin/python3 -c '
import json, sys
row = json.loads(open(sys.argv[1]).readline())
assert row["codepage"] == "IBM-037" and row["declaredCodePage"] == 9999, row
' "$work/cp.jsonl" && ok || fail "the report: the used and the declared page"

finish
