#!/bin/sh
# dcafft over an archive as one is found: odd names, links, loops, FIFOs,
# unreadable entries, duplicates and clashes.  Every entry is accounted for
# in the report, nothing is written over an input or outside the output
# folder, and a batch killed midway resumes from its report.
#   archive_test.sh BUILD SOURCE FAULT_INTERPOSER MAKE_DOCUMENT
set -u
umask 022
LC_ALL=C
export LC_ALL
build=$1
source=$2
interposer=$3
make_document=$4
work=$(mktemp -d)
chmod 755 "$work"  # the unprivileged user walks in it
pids=""
cleanup() {
  for pid in $pids; do kill -9 "$pid" 2>/dev/null; done
  chmod -R u+rwx "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null || { echo "install failed"; exit 1; }
dcafft=$work/prefix/bin/dcafft
samples=$source/samples
golden=$source/tests/golden
. "$source/tests/checks.sh"
# Names shown in failures hold backslashes, which some echo commands read;
# runs of one letter (the long names) are shortened.
fail() { failed=$((failed + 1)); printf 'FAIL: %s\n' "$*" | sed -E 's/(.)\1{19,}/\1.../g'; }
cd "$work" || exit 1
expect() {  # description, status, the one line on stderr ("" none; "usage": a usage error)
  case $3 in
    usage) [ "$status" -eq 2 ] && printf '%s\n' "$err" | head -n 1 | grep -q '^dcafft: ' &&
           [ "$(printf '%s\n' "$err" | grep -vc "^Try 'dcafft --help'.$")" -eq 1 ] ;;
    *) [ "$status" -eq "$2" ] && [ "$err" = "$3" ] ;;
  esac
  if [ $? -eq 0 ]; then ok; else fail "$1: status $status, stderr: $err"; fi
}
run_in() {  # like run, from the folder given first
  dir=$1; shift
  (cd "$dir" && exec "$dcafft" "$@") >"$work/out" 2>"$work/err"
  status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}
files_under() { (cd "$1" 2>/dev/null && find . ! -type d | sort | tr '\n' ' '); }
wait_for() {  # pid, then a condition; polls while the process lives, 20 s at most
  p=$1; shift; tries=0
  while kill -0 "$p" 2>/dev/null && ! "$@" && [ $tries -lt 400 ]; do sleep 0.05; tries=$((tries + 1)); done
}

# Modes bind only an unprivileged user: root reads a file of mode 000.
as_user=""
locks=yes
if [ "$(id -u)" -eq 0 ]; then
  for group in nogroup nobody; do
    if setpriv --reuid=nobody --regid=$group --clear-groups true 2>/dev/null; then
      as_user="setpriv --reuid=nobody --regid=$group --clear-groups"; break
    fi
  done
  [ -z "$as_user" ] && runuser -u nobody -- true 2>/dev/null && as_user="runuser -u nobody --"
  if [ -z "$as_user" ]; then
    locks=no
    echo "skipped: unreadable files and folders (no unprivileged user to run as)"
  fi
fi

# ---- The archive.
nl='
'
muller=$(printf 'M\374ller')   # Latin-1, not UTF-8
deja=$(printf 'd\351j\340')
x246=$(printf '%246s' '' | tr ' ' X)  # a name of 250 bytes
y251=$(printf '%251s' '' | tr ' ' Y)  # 255 bytes, and so is its output's
mkdir -p tree/reports/2023 tree/manuals tree/links tree/mail tree/long
cp "$samples/memo.fft" tree/memo.fft
cp "$samples/memo.fft" "tree/copy of memo.fft"
cp "$samples/memo.fft" tree/-minutes.fft
cp "$samples/letter.fft" "tree/new${nl}line.fft"
cp "$samples/letter.fft" "tree/$muller.fft"
cp "$samples/letter.fft" tree/contract
cp "$samples/letter.fft" tree/LETTER.txt
cp "$samples/memo.fft" tree/invoice.fft
cp "$samples/report.fft" tree/invoice.FFT
printf 'Plain ASCII text, as a README holds it.\n' >tree/x.fft
: >tree/.fft
mkfifo tree/pipe.fft
cp "$samples/report.fft" tree/reports/2023/report.fft
cp "$samples/memo.fft" "tree/reports/2023/$deja.fft"
ln -s ../.. tree/reports/2023/up
cp "$samples/report.fft" tree/manuals/PROCEDURE.FFT
cp "$samples/letter.fft" tree/manuals/guide.fft
ln -s ../memo.fft tree/links/to-file.fft
ln -s ../manuals tree/links/to-folder
ln -s loop tree/links/loop
ln -s nowhere.fft "tree/links/gone${nl}.fft"
cp "$samples/letter.fft" tree/mail/a.fft
ln tree/mail/a.fft tree/mail/b.fft
cp "$samples/memo.fft" "tree/long/$x246.fft"
cp "$samples/memo.fft" "tree/long/$y251.fft"
if [ $locks = yes ]; then
  cp "$samples/memo.fft" tree/locked.fft && chmod 000 tree/locked.fft
  mkdir tree/sealed && cp "$samples/memo.fft" tree/sealed/inside.fft && chmod 000 tree/sealed
fi
# An unrelated file where an output would go.
mkdir -p o/reports/2023 r
printf 'unrelated\n' >unrelated
cp unrelated "o/reports/2023/$deja.txt"
[ -n "$as_user" ] && chown -R nobody o r

# What must become of each entry.  Names as Python escapes them (\n, \374);
# outputs below o/.  detail: the reason (a pattern) for failed and
# special-file, duplicateOf for duplicate, "fullName" where the output keeps
# the whole name.  verdict "-" null, "*" any; "pair": hard links, one
# converted and the other its duplicate.  message: the line on stderr.
cat >tree.table <<'TABLE'
tree/memo.fft|converted|final-form-text||memo.txt|
tree/copy of memo.fft|converted|final-form-text||copy of memo.txt|
tree/-minutes.fft|converted|final-form-text||-minutes.txt|
tree/new\nline.fft|converted|final-form-text||new\nline.txt|
tree/M\374ller.fft|converted|final-form-text||M\374ller.txt|
tree/contract|converted|final-form-text||contract.txt|
tree/LETTER.txt|converted|final-form-text||LETTER.txt|
tree/invoice.fft|converted|final-form-text|fullName|invoice.fft.txt|
tree/invoice.FFT|converted|final-form-text|fullName|invoice.FFT.txt|
tree/x.fft|not-final-form-text|not-final-form-text|||
tree/.fft|not-final-form-text|empty|||
tree/pipe.fft|special-file|-|^a FIFO; not read$||
tree/locked.fft|failed|-|^cannot read: Permission denied$||tree/locked.fft: cannot read: Permission denied
tree/sealed|failed|-|^cannot read: Permission denied$||tree/sealed: cannot read: Permission denied
tree/reports/2023/report.fft|converted|final-form-text||reports/2023/report.txt|
tree/reports/2023/d\351j\340.fft|failed|*|^'o/reports/2023/d'\$'\\351''j'\$'\\340''\.txt': exists; not overwritten \(--overwrite replaces it\)$||'o/reports/2023/d'$'\351''j'$'\340''.txt': exists; not overwritten (--overwrite replaces it)
tree/reports/2023/up|duplicate|*|tree||
tree/manuals/PROCEDURE.FFT|converted|final-form-text||manuals/PROCEDURE.txt|
tree/manuals/guide.fft|converted|final-form-text||manuals/guide.txt|
tree/links/to-file.fft|duplicate|*|tree/memo.fft||
tree/links/to-folder|duplicate|*|tree/manuals||
tree/links/loop|failed|-|^cannot read: Too many levels of symbolic links$||tree/links/loop: cannot read: Too many levels of symbolic links
tree/links/gone\n.fft|failed|-|^no such file \(a dangling symbolic link\)$||'tree/links/gone'$'\n''.fft': no such file (a dangling symbolic link)
tree/mail/a.fft|pair||||
tree/mail/b.fft|pair||||
tree/long/$x246.fft|converted|final-form-text||long/$x246.txt|
tree/long/$y251.fft|converted|final-form-text||long/$y251.txt|
TABLE
if [ $locks = no ]; then grep -v '^tree/locked.fft|\|^tree/sealed|' tree.table >t && mv t tree.table; fi

# One report line: its fields against the entry, its output against the
# golden text of the sample the entry copies.
cat >row.py <<'PY'
import base64, datetime, hashlib, json, os, re, sys
report, samples, golden, path, outcome, verdict, detail, output = sys.argv[1:9]
name = lambda s: s.encode().decode('unicode_escape').encode('latin-1')
shown = lambda b: b.decode('utf-8', 'replace')
def bytes_of(r): return base64.b64decode(r['pathBytes']) if 'pathBytes' in r else r.get('path', '').encode()
try: rows = [json.loads(l) for l in open(report, 'rb')]
except (OSError, ValueError) as e: sys.exit(f'the report: {e}')
want = name(path)
mine = [r for r in rows if bytes_of(r) == want]
if len(mine) != 1: sys.exit(f'{len(mine)} report lines')
r, bad = mine[0], []
def expect(good, what):
    if not good: bad.append(what)
def field(k): return f'{k} {r.get(k)!r}'
try: want.decode('utf-8'); utf8 = True
except UnicodeDecodeError: utf8 = False
expect(r['path'] == shown(want), field('path'))
if utf8: expect('pathBytes' not in r, 'pathBytes for a UTF-8 name')
else: expect(r.get('pathBytes') == base64.b64encode(want).decode(), field('pathBytes'))
expect(r.get('outcome') == outcome, field('outcome'))
coarse = {'converted': 'converted', 'failed': 'failed'}.get(outcome, 'skipped')
expect(r.get('status') == coarse, field('status') + f', not {coarse}')
if verdict != '*': expect(r.get('verdict') == (None if verdict == '-' else verdict), field('verdict'))
if verdict == '-': expect(r.get('confidence') is None and r.get('sha256') is None, 'never read, yet ' + field('confidence') + ', ' + field('sha256'))
reason = r.get('reason')
if outcome in ('failed', 'special-file'): expect(isinstance(reason, str) and re.search(detail, reason), field('reason'))
elif outcome != 'duplicate': expect(reason is None, field('reason'))
if outcome == 'duplicate': expect(r.get('duplicateOf') == detail, field('duplicateOf'))
else: expect('duplicateOf' not in r, field('duplicateOf'))
expect(r.get('fullName') is (True if detail == 'fullName' else None), field('fullName'))
data = None
if outcome in ('converted', 'not-final-form-text'):
    data, ns = open(want, 'rb').read(), os.stat(want).st_mtime_ns
    expect(r.get('sha256') == hashlib.sha256(data).hexdigest(), field('sha256'))
    expect(r.get('size') == len(data) and r.get('bytesIn') == len(data), field('size') + ', ' + field('bytesIn'))
    t = datetime.datetime.fromtimestamp(ns // 10**9, datetime.timezone.utc).strftime('%Y-%m-%dT%H:%M:%S') + '.%09dZ' % (ns % 10**9)
    expect(r.get('mtime') == t, field('mtime') + f', not {t}')
    c = r.get('confidence')
    expect(isinstance(c, (int, float)) and 0 <= c <= 1, field('confidence'))
if output:
    o = b'o/' + name(output)
    expect(r.get('output') == shown(o), field('output'))
    expect(isinstance(r.get('codepage'), str), field('codepage'))
    try:
        got = open(o, 'rb').read()
        texts = [open(f'{golden}/{s}.txt', 'rb').read() for s in ('memo', 'letter', 'report')
                 if open(f'{samples}/{s}.fft', 'rb').read() == data]
        expect(texts and got == texts[0], 'the output is not the golden text')
        expect(r.get('outputs') == [{'path': shown(o), 'size': len(got), 'sha256': hashlib.sha256(got).hexdigest()}],
               field('outputs'))
        expect(r.get('bytesOut') == len(got), field('bytesOut'))
    except OSError as e: bad.append(f'{shown(o)}: {e.strerror}')
else:
    expect(r.get('output') is None and r.get('outputs') == [] and r.get('bytesOut') == 0,
           field('output') + ', ' + field('outputs') + ', ' + field('bytesOut'))
if bad: sys.exit('; '.join(bad))
PY
# Every line: JSON, its fields in order, and one line per entry, no other.
cat >lines.py <<'PY'
import base64, collections, json, re, sys
report, expected = sys.argv[1:3]
name = lambda s: s.encode().decode('unicode_escape').encode('latin-1')
order = ['path', 'pathBytes', 'outcome', 'status', 'reason', 'verdict', 'confidence', 'codepage', 'declaredCodePage',
         'size', 'bytesIn', 'mtime', 'sha256', 'output', 'outputs', 'bytesOut', 'fullName', 'duplicateOf', 'seconds',
         'tool', 'time']
optional = {'pathBytes', 'fullName', 'duplicateOf'}
text, bad = open(report, 'rb').read(), []
if not text.endswith(b'\n'): bad.append('the last line has no line end')
found = collections.Counter()
for n, line in enumerate(text.splitlines(), 1):
    try: r = json.loads(line)
    except ValueError: bad.append(f'line {n} is not JSON: {line[:60]!r}'); continue
    keys = list(r)
    if keys != [k for k in order if k in r] or set(order) - optional - set(keys):
        bad.append(f'line {n}: fields {keys}')
    seconds = r.get('seconds')
    if not re.fullmatch(r'\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z', str(r.get('time'))) or \
       not str(r.get('tool')).startswith('dcafft ') or not (isinstance(seconds, (int, float)) and seconds >= 0):
        bad.append(f"line {n}: time {r.get('time')!r}, tool {r.get('tool')!r}, seconds {seconds!r}")
    found[base64.b64decode(r['pathBytes']) if 'pathBytes' in r else r.get('path', '').encode()] += 1
want = {name(l) for l in open(expected).read().splitlines()}
for p in sorted(want):
    if found[p] != 1: bad.append(f'{found[p]} lines for {p!r}')
for p in sorted(set(found) - want): bad.append(f'a line for {p!r}, not in the archive')
if bad: sys.exit('; '.join(bad[:12]))
PY
pycheck() {  # description, then a Python program and its arguments
  what=$1; shift
  if why=$(/usr/bin/python3 "$@" 2>&1); then ok; else fail "$what: $why"; fi
}

# ---- 1. --dry-run over the archive: what a run would do, nothing written.
before=$(files_under o)
timeout 20 $as_user "$dcafft" --dry-run -r tree -d o >"$work/out" 2>"$work/err"
status=$?
check "--dry-run over the archive does not hang" [ $status -ne 124 ]
check "--dry-run over the archive: status 1 as a run's, got $status" [ $status -eq 1 ]
check "--dry-run over the archive writes nothing" [ "$(files_under o)" = "$before" ]
check "--dry-run lists INPUT -> OUTPUT" grep -qFx 'tree/memo.fft -> o/memo.txt' "$work/out"
cat >want <<'EOF'
'tree/M'$'\374''ller.fft' -> 'o/M'$'\374''ller.txt'
'o/reports/2023/d'$'\351''j'$'\340''.txt': exists; not overwritten (--overwrite replaces it)
EOF
check "--dry-run quotes a name that is not UTF-8" grep -qFx "$(sed -n 1p want)" "$work/out"
check "--dry-run names the refusal" grep -qFx "dcafft: $(sed -n 2p want)" "$work/err"

# ---- 2. The archive converted: every entry in the report, as the table says.
timeout 20 $as_user "$dcafft" -r tree -d o --report r/tree.jsonl >"$work/out" 2>tree.err
status=$?
failed_before=$failed
check "-r over the archive does not hang (a FIFO is never opened)" [ $status -ne 124 ]
check "-r over the archive: status 1 (failed entries), got $status" [ $status -eq 1 ]
: >expected
converted=0 notfft=0 duplicates=0 special=0 failures=0
while IFS='|' read -r path outcome verdict detail output message; do
  eval "path=\"$path\" output=\"$output\""
  printf '%s\n' "$path" >>expected
  case $outcome in
    converted) converted=$((converted + 1)) ;;
    not-final-form-text) notfft=$((notfft + 1)) ;;
    duplicate) duplicates=$((duplicates + 1)) ;;
    special-file) special=$((special + 1)) ;;
    failed) failures=$((failures + 1)) ;;
    pair) continue ;;
  esac
  pycheck "report, $path" row.py r/tree.jsonl "$samples" "$golden" "$path" "$outcome" "$verdict" "$detail" "$output"
  [ -n "$message" ] && check "stderr: dcafft: $message" grep -qFx "dcafft: $message" tree.err
done <tree.table
converted=$((converted + 1)) duplicates=$((duplicates + 1))  # the hard links
pycheck "report: JSON Lines, fields in order, one line per entry" lines.py r/tree.jsonl expected
cat >pair.py <<'PY'
import json, sys
rows = {r.get('path'): r for r in map(json.loads, open('r/tree.jsonl', 'rb'))}
pair = [rows.get('tree/mail/a.fft', {}), rows.get('tree/mail/b.fft', {})]
kept = [r for r in pair if r.get('outcome') == 'converted']
dup = [r for r in pair if r.get('outcome') == 'duplicate']
if len(kept) != 1 or len(dup) != 1 or dup[0].get('duplicateOf') != kept[0]['path']:
    sys.exit(f'{pair}')
out = kept[0]['path'].replace('tree/', 'o/', 1)[:-4] + '.txt'
if kept[0].get('output') != out or open(out, 'rb').read() != open(sys.argv[1], 'rb').read():
    sys.exit(f'{out}: not the golden text, or not its output: {kept[0]}')
if dup[0].get('output') is not None or dup[0].get('outputs') != []: sys.exit(f'the duplicate has outputs: {dup[0]}')
PY
pycheck "hard links: one converted, the other its duplicate" pair.py "$golden/letter.txt"
check "the file in the way is unchanged" cmp -s unrelated "o/reports/2023/$deja.txt"
cat >made.py <<'PY'
import json, os, sys
made = {o.get('path') for r in map(json.loads, open('r/tree.jsonl', 'rb')) for o in r.get('outputs') or []}
made.add('o/reports/2023/d\ufffdj\ufffd.txt')
found = set()
for top, dirs, files in os.walk(b'o'):
    for f in files + [d for d in dirs if os.path.islink(os.path.join(top, d))]:
        found.add(os.path.join(top, f).decode('utf-8', 'replace'))
hidden = sorted(f for f in found if os.path.basename(f).startswith('.'))
if hidden: sys.exit(f'hidden files: {hidden}')
if found != made: sys.exit(f'not reported: {sorted(found - made)}; reported, not there: {sorted(made - found)}')
PY
pycheck "nothing under the output folder but the outputs reported" made.py
check "stderr: every message one line" sh -c '! grep -v "^dcafft: " tree.err'
summary="dcafft: $converted converted"
[ $notfft -gt 0 ] && summary="$summary, $notfft not Final-Form Text"
[ $duplicates -gt 0 ] && summary="$summary, $duplicates duplicates\{0,1\}"
[ $special -gt 0 ] && summary="$summary, $special special files\{0,1\}"
[ $failures -gt 0 ] && summary="$summary, $failures failed"
check "the summary, last: $summary" sh -c 'tail -n 1 tree.err | grep -qx "$1"' - "$summary"
if [ $failed -gt $failed_before ]; then
  echo "  (the run's stderr, status $status:)" && sed -E 's/^/  /; s/(.)\1{19,}/\1.../g' tree.err | head -n 30
fi

timeout 20 "$dcafft" identify -r tree >"$work/out" 2>"$work/err"
status=$?
check "identify -r over a FIFO does not hang" [ $status -ne 124 ]
check "identify -r: the documents" grep -qFx 'tree/memo.fft: Final-Form Text (confidence 1.00)' "$work/out"
check "identify -r: no verdict for the FIFO" sh -c '! grep -q "^tree/pipe.fft: " "$1"' - "$work/out"

# ---- 3. Never over an input; over another file only when asked.
reset() {
  rm -rf ow sf lk o9 && mkdir ow sf lk o9
  cp "$samples/letter.fft" ow/LETTER.txt
  cp "$samples/memo.fft" sf/self.fft
  ln -s ../ow/LETTER.txt lk/letter.txt
  cp unrelated o9/memo.txt && cp unrelated "o9/$muller.txt"
  ln -s nowhere o9/letter.txt
}
mkdir -p p/a p/b/deep
cp "$samples/memo.fft" p/a/memo.fft && cp "$samples/letter.fft" p/b/deep/letter.fft
while IFS='|' read -r what args code message after; do
  reset
  eval "set -- $args"
  run "$@"
  expect "$what" "$code" "$message"
  check "$what: $after" eval "$after"
done <<'CASES'
an input as its own output|-d ow ow/LETTER.txt|1|dcafft: ow/LETTER.txt: is an input; not overwritten|cmp -s ow/LETTER.txt "$samples/letter.fft"
an input as its own output, --overwrite|--overwrite -d ow ow/LETTER.txt|1|dcafft: ow/LETTER.txt: is an input; not overwritten|cmp -s ow/LETTER.txt "$samples/letter.fft"
-d into the folder walked|-r ow -d ow|1|dcafft: ow/LETTER.txt: is an input; not overwritten|cmp -s ow/LETTER.txt "$samples/letter.fft"
-o naming the input|-o sf/self.fft sf/self.fft|1|dcafft: sf/self.fft: is an input; not overwritten|cmp -s sf/self.fft "$samples/memo.fft"
-o naming a link to the input, --overwrite|--overwrite -o lk/letter.txt ow/LETTER.txt|1|dcafft: lk/letter.txt: is an input; not overwritten|cmp -s ow/LETTER.txt "$samples/letter.fft" && [ -L lk/letter.txt ]
an unrelated file in the way|-d o9 p/a/memo.fft|1|dcafft: o9/memo.txt: exists; not overwritten (--overwrite replaces it)|cmp -s o9/memo.txt unrelated
an unrelated file in the way of -o|-o o9/memo.txt p/a/memo.fft|1|dcafft: o9/memo.txt: exists; not overwritten (--overwrite replaces it)|cmp -s o9/memo.txt unrelated
--overwrite replaces it|--overwrite -d o9 p/a/memo.fft|0||cmp -s o9/memo.txt "$golden/memo.txt" && [ -z "$(ls -A o9 | grep '^\.')" ]
a dangling link in the way|-d o9 p/b/deep/letter.fft|1|dcafft: o9/letter.txt: exists; not overwritten (--overwrite replaces it)|[ -L o9/letter.txt ] && [ ! -e o9/nowhere ]
a name quoted for a shell|-d o9 "tree/$muller.fft"|1|dcafft: 'o9/M'$'\374''ller.txt': exists; not overwritten (--overwrite replaces it)|cmp -s "o9/$muller.txt" unrelated
a name with a newline, quoted|-d o9 "a${nl}b.fft"|1|dcafft: 'a'$'\n''b.fft': no such file|[ ! -e "o9/a${nl}b.txt" ]
--dry-run refuses as a run would|--dry-run -d o9 p/a/memo.fft|1|dcafft: o9/memo.txt: exists; not overwritten (--overwrite replaces it)|cmp -s o9/memo.txt unrelated && [ -z "$out" ]
--overwrite with --skip-existing|--overwrite --skip-existing -d o9 p/a/memo.fft|2|usage|cmp -s o9/memo.txt unrelated
CASES

# ---- 4. Placement: one root mirrors below it; several roots and lists
# mirror from the current folder or --base; what lies outside goes below
# the output folder by its absolute path.
# Fields end with @: the commands hold pipes.
while IFS='@' read -r what dir command want; do
  rm -rf o1
  (cd "$dir" && eval "$command") >"$work/out" 2>"$work/err"
  status=$?
  eval "want=\"$want\""
  want=$(printf '%s\n' $want | sort | tr '\n' ' ')
  got=$(files_under o1)
  check "$what: status $status, $(cat "$work/err")" [ $status -eq 0 ]
  check "$what: $got" [ "$got" = "$want" ]
done <<'CASES'
one root@.@"$dcafft" -r p/b -d o1@./deep/letter.txt 
several roots@.@"$dcafft" -r p/a p/b -d o1@./p/a/memo.txt ./p/b/deep/letter.txt 
several roots, --base@.@"$dcafft" -r p/a p/b --base p -d o1@./a/memo.txt ./b/deep/letter.txt 
a root climbing out@p/a@"$dcafft" -r ../b . -d "$work/o1"@./${work#/}/p/b/deep/letter.txt ./memo.txt 
--files-from@.@printf '%s\n' p/a/memo.fft p/b/deep/letter.fft | "$dcafft" --files-from - -d o1@./p/a/memo.txt ./p/b/deep/letter.txt 
--files-from, --base@.@printf '%s\n' p/a/memo.fft p/b/deep/letter.fft | "$dcafft" --files-from - --base p -d o1@./a/memo.txt ./b/deep/letter.txt 
--files-from, an absolute name@.@printf '%s\n' "$work/p/a/memo.fft" | "$dcafft" --files-from - -d o1@./${work#/}/p/a/memo.txt 
the recipe: find -print0 (folders skipped)@.@find p -print0 | "$dcafft" --files-from - -0 -d o1@./p/a/memo.txt ./p/b/deep/letter.txt 
--files-from -r walks a folder listed@.@printf 'p\n' | "$dcafft" --files-from - -r -d o1@./p/a/memo.txt ./p/b/deep/letter.txt 
CASES
check "mirrored outputs are the text" cmp -s "$golden/letter.txt" o1/p/b/deep/letter.txt

# ---- 5. Options.
run --dry-run -r p -d d1
check "--dry-run -r: status 0 ($err)" [ $status -eq 0 ]
check "--dry-run -r: one line per output" [ "$(sort "$work/out" | tr '\n' '|')" = "p/a/memo.fft -> d1/a/memo.txt|p/b/deep/letter.fft -> d1/b/deep/letter.txt|" ]
check "--dry-run -r: nothing written" [ ! -e d1 ]
touch -d '2001-02-03 04:05:06' p/a/memo.fft
while IFS='|' read -r options same; do
  rm -rf t1
  # shellcheck disable=SC2086
  run $options -d t1 p/a/memo.fft
  if [ "$(stat -c %Y p/a/memo.fft)" = "$(stat -c %Y t1/memo.txt 2>/dev/null)" ]; then got=yes; else got=no; fi
  check "${options:-no option}: the input's time: $same" [ $got = "$same" ]
done <<'CASES'
--preserve-times|yes
|no
CASES
while IFS='|' read -r options want; do
  rm -rf inc
  eval "set -- $options"
  run -r "$@" -d inc tree/manuals
  check "-r $options: status $status, $err" [ $status -eq 0 ]
  check "-r $options: $(files_under inc)" [ "$(files_under inc)" = "$want" ]
done <<'CASES'
--include '*.fft'|./guide.txt 
--include '*.fft' --ignore-case|./PROCEDURE.txt ./guide.txt 
--include '*.Fft' --ignore-case|./PROCEDURE.txt ./guide.txt 
CASES
run_in tree -d "$work/o8" -minutes.fft
check "an unknown option named as given: $err" [ $status -eq 2 ] && check "an unknown option named as given: $err" \
  [ "$(printf '%s\n' "$err" | head -n 1)" = "dcafft: unknown option: -minutes.fft (a FILE that begins with - goes after --, or as ./-minutes.fft)" ]
run_in tree -d "$work/o8" -- -minutes.fft
check "a name with a leading dash after --: status $status, $err" [ $status -eq 0 ]
check "a name with a leading dash after --" cmp -s "$golden/memo.txt" o8/-minutes.txt
while IFS='|' read -r what args want; do
  rm -rf s1
  eval "set -- $args"
  run "$@"
  expect "$what" 0 "$want"
done <<'CASES'
the summary|-r p -d s1|dcafft: 2 converted
--quiet drops it|-q -r p -d s1|
--quiet drops it (long)|--quiet -r p -d s1|
one input: no summary|-d s1 p/a/memo.fft|
CASES
rm -rf s1 && mkdir s1 && cp "$golden/memo.txt" s1/memo.txt
run --skip-existing -d s1 p/a/memo.fft p/b/deep/letter.fft
expect "the summary counts outputs kept" 0 "dcafft: 1 converted, 1 skipped as existing"

# identify prints each line as it is done: the lines before a FIFO without
# a writer, where it waits, are in the file when SIGTERM ends it.
mkdir many
i=0; while [ $i -lt 200 ]; do cp "$samples/memo.fft" many/$i.fft; i=$((i + 1)); done
mkfifo idle.fifo
"$dcafft" identify many/*.fft idle.fifo >ids 2>/dev/null &
pid=$!; pids="$pids $pid"
printed() { [ "$(grep -c ': Final-Form Text (confidence 1.00)$' ids)" -ge 200 ]; }
wait_for $pid printed
kill -TERM $pid 2>/dev/null
wait_for $pid false
kill -9 $pid 2>/dev/null; { wait $pid; } 2>/dev/null
check "identify flushes each line: $(grep -c . ids) lines in the file" printed

# ---- 6. A batch killed with SIGKILL midway, its outputs damaged, resumed
# from its report: no temporary left, every input accounted for.
mkdir big
for n in 1 2 3; do "$make_document" realistic 256K big/small$n.fft; done
for n in 1 2; do "$make_document" realistic 4 big/large$n.fft; done
batch() {  # replaces the shell (run it in a subshell or with &); "named" first: named temporaries
  if [ "${1:-}" = named ]; then
    shift
    exec env LD_PRELOAD="$interposer" ASAN_OPTIONS="verify_asan_link_order=0:${ASAN_OPTIONS:-}" FAULT_NO_TMPFILE=1 \
      "$dcafft" --jobs 4 --to pdf -r big -d bo --report big.jsonl "$@"
  fi
  exec "$dcafft" --jobs 4 --to pdf -r big -d bo --report big.jsonl "$@"
}
finished() { [ "$(cat big.jsonl 2>/dev/null | grep -Ec '"status": ?"converted"')" -ge 3 ]; }
temporary() { ls -A bo 2>/dev/null | grep -q '^\.dcafft-'; }
hidden() { find bo -name '.*' | sed 's|.*/||' | sort | tr '\n' ' '; }
cat >damage.py <<'PY'
import json
done = [r for r in map(json.loads, open('big.first', 'rb')) if r.get('status') == 'converted']
for r, how in zip(done, ('truncated', 'altered')):
    out = (r.get('outputs') or [{'path': r.get('output')}])[0]['path']
    with open(out, 'r+b') as f:
        if how == 'truncated': f.truncate(0)
        else: f.seek(100); f.write(b'damage')
    print(how, r['path'])
PY
cat >resumed.py <<'PY'
import hashlib, json, os, sys
first, now = open('big.first', 'rb').read(), open('big.jsonl', 'rb').read()
damaged = dict(l.split(' ', 1)[::-1] for l in open('damaged').read().splitlines())
bad = [] if now.startswith(first) else ["the first run's lines were not kept"]
try: earlier, rows = [json.loads(l) for l in first.splitlines()], [json.loads(l) for l in now.splitlines()]
except ValueError as e: sys.exit(f'the report: {e}')
done = {r['path'] for r in earlier if r.get('outcome') == 'converted'}
for r in earlier:
    if r.get('outcome') == 'converted' and not all(len(o.get('sha256') or '') == 64 for o in r.get('outputs') or [{}]):
        bad.append(f"first run, {r['path']}: outputs {r.get('outputs')}")
latest = {r.get('path'): r for r in rows}
kept = 0
for name in sorted(os.listdir('big')):
    path = 'big/' + name
    r = latest.get(path)
    if r is None: bad.append(f'{path}: no line'); continue
    want = 'converted' if path in damaged or path not in done else 'skipped-existing'
    if r.get('outcome') != want:
        bad.append(f"{path} ({damaged.get(path, 'whole' if path in done else 'unfinished')}): {r.get('outcome')}, not {want}")
    elif want == 'skipped-existing':
        kept += 1
        if r.get('reason') != 'output exists and matches the earlier report':
            bad.append(f"{path}: reason {r.get('reason')!r}")
    out = 'bo/' + name[:-4] + '.pdf'
    data = open(out, 'rb').read() if os.path.exists(out) else b''
    if not data.startswith(b'%PDF') or \
       r.get('outputs') != [{'path': out, 'size': len(data), 'sha256': hashlib.sha256(data).hexdigest()}]:
        bad.append(f"{path}: {out} of {len(data)} bytes, outputs {r.get('outputs')}")
# Three finished before the kill and two were damaged: one at least is kept.
if len(sys.argv) > 1 and kept < int(sys.argv[1]): bad.append(f'{kept} outputs kept as existing')
if bad: sys.exit('; '.join(bad))
PY

batch &
pid=$!; pids="$pids $pid"
wait_for $pid finished
kill -9 $pid 2>/dev/null; { wait $pid; } 2>/dev/null
check "SIGKILL: no temporary name left (unnamed temporaries): $(hidden)" [ -z "$(hidden)" ]
cp big.jsonl big.first 2>/dev/null || : >big.first
# One finished output cut to nothing, another's bytes altered.
/usr/bin/python3 damage.py >damaged
(batch --skip-existing) >/dev/null 2>"$work/err"
status=$?
check "resumed: status $status, $(cat "$work/err")" [ $status -eq 0 ]
pycheck "resumed: every input's latest line says what became of it" resumed.py 1
check "resumed: no temporary name left: $(hidden)" [ -z "$(hidden)" ]

# Named temporaries, where the file system makes no unnamed one: SIGKILL
# leaves one, and the next run writing in that folder removes it; those of
# a live process or of another host stay.
rm -rf bo big.jsonl
batch named >/dev/null 2>&1 &
pid=$!; pids="$pids $pid"
wait_for $pid temporary
kill -9 $pid 2>/dev/null; { wait $pid; } 2>/dev/null
left=$(ls -A bo 2>/dev/null | grep -E "^\.dcafft-[0-9a-f]{8}-$pid-[A-Za-z0-9]{6}\$" | head -n 1)
check "SIGKILL: a named temporary of the killed process is left: $(hidden)" [ -n "$left" ]
host=$(printf '%s\n' "$left" | cut -d- -f2)
host=${host:-00000000}
other=$(printf '%s\n' "$host" | tr 0123456789abcdef 123456789abcdef0)
mkdir -p bo && : >"bo/.dcafft-$host-1-Live00" && : >"bo/.dcafft-$other-999999999-Other0"
cp big.jsonl big.first 2>/dev/null || : >big.first
: >damaged
(batch named --skip-existing) >/dev/null 2>"$work/err"
status=$?
check "resumed, named temporaries: status $status, $(cat "$work/err")" [ $status -eq 0 ]
pycheck "resumed, named temporaries: every input accounted for" resumed.py
check "resumed: the dead process's temporary removed, the others kept: $(hidden)" \
  [ "$(hidden)" = "$(printf '%s\n' ".dcafft-$host-1-Live00" ".dcafft-$other-999999999-Other0" | sort | tr '\n' ' ')" ]

finish
