#!/bin/sh
# The Python module and dcafft.distributed from the installed tree, under
# Debian's interpreter.  pytest's status 5 (no tests collected) fails too.
set -u
build=$1
source=$2
python=$3
preload=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null || { echo "install failed"; exit 1; }
package=$(find "$work/prefix" -name __init__.py -path '*/dcafft/*' | head -n 1)
[ -n "$package" ] || { echo "the Python package was not installed"; exit 1; }
export PYTHONPATH="$(dirname "$(dirname "$package")")"
export DCAFFT_COMMAND="$work/prefix/bin/dcafft"
# The build itself, for the wheel and pip tests, and the fault interposer.
export DCAFFT_BUILD_DIR="$(cd "$build" && pwd)"
export DCAFFT_FAULT_INTERPOSER="$DCAFFT_BUILD_DIR/tests/libfault_interposer.so"
export TMPDIR="$work"
cd "$work"
if [ -n "$preload" ]; then
  # The sanitizers' runtimes must come first in an interpreter not built with them.
  LD_PRELOAD="$preload" ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
    "$python" -m pytest -q -p no:cacheprovider "$source/tests/python"
else
  "$python" -m pytest -q -p no:cacheprovider "$source/tests/python"
fi
status=$?
[ $status -eq 5 ] && echo "pytest collected no tests"
exit $status
