#!/bin/sh
# cmake --install lays the tree out as a Linux library is laid out, and
# programs built against it (pkg-config, find_package) convert as the
# command does.
set -u
build=$1
source=$2
flags=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "install failed"; exit 1; }
exec "$source/tests/check_tree.sh" "$prefix" "$source" "$flags"
