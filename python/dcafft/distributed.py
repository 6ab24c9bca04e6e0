"""Converting a tree of documents on a Dask cluster, one task per document.

    from dcafft.distributed import convert_tree
    manifest = convert_tree("archive", "out", to="text", report="report.jsonl")
    convert_tree(["a.fft", "b.fft"], "out", client="tcp://scheduler:8786")

    python -m dcafft.distributed SRC DST [--scheduler ADDR] [--to FORMAT]
                                 [--report FILE] [--overwrite | --skip-existing] [-q]

The walk, the placing of outputs and every refusal are decided on the
client, as `dcafft -r -d` decides them: links to files and folders are
followed, each file and folder is taken once however it is reached, special
files are never opened, an existing output is refused unless overwrite is
asked and an input is never written over.  Only then are the tasks
submitted; each writes its output through the library, which makes it
appear complete or not at all, on a file system every worker sees, and a
task that runs again after its worker died writes its own output again.

The manifest holds the lines `dcafft --report` writes: one JSON object per
file found, in the command's fields and order.  The report file is appended
to, never truncated.
"""
import argparse
import base64
import errno
import glob
import hashlib
import json
import os
import stat
import sys
import time

import dcafft
from dcafft import _dcafft

__all__ = ["convert_tree", "plan", "survey", "convert_one", "shell_quoted", "main"]

FIELDS = ("path", "pathBytes", "outcome", "status", "reason", "verdict", "confidence", "codepage", "declaredCodePage", "size",
          "bytesIn", "mtime", "sha256", "output", "outputs", "bytesOut", "fullName", "duplicateOf",
          "seconds", "tool", "time")
OUTCOMES = ("converted", "skipped-existing", "not-final-form-text", "duplicate", "special-file", "failed")
_SUMMARY_WORDS = ("converted", "skipped as existing", "not Final-Form Text", "duplicate", "special file", "failed")
_EXISTS = "exists; not overwritten (--overwrite replaces it)"
_IS_INPUT = "is an input; not overwritten"
_TOOL = f"dcafft {dcafft.version}"


# Names are bytes to the system; os.fsdecode's str of a name that is not
# UTF-8 holds surrogates, which must not reach a report or a terminal.
def _is_utf8(name):
    try:
        os.fsencode(name).decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def _shown(name):
    return os.fsencode(name).decode("utf-8", "replace")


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
    seconds, fraction = divmod(ns, 1_000_000_000)
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(seconds)) + f".{fraction:09d}Z"


def _identity(info):
    return (info.st_dev, info.st_ino)


def _sha256_of(path_or_fd):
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
    if error.errno in (errno.ENOENT, errno.ENOTDIR):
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
            "fullName": False, "verdict": None, "confidence": None, "message": None, "earlier": None}


class _Walker:
    # Depth-first in name order, following links.  Folders reached through a
    # link are walked after the rest, so that a folder is known by its own
    # path rather than a link's where it has one.
    def __init__(self, found):
        self.found, self.walked, self.linked = found, {}, []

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
            names = os.listdir(folder)
        except OSError as e:
            self.found.append(_entry(folder, relative, True, outcome="failed", reason=_reason(e)))
            return
        for name in sorted(names, key=os.fsencode):
            self._item(os.path.join(folder, name), os.path.join(relative, name), via_link)

    def _item(self, path, relative, via_link):
        link = os.path.islink(path)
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
            self.found.append(_entry(path, relative, True, via_link or link, info))
        else:
            self.found.append(_entry(path, relative, True, info=info, outcome="special-file",
                                     reason=_special(info.st_mode)))


def _gather(src):
    if isinstance(src, (str, bytes, os.PathLike)):
        path = os.fsdecode(src)
        if os.path.isdir(path):
            found = []
            _Walker(found).walk(path)
            return found
        src = [path]
    found = []
    for item in src:
        path = os.fsdecode(item)
        entry = _entry(path, os.path.basename(path), False)
        try:
            entry["stat"] = os.stat(path)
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


def _identify_here(entry):
    # A walked file that is not Final-Form Text is not an input: where that
    # decides a placing or a refusal, the client reads it before deciding.
    if not entry["walked"] or entry["outcome"] is not None or entry["verdict"] is not None:
        return
    try:
        with _Opened(entry["path"]) as opened:
            verdict = json.loads(opened.doc.identify_json())
    except (OSError, dcafft.Error) as e:
        entry.update(outcome="failed", reason=_reason(e))
        return
    entry["verdict"], entry["confidence"] = verdict["verdict"], verdict["confidence"]
    if verdict["verdict"] != "final-form-text":
        entry["outcome"] = "not-final-form-text"


def _target(dst, entry, ext, full):
    name = os.path.basename(entry["relative"])
    stem = name if full else os.path.splitext(name)[0]
    return os.path.normpath(os.path.join(dst, os.path.dirname(entry["relative"]), (stem or "document") + ext))


def _place(found, dst, ext):
    # Round one: every name less its extension; round two: the whole name
    # for each that clashed.  What a clash would leave unconverted is read
    # first: a file that is not a document takes no name.
    def clashes():
        taken = {}
        for entry in found:
            if entry["outcome"] is None:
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
            entry["fullName"] = True
    for target, users in clashes().items():
        for entry in users:
            other = users[1] if entry is users[0] else users[0]
            entry.update(outcome="failed", target=None,
                         reason=f"would be written to {_shown(target)} as well as by {_shown(other['path'])}")


def _first_output(target, to):
    return os.path.splitext(target)[0] + "-1.png" if _dcafft.format_pages_as_files(to) == 1 else target


def _key(path):
    return "b:" + base64.b64encode(os.fsencode(path)).decode() if not _is_utf8(path) else "t:" + path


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
    for entry in found:
        if entry["outcome"] is not None:
            continue
        first = _first_output(entry["target"], to)
        try:
            there = os.lstat(first)
        except OSError:
            continue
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


def survey(src, dst, to="text", overwrite=False, skip_existing=False, report=None):
    """Every file found under src (a directory, walked; or a list of paths,
    each placed at dst/NAME) with what is decided before converting: a list
    of dicts with "path", "target" (None for what is not converted) and
    "outcome" (None for what a task converts, else the outcome decided)."""
    ext = dcafft.extension(to)
    dst = os.fsdecode(dst)
    found = _gather(src)
    _mark_duplicates(found)
    _place(found, dst, ext)
    _refuse(found, to, overwrite, skip_existing, _earlier_lines(report) if skip_existing and report else {})
    for entry in found:
        if entry["outcome"] is not None:
            entry["target"] = None
    return found


def plan(src, dst, to="text", overwrite=False):
    """[(input, output)] that a conversion of src into dst would write, as
    dcafft -r -d and dcafft -d place them; what would not be written (a
    clash, a refusal, a duplicate, a special file) is left out: survey()
    tells why."""
    return [(e["path"], e["target"]) for e in survey(src, dst, to, overwrite) if e["target"] is not None]


class _Opened:
    # The input opened once: what is converted, its size, time and identity
    # are of one and the same file.  Opened without blocking, so that a file
    # replaced by a FIFO since the walk is not waited on.
    def __init__(self, path):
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

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.doc = None
        os.close(self.fd)


def _write(doc, target, to, codepage, title, strict):
    # The output is written with replacing allowed: the refusals were
    # decided before the task ran, and a task run again after its worker
    # died must write its own output again.  The library still never
    # writes over the document itself.
    return doc.convert_to_file(os.fsencode(target), to, codepage or "", 0, title, strict, True, overwrite=True)


def _output_files(target, to):
    if _dcafft.format_pages_as_files(to) != 1:
        return [target]
    base, files = os.path.splitext(target)[0], []
    while os.path.exists(f"{base}-{len(files) + 1}.png"):
        files.append(f"{base}-{len(files) + 1}.png")
    return files


def _described(path):
    return {"path": _shown(path), "size": os.path.getsize(path), "sha256": _sha256_of(path)}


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
            if os.path.getsize(path) == 0:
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


def _task(entry, to, codepage, strict):
    # One file on a worker: (its line, the message for standard error or None).
    start = time.monotonic()
    entry = dict(entry)
    path, target = entry["path"], entry["target"]
    info = sha256 = declared = None
    outputs, verdict, confidence = [], None, None
    if entry["outcome"] is not None:  # decided on the client: only its digest is wanted
        try:
            with _Opened(path) as opened:
                info, sha256 = opened.stat, _sha256_of(opened.fd) if opened.doc is not None else None
        except (dcafft.Error, OSError):
            pass
        return _line(entry, codepage, time.monotonic() - start, info, sha256), None
    try:
        with _Opened(path) as opened:
            info = opened.stat
            if opened.doc is None:
                entry.update(outcome="special-file", reason=_special(info.st_mode))
                return _line(entry, codepage, time.monotonic() - start, info), None
            found = json.loads(opened.doc.identify_json())
            verdict, confidence = found["verdict"], found["confidence"]
            if entry["walked"] and verdict != "final-form-text":
                entry["outcome"] = "not-final-form-text"
                return _line(entry, codepage, time.monotonic() - start, info, _sha256_of(opened.fd),
                             verdict=verdict, confidence=confidence), None
            if entry["earlier"] is not None:
                kept = _kept(entry["earlier"], target, to)
                if kept is not None:
                    entry.update(outcome="skipped-existing", reason=kept[1])
                    return _line(entry, codepage, time.monotonic() - start, info, _sha256_of(opened.fd), kept[0],
                                 verdict, confidence), None
            os.makedirs(os.path.dirname(target) or ".", exist_ok=True)
            sha256 = _write(opened.doc, target, to, codepage, os.path.basename(_shown(path)), strict)
            codepage = opened.doc.codepage_used()
            declared = opened.doc.codepage_declared() or None
            outputs = [_described(p) for p in _output_files(target, to)]
            entry.update(outcome="converted", reason=None)
    except (dcafft.Error, OSError) as e:
        reason = _reason(e)
        entry.update(outcome="failed", reason=reason)
        line = _line(entry, codepage, time.monotonic() - start, info, sha256, outputs, verdict, confidence)
        return line, (path, reason)
    return _line(entry, codepage, time.monotonic() - start, info, sha256, outputs, verdict, confidence,
                 declared), None


def convert_one(path, target, to="text", codepage=None, walked=False, strict=False):
    """Converts one input into target (replacing what is there); its report
    line as a dict.  A walked input that is not Final-Form Text is not
    converted: its line says "not-final-form-text"."""
    path = os.fsdecode(path)
    return _task(_entry(path, path, walked) | {"target": os.fsdecode(target)}, to, codepage, strict)[0]


def _remove_leftovers(targets):
    # A worker killed while it wrote, under a library that names its
    # temporary after the output, leaves that file; the task ran again
    # elsewhere, so what is left over is garbage.
    for target in targets:
        pattern = os.path.join(glob.escape(os.path.dirname(target)),
                               "." + glob.escape(os.path.basename(target)) + "." + "[A-Za-z0-9]" * 6)
        for leftover in glob.glob(pattern):
            try:
                os.unlink(leftover)
            except FileNotFoundError:
                pass


def _run(src, dst, to, client, report, codepage, strict, overwrite, skip_existing):
    # Yields (line, message) for every file found, as each is done.
    from distributed import Client, LocalCluster, as_completed

    if overwrite and skip_existing:
        raise ValueError("overwrite and skip_existing exclude each other")
    report = os.fspath(report) if report is not None else None
    found = survey(src, dst, to, overwrite, skip_existing, report)
    os.makedirs(dst, exist_ok=True)
    out = open(report, "ab") if report is not None else None
    if out is not None and out.tell() > 0:
        with open(report, "rb") as earlier:
            earlier.seek(-1, os.SEEK_END)
            if earlier.read(1) != b"\n":
                out.write(b"\n")  # our first line must not continue one a killed run left unfinished

    def written(line, message):
        if out is not None:
            out.write(json.dumps(line, ensure_ascii=False, separators=(",", ":")).encode("utf-8") + b"\n")
            out.flush()
        return line, message

    own_cluster = own_client = None
    try:
        remote = []
        for entry in found:
            # What is converted, and the other paths of a file whose digest
            # its line carries, are read on a worker.
            if entry["outcome"] is None or entry["outcome"] in ("duplicate", "not-final-form-text") \
                    and entry["stat"] is not None and stat.S_ISREG(entry["stat"].st_mode):
                remote.append(entry)
            else:
                message = entry["message"] or ((entry["path"], entry["reason"]) if entry["outcome"] == "failed" else None)
                yield written(_line(entry, codepage, 0.0), message)
        if not remote:
            return
        if client is None:
            own_cluster = LocalCluster(threads_per_worker=1, dashboard_address=":0")
            client = own_client = Client(own_cluster)
        elif isinstance(client, str):
            client = own_client = Client(client)
        futures = [client.submit(_task, entry, to, codepage, strict,
                                 key=f"dcafft-{i}-{hashlib.sha1(os.fsencode(entry['path'])).hexdigest()[:12]}",
                                 pure=False)
                   for i, entry in enumerate(remote)]
        for future in as_completed(futures):
            line, message = future.result()
            future.release()
            yield written(line, message)
    finally:
        if out is not None:
            out.close()
        _remove_leftovers([e["target"] for e in found if e["target"] is not None])
        if own_client is not None:
            own_client.close()
        if own_cluster is not None:
            own_cluster.close()


def convert_tree(src, dst, to="text", client=None, report=None, codepage=None, strict=False,
                 overwrite=False, skip_existing=False):
    """Converts every document of src into dst, one Dask task per document;
    returns the manifest: one report line (a dict) for every file found, in
    the order each was done, also appended to report when given.

    overwrite: replace existing outputs (never an input).  skip_existing:
    pass over an input whose outputs exist, are not empty and match what
    the report's latest line for it recorded; convert the others again.

    client: None starts a LocalCluster for the call; a scheduler's address
    ("tcp://host:8786") connects to that cluster; a distributed.Client is
    used as it is."""
    return [line for line, _ in _run(src, dst, to, client, report, codepage, strict, overwrite, skip_existing)]


def summary(manifest):
    """"dcafft: 3 converted, 1 not Final-Form Text, 1 failed": the outcomes
    that are not zero, in the command's order."""
    counts = [sum(1 for line in manifest if line["outcome"] == outcome) for outcome in OUTCOMES]
    words = [f"{n} {word}{'s' if n > 1 and word in ('duplicate', 'special file') else ''}"
             for n, word in zip(counts, _SUMMARY_WORDS) if n]
    return "dcafft: " + (", ".join(words) or "0 files")


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m dcafft.distributed",
                                     description="Convert a tree of Final-Form Text documents on a Dask cluster.")
    parser.add_argument("src", help="a directory (walked) or one file")
    parser.add_argument("dst", help="the directory the outputs go to, mirroring src")
    parser.add_argument("--scheduler", metavar="ADDR", help="a running scheduler (default: a local cluster)")
    parser.add_argument("--to", default="text", choices=dcafft.formats, help="the output format (default text)")
    parser.add_argument("--codepage", default=None,
                        help="the documents' EBCDIC code page (default: the one each declares, else IBM-037)")
    parser.add_argument("--report", metavar="FILE", help="append the JSON-lines report to FILE")
    parser.add_argument("--strict", action="store_true", help="refuse what is not Final-Form Text")
    existing = parser.add_mutually_exclusive_group()
    existing.add_argument("--overwrite", action="store_true", help="replace existing outputs (never an input)")
    existing.add_argument("--skip-existing", action="store_true",
                          help="pass over inputs whose outputs exist and match the report's record")
    parser.add_argument("-q", "--quiet", action="store_true", help="no summary line")
    args = parser.parse_args(argv)
    if not os.path.lexists(args.src):
        print(f"dcafft: {shell_quoted(args.src)}: no such file", file=sys.stderr)
        return 1
    manifest = []
    for line, message in _run(args.src, args.dst, args.to, args.scheduler, args.report, args.codepage,
                              args.strict, args.overwrite, args.skip_existing):
        manifest.append(line)
        if message is not None:
            print(f"dcafft: {shell_quoted(message[0])}: {message[1]}", file=sys.stderr, flush=True)
    if len(manifest) > 1 and not args.quiet:
        print(summary(manifest), file=sys.stderr)
    return 1 if any(line["outcome"] == "failed" for line in manifest) else 0


if __name__ == "__main__":
    sys.exit(main())
