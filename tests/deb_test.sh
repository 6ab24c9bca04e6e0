#!/bin/sh
# cpack -G DEB makes a package; unpacked into a scratch root (the system is
# not touched) it holds the same tree, under /usr, and the consumers pass
# against it.
set -u
build=$1
source=$2
flags=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/packages" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; echo "cpack failed"; exit 1; }
deb=$(ls "$work"/packages/dcafft_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "no .deb made"; ls -R "$work/packages"; exit 1; }
dpkg-deb --field "$deb" Package Version Depends | sed 's/^/  /'
dpkg-deb -x "$deb" "$work/root" || { echo "dpkg-deb -x failed"; exit 1; }
exec "$source/tests/check_tree.sh" "$work/root/usr" "$source" "$flags"
