#!/bin/sh
# The folders are layers, and each may include only the folders its row of
# the table below names (itself always; interface/filter_api.h and
# interface/host_libraries.h, the installed headers, from anywhere).  A row
# names a folder or one header of it; dcafft/ is the conversion library's
# public headers (convert/include/).
# Prints every include that breaks the table, and every folder with code
# that has no row, and fails if there is one.
set -eu
root=$1
cd "$root"

# folder            what it may include
table='
platform           platform
input              platform
finalform          platform input
interface          platform input finalform
system             -
host               system platform/host_util/host_util.h
codepages          -
analyze            system host codepages
render             system host codepages
convert            system host codepages analyze render dcafft
command            system render/paper.h
python             -
web                -
bench              host render codepages system
fuzz               platform input finalform interface host render codepages system tests
'

allowed() {  # folder: its row, or "?" when it has none
  row=$(printf '%s\n' "$table" | awk -v f="$1" '$1 == f { $1 = ""; print; found = 1 } END { if (!found) print "?" }')
  printf '%s\n' "$row"
}

violations=$(for file in $(git ls-files '*.h' '*.hpp' '*.cpp' '*.c' | grep -v '^tests/' | LC_ALL=C sort); do
  folder=${file%%/*}
  [ "$folder" = "$file" ] && continue
  row=$(allowed "$folder")
  if [ "$row" = "?" ]; then
    echo "$file: $folder/ has no row in the table of includes"
    continue
  fi
  grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | while IFS= read -r line; do
    target=$(printf '%s\n' "$line" | sed 's/^[^"]*"\([^"]*\)".*/\1/')
    case $target in */*) ;; *) continue ;; esac  # a file beside it
    case $target in interface/filter_api.h | interface/host_libraries.h) continue ;; esac
    theirs=${target%%/*}
    [ "$theirs" = "$folder" ] && continue
    ok=no
    for allowed in $row; do
      case $target in "$allowed" | "$allowed"/*) ok=yes ;; esac
    done
    [ $ok = yes ] || echo "$file:${line%%:*}: $folder/ may not include $target"
  done
done)
[ -z "$violations" ] && exit 0
printf '%s\n' "$violations"
exit 1
