#!/bin/sh
# The HTML pages in a real browser (tests/browser/pages.mjs): every sample,
# the generated page documents, and one from a file named <b>"x"&.fft.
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
# Names one a line: the escaping test's name holds blanks' worth of trouble.
printf '%s\n' "$names" | sed '/^$/d' | tr '\n' '\0' | xargs -0 node pages.mjs "$out"
