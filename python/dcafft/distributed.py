"""Converting a tree of documents on a Dask cluster, one task per document.

    from dcafft.distributed import convert_tree
    manifest = convert_tree("archive", "out", to="text", report="report.jsonl")
    convert_tree(["a.fft", "b.fft"], "out", client="tcp://scheduler:8786")

    python -m dcafft.distributed SRC DST [--scheduler ADDR] [--to FORMAT]

Each output is written under a hidden temporary name beside its place and
renamed when complete, on a file system every worker sees; a task that runs
again after its worker died writes the same file again.  The manifest is the
one `dcafft --report` writes: one JSON line per input with path, status,
reason, output, bytesIn, bytesOut, seconds and sha256.
"""
import argparse
import glob
import hashlib
import json
import os
import sys
import time

import dcafft
from dcafft import _dcafft

__all__ = ["convert_tree", "plan", "convert_one", "main"]


def _walk(root):
    for directory, subdirs, files in os.walk(root):
        subdirs.sort()
        for name in sorted(files):
            path = os.path.join(directory, name)
            if os.path.isfile(path):
                yield path, os.path.relpath(path, root)


def plan(src, dst, to="text"):
    """[(input, output)] for src (a directory, walked, its tree mirrored under
    dst; or a list of paths, each written to dst/NAME), as dcafft -r -d and
    dcafft -d place them.  Two inputs that would write the same output are a
    ValueError before anything is written."""
    ext = dcafft.extension(to)
    if isinstance(src, (str, os.PathLike)) and os.path.isdir(src):
        pairs = list(_walk(os.fspath(src)))
    elif isinstance(src, (str, os.PathLike)):
        pairs = [(os.fspath(src), os.path.basename(os.fspath(src)))]
    else:
        pairs = [(os.fspath(p), os.path.basename(os.fspath(p))) for p in src]
    jobs, taken = [], {}
    for path, relative in pairs:
        stem = os.path.splitext(os.path.basename(relative))[0] or "document"
        target = os.path.normpath(os.path.join(dst, os.path.dirname(relative), stem + ext))
        if target in taken:
            raise ValueError(f"{taken[target]} and {path} would both be written to {target}")
        taken[target] = path
        jobs.append((path, target))
    return jobs


def convert_one(path, target, to="text", codepage="IBM-037", walked=False, strict=False):
    """Converts one input into target; the manifest line as a dict.  A walked
    input that is not Final-Form Text is not an input: None, as dcafft -r
    passes it over."""
    start = time.monotonic()
    line = {"path": path, "status": "converted", "reason": None, "output": target,
            "bytesIn": 0, "bytesOut": 0, "seconds": 0.0, "sha256": None}
    try:
        doc = _dcafft.Document.from_path(path)
        if walked and json.loads(doc.identify_json())["verdict"] != "final-form-text":
            return None
        line["bytesIn"] = doc.size
        os.makedirs(os.path.dirname(target) or ".", exist_ok=True)
        line["sha256"] = doc.convert_to_file(target, to, codepage, 0, os.path.basename(path), strict, True)
        line["bytesOut"] = os.path.getsize(target)
    except dcafft.Error as e:
        line.update(status="failed", reason=e.reason)
    except OSError as e:
        line.update(status="failed", reason=f"{e.filename}: {e.strerror}" if e.filename else str(e))
    line["seconds"] = round(time.monotonic() - start, 6)
    return line


def _remove_leftovers(jobs):
    # A worker killed while it wrote leaves its hidden temporary file; the
    # task ran again elsewhere, so what is left over is garbage.
    for _, target in jobs:
        pattern = os.path.join(glob.escape(os.path.dirname(target)),
                               "." + glob.escape(os.path.basename(target)) + "." + "[A-Za-z0-9]" * 6)
        for leftover in glob.glob(pattern):
            try:
                os.unlink(leftover)
            except FileNotFoundError:
                pass


def convert_tree(src, dst, to="text", client=None, report=None, codepage="IBM-037", strict=False):
    """Converts every document of src into dst, one Dask task per document;
    returns the manifest (a list of dicts, in the order the tasks finished)
    and writes it as JSON lines to report when given.

    client: None starts a LocalCluster for the call; a scheduler's address
    ("tcp://host:8786") connects to that cluster; a distributed.Client is
    used as it is."""
    from distributed import Client, LocalCluster, as_completed

    walked = isinstance(src, (str, os.PathLike)) and os.path.isdir(src)
    jobs = plan(src, dst, to)
    os.makedirs(dst, exist_ok=True)
    own_cluster = own_client = None
    if client is None:
        own_cluster = LocalCluster(threads_per_worker=1, dashboard_address=":0")
        client = own_client = Client(own_cluster)
    elif isinstance(client, str):
        client = own_client = Client(client)
    out = open(report, "w") if report is not None else None
    manifest = []
    try:
        futures = [client.submit(convert_one, path, target, to, codepage, walked, strict,
                                 key=f"dcafft-{i}-{hashlib.sha1(target.encode()).hexdigest()[:12]}",
                                 pure=False)
                   for i, (path, target) in enumerate(jobs)]
        for future in as_completed(futures):
            line = future.result()
            future.release()
            if line is None:
                continue
            manifest.append(line)
            if out is not None:
                out.write(json.dumps(line, separators=(",", ":")) + "\n")
                out.flush()
    finally:
        if out is not None:
            out.close()
        _remove_leftovers(jobs)
        if own_client is not None:
            own_client.close()
        if own_cluster is not None:
            own_cluster.close()
    return manifest


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m dcafft.distributed",
                                     description="Convert a tree of Final-Form Text documents on a Dask cluster.")
    parser.add_argument("src", help="a directory (walked) or one file")
    parser.add_argument("dst", help="the directory the outputs go to, mirroring src")
    parser.add_argument("--scheduler", metavar="ADDR", help="a running scheduler (default: a local cluster)")
    parser.add_argument("--to", default="text", choices=dcafft.formats, help="the output format (default text)")
    parser.add_argument("--codepage", default="IBM-037", help="the documents' EBCDIC code page")
    parser.add_argument("--report", metavar="FILE", help="write the JSON-lines manifest to FILE")
    parser.add_argument("--strict", action="store_true", help="refuse what is not Final-Form Text")
    args = parser.parse_args(argv)
    if not os.path.exists(args.src):
        print(f"dcafft: {args.src}: no such file", file=sys.stderr)
        return 1
    try:
        manifest = convert_tree(args.src, args.dst, to=args.to, client=args.scheduler, report=args.report,
                                codepage=args.codepage, strict=args.strict)
    except ValueError as e:
        print(f"dcafft: {e}", file=sys.stderr)
        return 2
    failed = [line for line in manifest if line["status"] == "failed"]
    for line in failed:
        print(f"dcafft: {line['path']}: {line['reason']}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
