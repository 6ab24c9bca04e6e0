#!/bin/sh
# libdcafft-convert exports exactly the functions its header declares (no
# C++ symbol of the host code it is made of), under its versioned name,
# and finds the module's host libraries in its private folder.
set -eu
library=$1
header=$2
status=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sed -n 's/^DCAFFT_CONVERT_API [^(]*[ *]\(dcafft_[a-z0-9_]*\)(.*/\1/p' "$header" | LC_ALL=C sort >"$work/declared"
[ -s "$work/declared" ] || { echo "no declarations found in $header"; exit 1; }
# Global symbols only: a local one in the dynamic table (the linker keeps
# some that libqpdf's inline code shares) binds to nothing outside.
nm -D --defined-only "$library" | awk '$2 ~ /^[A-Z]$/ {print $3}' | LC_ALL=C sort >"$work/exported"
if ! diff -u "$work/declared" "$work/exported"; then
  echo "exported symbols differ from the declarations in $header"; status=1
fi

dynamic=$(readelf -d "$library")
printf '%s\n' "$dynamic" | grep -q '(SONAME).*\[libdcafft-convert\.so\.0\]' || { echo "SONAME is not libdcafft-convert.so.0"; status=1; }
printf '%s\n' "$dynamic" | grep -q '(RUNPATH).*\[\$ORIGIN/dcafft\]' || { echo "no RUNPATH \$ORIGIN/dcafft"; status=1; }
exit $status
