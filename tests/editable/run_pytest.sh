#!/bin/sh
# The ODT, DOCX and reflowed-text tests under Debian's interpreter, which
# sees python3-docx, python3-odf and LibreOffice's bridge:
#   run_pytest.sh DCAFFT MAKE_DOCUMENT SOURCE PYTHON TEST_FILE...
# pytest's status 5 (no tests collected) fails too.
set -u
export DCAFFT_COMMAND="$1"
export DCAFFT_MAKE_DOCUMENT="$2"
source=$3
python=$4
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"
export HOME="$work"
cd "$work"
tests=""
for t in "$@"; do tests="$tests $source/tests/editable/$t"; done
# shellcheck disable=SC2086
"$python" -m pytest -q -p no:cacheprovider --basetemp="$work/pytest" $tests
status=$?
[ $status -eq 5 ] && echo "pytest collected no tests"
exit $status
