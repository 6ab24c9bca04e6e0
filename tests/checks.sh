# Counting checks for the end-to-end test scripts: source it, call ok, fail
# and check, and end with finish, whose status is the scripts' own.
passed=0
failed=0
ok() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
check() {  # description, then a command that must succeed
  what=$1; shift
  if "$@"; then ok; else fail "$what"; fi
}
# The bytes of space-separated hexadecimal pairs ("2b d2 03").
hex() { for b in $1; do printf "\\$(printf '%03o' "0x$b")"; done; }
# Runs $dcafft; sets $out, $err and $status (files in $work).
run() {
  "$dcafft" "$@" >"$work/out" 2>"$work/err"
  status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
