#!/bin/sh
# The shipped module exports exactly the entry points, needs the two host
# libraries, finds them in its private folder lib/dcafft/ and carries its own overrun handler.
set -eu
module=$1
exports=$2
status=0

actual=$(nm -D --defined-only "$module" | awk '{print $3}' | LC_ALL=C sort)
if ! printf '%s\n' "$actual" | diff -u "$exports" -; then
  echo "exported symbols differ from $exports"; status=1
fi

dynamic=$(readelf -d "$module")
for lib in libhostutil.so libhostcore.so; do
  printf '%s\n' "$dynamic" | grep -q "(NEEDED).*\[$lib\]" || { echo "not needed: $lib"; status=1; }
done
printf '%s\n' "$dynamic" | grep -q '(RUNPATH).*\[\$ORIGIN/dcafft\]' || { echo "no RUNPATH \$ORIGIN/dcafft"; status=1; }
printf '%s\n' "$dynamic" | grep -q '(SONAME).*\[libdcafft\.so\.0\]' || { echo "SONAME is not libdcafft.so.0"; status=1; }

if nm -D --undefined-only "$module" | grep -q '__stack_chk_fail'; then
  echo "the overrun handler comes from the C library, not the module"; status=1
fi
exit $status
