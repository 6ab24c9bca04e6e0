#!/bin/sh
# Reproducible outputs: with SOURCE_DATE_EPOCH set, every format this build
# makes gives the same bytes on every run (the second run a second later and
# in another time zone), and the PDF's, PDF/A's, ODT's and DOCX's dates are the
# epoch's.  An SOURCE_DATE_EPOCH that is not a non-negative integer counts as
# unset: the PDF is dated now and ODT is not dated.
set -u
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dcafft=$build/bin/dcafft
doc=$source/samples/report.fft  # two sheets: two pictures
. "$source/tests/checks.sh"

# The formats this build makes, as its help names them under --to.
built=$("$dcafft" --help | sed -n '/^  --to FORMAT/,/^  --[a-z]/p' | sed '$d' |
  sed -n 's/^  \(--to FORMAT\)\{0,1\} *\([a-z]*\)\( (default)\)\{0,1\}: .*/\2/p' | tr '\n' ' ')
check "the help names the formats: $built" [ -n "$built" ]
convert() {  # epoch (- for unset), time zone, format, folder
  rm -rf "$4" && mkdir -p "$4"
  if [ "$1" = - ]; then env -u SOURCE_DATE_EPOCH TZ="$2" "$dcafft" --to "$3" -d "$4" "$doc"
  else SOURCE_DATE_EPOCH=$1 TZ="$2" "$dcafft" --to "$3" -d "$4" "$doc"; fi
}
pdf_date() {  # field, PDF: its date as seconds since 1970
  date -u -d "$(pdfinfo -isodates "$2" | sed -n "s/^$1: *//p")" +%s
}
# PDF: the dates of its document information as written, "-" for none.
# A PDF date begins "D:" (cairo leaves it out of a date it is given).
stored_dates() {
  qpdf --json=2 --json-key=qpdf "$1" | python3 -c '
import json, sys
objects = json.load(sys.stdin)["qpdf"][1]
info = objects["obj:" + objects["trailer"]["value"]["/Info"]]["value"]
print(" ".join(info.get(key, "-").removeprefix("u:") for key in ("/CreationDate", "/ModDate")))'
}

# Each row: SOURCE_DATE_EPOCH, the date it stands for.
cases='0|1970-01-01T00:00:00Z
1234567890|2009-02-13T23:31:30Z
0001234567890|2009-02-13T23:31:30Z
253402300799|9999-12-31T23:59:59Z'
echo "$cases" | while IFS='|' read -r epoch _; do
  for format in $built; do convert "$epoch" UTC "$format" "$work/one/$epoch/$format"; done
done
sleep 1.1
echo "$cases" | while IFS='|' read -r epoch _; do
  for format in $built; do convert "$epoch" Asia/Kolkata "$format" "$work/two/$epoch/$format"; done
done
while IFS='|' read -r epoch iso; do
  for format in $built; do
    one=$work/one/$epoch/$format
    check "$format at $epoch: made" [ -n "$(ls "$one")" ]
    check "$format at $epoch: the same bytes a second later in another zone" diff -r "$one" "$work/two/$epoch/$format"
  done
  for pdf in pdf pdfa; do
    case " $built " in *" $pdf "*)
      for field in CreationDate ModDate; do
        check "$pdf at $epoch: $field $iso" [ "$(pdf_date "$field" "$work/one/$epoch/$pdf/report.pdf")" -eq "$epoch" ]
      done
      check "$pdf at $epoch: PDF dates, D:" \
        sh -c 'printf "%s\n" "$1" | grep -qx "D:[0-9]\{14\}[^ ]* D:[0-9]\{14\}[^ ]*"' - \
        "$(stored_dates "$work/one/$epoch/$pdf/report.pdf")" ;;
    esac
  done
  case " $built " in *" odt "*)
    meta=$(unzip -p "$work/one/$epoch/odt/report.odt" meta.xml)
    for element in meta:creation-date dc:date; do
      check "odt at $epoch: $element $iso" sh -c 'printf %s "$1" | grep -qF "$2"' - "$meta" "<$element>$iso</$element>"
    done ;;
  esac
  case " $built " in *" docx "*)
    core=$(unzip -p "$work/one/$epoch/docx/report.docx" docProps/core.xml)
    for element in dcterms:created dcterms:modified; do
      check "docx at $epoch: $element $iso" sh -c 'printf %s "$1" | grep -qF "$2"' - "$core" \
        "<$element xsi:type=\"dcterms:W3CDTF\">$iso</$element>"
    done ;;
  esac
done <<EOF_CASES
$cases
EOF_CASES

# Unset, and each value that is not a non-negative integer (or is past the
# year 9999): the PDF is dated now, as without it, and ODT and DOCX carry no
# date.  Unset, two PDFs a second apart differ: the comparison above can fail.
case " $built " in *" pdf "*)
  for epoch in - '' -1 +5 ' 5' 5x 1.5 0x10 253402300800 99999999999999999999; do
    before=$(date +%s)
    convert "$epoch" UTC pdf "$work/now"
    after=$(date +%s)
    created=$(pdf_date CreationDate "$work/now/report.pdf")
    check "pdf with SOURCE_DATE_EPOCH '$epoch': dated now" \
      sh -c '[ "$1" -ge "$2" ] && [ "$1" -le "$3" ]' - "$created" "$before" "$after"
    check "pdf with SOURCE_DATE_EPOCH '$epoch': no modification date" \
      sh -c '! pdfinfo "$1" | grep -q ModDate' - "$work/now/report.pdf"
    check "pdf with SOURCE_DATE_EPOCH '$epoch': a PDF date, D:" \
      sh -c 'printf "%s\n" "$1" | grep -qx "D:[0-9]\{14\}[^ ]* -"' - "$(stored_dates "$work/now/report.pdf")"
    [ "$epoch" = - ] && cp "$work/now/report.pdf" "$work/unset.pdf"
  done
  sleep 1.1
  convert - UTC pdf "$work/now"
  check "pdf unset: a second later, other bytes" sh -c '! cmp -s "$1" "$2"' - "$work/unset.pdf" "$work/now/report.pdf" ;;
esac
while IFS='|' read -r format part dates; do
  case " $built " in *" $format "*)
    for epoch in - 5x; do
      convert "$epoch" UTC "$format" "$work/undated"
      unzip -p "$work/undated/report.$format" "$part" >"$work/part"
      check "$format with SOURCE_DATE_EPOCH '$epoch': $part read" grep -q "dc:creator" "$work/part"
      check "$format with SOURCE_DATE_EPOCH '$epoch': not dated" sh -c '! grep -qE "$1" "$2"' - "$dates" "$work/part"
    done ;;
  esac
done <<'EOF_CASES'
odt|meta.xml|meta:creation-date|dc:date
docx|docProps/core.xml|dcterms:created|dcterms:modified
EOF_CASES

finish
