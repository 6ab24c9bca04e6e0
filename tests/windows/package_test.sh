#!/bin/sh
# The zip that cpack makes holds all a fresh Windows needs: unpacked
# elsewhere, its dcafft.exe converts a sample through its dcafft.dll.
#   package_test.sh WINE BUILD_DIR SOURCE
set -eu
wine=$1
build=$2
source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null
zip=$(ls "$work"/out/dcafft-*-windows-*.zip)
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
top=$(ls -d "$work"/unpacked/dcafft-*)
for f in README.txt bin/dcafft.exe bin/dcafft.dll bin/hostutil.dll bin/hostcore.dll \
         include/dcafft/filter_api.h include/dcafft/host_libraries.h; do
  [ -f "$top/$f" ] || { echo "not in the zip: $f"; exit 1; }
done
"$wine" "$top/bin/dcafft.exe" "$source/samples/memo.fft" >"$work/memo.txt"
cmp "$source/tests/golden/memo.txt" "$work/memo.txt"
"$wine" "$top/bin/dcafft.exe" --version
echo "the zip converts a sample"
