"""IBM DCA Final-Form Text documents from Python, through libdcafft-convert.

    import dcafft
    text = dcafft.convert("memo.fft")                       # str, UTF-8 text in columns
    page = dcafft.convert(data, to="html", codepage="IBM-500")
    dcafft.identify(open("memo.fft", "rb"))                 # {"verdict": "final-form-text", ...}
    dcafft.info("memo.fft")                                 # pages, words, fonts, controls, ...
    for call in dcafft.trace("memo.fft"): ...               # one dict per output routine call
    words = dcafft.convert("memo.fft", reflow=True)         # one paragraph a line; width=72 wraps
    with dcafft.open("big.fft") as doc:                     # streaming: memory flat with size
        for page in doc.pages(): ...
        doc.write("html", sys.stdout.buffer)

A source is a path (str or os.PathLike, whose bytes form is a path too),
bytes-like data, or a binary file object (read from where it stands through
its descriptor when it has one, else by read(); where the object stands
afterwards is not defined).  An output path may be str, bytes or
os.PathLike.

Failures raise dcafft.Error, whose str() is "SOURCE: REASON"; .reason is the
reason alone, .status the library's code (a dcafft.Status: ERR_OPEN,
ERR_EXISTS...) and .path what it concerns.  A file that is missing or cannot
be read or written raises one that is also an OSError, with .errno and
.filename: dcafft.FileNotFoundError, PermissionError, IsADirectoryError,
NotADirectoryError, FileExistsError, else dcafft.FileError.  A bad code page,
format or option raises dcafft.OptionError, a ValueError.  Input that is not
Final-Form Text is converted all the same with a NotFinalFormTextWarning, or
with strict=True refused with dcafft.NotFinalFormText.

The GIL is released while a document is read and converted, so threads
convert side by side.  Ctrl-C (or any signal handler that raises) stops a
conversion on the main thread within a fraction of a second; SIGTERM, left
to its default, ends the process as it would have, once convert_to_file has
removed what it was writing.
"""
import builtins
import contextlib
import enum
import errno as _errno
import json
import os
import signal
import threading
import warnings
import weakref

from . import _dcafft

__all__ = ["Error", "FileError", "FileNotFoundError", "PermissionError", "IsADirectoryError",
           "NotADirectoryError", "FileExistsError", "OptionError", "NotFinalFormText",
           "NotFinalFormTextWarning", "Status", "Document", "open", "convert", "convert_to_file",
           "identify", "info", "trace", "formats", "extension", "version", "__version__", "LETTER", "A4",
           "OK", "ERR_ARGUMENT", "ERR_NOMEM", "ERR_MODULE", "ERR_OPEN", "ERR_READ", "ERR_WRITE", "ERR_FORMAT",
           "ERR_CODEPAGE", "ERR_NOT_FFT", "ERR_EXISTS", "ERR_STOPPED", "ERR_ABANDONED"]

__version__ = _dcafft.version
version = __version__

# Paper sizes in points (1/72 inch), for paper=.
LETTER = (612.0, 792.0)
A4 = (210 * 72 / 25.4, 297 * 72 / 25.4)
formats = tuple(_dcafft.formats)

# Formats whose output is text (UTF-8) come back as str; any other as bytes.
_TEXT_FORMATS = {f for f in formats if _dcafft.format_is_text(f) == 1}


class Status(enum.IntEnum):
    """The library's status codes (dcafft_status); numbers never change."""
    OK = 0
    ERR_ARGUMENT = 1   # an option out of range
    ERR_NOMEM = 2      # memory ran out
    ERR_MODULE = 3     # the filter module cannot be loaded
    ERR_OPEN = 4       # the document cannot be opened: missing, a directory, unreadable
    ERR_READ = 5       # reading the document failed part way
    ERR_WRITE = 6      # the output cannot be written
    ERR_FORMAT = 7     # no such output format, or one that cannot be made here (a format without its plugin)
    ERR_CODEPAGE = 8   # no such code page
    ERR_NOT_FFT = 9    # not Final-Form Text, refused (strict=True)
    ERR_EXISTS = 10    # the output exists, or is the document being converted
    ERR_STOPPED = 11   # stopped part way, by a signal handler that raised
    ERR_ABANDONED = 12  # a conversion to a file after dcafft_abandon_outputs: not written


assert {s.value for s in Status} == set(_dcafft.statuses), "Status differs from the library's"
globals().update(Status.__members__)


class Error(Exception):
    """A failure reported by the library.  str(): "SOURCE: REASON" (for an
    output refused, "OUTPUT: REASON"); .status: a Status; .reason: the
    reason alone; .path: the source's name or the output's path."""
    status = Status.OK
    reason = ""
    path = None
    _message = None

    def __str__(self):
        return self._message if self._message is not None else super().__str__()


class FileError(Error, OSError):
    """A file that cannot be opened, read or written; .errno and .filename
    as for any OSError."""


class FileNotFoundError(FileError, builtins.FileNotFoundError):
    pass


class PermissionError(FileError, builtins.PermissionError):
    pass


class IsADirectoryError(FileError, builtins.IsADirectoryError):
    pass


class NotADirectoryError(FileError, builtins.NotADirectoryError):
    pass


class FileExistsError(FileError, builtins.FileExistsError):
    pass


class OptionError(Error, ValueError):
    """A code page, format, paper, language or buffer size the library does not take."""


class NotFinalFormText(Error):
    """strict=True and the input does not look like Final-Form Text."""


class NotFinalFormTextWarning(UserWarning):
    """The input does not look like Final-Form Text; it was converted all the same."""


_BY_ERRNO = {_errno.ENOENT: FileNotFoundError, _errno.EACCES: PermissionError, _errno.EPERM: PermissionError,
             _errno.EISDIR: IsADirectoryError, _errno.ENOTDIR: NotADirectoryError,
             _errno.EEXIST: FileExistsError}
_BY_STATUS = {Status.ERR_ARGUMENT: OptionError, Status.ERR_FORMAT: OptionError, Status.ERR_CODEPAGE: OptionError,
              Status.ERR_NOT_FFT: NotFinalFormText}


def _make_error(status, message, error, output, output_reason):
    # Called by the extension for each failure of the library.
    try:
        status = Status(status)
    except ValueError:
        pass
    if error and status in (Status.ERR_OPEN, Status.ERR_READ, Status.ERR_WRITE, Status.ERR_EXISTS):
        e = _BY_ERRNO.get(error, FileError)(error, os.strerror(error))
        e.filename = output or None
    else:
        e = _BY_STATUS.get(status, Error)(message)
    e.status = status
    if status == Status.ERR_EXISTS and output:
        # The output refused names itself, and the reason apart.
        e.path, e.reason, e._message = output, output_reason, f"{output}: {output_reason}"
    else:
        e.reason, e._message = message, message
    return e


_dcafft._make_error = _make_error


def extension(to):
    """The file name extension of a format: ".txt", ".html", ".jsonl"."""
    ext = _dcafft.extension(to)
    if ext is None:
        e = OptionError(f"no such format: {to}; the formats are {', '.join(formats)}")
        e.status, e.reason = Status.ERR_FORMAT, str(e)
        raise e
    return ext


def _name(source):
    if isinstance(source, (str, os.PathLike)):
        return os.fsdecode(source)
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


def _named(e, name):
    # The source's name in a failure of the document (an output refused
    # names itself).
    if e.path is None:
        e.path = name
        e._message = f"{name}: {e.reason}"
    if isinstance(e, OSError) and e.filename is None:
        e.filename = name
    return e


@contextlib.contextmanager
def _failures_named(name):
    try:
        yield
    except Error as e:
        raise _named(e, name)


def _call(source, work):
    with _failures_named(_name(source) or "document"):
        return work(_open(source))


def _title(name):
    if not isinstance(name, str) or not name:
        return ""
    # A name that is not UTF-8 is shown, its odd bytes as U+FFFD.
    return os.fsencode(os.path.basename(name)).decode("utf-8", "replace")


def _on_paper(doc, paper, margin, dpi, lang=None, reflow=False, width=0):
    if paper is not None or margin is not None or dpi is not None:
        width_pt, height_pt = LETTER if paper is None else paper
        doc.set_page(float(width_pt), float(height_pt), 72.0 if margin is None else float(margin),
                     150 if dpi is None else int(dpi))
    if lang is not None:
        doc.set_language(lang)
    # Set at every conversion: a handle keeps it, and a conversion that asks
    # for none lays the text out in columns.
    doc.set_reflow(bool(reflow), width)
    return doc


def _reflow_checked(to, reflow, width):
    message = None
    if (reflow or width) and to != "text":
        message = f"reflow and width go with to=\"text\", not {to!r}"
    elif isinstance(width, bool) or not isinstance(width, int) or not 0 <= width < 2 ** 32:
        message = f"width is a number of characters, 10 or more (0: not wrapped), not {width!r}"
    if message is not None:
        e = OptionError(message)
        e.status, e.reason = Status.ERR_ARGUMENT, message
        raise e


_VERDICTS = {"ebcdic-text": "EBCDIC text, not Final-Form Text", "not-final-form-text": "not Final-Form Text",
             "empty": "empty"}


def _warn_unless_final_form(doc, name, source, strict, stacklevel):
    # What strict=True would refuse is converted with a warning.
    if strict:
        return
    verdict, confidence = doc.verdict()
    if verdict == "final-form-text":
        return
    hint = ""
    if isinstance(source, (bytes, bytearray, memoryview)) and len(source) < 4096 and b"\0" not in source:
        if os.path.exists(os.fsdecode(bytes(source))):
            hint = "; bytes are the document's data: give a path as str or os.PathLike"
    warnings.warn(NotFinalFormTextWarning(
        f"{name}: {_VERDICTS.get(verdict, verdict)} (confidence {confidence:.2f}); converted all the same{hint}"),
        stacklevel=stacklevel)


def _pages_as_files(to):
    if _dcafft.format_pages_as_files(to) == 1:
        e = OptionError(f"{to} makes a file per page: only convert_to_file makes it")
        e.status, e.reason = Status.ERR_FORMAT, str(e)
        raise e


@contextlib.contextmanager
def _terminable():
    # SIGTERM left to its default would end the process at once, with the
    # hidden temporary file of a conversion to a file behind: for the call
    # it stops the conversion instead, and once the library has removed
    # the file the signal ends the process as it would have.
    if (threading.current_thread() is not threading.main_thread()
            or signal.getsignal(signal.SIGTERM) is not signal.SIG_DFL):
        yield
        return
    received = []

    def on_term(signum, frame):
        received.append(signum)
        raise _Terminated()

    signal.signal(signal.SIGTERM, on_term)
    try:
        yield
    finally:
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
        signal.signal(signal.SIGTERM, signal.SIG_DFL)
        if received:
            signal.raise_signal(signal.SIGTERM)  # pending until unblocked: the end
        signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGTERM})


class _Terminated(BaseException):
    pass


def _pieces(stream):
    try:
        while True:
            piece = stream.next()
            if piece is None:
                return
            yield piece
    finally:
        stream.close()


def _split(pieces, separator):
    rest = b""
    for piece in pieces:
        parts = (rest + piece).split(separator)
        rest = parts.pop()
        yield from parts
    yield rest


def _trace_calls(pieces):
    for line in _split(pieces, b"\n"):
        if line:
            yield json.loads(line)


def convert(source, to="text", codepage=None, *, buffer_kb=0, title=None, strict=False,
            paper=None, margin=None, dpi=None, lang=None, reflow=False, width=0):
    """The document converted to `to` ("text", "html", "trace", "pdf", "pdfa"
    (PDF/A-2b, to archive), "odt" or "docx"), str for formats that are
    text, bytes for others ("png" makes a
    file a page: convert_to_file).  codepage: a single-byte EBCDIC
    code page ICU knows, for the whole document (default: the one the
    document declares, else IBM-037); strict: refuse what does not look like Final-Form
    Text; title: the title of the HTML page, the PDF, ODT and DOCX (default:
    the file's name).  HTML, PDF, PNG, ODT and DOCX are laid out on paper
    (width, height) in points (LETTER, the default, or A4) with margin
    points on every side (72); dpi: PNG's pixels per inch (150).  lang: the
    language of the text, a BCP 47 tag ("en", "de-CH"; default: the code
    page country's, else "en").  reflow=True (text only): one paragraph a
    line, soft line ends joined and the syllable hyphens that ended them
    removed, as `dcafft --reflow`; width=72: reflowed, each paragraph's
    words wrapped into lines of at most 72 characters (10 or more), as
    `--width 72`."""
    extension(to)
    _reflow_checked(to, reflow, width)
    name = _name(source)

    def work(doc):
        _warn_unless_final_form(doc, name or "document", source, strict, 5)
        return _on_paper(doc, paper, margin, dpi, lang, reflow, width).convert(
            to, codepage or "", buffer_kb, _title(name) if title is None else title, strict, to in _TEXT_FORMATS)
    return _call(source, work)


def convert_to_file(source, path, to="text", codepage=None, *, buffer_kb=0, title=None, strict=False,
                    paper=None, margin=None, dpi=None, lang=None, reflow=False, width=0, overwrite=False):
    """Converts into the file at path, which appears only once complete; on
    failure, Ctrl-C or SIGTERM no temporary file remains and an existing
    file is left as it was.  Something already at path raises
    dcafft.FileExistsError (a dcafft.Error) with .status ERR_EXISTS, .reason
    "exists" and .path the output's path, unless overwrite=True, which
    replaces it in one step.  The document itself is never written over, by
    any name or link: .reason "is the document being converted", overwrite
    or not.  "png" makes a picture a page beside path: for "out/memo.png",
    out/memo-1.png, out/memo-2.png..., each refused or replaced alike (the
    pictures before the first refused one stay).  paper, margin, dpi, lang,
    reflow, width: as for convert."""
    extension(to)
    _reflow_checked(to, reflow, width)
    target = os.fsencode(path)
    name = _name(source)

    def work(doc):
        _warn_unless_final_form(doc, name or "document", source, strict, 5)
        with _terminable():
            _on_paper(doc, paper, margin, dpi, lang, reflow, width).convert_to_file(
                target, to, codepage or "", buffer_kb, _title(name) if title is None else title, strict, False,
                overwrite)
    _call(source, work)


def identify(source):
    """What the file is: {"path", "verdict" ("final-form-text", "ebcdic-text",
    "not-final-form-text", "empty"), "confidence", "evidence": {...}, and the
    inventory record: "format", "mimeType", "size", "mtime", "sha256",
    "wellFormed", "findingCount", "findings", "tool"}, as `dcafft identify
    --json` prints it; the whole file is read for the record."""
    result = json.loads(_call(source, lambda doc: doc.identify_json()))
    result["path"] = _name(source)
    return result


def info(source):
    """What is in it, as `dcafft info` prints it: size, verdict, pages, lines,
    words, fonts, tab stops, attributes, special marks, controls, ..., and
    the inventory record as identify gives it."""
    result = json.loads(_call(source, lambda doc: doc.info_json()))
    result["path"] = _name(source)
    return result


def trace(source, codepage=None):
    """An iterator of one dict per output routine call the module makes, in
    order: {"routine": "SoChar", "code": 193}, ...  Streamed: memory stays
    flat whatever the document's size.  A document that cannot be opened
    raises here; a failure part way raises from the loop."""
    name = _name(source) or "document"
    with _failures_named(name):
        doc = _open(source)
        _warn_unless_final_form(doc, name, source, False, 3)
        stream = doc.stream("trace", codepage or "")
    return _named_iteration(_trace_calls(_pieces(stream)), name)


def _named_iteration(iterator, name):
    with _failures_named(name):
        yield from iterator


class Document:
    """One document, opened once by dcafft.open, for any number of questions
    and conversions, each streamed: pages(), trace() and write() hold a few
    pieces of output at a time, whatever the document's size.  Close it (or
    use it in a with statement) to release it; an iterator still open holds
    the document until it ends or is closed, and the document answers no
    other call meanwhile (ValueError)."""

    def __init__(self, source, codepage=None, *, strict=False, buffer_kb=0):
        self.name = _name(source) or "document"
        self.codepage, self.strict, self.buffer_kb = codepage or "", strict, buffer_kb
        self._source_is_data = isinstance(source, (bytes, bytearray, memoryview))
        with _failures_named(self.name):
            self._doc = _open(source)
        self._iterators = weakref.WeakSet()
        self._warned = False
        self._source = source if self._source_is_data and len(source) < 4096 else None

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def __repr__(self):
        state = "closed" if self._doc is None else f"{self.size} bytes"
        return f"<dcafft.Document {self.name!r} {state}>"

    def close(self):
        """Closes the iterators still open and releases the document."""
        for iterator in list(self._iterators):
            iterator.close()
        self._doc = None

    @property
    def closed(self):
        return self._doc is None

    @property
    def size(self):
        """The document's size in bytes."""
        return self._handle().size

    def _handle(self):
        if self._doc is None:
            raise ValueError("the document is closed")
        return self._doc

    def _ready(self, stacklevel=4):
        doc = self._handle()
        if not self._warned:
            _warn_unless_final_form(doc, self.name, self._source, self.strict, stacklevel)
            self._warned = True
        return doc

    def identify(self):
        """As dcafft.identify."""
        with _failures_named(self.name):
            result = json.loads(self._handle().identify_json())
        result["path"] = None if self._source_is_data else self.name
        return result

    def info(self):
        """As dcafft.info."""
        with _failures_named(self.name):
            result = json.loads(self._handle().info_json())
        result["path"] = None if self._source_is_data else self.name
        return result

    def _stream(self, to, title=None, paper=None, margin=None, dpi=None, lang=None, reflow=False, width=0):
        extension(to)
        _pages_as_files(to)
        _reflow_checked(to, reflow, width)
        with _failures_named(self.name):
            doc = _on_paper(self._ready(5), paper, margin, dpi, lang, reflow, width)
            return doc.stream(to, self.codepage, self.buffer_kb, _title(self.name) if title is None else title,
                              self.strict)

    def _iterate(self, iterator):
        iterator = _named_iteration(iterator, self.name)
        self._iterators.add(iterator)
        return iterator

    def pages(self):
        """An iterator of the text of each page, as convert() lays it out
        ("\\f".join of them is the whole text)."""
        pieces = _pieces(self._stream("text"))
        return self._iterate(page.decode("utf-8") for page in _split(pieces, b"\f"))

    def trace(self):
        """An iterator of one dict per output routine call, as dcafft.trace."""
        return self._iterate(_trace_calls(_pieces(self._stream("trace"))))

    def write(self, to, fileobj, *, title=None, paper=None, margin=None, dpi=None, lang=None, reflow=False,
              width=0):
        """Writes the document converted to `to` into fileobj, any writable
        binary file object (a file, a socket's makefile("wb"), io.BytesIO,
        sys.stdout.buffer), a piece at a time; returns the bytes written.
        Options as for convert."""
        written = 0
        for piece in self._iterate(_pieces(self._stream(to, title, paper, margin, dpi, lang, reflow, width))):
            view = memoryview(piece)
            while view:
                n = fileobj.write(view)
                if n is None:  # a non-blocking file that took nothing: wait for it
                    n = 0
                view = view[n:]
                written += n
        return written

    def convert(self, to="text", *, title=None, paper=None, margin=None, dpi=None, lang=None, reflow=False,
                width=0):
        """The whole conversion at once, as dcafft.convert."""
        extension(to)
        _reflow_checked(to, reflow, width)
        with _failures_named(self.name):
            doc = _on_paper(self._ready(), paper, margin, dpi, lang, reflow, width)
            return doc.convert(to, self.codepage, self.buffer_kb, _title(self.name) if title is None else title,
                               self.strict, to in _TEXT_FORMATS)

    def convert_to_file(self, path, to="text", *, title=None, paper=None, margin=None, dpi=None, lang=None,
                        reflow=False, width=0, overwrite=False):
        """As dcafft.convert_to_file."""
        extension(to)
        _reflow_checked(to, reflow, width)
        with _failures_named(self.name):
            doc = _on_paper(self._ready(), paper, margin, dpi, lang, reflow, width)
            with _terminable():
                doc.convert_to_file(os.fsencode(path), to, self.codepage, self.buffer_kb,
                                    _title(self.name) if title is None else title, self.strict, False, overwrite)


def open(source, codepage=None, *, strict=False, buffer_kb=0):
    """Opens a document (a path, bytes-like data or a binary file object) as
    a Document, to use in a with statement:

        with dcafft.open("big.fft") as doc:
            for page in doc.pages(): ...

    codepage (None: the one the document declares, else IBM-037), strict,
    buffer_kb: as for convert, for every conversion of it."""
    return Document(source, codepage, strict=strict, buffer_kb=buffer_kb)
