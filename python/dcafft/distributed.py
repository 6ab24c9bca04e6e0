"""Converting a tree of documents on a Dask cluster, many documents a task.

    from dcafft.distributed import convert_tree
    manifest = convert_tree("archive", "out", to="text", report="report.jsonl")
    convert_tree(["a.fft", "b.fft"], "out", client="tcp://scheduler:8786")
    convert_tree("ftp://user:pw@host/archive", "memory://out", client=client)

    python -m dcafft.distributed [SRC] DST [--scheduler ADDR] [--to FORMAT] [--codepage NAME]
                                 [--paper SIZE] [--margin LENGTH] [--dpi N]
                                 [--include GLOB]... [--ignore-case] [--files-from LIST [-0]]
                                 [--report FILE] [--strict] [--overwrite | --skip-existing] [-q]

The walk, the placing of outputs and every refusal are decided on the
client, as `dcafft -r -d` decides them: links to files and folders are
followed, each file and folder is taken once however it is reached, special
files are never opened, an existing output is refused unless overwrite is
asked and an input is never written over.  Relative paths are made
absolute there, where they mean something.  Only then are the tasks
submitted, each about a quarter of a second of work, whose documents the
library converts in one call; each writes its outputs through the
library, which makes them appear complete or not at all, on a file
system every worker sees (or behind an fsspec URL), and a task that runs
again after its worker died writes its own outputs again.

The manifest holds the lines `dcafft --report` writes: one JSON object per
file found, in the command's fields and order.  The report file is appended
to, never truncated, and agrees with the tree when the run stops: an
output that exists has its line.
"""
import argparse
import base64
import calendar
import errno
import fnmatch
import functools
import hashlib
import importlib
import json
import os
import pickle
import posixpath
import re
import secrets
import signal
import socket
import stat
import sys
import tempfile
import threading
import time

import dcafft
from dcafft import _dcafft

__all__ = ["convert_tree", "plan", "survey", "convert_one", "shell_quoted", "summary", "main", "Stopped", "UsageError"]

FIELDS = ("path", "pathBytes", "outcome", "status", "reason", "verdict", "confidence", "codepage", "declaredCodePage", "size",
          "bytesIn", "mtime", "sha256", "output", "outputs", "bytesOut", "fullName", "duplicateOf",
          "seconds", "tool", "time")
OUTCOMES = ("converted", "skipped-existing", "not-final-form-text", "duplicate", "special-file", "failed")
_SUMMARY_WORDS = ("converted", "skipped as existing", "not Final-Form Text", "duplicate", "special file", "failed")
_EXISTS = "exists; not overwritten (--overwrite replaces it)"
_IS_INPUT = "is an input; not overwritten"
_TOOL = f"dcafft {dcafft.version}"
_URL = re.compile(r"^([A-Za-z][A-Za-z0-9+.-]*)://")


class UsageError(ValueError):
    """A source, destination or option refused before anything is read."""


class Stopped(Exception):
    """The run ended before every document was done: the cluster went away
    (.cause says how) or it was interrupted.  .manifest holds the lines
    written, .undone the inputs left; outputs that exist are whole and have
    their lines, and a run with skip_existing=True goes on from there."""

    def __init__(self, cause, manifest, undone):
        super().__init__(cause)
        self.cause, self.manifest, self.undone = cause, manifest, undone


# A location is a local path or an fsspec URL (memory://, ftp://, s3://
# ...); URLs stay whole strings, so that joining, naming and reporting
# treat both alike and a worker makes its own file system from the URL.
def _scheme(location):
    match = _URL.match(location)
    return match.group(1).lower() if match else None


def _is_url(location):
    return isinstance(location, str) and _scheme(location) is not None


def _checked_location(location):
    """location with file:// taken as a local path; an fsspec URL as it is,
    once fsspec is known to handle its scheme."""
    scheme = _scheme(location)
    if scheme is None:
        return location
    if scheme == "file":
        return location[len("file://"):]
    try:
        import fsspec  # type: ignore[import]  # no types of its own
    except ImportError:
        raise UsageError(f"{_public(location)}: URLs are read through fsspec, which is not installed") from None
    try:
        fsspec.get_filesystem_class(scheme)
    except ValueError:
        raise UsageError(f"{_public(location)}: no file system for the scheme {scheme}:// (fsspec knows "
                         f"{', '.join(sorted(fsspec.available_protocols()))})") from None
    except ImportError as e:
        raise UsageError(f"{_public(location)}: the scheme {scheme}:// needs a package not installed: {e}") from None
    return location


def _fs(url):
    import fsspec.core  # type: ignore[import]
    return fsspec.core.url_to_fs(url)


def _norm(location):
    if _is_url(location):
        scheme, rest = location.split("://", 1)
        return scheme + "://" + posixpath.normpath(rest)
    return os.path.normpath(location)


def _absolute(location):
    # The client's idea of a relative path: each worker has a folder of its own.
    return location if _is_url(location) else os.path.abspath(location)


class _RemoteStat:
    # What _line reads of an os.stat_result, for a file behind a URL.
    def __init__(self, url, info):
        self.st_mode = stat.S_IFDIR if info.get("type") == "directory" else stat.S_IFREG
        self.st_size = int(info.get("size") or 0)
        self.st_mtime_ns = _mtime_ns(info)
        self.st_dev, self.st_ino = None, url  # a URL is its own identity


def _mtime_ns(info):
    # File systems name and type the time each their own way.
    for field in ("mtime", "LastModified", "last_modified", "modify", "created"):
        value = info.get(field)
        if value is None:
            continue
        if isinstance(value, (int, float)):
            return int(value * 1_000_000_000)
        if hasattr(value, "timestamp"):
            return int(value.timestamp() * 1_000_000_000)
        if isinstance(value, str) and re.fullmatch(r"\d{14}(\.\d+)?", value):  # FTP's MLSD
            return int(calendar.timegm(time.strptime(value[:14], "%Y%m%d%H%M%S")) * 1_000_000_000)
    return None


def _stat(location):
    if _is_url(location):
        fs, path = _fs(location)
        return _RemoteStat(location, fs.info(path))
    return os.stat(location)


def _exists(location):
    if _is_url(location):
        fs, path = _fs(location)
        return fs.exists(path)
    return os.path.exists(location)


def _size(location):
    return _stat(location).st_size


def _read(location):
    if _is_url(location):
        fs, path = _fs(location)
        return fs.cat_file(path)
    with open(location, "rb") as f:
        return f.read()


# Names are bytes to the system; os.fsdecode's str of a name that is not
# UTF-8 holds surrogates, which must not reach a report or a terminal.
def _is_utf8(name):
    try:
        os.fsencode(name).decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def _shown(name):
    if isinstance(name, str) and name.isascii():  # as it is, a few times a document
        return _public(name)
    return _public(os.fsencode(name).decode("utf-8", "replace"))


_PASSWORD = re.compile(r"^([A-Za-z][A-Za-z0-9+.-]*://[^/@:]*):[^/@]*@")


def _public(location):
    # A URL's password stays out of reports and messages.
    if not isinstance(location, str) or "://" not in location:
        return location
    return _PASSWORD.sub(r"\1@", location)


def _is_control(char):
    code = ord(char)
    return code < 0x20 or 0x7F <= code < 0xA0


_ESCAPES = {7: "\\a", 8: "\\b", 9: "\\t", 10: "\\n", 11: "\\v", 12: "\\f", 13: "\\r"}


def shell_quoted(name):
    """name as `ls --quoting-style=shell-escape` prints one that needs it:
    as it is when it is UTF-8 without control characters, else printable
    runs in '...' and the rest as $'\\ooo' ('M'$'\\374''ller.fft')."""
    data = os.fsencode(name)
    try:
        text = data.decode("utf-8")
        if not any(map(_is_control, text)):
            return text
    except UnicodeDecodeError:
        pass
    first = _char_at(data, 0)[0]
    # ls opens with a quote whatever comes first: '' before a leading escape.
    out = [] if first is not None and not _is_control(first) else ["''"]
    quoted = escaped = False
    at = 0
    while at < len(data):
        char, length = _char_at(data, at)
        if char is not None and not _is_control(char):
            if escaped:
                out.append("'")
                escaped = False
            if char == "'":
                if quoted:
                    out.append("'")
                    quoted = False
                out.append("\\'")
            else:
                if not quoted:
                    out.append("'")
                    quoted = True
                out.append(char)
        else:
            if quoted:
                out.append("'")
                quoted = False
            if not escaped:
                out.append("$'")
                escaped = True
            for byte in data[at:at + length]:
                out.append(_ESCAPES.get(byte, f"\\{byte:03o}"))
        at += length
    if quoted or escaped:
        out.append("'")
    return "".join(out)


def _char_at(data, at):
    # The well-formed UTF-8 character at data[at] and its length, else (None, 1).
    for length in (1, 2, 3, 4):
        try:
            return data[at:at + length].decode("utf-8"), length
        except UnicodeDecodeError:
            continue
    return None, 1


def _rfc3339(ns):
    if ns is None:
        return None
    seconds, fraction = divmod(ns, 1_000_000_000)
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(seconds)) + f".{fraction:09d}Z"


def _identity(info):
    return (info.st_dev, info.st_ino)


def _sha256_of(path_or_fd):
    if _is_url(path_or_fd):
        return hashlib.sha256(_read(path_or_fd)).hexdigest()
    digest = hashlib.sha256()
    fd = os.open(path_or_fd, os.O_RDONLY) if not isinstance(path_or_fd, int) else path_or_fd
    try:
        offset = 0
        while True:
            block = os.pread(fd, 1 << 20, offset)
            if not block:
                return digest.hexdigest()
            digest.update(block)
            offset += len(block)
    finally:
        if fd is not path_or_fd:
            os.close(fd)


def _reason(error):
    # The library's words for what it cannot open.
    if isinstance(error, dcafft.Error):
        return error.reason
    if isinstance(error, FileNotFoundError) or error.errno in (errno.ENOENT, errno.ENOTDIR):
        return "no such file"
    if error.errno == errno.EISDIR:
        return "is a directory"
    return f"cannot read: {error.strerror}" if error.strerror else str(error)


def _special(mode):
    if stat.S_ISFIFO(mode):
        return "a FIFO; not read"
    if stat.S_ISSOCK(mode):
        return "a socket; not read"
    if stat.S_ISCHR(mode) or stat.S_ISBLK(mode):
        return "a device; not read"
    return "not a file; not read"


def _entry(path, relative, walked, via_link=False, info=None, outcome=None, reason=None, duplicate_of=None):
    return {"path": path, "relative": relative, "walked": walked, "viaLink": via_link, "stat": info,
            "outcome": outcome, "reason": reason, "duplicateOf": duplicate_of, "target": None,
            "fullName": False, "verdict": None, "confidence": None, "message": None, "earlier": None,
            "included": False, "before": None}


def _is_link(item):
    # As os.path.islink: False where it cannot be told.
    try:
        return item.is_symlink()
    except OSError:
        return False


class _Walker:
    # Depth-first in name order, following links.  Folders reached through a
    # link are walked after the rest, so that a folder is known by its own
    # path rather than a link's where it has one.
    def __init__(self, found, included=None):
        self.found, self.walked, self.linked, self.included = found, {}, [], included

    def walk(self, root):
        self._folder(root, "", False)
        for path, relative in iter(self.linked):  # grows while it is followed
            self._folder(path, relative, True)

    def _folder(self, folder, relative, via_link):
        try:
            key = _identity(os.stat(folder))
        except OSError:
            key = None
        if key is not None:
            if key in self.walked:
                self.found.append(_entry(folder, relative, True, outcome="duplicate", reason="a folder already walked",
                                         duplicate_of=self.walked[key]))
                return
            self.walked[key] = folder
        try:
            with os.scandir(folder) as listed:
                items = sorted(listed, key=lambda item: os.fsencode(item.name))
        except OSError as e:
            self.found.append(_entry(folder, relative, True, outcome="failed", reason=_reason(e)))
            return
        for item in items:
            # The listing's type says what is a link, without a call a file.
            self._item(item.path, os.path.join(relative, item.name), via_link, _is_link(item))

    def _item(self, path, relative, via_link, link):
        try:
            info = os.stat(path)
        except OSError as e:
            dangling = link and e.errno == errno.ENOENT
            self.found.append(_entry(path, relative, True, outcome="failed",
                                     reason="no such file (a dangling symbolic link)" if dangling else _reason(e)))
            return
        if stat.S_ISDIR(info.st_mode):
            if link or via_link:
                self.linked.append((path, relative))
            else:
                self._folder(path, relative, False)
        elif stat.S_ISREG(info.st_mode):
            if self.included is not None and not self.included(path):
                return  # left out as asked
            self.found.append(_entry(path, relative, True, via_link or link, info) | {"included": bool(self.included)})
        else:
            self.found.append(_entry(path, relative, True, info=info, outcome="special-file",
                                     reason=_special(info.st_mode)))


def _included(include, ignore_case):
    # --include's globs, matched against the file's name alone.
    if not include:
        return None
    globs = [g.lower() for g in include] if ignore_case else list(include)
    return lambda path: any(fnmatch.fnmatchcase(posixpath.basename(path).lower() if ignore_case
                                                else posixpath.basename(path), g) for g in globs)


def _walk_url(url, found, included):
    # A remote tree has no links, no special files and no identities: each
    # file is found once, by its own path.
    fs, root = _fs(url)
    try:
        files = fs.find(root, detail=True)
    except OSError as e:
        found.append(_entry(url, "", True, outcome="failed", reason=_reason(e)))
        return
    base = url.rstrip("/")
    for path in sorted(files, key=os.fsencode):
        info = files[path]
        if info.get("type", "file") != "file":
            continue
        relative = posixpath.relpath(path, root)
        location = base + "/" + relative
        if included is not None and not included(location):
            continue
        found.append(_entry(location, relative, True, info=_RemoteStat(location, info)) | {"included": bool(included)})


def _mirrored(location):
    # Where a listed path goes below dst, as dcafft --files-from places it:
    # a relative path by its path from here, an absolute one (or one that
    # climbs out) by its absolute path; a URL by its path on its server.
    if _is_url(location):
        return _fs(location)[1].lstrip("/")
    absolute = os.path.abspath(location)
    relative = os.path.relpath(absolute)
    if os.path.isabs(location) or relative == ".." or relative.startswith(".." + os.sep):
        return absolute.lstrip(os.sep)
    return relative


def _isdir(location):
    if _is_url(location):
        fs, path = _fs(location)
        return fs.isdir(path)
    return os.path.isdir(location)


def _gather(src, include=None, ignore_case=False, mirrored=False):
    included = _included(include, ignore_case)
    if isinstance(src, (str, bytes, os.PathLike)):
        path = _absolute(_checked_location(os.fsdecode(src)))
        if _isdir(path):
            found = []
            if _is_url(path):
                _walk_url(path, found, included)
            else:
                _Walker(found, included).walk(path)
            return found
        src = [path]
    found = []
    for item in src:
        given = _checked_location(os.fsdecode(item))
        path = _absolute(given)
        if mirrored and _isdir(path):
            continue  # a list's folders, as find prints them beside their files
        entry = _entry(path, _mirrored(given) if mirrored else posixpath.basename(path), False)
        try:
            entry["stat"] = _stat(path)
        except OSError:
            pass  # its task says why it cannot be read
        # Not walked, so a special file named is not read either: a task
        # blocked on a FIFO would hold a worker for good.
        if entry["stat"] is not None and not stat.S_ISREG(entry["stat"].st_mode) \
                and not stat.S_ISDIR(entry["stat"].st_mode):
            entry.update(outcome="special-file", reason=_special(entry["stat"].st_mode))
        found.append(entry)
    return found


def _mark_duplicates(found):
    # The first path reached without a link converts the file (else the
    # first in order); every other path is its duplicate.
    first = {}
    pending = [e for e in found if e["outcome"] is None and e["stat"] is not None]
    for entry in pending:
        key = _identity(entry["stat"])
        kept = first.get(key)
        if kept is None or (kept["viaLink"] and not entry["viaLink"]):
            first[key] = entry
    for entry in pending:
        kept = first[_identity(entry["stat"])]
        if kept is not entry:
            entry.update(outcome="duplicate", reason=f"the same file as {_shown(kept['path'])}",
                         duplicateOf=kept["path"])


def _must_look(entry):
    # A walked file is taken for what it looks like, but where --include chose it.
    return entry["walked"] and not entry["included"]


def _identify_here(entry):
    # A walked file that is not Final-Form Text is not an input: where that
    # decides a placing or a refusal, the client reads it before deciding.
    if not _must_look(entry) or entry["outcome"] is not None or entry["verdict"] is not None:
        return
    try:
        with _Opened(entry["path"]) as opened:
            # The verdict alone: identify_json reads the whole file for its record.
            verdict, confidence = opened.doc.verdict()
    except (OSError, dcafft.Error) as e:
        entry.update(outcome="failed", reason=_reason(e))
        return
    entry["verdict"], entry["confidence"] = verdict, confidence
    if verdict != "final-form-text":
        entry["outcome"] = "not-final-form-text"


def _target(dst, entry, ext, full):
    name = os.path.basename(entry["relative"])
    stem = name if full else os.path.splitext(name)[0]
    return _norm(os.path.join(dst, os.path.dirname(entry["relative"]), (stem or "document") + ext))


def _place(found, dst, ext):
    # Round one: every name less its extension; round two: the whole name
    # for each that clashed.  What a clash would leave unconverted is read
    # first: a file that is not a document takes no name.
    def clashes():
        taken = {}
        for entry in found:
            if entry["outcome"] is None:
                if entry["target"] is None:
                    entry["target"] = _target(dst, entry, ext, entry["fullName"])
                taken.setdefault(entry["target"], []).append(entry)
        while True:
            clashing = {target: users for target, users in taken.items() if len(users) > 1}
            unread = [e for users in clashing.values() for e in users if e["walked"] and e["verdict"] is None]
            if not unread:
                return clashing
            for entry in unread:
                _identify_here(entry)
            taken = {t: [e for e in users if e["outcome"] is None] for t, users in clashing.items()}

    for users in clashes().values():
        for entry in users:
            entry["fullName"], entry["target"] = True, None
    for target, users in clashes().items():
        for entry in users:
            other = users[1] if entry is users[0] else users[0]
            entry.update(outcome="failed", target=None,
                         reason=f"would be written to {_shown(target)} as well as by {_shown(other['path'])}")


def _first_output(target, to):
    return os.path.splitext(target)[0] + "-1.png" if _dcafft.format_pages_as_files(to) == 1 else target


def _key(path):
    return "b:" + base64.b64encode(os.fsencode(path)).decode() if not _is_utf8(path) else "t:" + _public(path)


def _earlier_lines(report):
    # The outputs the latest line of each input recorded; a line cut short
    # by a run that was killed is not a record.
    earlier = {}
    try:
        with open(report, "rb") as lines:
            for raw in lines:
                try:
                    line = json.loads(raw)
                except ValueError:
                    continue
                if not isinstance(line, dict) or not isinstance(line.get("outputs"), list):
                    continue
                key = "b:" + line["pathBytes"] if isinstance(line.get("pathBytes"), str) else \
                    "t:" + line["path"] if isinstance(line.get("path"), str) else None
                if key is None:
                    continue
                # A line that wrote or checked nothing (a refusal) does not
                # wipe out the record of the outputs made before it.
                outputs = [o for o in line["outputs"] if isinstance(o, dict) and isinstance(o.get("path"), str)]
                if line.get("outcome") in ("converted", "skipped-existing") and outputs:
                    earlier[key] = outputs
    except FileNotFoundError:
        pass
    return earlier


def _refuse(found, to, overwrite, skip_existing, earlier):
    inputs = {_identity(e["stat"]) for e in found if e["stat"] is not None}
    urls = {e["path"] for e in found if _is_url(e["path"])}
    for entry in found:
        if entry["outcome"] is not None:
            continue
        first = _first_output(entry["target"], to)
        if _is_url(first):
            if _exists(first):
                entry["before"] = True
                if skip_existing:
                    entry["earlier"] = earlier.get(_key(entry["path"])) or [{"path": _shown(first)}]
                elif first in urls:
                    entry.update(outcome="failed", reason=f"{_public(first)}: {_IS_INPUT}", message=(first, _IS_INPUT))
                elif not overwrite:
                    _identify_here(entry)
                    if entry["outcome"] is None:
                        entry.update(outcome="failed", reason=f"{_public(first)}: {_EXISTS}", message=(first, _EXISTS))
            continue
        try:
            there = os.lstat(first)
        except OSError:
            continue
        entry["before"] = (there.st_dev, there.st_ino, there.st_mtime_ns)
        try:
            followed = os.stat(first)
        except OSError:
            followed = there
        if _identity(followed) in inputs:
            entry.update(outcome="failed", reason=f"{shell_quoted(first)}: {_IS_INPUT}",
                         message=(first, _IS_INPUT))
        elif skip_existing:
            entry["earlier"] = earlier.get(_key(entry["path"])) or [{"path": _shown(first)}]
        elif not overwrite:
            _identify_here(entry)
            if entry["outcome"] is None:
                entry.update(outcome="failed", reason=f"{shell_quoted(first)}: {_EXISTS}", message=(first, _EXISTS))


def survey(src, dst, to="text", overwrite=False, skip_existing=False, report=None, include=None,
           ignore_case=False, mirrored=False):
    """Every file found under src (a directory, walked; or a list of paths,
    each placed at dst/NAME, or with mirrored=True at dst/PATH as
    --files-from places them) with what is decided before converting: a
    list of dicts with "path" (absolute, or a URL), "target" (None for what
    is not converted) and "outcome" (None for what a task converts, else
    the outcome decided).  include: globs of file names a walk takes
    whatever they look like, instead of the files that look like
    Final-Form Text."""
    ext = dcafft.extension(to)
    dst = _absolute(_checked_location(os.fsdecode(dst)))
    found = _gather(src, include, ignore_case, mirrored)
    _mark_duplicates(found)
    _place(found, dst, ext)
    _refuse(found, to, overwrite, skip_existing, _earlier_lines(report) if skip_existing and report else {})
    for entry in found:
        if entry["outcome"] is not None:
            entry["target"] = None
    return found


def plan(src, dst, to="text", overwrite=False, include=None, ignore_case=False, mirrored=False):
    """[(input, output)] that a conversion of src into dst would write, as
    dcafft -r -d and dcafft -d place them; what would not be written (a
    clash, a refusal, a duplicate, a special file) is left out: survey()
    tells why."""
    return [(e["path"], e["target"]) for e in survey(src, dst, to, overwrite, include=include,
                                                     ignore_case=ignore_case, mirrored=mirrored)
            if e["target"] is not None]


class _Opened:
    # The input opened once: what is converted, its size, time and identity
    # are of one and the same file.  Opened without blocking, so that a file
    # replaced by a FIFO since the walk is not waited on.  Behind a URL the
    # document is fetched whole.
    def __init__(self, path):
        self.fd = self.data = None
        if _is_url(path):
            fs, inner = _fs(path)
            self.stat = _RemoteStat(path, fs.info(inner))
            if stat.S_ISDIR(self.stat.st_mode):
                raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
            self.data = fs.cat_file(inner)
            self.stat.st_size = len(self.data)
            self.doc = _dcafft.Document.from_bytes(self.data)
            return
        self.fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
        try:
            self.stat = os.fstat(self.fd)
            if stat.S_ISDIR(self.stat.st_mode):
                raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR))
            if not stat.S_ISREG(self.stat.st_mode):
                self.doc = None
                return
            os.set_blocking(self.fd, True)
            self.doc = _dcafft.Document.from_fd(self.fd)
        except BaseException:
            os.close(self.fd)
            raise

    def digest(self):
        return hashlib.sha256(self.data).hexdigest() if self.data is not None else _sha256_of(self.fd)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.doc = None
        if self.fd is not None:
            os.close(self.fd)


def _settings(to="text", codepage=None, strict=False, paper=None, margin=None, dpi=None, lang=None):
    # What every task is told, as convert_to_file takes it.
    page = None
    if paper is not None or margin is not None or dpi is not None:
        width, height = dcafft.LETTER if paper is None else paper
        page = (float(width), float(height), 72.0 if margin is None else float(margin), 150 if dpi is None else int(dpi))
    # codepage "": the one each document declares, else IBM-037.
    return {"to": to, "codepage": codepage or "", "strict": strict, "page": page, "lang": lang}


def _prepared(doc, settings, later=False):
    if settings["page"] is not None:
        doc.set_page(*settings["page"])
    if settings["lang"] is not None:
        doc.set_language(settings["lang"])
    if later:
        doc.set_sync(1)  # flushed once for the whole task: _flush
    return doc


def _write(doc, target, settings, title, later):
    # The output is written with replacing allowed: the refusals were
    # decided before the task ran, and a task run again after its worker
    # died must write its own output again.  The library still never
    # writes over the document itself.
    to = settings["to"]
    _prepared(doc, settings, later)
    name = os.fsencode(target)
    try:
        # Not replacing first: a new name is one link, where replacing
        # costs a rename and its clean-up.
        sha256 = doc.convert_to_file(name, to, settings["codepage"], 0, title, settings["strict"], True)
    except dcafft.Error as e:
        if getattr(e, "status", None) != dcafft.ERR_EXISTS:
            raise
        sha256 = doc.convert_to_file(name, to, settings["codepage"], 0, title, settings["strict"], True,
                                     overwrite=True)
    return sha256, [_described(p) for p in _output_files(target, to)]


def _hidden(final):
    # A name beside the output that the walk and a reader pass over, of the
    # shape _remove_leftovers looks for.
    return posixpath.join(posixpath.dirname(final), "." + posixpath.basename(final) + "." + secrets.token_hex(3))


def _write_remote(doc, target, settings, title):
    # Made in a local scratch folder by the library, then each file copied
    # to a hidden name beside its place and renamed into it: it appears
    # whole or not at all.
    to = settings["to"]
    fs, path = _fs(target)
    with tempfile.TemporaryDirectory(prefix="dcafft-") as scratch:
        local = os.path.join(scratch, "output" + posixpath.splitext(path)[1])
        sha256 = _prepared(doc, settings).convert_to_file(
            os.fsencode(local), to, settings["codepage"], 0, title, settings["strict"], True, overwrite=True)
        made = _output_files(local, to)
        finals = [posixpath.splitext(target)[0] + f"-{i + 1}.png" for i in range(len(made))] \
            if _dcafft.format_pages_as_files(to) == 1 else [target]
        folder = posixpath.dirname(path)
        try:
            fs.makedirs(folder, exist_ok=True)
        except OSError:
            if not fs.isdir(folder):  # another task may have made it meanwhile
                raise
        outputs = []
        for local_file, final in zip(made, finals):
            final_path = _fs(final)[1]
            hidden = _hidden(final_path)
            try:
                fs.put_file(local_file, hidden)
                fs.mv(hidden, final_path)
            except BaseException:
                try:
                    fs.rm(hidden)
                except (OSError, ValueError):
                    pass
                raise
            outputs.append({"path": _public(final), "size": os.path.getsize(local_file), "sha256": _sha256_of(local_file)})
    return sha256, outputs


def _output_files(target, to):
    if _dcafft.format_pages_as_files(to) != 1:
        return [target]
    base, files = os.path.splitext(target)[0], []
    while _exists(f"{base}-{len(files) + 1}.png"):
        files.append(f"{base}-{len(files) + 1}.png")
    return files


def _described(path):
    if _is_url(path):
        return {"path": _public(path), "size": _size(path), "sha256": _sha256_of(path)}
    fd = os.open(path, os.O_RDONLY | getattr(os, "O_CLOEXEC", 0))
    try:
        return {"path": _shown(path), "size": os.fstat(fd).st_size, "sha256": _sha256_of(fd)}
    finally:
        os.close(fd)


def _earlier_path(shown, target, to):
    # The earlier line names outputs for display; the file is the one this
    # run would write when the names agree.
    for candidate in _output_files(target, to) + [_first_output(target, to)]:
        if _shown(candidate) == shown:
            return candidate
    return shown


def _kept(earlier, target, to):
    # skip_existing: the earlier outputs are there, not empty, and as
    # recorded; the list of them checked, else None.
    checked, compared = [], False
    for recorded in earlier:
        path = _earlier_path(recorded["path"], target, to)
        try:
            if _size(path) == 0:
                return None
            now = _described(path)
        except OSError:
            return None
        if isinstance(recorded.get("sha256"), str):
            if recorded["sha256"] != now["sha256"]:
                return None
            compared = True
        checked.append(now)
    return checked, "output exists and matches the earlier report" if compared else "output exists"


def _line(entry, codepage, seconds, info=None, sha256=None, outputs=(), verdict=None, confidence=None,
          declared=None):
    path = entry["path"]
    outcome = entry["outcome"]
    info = info or entry["stat"]
    line = {"path": _shown(path)}
    if not _is_utf8(path):
        line["pathBytes"] = base64.b64encode(os.fsencode(path)).decode()
    size = info.st_size if info is not None else None
    verdict = verdict or entry["verdict"]
    confidence = confidence if confidence is not None else entry["confidence"]
    line.update(outcome=outcome, status=outcome if outcome in ("converted", "failed") else "skipped",
                reason=_shown(entry["reason"]) if entry["reason"] is not None else None, verdict=verdict,
                confidence=round(confidence * 100) / 100 if verdict is not None else None,
                codepage=(codepage or "IBM-037") if outcome == "converted" else None,
                declaredCodePage=declared if outcome == "converted" else None, size=size, bytesIn=size,
                mtime=_rfc3339(info.st_mtime_ns) if info is not None else None, sha256=sha256,
                output=outputs[0]["path"] if outputs else None, outputs=list(outputs),
                bytesOut=sum(o["size"] for o in outputs) if outcome == "converted" else 0)
    if entry["fullName"]:
        line["fullName"] = True
    if entry["duplicateOf"] is not None:
        line["duplicateOf"] = _shown(entry["duplicateOf"])
    line.update(seconds=round(seconds, 6), tool=_TOOL,
                time=_rfc3339(time.time_ns()))
    return line




def _task(entry, settings, later=False, folders=None, row=None):
    # One file on a worker: (its line, the message for standard error or
    # None); row: what convert_batch did with it, when it did it.
    if row is not None:
        return _line_of_row(entry, row, settings)
    start = time.monotonic()
    entry = dict(entry)
    to, codepage = settings["to"], settings["codepage"]
    path, target = entry["path"], entry["target"]
    info = sha256 = declared = None
    outputs, verdict, confidence = [], None, None
    if entry["outcome"] is not None:  # decided on the client: only its digest is wanted
        try:
            with _Opened(path) as opened:
                info, sha256 = opened.stat, opened.digest() if opened.doc is not None else None
        except (dcafft.Error, OSError):
            pass
        return _line(entry, codepage, time.monotonic() - start, info, sha256), None
    try:
        with _Opened(path) as opened:
            info = opened.stat
            if opened.doc is None:
                entry.update(outcome="special-file", reason=_special(info.st_mode))
                return _line(entry, codepage, time.monotonic() - start, info), None
            verdict, confidence = opened.doc.verdict()
            if _must_look(entry) and verdict != "final-form-text":
                entry["outcome"] = "not-final-form-text"
                return _line(entry, codepage, time.monotonic() - start, info, opened.digest(),
                             verdict=verdict, confidence=confidence), None
            if entry["earlier"] is not None:
                kept = _kept(entry["earlier"], target, to)
                if kept is not None:
                    entry.update(outcome="skipped-existing", reason=kept[1])
                    return _line(entry, codepage, time.monotonic() - start, info, opened.digest(), kept[0],
                                 verdict, confidence), None
            title = os.path.basename(_shown(path))
            if _is_url(target):
                sha256, outputs = _write_remote(opened.doc, target, settings, title)
            else:
                folder = os.path.dirname(target) or "."
                if folders is None or folder not in folders:
                    os.makedirs(folder, exist_ok=True)
                    if folders is not None:
                        folders.add(folder)
                sha256, outputs = _write(opened.doc, target, settings, title, later)
            codepage = opened.doc.codepage_used()
            declared = opened.doc.codepage_declared() or None
            entry.update(outcome="converted", reason=None)
    except Exception as e:  # noqa: BLE001 - a file system's own errors too: the file failed, the run goes on
        reason = _reason(e) if isinstance(e, (dcafft.Error, OSError)) else f"{type(e).__name__}: {e}"
        entry.update(outcome="failed", reason=reason)
        line = _line(entry, codepage, time.monotonic() - start, info, sha256, outputs, verdict, confidence)
        return line, (path, reason)
    return _line(entry, codepage, time.monotonic() - start, info, sha256, outputs, verdict, confidence,
                 declared), None


@functools.lru_cache(maxsize=None)
def _syncfs():
    if not sys.platform.startswith("linux"):
        return None
    try:
        import ctypes
        return ctypes.CDLL(None, use_errno=True).syncfs
    except (OSError, AttributeError):
        return None


def _flush(folders):
    # One syncfs for each file system written to, as dcafft does at the end
    # of a batch, in place of one fsync a file: the outputs took their
    # names unflushed.  None, or (folder, why) for the first that failed.
    import ctypes
    if _syncfs() is None:
        return None
    synced = set()
    for folder in folders:
        try:
            fd = os.open(folder, os.O_RDONLY | getattr(os, "O_DIRECTORY", 0) | getattr(os, "O_CLOEXEC", 0))
        except OSError:
            continue  # not seen from here
        try:
            device = os.fstat(fd).st_dev
            if device in synced:
                continue
            if _syncfs()(fd) != 0:
                return folder, f"cannot write: {os.strerror(ctypes.get_errno())}"
            synced.add(device)
        finally:
            os.close(fd)
    return None


def _batched(entry):
    # What the library does a task's worth at a time: a local input to
    # convert, or to look at before its earlier outputs are compared.
    return entry["outcome"] is None and not _is_url(entry["path"]) and not _is_url(entry["target"])


def _line_of_row(entry, row, settings):
    # The line _task makes, from what the library did with the document
    # (and for an output kept, what _kept found).
    outcome, size, mtime, sha256, verdict, confidence, used, declared, made, seconds, now = row[:11]
    path = entry["path"]
    line = {"path": _shown(path)}
    if not _is_utf8(path):
        line["pathBytes"] = base64.b64encode(os.fsencode(path)).decode()
    reason, outputs, codepage = entry["reason"], [], None
    if outcome == "converted":
        reason, to, codepage = None, settings["to"], used or "IBM-037"
        if _dcafft.format_pages_as_files(to) == 1:
            # Pictures left by an earlier run with more pages are listed as _task lists them.
            files = _output_files(entry["target"], to)
            outputs = [{"path": _shown(file), "size": size_out, "sha256": digest}
                       for file, (_, size_out, digest) in zip(files, made)] + \
                [_described(file) for file in files[len(made):]]
        else:
            outputs = [{"path": _shown(entry["target"]), "size": size_out, "sha256": digest} for _, size_out, digest in made]
    elif outcome == "skipped-existing":
        outputs, reason = row[11]
    line.update(outcome=outcome, status=outcome if outcome == "converted" else "skipped",
                reason=_shown(reason) if reason is not None else None, verdict=verdict,
                confidence=round(confidence * 100) / 100, codepage=codepage,
                declaredCodePage=(declared or None) if codepage else None, size=size, bytesIn=size, mtime=mtime,
                sha256=sha256, output=outputs[0]["path"] if outputs else None, outputs=outputs,
                bytesOut=sum(o["size"] for o in outputs) if codepage else 0)
    if entry["fullName"]:
        line["fullName"] = True
    if entry["duplicateOf"] is not None:
        line["duplicateOf"] = _shown(entry["duplicateOf"])
    line.update(seconds=round(seconds, 6), tool=_TOOL, time=now)
    return line, None


def _in_batch(entries, settings, later, look):
    # convert_batch's rows for entries; look(entry): looked at only.
    return _dcafft.convert_batch(
        [(os.fsencode(e["path"]), os.fsencode(e["target"]), _must_look(e), os.path.basename(_shown(e["path"])),
          look(e)) for e in entries], settings["to"], settings["codepage"], settings["strict"], settings["page"],
        settings["lang"], later) if entries else []


def _convert_chunk(entries, settings):
    # Several files in one task: the scheduler's and the client's round trip
    # is paid once for them all, and the usual case of each is done by the
    # library in one call without the GIL (Python around each document cost
    # more than converting a page); what it hands back undone goes through
    # _task, which says why it failed.
    # The outputs take their names unflushed: the run flushes each worker's
    # file systems once at its end (a flush a task cost more than the
    # conversions of its small documents).
    later = _syncfs() is not None
    batch = [entry for entry in entries if _batched(entry)]
    done = dict(zip(map(id, batch), _in_batch(batch, settings, later, lambda e: e["earlier"] is not None)))
    # An input with earlier outputs: those kept if they are as recorded,
    # else it is converted again.
    again = []
    for entry in batch:
        row = done[id(entry)]
        if row is not None and row[0] == "looked":
            start = time.monotonic()
            kept = _kept(entry["earlier"], entry["target"], settings["to"])
            if kept is None:
                again.append(entry)
            else:
                done[id(entry)] = ("skipped-existing", *row[1:9], row[9] + time.monotonic() - start, row[10], kept)
    done.update(zip(map(id, again), _in_batch(again, settings, later, lambda e: False)))
    folders = set()  # made already
    return [_task(entry, settings, later, folders, done.get(id(entry))) for entry in entries]


def _convert_packed(packed, settings):
    # A chunk pickled on the client: one opaque bytes for Dask to pass on,
    # where a list of dicts it would walk through in search of futures and
    # warn of (a tenth of a second before the first task began).
    return _convert_chunk(pickle.loads(packed), settings)


def _sent(entry):
    # What a task reads of an entry.
    return {key: entry[key] for key in ("path", "target", "outcome", "reason", "stat", "walked", "included",
                                        "verdict", "confidence", "earlier", "fullName", "duplicateOf")}


def convert_one(path, target, to="text", codepage=None, walked=False, strict=False, paper=None,
                margin=None, dpi=None, lang=None):
    """Converts one input into target (replacing what is there); its report
    line as a dict.  A walked input that is not Final-Form Text is not
    converted: its line says "not-final-form-text"."""
    path = _absolute(_checked_location(os.fsdecode(path)))
    target = _absolute(_checked_location(os.fsdecode(target)))
    return _task(_entry(path, path, walked) | {"target": target},
                 _settings(to, codepage, strict, paper, margin, dpi, lang))[0]


def _library_temporaries():
    # The library names a temporary ".dcafft-HHHHHHHH-PID-XXXXXX", HHHHHHHH
    # the FNV-1a hash of its host's name, where it cannot make one without
    # a name (a file system without O_TMPFILE, such as NFS, or an output
    # replaced).
    digest = 2166136261
    for byte in socket.gethostname().encode():
        digest = ((digest ^ byte) * 16777619) & 0xFFFFFFFF
    return re.compile(rf"\.dcafft-{digest:08x}-(\d{{1,9}})-[A-Za-z0-9]{{6}}")


def _ended(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    except OSError:
        pass
    return False


def _remove_leftovers(targets):
    # A worker killed while it wrote leaves its named temporary; the task
    # ran again elsewhere, so what is left over is garbage: the library's
    # of this host whose process has ended (those of other hosts are left
    # to the library there), and our own hidden copies behind URLs.  Each
    # folder is listed once.
    remote, local = {}, set()
    for target in targets:
        if _is_url(target):
            remote.setdefault(posixpath.dirname(target), set()).add("." + posixpath.basename(target))
        else:
            local.add(os.path.dirname(target) or ".")
    ours = _library_temporaries()
    for folder in sorted(local):
        try:
            names = os.listdir(folder)
        except OSError:
            continue
        for name in names:
            match = ours.fullmatch(name) if name.startswith(".dcafft-") else None
            if match is not None and _ended(int(match[1])):
                try:
                    os.unlink(os.path.join(folder, name))
                except FileNotFoundError:
                    pass
    for folder, wanted in remote.items():
        fs, path = _fs(folder)
        try:
            fs.invalidate_cache(path)
            present = fs.ls(path, detail=False)
        except OSError:
            continue
        for leftover in present:
            name = posixpath.basename(leftover)
            if name.startswith(".") and name[:-7] in wanted and re.fullmatch(r"\.[0-9a-f]{6}", name[-7:]):
                try:
                    fs.rm(leftover)
                except (OSError, ValueError):
                    pass


def _made_by_this_run(entry, to):
    first = _first_output(entry["target"], to)
    try:
        if _is_url(first):
            fs, path = _fs(first)
            fs.invalidate_cache(posixpath.dirname(path))
            return entry["before"] is None and fs.exists(path)
        there = os.lstat(first)
    except OSError:
        return False
    return (there.st_dev, there.st_ino, there.st_mtime_ns) != entry["before"]


def _line_of_lost(entry, settings):
    # The line of an output a task made whole but whose answer was lost
    # with the cluster, made again here from the input and the outputs.
    entry = dict(entry, outcome="converted", reason=None)
    try:
        with _Opened(entry["path"]) as opened:
            verdict, confidence = opened.doc.verdict()
            outputs = [_described(p) for p in _output_files(entry["target"], settings["to"])]
            # Which page the task read it in, asked of a conversion here.
            _prepared(opened.doc, settings).convert("text", settings["codepage"], 0, "", False)
            return _line(entry, opened.doc.codepage_used(), 0.0, opened.stat, opened.digest(), outputs,
                         verdict, confidence, opened.doc.codepage_declared() or None)
    except (dcafft.Error, OSError):
        return None  # a run with skip_existing finds the output and reports it


# A task is worth its round trip through the scheduler (a few
# milliseconds, in which a worker whose next task is still queued there
# sits idle) when it holds about a quarter of a second of work.  By this
# machine's figures a document costs about 0.1 ms and 10 ms a mebibyte.
_TASK_SECONDS = 0.25
_DOCUMENT_SECONDS = 1e-4
_BYTE_SECONDS = 1e-2 / (1 << 20)


def _packed(entries, workers):
    # Documents packed into tasks of about _TASK_SECONDS each, but at least
    # four tasks a worker, so that none is left idle at the end, and no
    # more than 32 MiB of them, since a worker lost costs the tasks it held.
    most = max(1, -(-len(entries) // (4 * max(workers, 1))))
    chunks, chunk, size, cost = [], [], 0, 0.0
    for entry in entries:
        length = entry["stat"].st_size if entry["stat"] is not None else 0
        if chunk and (len(chunk) == most or size + length > 32 << 20 or cost >= _TASK_SECONDS):
            chunks.append(chunk)
            chunk, size, cost = [], 0, 0.0
        chunk.append(entry)
        size += length
        cost += _DOCUMENT_SECONDS + length * _BYTE_SECONDS
    if chunk:
        chunks.append(chunk)
    return chunks


def _scheduler_of(client):
    try:
        return client.scheduler.address
    except AttributeError:
        return "the scheduler"


def _run(src, dst, client, report, settings, overwrite, skip_existing, include, ignore_case, mirrored, manifest):
    # Yields (line, message) for every file found, as each is done, and
    # appends each line to manifest; raises Stopped if the cluster goes
    # away or the run is interrupted.
    from distributed import Client, LocalCluster, as_completed
    from distributed.comm.core import CommClosedError

    if overwrite and skip_existing:
        raise ValueError("overwrite and skip_existing exclude each other")
    report = os.fspath(report) if report is not None else None
    if report is not None and _is_url(report):
        raise UsageError(f"{report}: the report is a local file (the client appends to it)")
    to = settings["to"]
    found = survey(src, dst, to, overwrite, skip_existing, report, include, ignore_case, mirrored)
    out = open(report, "ab") if report is not None else None  # before anything is written
    if out is not None and out.tell() > 0:
        with open(report, "rb") as earlier:
            earlier.seek(-1, os.SEEK_END)
            if earlier.read(1) != b"\n":
                out.write(b"\n")  # our first line must not continue one a killed run left unfinished
    dst = _absolute(_checked_location(os.fsdecode(dst)))
    try:
        if _is_url(dst):
            fs, path = _fs(dst)
            fs.makedirs(path, exist_ok=True)
        else:
            os.makedirs(dst, exist_ok=True)
    except BaseException:
        if out is not None:
            out.close()
        raise

    held = _HeldInterrupt()

    def written(line, message):
        # The line in the report and in the manifest, or in neither.
        with held:
            if out is not None:
                out.write(json.dumps(line, ensure_ascii=False, separators=(",", ":")).encode("utf-8") + b"\n")
                out.flush()
            manifest.append(line)
        return line, message

    own_cluster = own_client = None
    remote, cause, written_in, flushed, futures, slowest = [], None, set(), [], {}, 0.0
    try:
        for entry in found:
            # What is converted, and the other paths of a file whose digest
            # its line carries, are read on a worker.
            if entry["outcome"] is None or entry["outcome"] in ("duplicate", "not-final-form-text") \
                    and entry["stat"] is not None and stat.S_ISREG(entry["stat"].st_mode):
                remote.append(entry)
            else:
                message = entry["message"] or ((entry["path"], entry["reason"]) if entry["outcome"] == "failed" else None)
                yield written(_line(entry, settings["codepage"], 0.0), message)
        if not remote:
            return
        if client is None:
            own_cluster = LocalCluster(threads_per_worker=1, dashboard_address=":0")
            client = own_client = Client(own_cluster)
        elif isinstance(client, str):
            try:
                client = own_client = Client(client)
            except OSError as e:
                raise Stopped(f"cannot reach the scheduler at {client}: {e}", manifest, [e["path"] for e in remote]) \
                    from None
        run = secrets.token_hex(4)
        chunks = _packed(remote, len(client.scheduler_info().get("workers", ())))
        # One call for every task: each call to submit costs the client the
        # record of the code that made it.
        packed = [pickle.dumps([_sent(e) for e in chunk], protocol=pickle.HIGHEST_PROTOCOL) for chunk in chunks]
        futures = dict(zip(client.map(_convert_packed, packed, settings=settings,
                                      key=[f"dcafft-{run}-{i}" for i in range(len(chunks))], pure=False), chunks))
        done = as_completed(futures, with_results=True, raise_errors=False)
        for future, results in done:
            chunk = futures.pop(future)
            if future.status == "cancelled":  # the client lost its scheduler
                cause = f"{_scheduler_of(client)} went away"
                break
            if future.status != "finished":
                # The task died with its workers (the scheduler gave up on
                # it): each of its documents again alone, so that only the
                # one that kills a worker fails.
                if len(chunk) > 1:
                    for i, entry in enumerate(chunk):
                        alone = client.submit(_convert_chunk, [entry], settings, key=f"{future.key}-{i}", pure=False)
                        futures[alone] = [entry]
                        done.add(alone)
                    continue
                results = [_failed(chunk[0], settings, f"not converted: {_exception_text(results)}")]
            future.release()
            slowest = max(slowest, sum(line["seconds"] for line, _ in results))
            for entry, (line, message) in zip(chunk, results):
                entry["reported"] = True
                if line["outcome"] == "converted" and not _is_url(entry["target"]):
                    written_in.add(os.path.dirname(entry["target"]))
                yield written(line, message)
        if cause is None:
            folders = sorted(written_in)
            try:
                flushed += client.run(_flush, folders).values()
            except Exception:  # noqa: BLE001 - the workers gone with their scheduler: what can be flushed is, below
                pass
            flushed.append(_flush(folders))
    except CommClosedError:  # lost while the client itself spoke to the scheduler
        cause = f"{_scheduler_of(client)} went away"
    except KeyboardInterrupt:
        cause = "interrupted"
    finally:
        try:
            if cause is not None:
                if cause == "interrupted" and futures:
                    # The tasks not begun are dropped; those on a worker are
                    # let finish, and their lines kept (a second Ctrl-C stops
                    # the wait).
                    try:
                        for entry, line, message in _finish_running(client, futures):
                            entry["reported"] = True
                            written(line, message)
                    except KeyboardInterrupt:
                        pass
                _account_for_lost(remote, settings, written, max(1.0, 1.5 * slowest))
                flushed.append(_flush(sorted(written_in | {os.path.dirname(e["target"]) for e in remote if e.get("reported")
                                                           and e["target"] and not _is_url(e["target"])})))
        finally:
            held.release()
            if out is not None:
                out.close()
            _remove_leftovers([e["target"] for e in found if e["target"] is not None])
            _close(own_client, own_cluster, cause is not None)
    if cause is not None:
        raise Stopped(cause, manifest, [e["path"] for e in remote if not e.get("reported")])
    for problem in flushed:
        if problem is not None:
            raise OSError(errno.EIO, f"{_shown(problem[0])}: {problem[1]}")


class _HeldInterrupt:
    # Ctrl-C held off while a line goes to the report and the manifest, so
    # that the two never differ; raised once the line is in both.  Only the
    # main thread receives signals, and only Python's own handler is
    # replaced.
    def __init__(self):
        self.depth, self.pending, self.installed = 0, False, False
        if threading.current_thread() is threading.main_thread() and \
                signal.getsignal(signal.SIGINT) is signal.default_int_handler:
            signal.signal(signal.SIGINT, self._received)
            self.installed = True

    def _received(self, signum, frame):
        if self.depth:
            self.pending = True
        else:
            raise KeyboardInterrupt

    def __enter__(self):
        self.depth += 1

    def __exit__(self, *_):
        self.depth -= 1
        if not self.depth and self.pending:
            self.pending = False
            raise KeyboardInterrupt

    def release(self):
        if self.installed:
            signal.signal(signal.SIGINT, signal.default_int_handler)
            self.installed = False


def _finish_running(client, futures):
    # (entry, line, message) of the tasks done or under way when the run was
    # interrupted, as each is; the others are cancelled.
    try:
        running = {key for keys in client.processing().values() for key in keys}
        client.cancel([f for f in futures if f.key not in running and f.status == "pending"])
    except Exception:  # noqa: BLE001 - the scheduler is gone: what was running is found in the tree
        return
    for future, chunk in list(futures.items()):
        if future.key not in running and future.status != "finished":
            continue
        try:
            results = future.result(timeout=300)
        except Exception:  # noqa: BLE001 - failed or lost: found in the tree, if its outputs were made
            continue
        for entry, (line, message) in zip(chunk, results):
            yield entry, line, message


def _failed(entry, settings, reason):
    entry = dict(entry, outcome="failed", reason=reason)
    return _line(entry, settings["codepage"], 0.0), (entry["path"], reason)


def _account_for_lost(remote, settings, written, quiet=1.0, longest=30.0):
    # After the cluster went away or the run was interrupted: a line for
    # each output that a task made whole but whose answer never came back.
    # Workers finish the task they hold, so the tree is watched until no
    # new output has come for quiet seconds (at least a second, and half
    # as long again as the longest task took).
    start = last = time.monotonic()
    while True:
        for entry in remote:
            if not entry.get("reported") and entry["target"] is not None and _made_by_this_run(entry, settings["to"]):
                line = _line_of_lost(entry, settings)
                if line is not None:
                    entry["reported"] = True
                    written(line, None)
                    last = time.monotonic()
        now = time.monotonic()
        if now - last >= quiet or now - start >= longest:
            return
        time.sleep(0.2)


def _exception_text(results):
    error = results[1] if isinstance(results, tuple) and len(results) == 3 else results
    return f"{type(error).__name__}: {error}"


def _close(client, cluster, lost):
    # A client whose scheduler is gone would try to reach it again for the
    # connect timeout: closed at once.
    if client is not None:
        try:
            client.close(timeout=2 if lost else None)
        except Exception:  # noqa: BLE001 - what is closed is gone either way
            pass
    if cluster is not None:
        try:
            cluster.close(timeout=5 if lost else None)
        except Exception:  # noqa: BLE001
            pass


def convert_tree(src, dst, to="text", client=None, report=None, codepage=None, strict=False,
                 overwrite=False, skip_existing=False, include=None, ignore_case=False, mirrored=False,
                 paper=None, margin=None, dpi=None, lang=None):
    """Converts every document of src into dst, many documents a Dask task;
    returns the manifest: one report line (a dict) for every file found, in
    the order each was done, also appended to report when given.  src and
    dst are local paths (made absolute here, where they are meant) or
    fsspec URLs ("memory://in", "ftp://host/archive"); a walk takes the
    files that look like Final-Form Text, or those whose name matches a
    glob of include; mirrored: src is a list placed as --files-from places
    it.  paper, margin, dpi, lang: as dcafft.convert takes them.

    overwrite: replace existing outputs (never an input).  skip_existing:
    pass over an input whose outputs exist, are not empty and match what
    the report's latest line for it recorded; convert the others again.

    client: None starts a LocalCluster for the call; a scheduler's address
    ("tcp://host:8786") connects to that cluster; a distributed.Client is
    used as it is.  When the cluster goes away or the run is interrupted,
    raises Stopped once every output that exists has its line."""
    manifest = []
    _drained(_run(src, dst, client, report, _settings(to, codepage, strict, paper, margin, dpi, lang), overwrite,
                  skip_existing, include, ignore_case, mirrored, manifest), lambda line, message: None)
    return manifest


def _drained(run, each):
    # Runs each on what run yields; an interrupt that comes while each runs
    # is handed to run, which stops as an interrupt inside it does.
    try:
        for line, message in run:
            each(line, message)
    except KeyboardInterrupt:
        run.throw(KeyboardInterrupt())
        raise


def summary(manifest, undone=0):
    """"dcafft: 3 converted, 1 not Final-Form Text, 1 failed": the outcomes
    that are not zero, in the command's order, then what was left undone."""
    counts = [sum(1 for line in manifest if line["outcome"] == outcome) for outcome in OUTCOMES]
    words = [f"{n} {word}{'s' if n > 1 and word in ('duplicate', 'special file') else ''}"
             for n, word in zip(counts, _SUMMARY_WORDS) if n]
    if undone:
        words.append(f"{undone} not done")
    return "dcafft: " + (", ".join(words) or "0 files")


def _paper(text):
    # As the command reads --paper: letter, a4, or WxH with units.
    if text == "letter":
        return dcafft.LETTER
    if text == "a4":
        return dcafft.A4
    width, x, height = text.partition("x")
    if not x:
        raise argparse.ArgumentTypeError(f"unknown paper size: {text}")
    w, w_unit = _split_length(width)
    h, h_unit = _split_length(height)
    if w is None or h is None:
        raise argparse.ArgumentTypeError(f"unknown paper size: {text}")
    h_unit = h_unit or 72
    w, h = w * (w_unit or h_unit), h * h_unit
    if not (72 <= w <= 7200 and 72 <= h <= 7200):
        raise argparse.ArgumentTypeError(f"unknown paper size: {text}")
    return (w, h)


_UNITS = {"": 0, "in": 72, "mm": 72 / 25.4, "cm": 72 / 2.54, "pt": 1}


def _split_length(text):
    match = re.fullmatch(r"((?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)(in|mm|cm|pt)?", text)
    if not match:
        return None, None
    return float(match.group(1)), _UNITS[match.group(2) or ""]


def _margin(text):
    number, unit = _split_length(text)
    if number is None:
        raise argparse.ArgumentTypeError(f"not a length: {text}")
    return number * (unit or 72)


def _dpi(text):
    if not re.fullmatch(r"\d+", text) or not 10 <= int(text) <= 1200:
        raise argparse.ArgumentTypeError("--dpi takes a number from 10 to 1200")
    return int(text)


def _listed(name, nul):
    # --files-from's names, one a line (or NUL-ended); bytes that are not
    # UTF-8 stay the file's own through os.fsdecode.
    data = sys.stdin.buffer.read() if name == "-" else open(name, "rb").read()
    parts = data.split(b"\0" if nul else b"\n")
    return [os.fsdecode(p[:-1] if not nul and p.endswith(b"\r") else p) for p in parts if p]


def _parser():
    parser = argparse.ArgumentParser(
        prog="python -m dcafft.distributed",
        description="Convert a tree of Final-Form Text documents on a Dask cluster.  SRC and DST are paths "
                    "or fsspec URLs (memory://, ftp://host/dir, s3://bucket/dir ...); exit status 0 when "
                    "every file was converted, 1 when one failed or the run stopped, 2 for a usage error, "
                    "130 interrupted.")
    parser.add_argument("src", nargs="?", help="a directory (walked) or one file; not with --files-from")
    parser.add_argument("dst", help="the directory the outputs go to, mirroring src")
    parser.add_argument("--scheduler", metavar="ADDR", help="a running scheduler (default: a local cluster)")
    parser.add_argument("--to", default="text", choices=dcafft.formats, help="the output format (default text)")
    parser.add_argument("--codepage", default=None,
                        help="the documents' EBCDIC code page (default: the one each declares, else IBM-037)")
    parser.add_argument("--paper", type=_paper, metavar="SIZE",
                        help="html, pdf, png: letter (default), a4, or WxH (8.5x11, 210x297mm)")
    parser.add_argument("--margin", type=_margin, metavar="LENGTH",
                        help="html, pdf, png: the margin on every side (default 1in)")
    parser.add_argument("--dpi", type=_dpi, metavar="N", help="png: pixels per inch (default 150)")
    parser.add_argument("--include", action="append", metavar="GLOB",
                        help="take the files whose name matches GLOB instead of those that look like "
                             "Final-Form Text (repeatable)")
    parser.add_argument("--ignore-case", action="store_true", help="match --include's GLOBs without regard to case")
    parser.add_argument("--files-from", metavar="LIST",
                        help="convert the files named in LIST (- standard input), one a line, each placed "
                             "below DST by its path; folders in it are passed over")
    parser.add_argument("-0", "--null", action="store_true", help="the names in LIST end with NUL bytes")
    parser.add_argument("--report", metavar="FILE", help="append the JSON-lines report to FILE")
    parser.add_argument("--strict", action="store_true", help="refuse what is not Final-Form Text")
    existing = parser.add_mutually_exclusive_group()
    existing.add_argument("--overwrite", action="store_true", help="replace existing outputs (never an input)")
    existing.add_argument("--skip-existing", action="store_true",
                          help="pass over inputs whose outputs exist and match the report's record; after a "
                               "run that stopped, this goes on from where it ended")
    parser.add_argument("-q", "--quiet", action="store_true", help="no summary line")
    return parser


def _quiet_cluster_logs():
    # The run's own lines say what happened, the loss of the cluster among
    # them; Dask's log of the same, tracebacks and all, would bury them.
    import logging

    importlib.import_module("distributed")  # its loggers are set up on import
    for name in list(logging.root.manager.loggerDict):
        if name.split(".")[0] in ("distributed", "tornado", "asyncio"):
            logging.getLogger(name).setLevel(logging.CRITICAL + 1)
    for name in ("distributed", "tornado", "asyncio"):
        logging.getLogger(name).setLevel(logging.CRITICAL + 1)


def main(argv=None):
    parser = _parser()
    args = parser.parse_args(argv)
    if (args.src is None) == (args.files_from is None):
        parser.error("give SRC or --files-from LIST, not both" if args.src else "no SRC (or --files-from LIST)")
    if args.null and args.files_from is None:
        parser.error("-0 goes with --files-from")
    if args.ignore_case and not args.include:
        parser.error("--ignore-case goes with --include")
    if args.files_from is not None and args.include:
        parser.error("--include goes with a walked SRC")
    page = _settings(args.to, args.codepage, args.strict, args.paper, args.margin, args.dpi)
    if page["page"] is not None and 2 * page["page"][2] >= min(page["page"][:2]):
        parser.error("the margins leave no room on the paper")
    try:
        if args.files_from is not None:
            try:
                src = _listed(args.files_from, args.null)
            except OSError as e:
                print(f"dcafft: {shell_quoted(args.files_from)}: cannot read: {e.strerror}", file=sys.stderr)
                return 1
        else:
            src = _checked_location(args.src)
            if not _is_url(src) and not os.path.lexists(src):
                print(f"dcafft: {shell_quoted(args.src)}: no such file", file=sys.stderr)
                return 1
        _checked_location(args.dst)
    except UsageError as e:
        print(f"dcafft: {e}", file=sys.stderr)
        return 2
    _quiet_cluster_logs()
    manifest = []
    def shown(line, message):
        if message is not None:
            print(f"dcafft: {shell_quoted(_public(message[0]))}: {message[1]}", file=sys.stderr, flush=True)

    try:
        _drained(_run(src, args.dst, args.scheduler, args.report, page, args.overwrite, args.skip_existing,
                      args.include, args.ignore_case, args.files_from is not None, manifest), shown)
    except UsageError as e:
        print(f"dcafft: {e}", file=sys.stderr)
        return 2
    except Stopped as e:
        print(f"{summary(e.manifest, len(e.undone))}; stopped: {e.cause}"
              f"{' (--skip-existing goes on from here)' if e.undone else ''}", file=sys.stderr)
        return 130 if e.cause == "interrupted" else 1
    except KeyboardInterrupt:
        print(f"{summary(manifest)}; stopped: interrupted", file=sys.stderr)
        return 130
    except OSError as e:  # the report, dst, or the flush of the outputs to the disk
        where = f"{shell_quoted(_public(os.fsdecode(e.filename)))}: " if e.filename else ""
        print(f"dcafft: {where}{e.strerror or e}", file=sys.stderr)
        if manifest:
            print(summary(manifest), file=sys.stderr)
        return 1
    if len(manifest) > 1 and not args.quiet:
        print(summary(manifest), file=sys.stderr)
    return 1 if any(line["outcome"] == "failed" for line in manifest) else 0


if __name__ == "__main__":
    # The tasks must name this module as workers import it, not as __main__.
    from dcafft.distributed import main as _main
    sys.exit(_main())
