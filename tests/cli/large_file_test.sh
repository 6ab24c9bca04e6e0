#!/bin/sh
# A document beyond 4 GiB converts whole: the host file's 64-bit positions.
# The file is sparse (the gap reads as bytes the read loop ignores); skipped
# where the file system cannot hold one.
set -u
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null || { echo "install failed"; exit 1; }
doc=$work/large.fft
printf '\301\302\015' >"$doc"                                       # AB, carrier return
if ! dd if=/dev/null of="$doc" bs=1 seek=$((4 * 1024 * 1024 * 1024 + 4096)) 2>/dev/null ||
   ! printf '\303\304\015' >>"$doc"; then                           # CD beyond 4 GiB
  echo "skipped: no sparse file of 4 GiB here"
  exit 0
fi
[ "$(stat -c %s "$doc")" -gt $((4 * 1024 * 1024 * 1024)) ] || { echo "skipped: no sparse file"; exit 0; }
printf 'AB\nCD\n' >"$work/want"
"$work/prefix/bin/dcafft" --buffer-kb 1024 "$doc" >"$work/out" || { echo "FAIL: status $?"; exit 1; }
cmp "$work/want" "$work/out" || { echo "FAIL: output differs"; od -c "$work/out" | head; exit 1; }
echo "a document of $(stat -c %s "$doc") bytes converts whole"
