#!/bin/sh
# The formats' plugins in lib/dcafft/: a process that makes text, HTML, a
# trace or reflowed text, identifies a file, reads its info or prints the
# version loads none of the drawing or packaging libraries (the loader's
# own account, LD_DEBUG=files); one that draws loads the sheets' plugin and
# cairo but no libxml2, one that packs the editable plugin but no cairo;
# and a tree without one plugin fails that plugin's formats alone, before
# anything is written, naming the file and the loader's reason, while
# every other format is made as before.
set -u
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dcafft=$build/bin/dcafft
memo=$source/samples/memo.fft
. "$source/tests/checks.sh"

drawing='libcairo|libpixman|libfontconfig|libfreetype|libpng|libX11|libxcb|libXrender|libXext|libexpat|libbrotli'
editable='libxml2|libzip|liblzma|libbz2'
sheets_plugin='libdcafft-sheets'
editable_plugin='libdcafft-editable'
pdfa_plugin='libdcafft-pdfa|libqpdf'
# The shared objects the loader opened for the command given, one a line.
loaded() {
  rm -f "$work"/ld.*
  LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" "$dcafft" "$@" >/dev/null 2>&1
  cat "$work"/ld.* | sed -n 's/.*file=\([^ ]*\).*/\1/p' | sort -u
}
none_of() {  # pattern, then the command's arguments
  pattern=$1; shift
  ! loaded "$@" | grep -Eq "$pattern"
}
some_of() {
  pattern=$1; shift
  loaded "$@" | grep -Eq "$pattern"
}

check "LD_DEBUG=files names what is loaded" some_of 'libdcafft-convert' --version
all="$drawing|$editable|libz\.so|$sheets_plugin|$editable_plugin|$pdfa_plugin"
check "--version loads no plugin and nothing they link" none_of "$all" --version
check "identify loads no plugin" none_of "$all" identify "$memo"
check "info loads no plugin" none_of "$all" info "$memo"
for format in text html trace; do
  check "--to $format loads no plugin" none_of "$all" --to "$format" -o - "$memo"
done
check "--reflow loads no plugin" none_of "$all" --reflow -o - "$memo"
check "--width 40 loads no plugin" none_of "$all" --width 40 -o - "$memo"
for format in pdf png; do
  mkdir -p "$work/$format"
  check "--to $format loads the sheets' plugin" some_of "$sheets_plugin" --to "$format" -d "$work/$format" "$memo"
  check "--to $format loads cairo" some_of "libcairo" --to "$format" -d "$work/$format" --overwrite "$memo"
  check "--to $format loads neither libxml2 nor qpdf" none_of "$editable_plugin|libxml2|libzip|$pdfa_plugin" \
    --to "$format" -d "$work/$format" --overwrite "$memo"
done
check "--to pdfa loads the pass" some_of "libdcafft-pdfa" --to pdfa -o - "$memo"
check "--to pdfa loads the sheets' plugin" some_of "$sheets_plugin" --to pdfa -o - "$memo"
for format in odt docx; do
  check "--to $format loads the editable plugin and libxml2" some_of "$editable_plugin" --to "$format" -o - "$memo"
  check "--to $format loads no cairo" none_of "$drawing|$sheets_plugin|$pdfa_plugin" --to "$format" -o - "$memo"
done

# A tree as installed without one plugin at a time.
formats="text html trace pdf pdfa png odt docx"
for missing in sheets editable pdfa; do
  tree=$work/without-$missing
  mkdir -p "$tree/bin" "$tree/lib/dcafft" "$tree/out"
  cp "$dcafft" "$tree/bin/"
  cp "$build/lib/libdcafft-convert.so.0" "$build/lib/libdcafft.so.0" "$tree/lib/"
  for lib in "$build"/lib/dcafft/*.so; do
    [ "$(basename "$lib")" = "libdcafft-$missing.so" ] || cp "$lib" "$tree/lib/dcafft/"
  done
  plugin=$(realpath "$tree/lib")/dcafft/libdcafft-$missing.so
  case $missing in
    sheets) fails="pdf pdfa png" ;;
    editable) fails="odt docx" ;;
    pdfa) fails="pdfa" ;;
  esac
  for format in $formats; do
    rm -rf "$tree/out"/* "$work/err"
    "$tree/bin/dcafft" --to "$format" -d "$tree/out" "$memo" 2>"$work/err"
    status=$?
    case " $fails " in
      *" $format "*)
        case $format in pdf) name=PDF ;; pdfa) name=PDF/A ;; png) name=PNG ;; odt) name=ODT ;; docx) name=DOCX ;; esac
        check "without $missing: $format fails with status 1" [ "$status" -eq 1 ]
        check "without $missing: $format names the file and the loader's reason" [ "$(cat "$work/err")" = \
          "dcafft: $memo: $name is not available: cannot load $plugin: cannot open shared object file: No such file or directory" ]
        check "without $missing: no $format left" [ -z "$(ls -A "$tree/out")" ] ;;
      *)
        check "without $missing: $format made" sh -c '[ "$1" -eq 0 ] && [ -n "$(ls -A "$2")" ] && [ ! -s "$3" ]' - \
          "$status" "$tree/out" "$work/err" ;;
    esac
  done
done
tree=$work/without-sheets
check "without sheets: text still as the golden file" sh -c '"$1" -o - "$2" | cmp -s - "$3"' - \
  "$tree/bin/dcafft" "$memo" "$source/tests/golden/memo.txt"

finish
