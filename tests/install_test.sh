#!/bin/sh
# An installed tree, made by `cmake --install` (MODE install) or unpacked
# from the .deb that `cpack -G DEB` makes (MODE deb, with dpkg-deb -x into a
# scratch root: the system is not touched), is laid out as a Linux library
# is, and programs built against it convert as the command does.
set -u
mode=$1
build=$2
source=$3
flags=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case $mode in
  install)
    cmake --install "$build" --prefix "$work/prefix" >/dev/null || { echo "install failed"; exit 1; }
    prefix=$work/prefix ;;
  deb)
    (cd "$build" && cpack -G DEB -B "$work/packages" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; echo "cpack failed"; exit 1; }
    deb=$(ls "$work"/packages/dcafft_*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || { echo "no .deb made"; ls -R "$work/packages"; exit 1; }
    dpkg-deb --field "$deb" Package Version Depends | sed 's/^/  /'
    # The plugins' libraries (qpdf, cairo, libxml2, libzip), found by
    # dpkg-shlibdeps in lib/dcafft/.
    for needed in libqpdf libcairo2 libxml2 libzip; do
      dpkg-deb --field "$deb" Depends | grep -q "$needed" || { echo "FAIL: the .deb does not depend on $needed"; exit 1; }
    done
    dpkg-deb -x "$deb" "$work/root" || { echo "dpkg-deb -x failed"; exit 1; }
    prefix=$work/root/usr ;;
  *) echo "usage: install_test.sh install|deb BUILD SOURCE [FLAGS]"; exit 2 ;;
esac
"$source/tests/check_tree.sh" "$prefix" "$source" "$flags"
