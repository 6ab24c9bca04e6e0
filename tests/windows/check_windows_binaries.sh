#!/bin/sh
# The shipped DLLs: the module exports exactly the entry points and needs the
# two host libraries; none of them needs a mingw runtime DLL, which a fresh
# Windows does not have.
#   check_windows_binaries.sh OBJDUMP EXPORTS MODULE HOSTUTIL HOSTCORE
set -eu
objdump=$1
exports=$2
module=$3
shift 3
status=0

# The export name table: lines "[   n] Name" after "[Ordinal/Name Pointer] Table".
actual=$("$objdump" -p "$module" |
  awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^[ \t]*\[/ {print $NF; next} on {on = 0}' |
  LC_ALL=C sort)
expected=$(LC_ALL=C sort "$exports")
if [ "$actual" != "$expected" ]; then
  printf '%s\n' "$expected" >"${TMPDIR:-/tmp}/expected.$$"
  printf '%s\n' "$actual" | diff -u "${TMPDIR:-/tmp}/expected.$$" - || true
  rm -f "${TMPDIR:-/tmp}/expected.$$"
  echo "exported names of $module differ from $exports"; status=1
fi

imports() { "$objdump" -p "$1" | awk '/DLL Name:/ {print tolower($3)}'; }

needed=$(imports "$module")
for lib in hostutil.dll hostcore.dll kernel32.dll; do
  printf '%s\n' "$needed" | grep -qx "$lib" || { echo "$module does not import $lib"; status=1; }
done

for binary in "$module" "$@"; do
  for lib in $(imports "$binary"); do
    case $lib in
      kernel32.dll | msvcrt.dll | hostutil.dll | hostcore.dll) ;;
      bcrypt.dll | shlwapi.dll) ;;  # the system's own, for dcafft.exe
      api-ms-win-crt-*) ;;
      *) echo "$binary needs $lib, which a fresh Windows does not have"; status=1 ;;
    esac
  done
done
[ $status -eq 0 ] && echo "exports and imports as expected"
exit $status
