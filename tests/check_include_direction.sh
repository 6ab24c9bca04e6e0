#!/bin/sh
# The module's folders are layers, in this order: platform/ <- input/ <-
# finalform/ <- interface/.  A file may include headers of its own layer and
# the layers below, never above; the public header interface/filter_api.h
# may be included from anywhere.  Programs outside the module (host/,
# bench/) see only the public header of it.  The command (command/) and
# the web page (web/) convert only through the conversion library's
# header: of host/ the command may include the system's side alone, the
# page nothing.  Prints every include that breaks this
# and fails if there is one.
set -eu
root=$1
cd "$root"

rank() {
  case $1 in
    platform) echo 0 ;; input) echo 1 ;; finalform) echo 2 ;; interface) echo 3 ;;
    *) echo 9 ;;  # outside the module
  esac
}

# host/'s headers that are no part of converting: calls to the system,
# output files, paper sizes, file names.
system_side="host/os_calls.h host/output_file.h host/paper.h host/file_names.h"

violations=$(for file in $(find platform input finalform interface host bench command web \
                -name '*.h' -o -name '*.cpp' -o -name '*.c' | LC_ALL=C sort); do
  layer=${file%%/*}
  own=$(rank "$layer")
  grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | while IFS= read -r line; do
    target=$(printf '%s\n' "$line" | sed 's/^[^"]*"\([^"]*\)".*/\1/')
    [ "$target" = interface/filter_api.h ] && continue
    case $target in */*) ;; *) continue ;; esac  # a file beside it
    if [ "$layer" = command ] && [ "${target%%/*}" = host ]; then
      case " $system_side " in *" $target "*) ;; *)
        echo "$file:${line%%:*}: the command reaches host/ past the library: $target" ;;
      esac
      continue
    fi
    if [ "$layer" = web ] && [ "${target%%/*}" = host ]; then
      echo "$file:${line%%:*}: the web page reaches host/ past the library: $target"
      continue
    fi
    theirs=$(rank "${target%%/*}")
    [ "$theirs" -eq 9 ] && continue  # not a layer of the module
    if [ "$own" -eq 9 ]; then
      # Outside the module only the host libraries' headers are shared.
      [ "$theirs" -eq 0 ] && continue
      echo "$file:${line%%:*}: includes the module's inside: $target"
    elif [ "$theirs" -gt "$own" ]; then
      echo "$file:${line%%:*}: $layer/ includes a layer above it: $target"
    fi
  done
done)
[ -z "$violations" ] && exit 0
printf '%s\n' "$violations"
exit 1
