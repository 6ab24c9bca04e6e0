#!/bin/sh
# Builds the consumers against an installed tree PREFIX, once through
# pkg-config and once through find_package(dcafft) in a project of their
# own, and checks that they convert the samples as the installed command
# does; and builds a host of the module in C from the installed headers
# alone, with every warning an error, and runs it over the installed
# module.  Extra compiler flags (the sanitizers) come as the third argument.
set -u
prefix=$1
source=$2
flags=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
cc $flags "$source/tests/consumer/consumer.c" -o "$work/consumer_pc" $(pkg-config --cflags --libs dcafft) \
  -Wl,-rpath,"$prefix/lib" || fail "pkg-config build"
[ "$(pkg-config --modversion dcafft)" = "$(sed -n 's/^#define DCAFFT_VERSION_STRING "\(.*\)"/\1/p' "$prefix/include/dcafft/filter_api.h")" ] ||
  fail "pkg-config version"

cc $flags -std=c11 -Wall -Wextra -Wpedantic -Werror -I"$prefix/include" "$source/tests/consumer/module_host.c" \
  -o "$work/module_host" -L"$prefix/lib/dcafft" -lhostutil -lhostcore -ldl -lpthread \
  -Wl,-rpath,"$prefix/lib/dcafft" || fail "the module's C host: build"
[ -x "$work/module_host" ] && { "$work/module_host" "$prefix/lib/libdcafft.so.0" || fail "the module's C host"; }

cmake -S "$source/tests/consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_BUILD_RPATH="$prefix/lib" >"$work/cmake.log" 2>&1 &&
  cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "find_package build"; }

for name in memo letter report; do
  for format in text html trace; do
    "$prefix/bin/dcafft" --overwrite --to $format -o "$work/expected" "$source/samples/$name.fft" || fail "dcafft $name $format"
    for consumer in "$work/consumer_pc" "$work/cmake/consumer" "$work/cmake/consumer_cpp"; do
      "$consumer" "$source/samples/$name.fft" $format >"$work/actual" || fail "$consumer $name $format"
      cmp -s "$work/expected" "$work/actual" || fail "$(basename "$consumer") $name $format differs from dcafft"
    done
  done
done
"$work/consumer_pc" "$source/samples/memo.fft" info | grep -q '"verdict":"final-form-text"' || fail "info"
"$work/consumer_pc" "$work/missing.fft" 2>"$work/err"
[ $? -eq 1 ] && grep -q "consumer: $work/missing.fft: no such file" "$work/err" || fail "missing file: $(cat "$work/err")"
exit $status
