#!/bin/sh
# Ctrl+C under Wine (Wine turns SIGINT into the console's Ctrl+C event):
# dcafft.exe removes the output it was writing and ends with the status
# Ctrl+C gives, 0xC000013A (58 in its low byte, as a POSIX shell sees it).
#   interrupt_windows_test.sh WINE WINDOWS_BIN SOURCE
set -u
wine=$1
bin=$2
source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Large enough that the conversion takes a while after its output appears.
/usr/bin/python3 -c "import sys; d = open(sys.argv[1], 'rb').read(); open(sys.argv[2], 'wb').write(d * 150000)" \
  "$source/samples/report.fft" "$work/big.fft"
mkdir "$work/out"
"$wine" "$bin/dcafft.exe" -d "$work/out" "$work/big.fft" &
pid=$!
# Interrupt once the temporary output is there.
tries=0
until ls -A "$work/out" | grep -q '^\.dcafft-'; do
  tries=$((tries + 1))
  if [ $tries -gt 600 ] || ! kill -0 $pid 2>/dev/null; then
    wait $pid
    echo "FAIL: no temporary output seen before dcafft.exe ended (status $?): $(ls -A "$work/out")"
    exit 1
  fi
  sleep 0.05
done
kill -INT $pid
wait $pid
status=$?
left=$(ls -A "$work/out")
if [ $status -ne 58 ] || [ -n "$left" ]; then
  echo "FAIL: status $status (want 58), left in the output folder: $left"
  exit 1
fi
echo "interrupted: status $status, nothing left"
