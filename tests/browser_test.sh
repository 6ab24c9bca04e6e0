#!/bin/sh
# The HTML pages in a real browser (tests/browser/pages.mjs): every sample,
# the generated page documents, two of them on A4 too, and one from a file
# named <b>"x"&.fft.
# Output, screenshots included, stays in BUILD/tests/browser-output.
set -eu
build=$1
source=$2
out=$build/tests/browser-output
rm -rf "$out"
mkdir -p "$out/docs"
dcafft=$build/bin/dcafft

cd "$source/tests/browser"
# The packages as the lock file fixes them (puppeteer-core, Lighthouse),
# installed again when it is newer than the install; never a browser.
[ node_modules/.package-lock.json -nt package-lock.json ] ||
  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund >/dev/null

python3 "$source/tests/pages/make_pages.py" "$out/docs"
cp "$source"/samples/*.fft "$out/docs/"
mv "$out/docs/escape.fft" "$out/docs/<b>\"x\"&.fft"
names=""
for doc in "$out"/docs/*.fft; do
  name=$(basename "$doc" .fft)
  "$dcafft" "$doc" >"$out/$name.txt"
  "$dcafft" --to html -o "$out" "$doc"
  "$dcafft" --to pdf -o "$out" "$doc"
  pdftotext -bbox "$out/$name.pdf" "$out/$name.bbox"
  names="$names
$name"
done
# Other paper: A4 inside 20 mm margins holds other lines on each sheet.
mkdir "$out/a4"
for name in wide long; do
  cp "$out/docs/$name.fft" "$out/a4/$name.a4.fft"
  cp "$out/$name.txt" "$out/$name.a4.txt"
  "$dcafft" --to html --paper a4 --margin 20mm -o "$out" "$out/a4/$name.a4.fft"
  "$dcafft" --to pdf --paper a4 --margin 20mm -o "$out" "$out/a4/$name.a4.fft"
  pdftotext -bbox "$out/$name.a4.pdf" "$out/$name.a4.bbox"
  names="$names
$name.a4"
done
# Names one a line: the escaping test's name holds blanks' worth of trouble.
printf '%s\n' "$names" | sed '/^$/d' | tr '\n' '\0' | xargs -0 node pages.mjs "$out"
