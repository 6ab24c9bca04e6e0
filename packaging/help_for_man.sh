#!/bin/sh
# Runs $DCAFFT (the built command) for help2man, which finds a synopsis only
# in "Usage:" continued by "or:" lines: dcafft's help opens with "usage:"
# and aligns the other forms under the first.  Nothing else is changed, so
# the page says what --help says.
set -eu
"$DCAFFT" "$@" | sed -e '1s/^usage:/Usage:/' -e '2,/^$/s/^ \{7\}dcafft /   or: dcafft /'
