#!/bin/sh
# The viewer page (tests/browser/viewer.mjs) against the site in SITE, with
# the native build in BUILD for the command's outputs: the samples, the page
# documents, a PNG, an empty file and a 50 MiB generated document.
# Output, screenshots included, stays in BUILD/tests/web-output.
#
#   tests/web_test.sh SITE BUILD SOURCE
set -eu
site=$(realpath "$1")
build=$(realpath "$2")
source=$(realpath "$3")
out=$build/tests/web-output
rm -rf "$out"
mkdir -p "$out/docs"
dcafft=$build/bin/dcafft

cd "$source/tests/browser"
# The packages as the lock file fixes them (puppeteer-core, Lighthouse),
# installed again when it is newer than the install; never a browser.
[ node_modules/.package-lock.json -nt package-lock.json ] ||
  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund >/dev/null

python3 "$source/tests/pages/make_pages.py" "$out/docs"
cp "$source"/samples/*.fft "$out/"
mv "$out"/docs/*.fft "$out/"
names=""
for doc in "$out"/*.fft; do
  name=$(basename "$doc" .fft)
  "$dcafft" "$doc" >"$out/$name.txt"
  "$dcafft" --to html -o "$out" "$doc"
  "$dcafft" info "$doc" >"$out/$name.info.json"
  "$dcafft" --to pdf -o "$out" "$doc"
  names="$names $name"
done
"$dcafft" --codepage IBM-273 "$out/national.fft" >"$out/national.273.txt"
# The same text behind a character-set control that declares code page 273.
{ printf '\053\321\006\001\001\227\001\021'; cat "$out/national.fft"; } >"$out/declared-273.bin"
cp "$source/samples/report-1.png" "$out/picture.png"
: >"$out/empty.fft"
"$build/bin/make_document" realistic 50 "$out/big.bin"
# shellcheck disable=SC2086  # the names have no blanks
node viewer.mjs "$site" "$out" "$out/national.fft" "$out/big.bin" $names
