#!/usr/bin/env python3
"""Builds the documents the page tests convert, beside the samples:

    tests/pages/make_pages.py OUTDIR

tests/pages/*.txt in the samples' markup (samples/make_samples.py), with
three more controls: {ff} the formatter's page end (0x0C), {nl} a new line
(0x15), {bs} a backspace (0x16); a line that ends in {ff} or {nl} takes
{join}, so that no carrier return follows.  And long.fft, more lines than
a sheet holds, with no page end; newlines.fft, sixty lines each ended by a
new line (0x15), six more than a letter sheet holds inside its margins;
and exact.fft, sheets filled to the foot by lines of 14.4 pt, a height the
browser can only round.
"""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "samples"))
import make_samples  # noqa: E402
from make_samples import build  # noqa: E402

make_samples.SIMPLE.update({"ff": b"\x0c", "nl": b"\x15", "bs": b"\x16"})


def main() -> None:
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for src in sorted(HERE.glob("*.txt")):
        (out / (src.stem + ".fft")).write_bytes(build(src.read_text(encoding="utf-8")))
    lines = "\n".join(f"Line {n} of a document that runs on past the foot of its sheet."
                      for n in range(1, 151))
    (out / "long.fft").write_bytes(build(lines + "\n"))
    newlines = b"".join(build(f"Line {n} of sixty, ended by a new line.{{join}}") + b"\x15"
                        for n in range(1, 61))
    (out / "newlines.fft").write_bytes(newlines)
    exact = "\n".join(f"Line {n}, 45 to a letter sheet." for n in range(1, 101))
    (out / "exact.fft").write_bytes(build("{height 288}" + exact + "\n"))


if __name__ == "__main__":
    main()
