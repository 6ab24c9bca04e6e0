#!/bin/sh
# An installed tree PREFIX (from cmake --install or a .deb) holds what it
# should, with versioned libraries and private host libraries, and the
# consumers built against it match the command.
set -u
prefix=$1
source=$2
flags=${3:-}
status=0
fail() { echo "FAIL: $*"; status=1; }

for file in bin/dcafft lib/libdcafft.so.0.1.0 lib/libdcafft-convert.so.0.1.0 \
            lib/dcafft/libhostutil.so lib/dcafft/libhostcore.so lib/dcafft/libdcafft-pdfa.so \
            lib/dcafft/libdcafft-sheets.so lib/dcafft/libdcafft-editable.so \
            include/dcafft/filter_api.h include/dcafft/host_libraries.h \
            include/dcafft/convert.h include/dcafft/convert.hpp \
            lib/cmake/dcafft/dcafftConfig.cmake lib/cmake/dcafft/dcafftConfigVersion.cmake \
            lib/pkgconfig/dcafft.pc share/man/man1/dcafft.1 \
            share/doc/dcafft/LICENSE share/doc/dcafft/README.md \
            share/file/dcafft share/mime/packages/dcafft.xml share/applications/dcafft.desktop; do
  [ -f "$prefix/$file" ] || fail "missing $file"
done
[ -x "$prefix/bin/dcafft-open" ] || fail "missing bin/dcafft-open"
for link in libdcafft.so:libdcafft.so.0 libdcafft.so.0:libdcafft.so.0.1.0 \
            libdcafft-convert.so:libdcafft-convert.so.0 libdcafft-convert.so.0:libdcafft-convert.so.0.1.0; do
  [ "$(readlink "$prefix/lib/${link%%:*}")" = "${link#*:}" ] || fail "lib/${link%%:*} does not point to ${link#*:}"
done
for generic in libhostutil.so libhostcore.so libdcafft-pdfa.so libdcafft-sheets.so libdcafft-editable.so; do
  [ ! -e "$prefix/lib/$generic" ] || fail "lib/$generic: the private libraries belong in lib/dcafft/"
done
for lib in libdcafft.so.0 libdcafft-convert.so.0; do
  readelf -d "$prefix/lib/$lib" | grep -q "(RUNPATH).*\[\$ORIGIN/dcafft\]" || fail "$lib: no RUNPATH \$ORIGIN/dcafft"
done
# The command is the library's: it links the installed one, found beside
# the module.
readelf -d "$prefix/bin/dcafft" | grep -q "(NEEDED).*\[libdcafft-convert.so.0\]" ||
  fail "bin/dcafft is not linked with libdcafft-convert.so.0"
readelf -d "$prefix/bin/dcafft" | grep -q "(RUNPATH).*\[\$ORIGIN/../lib\]" || fail "bin/dcafft: no RUNPATH \$ORIGIN/../lib"
page=$prefix/share/man/man1/dcafft.1
[ -z "$(man --warnings -l "$page" 2>&1 >/dev/null)" ] || fail "the manual page does not format cleanly"
# The page is made from --help: every long option --help names is in it,
# or the two have drifted apart.
plain=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\[,/]//g' "$page")
for long in $("$prefix/bin/dcafft" --help | grep -o -- '--[a-z0-9][a-z0-9-]*' | sort -u); do
  printf '%s\n' "$plain" | grep -qE -- "(^|[^a-z0-9-])$long([^a-z0-9-]|\$)" || fail "the manual page lacks $long"
done
"$prefix/bin/dcafft" "$source/samples/memo.fft" | cmp -s - "$source/tests/golden/memo.txt" || fail "installed dcafft"
# PDF/A through the pass in lib/dcafft/, which alone links qpdf; PDF, PNG,
# ODT and DOCX through the plugins there, which alone link cairo, libpng,
# libxml2 and libzip.
for binary in bin/dcafft lib/libdcafft-convert.so.0; do
  for linked in libqpdf libcairo libpng libfontconfig libxml2 libzip; do
    ! readelf -d "$prefix/$binary" | grep -q "(NEEDED).*\[$linked" || fail "$binary links $linked"
  done
done
"$prefix/bin/dcafft" --to pdfa -o - "$source/samples/memo.fft" | grep -aq "<pdfaid:part>2</pdfaid:part>" ||
  fail "installed dcafft --to pdfa"
[ "$("$prefix/bin/dcafft" --to pdf -o - "$source/samples/memo.fft" | head -c 5)" = %PDF- ] || fail "installed dcafft --to pdf"
for format in odt docx; do
  [ "$("$prefix/bin/dcafft" --to $format -o - "$source/samples/memo.fft" | head -c 2)" = PK ] ||
    fail "installed dcafft --to $format"
done

# The Python module, from where the tree put it, under Debian's interpreter.
if [ -z "$flags" ]; then
  [ -f "$prefix/lib/python3/dist-packages/dcafft/__init__.py" ] || fail "missing the Python package"
  PYTHONPATH="$prefix/lib/python3/dist-packages" /usr/bin/python3 -c '
import sys, dcafft
sys.exit(dcafft.convert(sys.argv[1]) != open(sys.argv[2], encoding="utf-8").read() or
         b"<pdfaid:part>2</pdfaid:part>" not in dcafft.convert(sys.argv[1], to="pdfa") or
         dcafft.convert(sys.argv[1], to="docx")[:2] != b"PK")
' "$source/samples/memo.fft" "$source/tests/golden/memo.txt" || fail "the installed Python module"
fi

"$source/tests/consumer/check_consumers.sh" "$prefix" "$source" "$flags" || status=1
exit $status
