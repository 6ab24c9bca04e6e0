#!/usr/bin/env python3
"""Builds the sample Final-Form Text documents from their sources.

    samples/make_samples.py [OUTDIR]      (default: samples/)

A source is plain text, already broken into lines as the page shows them.
Each line ends with a carrier return (0x0D); text is encoded in EBCDIC
(code page 037).  Braces hold controls:

  {tab} {itab}           tab (0x05), indent tab (0x39)
  {rcr}                  carrier return that also ends indents (0x06)
  {page}                 page end (0x3A); it ends its line
  {rsp} {rhy} {shy}      required space, required hyphen, syllable hyphen
  {sup}..{/sup}          superscript (0x09 .. 0x38)
  {sub}..{/sub}          subscript (0x38 .. 0x09)
  {b}..{/b}              attribute 2 (bold) on, off
  {u}..{/u}              attribute 4 (underline) on, off
  {s}..{/s}              attribute 12 (overstrike) on, off
  {tabs L10 D40 R60}     tab stops at columns; L left, C centre, R right,
                         D decimal point, K decimal comma, P colon
  {justify} {left}       justification on, off
  {spacing N}            line spacing in half lines
  {height N}             line height in twips
  {font ID SIZE}         font identifier and size value (twips)
  {noindent}             ends the indent
  {{ and }}              literal braces

A line that ends in a control marked {join} gets no carrier return.
"""
import pathlib
import re
import sys

STOP_TYPES = {"L": 0x00, "C": 0x04, "R": 0x03, "D": 0x01, "K": 0x02, "P": 0x05}

SIMPLE = {
    "tab": b"\x05", "itab": b"\x39", "rcr": b"\x06", "page": b"\x3a",
    "rsp": b"\x41", "rhy": b"\x60", "shy": b"\xca",
    "sup": b"\x09", "/sup": b"\x38", "sub": b"\x38", "/sub": b"\x09",
    "b": b"\x2b\xd1\x02\x8a", "/b": b"\x2b\xd1\x02\x8e",
    "u": b"\x2b\xd4\x04\x0a\x00\x01", "/u": b"\x2b\xd4\x02\x0e",
    "s": b"\x2b\xd4\x02\x72", "/s": b"\x2b\xd4\x02\x76",
    "justify": b"\x2b\xd2\x04\x0d\x01\x64", "left": b"\x2b\xd2\x04\x0d\x00\x64",
    "noindent": b"\x2b\xd2\x06\x11\x00\x00\x00\x00",
    "join": b"",
}


def control(name: str) -> bytes:
    words = name.split()
    if name in SIMPLE:
        return SIMPLE[name]
    if words[0] == "tabs":
        entries = b"".join(bytes([STOP_TYPES[w[0]]]) + (int(w[1:]) + 1).to_bytes(2, "big")
                           for w in words[1:])
        return bytes([0x2B, 0xD2, len(entries) + 3, 0x01, 0x00]) + entries
    if words[0] == "spacing":
        return bytes([0x2B, 0xD2, 0x03, 0x09, int(words[1])])
    if words[0] == "height":
        return b"\x2b\xd2\x04\x15" + int(words[1]).to_bytes(2, "big")
    if words[0] == "font":
        return (b"\x2b\xd1\x07\x05" + int(words[1]).to_bytes(2, "big") +
                int(words[2]).to_bytes(2, "big") + b"\x00")
    raise ValueError(f"unknown control {{{name}}}")


def build(source: str) -> bytes:
    out = bytearray()
    for line in source.splitlines():
        ends_line = True
        pos = 0
        for m in re.finditer(r"\{\{|\}\}|\{([^{}]*)\}", line):
            out += line[pos:m.start()].encode("cp037")
            if m.group(0) in ("{{", "}}"):
                out += m.group(0)[0].encode("cp037")
            else:
                out += control(m.group(1))
                if m.end() == len(line) and m.group(1) in ("page", "join", "rcr"):
                    ends_line = False
            pos = m.end()
        out += line[pos:].encode("cp037")
        if ends_line:
            out += b"\x0d"
    return bytes(out)


def main() -> None:
    here = pathlib.Path(__file__).resolve().parent
    outdir = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else here
    outdir.mkdir(parents=True, exist_ok=True)
    for src in sorted((here / "src").glob("*.txt")):
        (outdir / (src.stem + ".fft")).write_bytes(build(src.read_text(encoding="utf-8")))


if __name__ == "__main__":
    main()
