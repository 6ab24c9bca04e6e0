"""IBM DCA Final-Form Text documents from Python, through libdcafft-convert.

    import dcafft
    text = dcafft.convert("memo.fft")                       # str, UTF-8 text in columns
    page = dcafft.convert(data, to="html", codepage="IBM-500")
    dcafft.identify(open("memo.fft", "rb"))                 # {"verdict": "final-form-text", ...}
    dcafft.info("memo.fft")                                 # pages, words, fonts, controls, ...
    for call in dcafft.trace("memo.fft"): ...               # one dict per output routine call

A source is a path (str or os.PathLike), bytes-like data, or a binary file
object (read from where it stands through its descriptor when it has one,
else by read(); where the object stands afterwards is not defined).
Failures raise dcafft.Error, whose str() is "SOURCE: REASON"; .reason is the
reason alone and .status the library's DCAFFT_ERR_* code (dcafft.ERR_EXISTS
for an output file refused by convert_to_file, whose str() is "OUTPUT: REASON").  The GIL is released
while a document is read and converted, so threads convert side by side.
"""
import json
import os

from . import _dcafft

__all__ = ["Error", "convert", "convert_to_file", "identify", "info", "trace", "formats", "extension",
           "version", "LETTER", "A4", "ERR_EXISTS"]

Error = _dcafft.Error

# Paper sizes in points (1/72 inch), for paper=.
LETTER = (612.0, 792.0)
A4 = (210 * 72 / 25.4, 297 * 72 / 25.4)
version = _dcafft.version
ERR_EXISTS = _dcafft.ERR_EXISTS
formats = tuple(_dcafft.formats)

# Formats whose output is text (UTF-8) come back as str; any other as bytes.
_TEXT_FORMATS = {f for f in formats if _dcafft.format_is_text(f) == 1}


def extension(to):
    """The file name extension of a format: ".txt", ".html", ".jsonl"."""
    ext = _dcafft.extension(to)
    if ext is None:
        raise ValueError(f"no such format: {to}; the formats are {', '.join(formats)}")
    return ext


def _name(source):
    if isinstance(source, (str, os.PathLike)):
        return os.fspath(source)
    return getattr(source, "name", None) if not isinstance(source, (bytes, bytearray, memoryview)) else None


def _open(source):
    if isinstance(source, (str, os.PathLike)):
        return _dcafft.Document.from_path(os.fsencode(source))  # names are bytes
    if isinstance(source, (bytes, bytearray, memoryview)):
        return _dcafft.Document.from_bytes(source)
    if hasattr(source, "read"):
        try:
            fd = source.fileno()
        except (AttributeError, OSError, ValueError):
            fd = None
        if fd is not None:
            # A buffered file object has read ahead of its position: the
            # document begins where the object stands, not where its
            # descriptor does.
            if hasattr(source, "seekable") and source.seekable():
                os.lseek(fd, source.tell(), os.SEEK_SET)
            return _dcafft.Document.from_fd(fd)
        data = source.read()
        if isinstance(data, str):
            raise TypeError("a file object of the document must be opened in binary mode")
        return _dcafft.Document.from_bytes(data)
    raise TypeError(f"a document is a path, bytes or a binary file object, not {type(source).__name__}")


def _call(source, work):
    try:
        return work(_open(source))
    except Error as e:
        name = _name(source) or "document"
        e.path = name
        e.args = (f"{name}: {e.reason}",)
        raise


def _title(source):
    name = _name(source)
    if not isinstance(name, str) or not name:
        return ""
    # A name that is not UTF-8 is shown, its odd bytes as U+FFFD.
    return os.fsencode(os.path.basename(name)).decode("utf-8", "replace")


def _on_paper(doc, paper, margin, dpi, lang=None):
    if paper is not None or margin is not None or dpi is not None:
        width, height = LETTER if paper is None else paper
        doc.set_page(float(width), float(height), 72.0 if margin is None else float(margin),
                     150 if dpi is None else int(dpi))
    if lang is not None:
        doc.set_language(lang)
    return doc


def convert(source, to="text", codepage=None, *, buffer_kb=0, title=None, strict=False,
            paper=None, margin=None, dpi=None, lang=None):
    """The document converted to `to` ("text", "html", "trace" or "pdf"), str
    for formats that are text, bytes for others ("png" makes a file a page:
    convert_to_file).  codepage: a single-byte EBCDIC
    code page ICU knows, for the whole document (default: the one the
    document declares, else IBM-037); strict: refuse what does not look like Final-Form
    Text; title: the HTML page's title (default: the file's name).  HTML,
    PDF and PNG are laid out on paper (width, height) in points (LETTER,
    the default, or A4) with margin points on every side (72); dpi: PNG's
    pixels per inch (150).  lang: the PDF's language, a BCP 47 tag ("en",
    "de-CH"; default: the code page country's, else "en")."""
    extension(to)
    output = _call(source, lambda doc: _on_paper(doc, paper, margin, dpi, lang).convert(
        to, codepage or "", buffer_kb, _title(source) if title is None else title, strict))
    return output.decode("utf-8") if to in _TEXT_FORMATS else output


def convert_to_file(source, path, to="text", codepage=None, *, buffer_kb=0, title=None, strict=False,
                    paper=None, margin=None, dpi=None, lang=None, overwrite=False):
    """Converts into the file at path, which appears only once complete; on
    failure no temporary file remains and an existing file is left as it
    was.  Something already at path raises dcafft.Error with .status
    ERR_EXISTS, .reason "exists" and .path the output's path, unless
    overwrite=True, which replaces it in one step.  The document itself is
    never written over, by any name or link: .reason "is the document being
    converted", overwrite or not.  "png" makes a picture a page beside path:
    for "out/memo.png", out/memo-1.png, out/memo-2.png..., each refused or
    replaced alike (the pictures before the first refused one stay).
    paper, margin, dpi, lang: as for convert."""
    extension(to)
    target = os.fsencode(path)
    try:
        _call(source, lambda doc: _on_paper(doc, paper, margin, dpi, lang).convert_to_file(
            target, to, codepage or "", buffer_kb, _title(source) if title is None else title, strict, False,
            overwrite))
    except Error as e:
        if getattr(e, "status", None) != ERR_EXISTS:
            raise
        # The library names the output refused, and the reason apart.
        output, reason = e._output, e._output_reason
        e.path, e.reason, e.args = output, reason, (f"{output}: {reason}",)
        raise


def identify(source):
    """What the file is: {"path", "verdict" ("final-form-text", "ebcdic-text",
    "not-final-form-text", "empty"), "confidence", "evidence": {...}}, as
    `dcafft identify --json` prints it."""
    result = json.loads(_call(source, lambda doc: doc.identify_json()))
    result["path"] = _name(source)
    return result


def info(source):
    """What is in it, as `dcafft info` prints it: size, verdict, pages, lines,
    words, fonts, tab stops, attributes, special marks, controls, ..."""
    result = json.loads(_call(source, lambda doc: doc.info_json()))
    result["path"] = _name(source)
    return result


def trace(source, codepage=None):
    """An iterator of one dict per output routine call the module makes, in
    order: {"routine": "SoChar", "code": 193}, ...  The document is read at
    once, so a failure raises here rather than part way through the loop."""
    lines = convert(source, to="trace", codepage=codepage)
    return (json.loads(line) for line in lines.splitlines())
