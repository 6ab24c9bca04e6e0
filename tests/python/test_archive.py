"""dcafft.distributed over a hostile tree, on a real Dask cluster of worker
processes: every file found has its line, nothing is written over, and a
rerun keeps the record."""
import base64
import json
import os
import pathlib
import pwd
import shutil
import subprocess
import sys
import tempfile

import pytest
from distributed import LocalCluster

import dcafft
from dcafft.distributed import FIELDS, convert_tree, main, shell_quoted
from conftest import GOLDEN, SAMPLES

LATIN1 = os.fsdecode(b"M\xfcller.fft")


@pytest.fixture(scope="module")
def cluster():
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0") as c:
        yield c


def sample(path, name):
    path.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(SAMPLES / f"{name}.fft", path)


def hostile_tree(src):
    """A tree as archives come: nested, a Latin-1 name, links to a file, to
    a folder and back up, a dangling link, a loop, a FIFO, a plain file."""
    sample(src / "memo.fft", "memo")
    sample(src / "a" / "b" / "letter.fft", "letter")
    sample(src / LATIN1, "report")
    sample(src.parent / "elsewhere" / "report.fft", "report")
    (src / "notes.txt").write_text("plain ASCII, not a document\n")
    (src / "memo-link.fft").symlink_to("memo.fft")
    (src / "linked").symlink_to(src.parent / "elsewhere", target_is_directory=True)
    (src / "a" / "up").symlink_to("..", target_is_directory=True)
    (src / "dangling.fft").symlink_to("nowhere.fft")
    (src / "loop.fft").symlink_to("loop.fft")
    os.mkfifo(src / "pipe.fft")


# path below src -> (outcome, reason, output below dst or None, golden text or None)
HOSTILE = {
    "memo.fft": ("converted", None, "memo.txt", "memo.txt"),
    "a/b/letter.fft": ("converted", None, "a/b/letter.txt", "letter.txt"),
    LATIN1: ("converted", None, os.fsdecode(b"M\xfcller.txt"), "report.txt"),
    "linked/report.fft": ("converted", None, "linked/report.txt", "report.txt"),
    "notes.txt": ("not-final-form-text", None, None, None),
    "memo-link.fft": ("duplicate", "the same file as {src}/memo.fft", None, None),
    "a/up": ("duplicate", "a folder already walked", None, None),
    "dangling.fft": ("failed", "no such file (a dangling symbolic link)", None, None),
    "loop.fft": ("failed", "cannot read: Too many levels of symbolic links", None, None),
    "pipe.fft": ("special-file", "a FIFO; not read", None, None),
}


def lines_of(report):
    return [json.loads(line) for line in open(report, "rb")]


def by_path(manifest):
    lines = {}
    for line in manifest:
        path = os.fsdecode(base64.b64decode(line["pathBytes"])) if "pathBytes" in line else line["path"]
        assert path not in lines, f"{path} has one line"
        lines[path] = line
    return lines


def hidden(root):
    return [os.path.join(d, f) for d, _, files in os.walk(root) for f in files if f.startswith(".")]


def files_below(root):
    return {os.path.relpath(os.path.join(d, f), root): open(os.path.join(d, f), "rb").read()
            for d, _, files in os.walk(root) for f in files}


def test_every_file_found_has_its_line(tmp_path, cluster):
    src, dst, report = tmp_path / "src", tmp_path / "dst", tmp_path / "report.jsonl"
    hostile_tree(src)
    manifest = convert_tree(src, dst, client=cluster.scheduler_address, report=report)
    assert lines_of(report) == manifest
    lines = by_path(manifest)
    assert set(lines) == {os.path.join(src, p) for p in HOSTILE}
    for relative, (outcome, reason, output, golden) in HOSTILE.items():
        line = lines[os.path.join(src, relative)]
        assert list(line) == [f for f in FIELDS if f in line], "the command's fields in its order"
        assert (line["outcome"], line["reason"]) == (outcome, reason and reason.format(src=src)), relative
        assert line["status"] == {"converted": "converted", "failed": "failed"}.get(outcome, "skipped")
        assert line["tool"] == f"dcafft {dcafft.version}"
        if output is None:
            assert line["outputs"] == [] and line["output"] is None
            continue
        written = os.path.join(dst, output)
        assert open(written, "rb").read() == (GOLDEN / golden).read_bytes(), relative
        info = os.stat(os.path.join(src, relative))
        assert line["size"] == line["bytesIn"] == info.st_size
        assert line["mtime"].endswith(f".{info.st_mtime_ns % 10**9:09d}Z")
        assert line["outputs"] == [{"path": os.fsencode(written).decode("utf-8", "replace"),
                                    "size": os.path.getsize(written), "sha256": line["outputs"][0]["sha256"]}]
        assert (line["verdict"], line["codepage"], line["bytesOut"]) == ("final-form-text", "IBM-037",
                                                                           os.path.getsize(written))
    assert lines[os.path.join(src, "memo-link.fft")]["duplicateOf"] == os.path.join(src, "memo.fft")
    assert lines[os.path.join(src, "memo-link.fft")]["sha256"] == lines[os.path.join(src, "memo.fft")]["sha256"]
    assert lines[os.path.join(src, "a/up")]["duplicateOf"] == str(src)
    latin = lines[os.path.join(src, LATIN1)]
    assert base64.b64decode(latin["pathBytes"]) == os.fsencode(os.path.join(src, LATIN1))
    assert latin["path"].endswith("M\ufffdller.fft")
    assert lines[os.path.join(src, "pipe.fft")]["sha256"] is None, "a FIFO is never opened"
    assert set(files_below(dst)) == {v[2] for v in HOSTILE.values() if v[2]}
    assert hidden(dst) == [], "no temporary file remains"


def test_existing_outputs_are_refused_and_a_rerun_keeps_the_record(tmp_path, cluster):
    src, dst, report = tmp_path / "src", tmp_path / "dst", tmp_path / "report.jsonl"
    for name in ("memo", "letter", "report"):
        sample(src / f"{name}.fft", name)
    first = convert_tree(src, dst, client=cluster.scheduler_address, report=report)
    recorded = report.read_bytes()
    before = {p: (p.read_bytes(), p.stat().st_mtime_ns) for p in dst.iterdir()}

    refused = by_path(convert_tree(src, dst, client=cluster.scheduler_address, report=report))
    for name in ("memo", "letter", "report"):
        line = refused[str(src / f"{name}.fft")]
        assert (line["outcome"], line["reason"]) == (
            "failed", f"{dst / name}.txt: exists; not overwritten (--overwrite replaces it)")
    assert {p: (p.read_bytes(), p.stat().st_mtime_ns) for p in dst.iterdir()} == before, "left as they were"
    assert report.read_bytes().startswith(recorded), "appended, never truncated"

    (dst / "memo.txt").write_text("damaged\n")
    (dst / "letter.txt").write_bytes(b"")
    rerun = by_path(convert_tree(src, dst, client=cluster.scheduler_address, report=report, skip_existing=True))
    assert {p: line["outcome"] for p, line in rerun.items()} == {
        str(src / "memo.fft"): "converted", str(src / "letter.fft"): "converted",
        str(src / "report.fft"): "skipped-existing"}
    assert rerun[str(src / "report.fft")]["reason"] == "output exists and matches the earlier report"
    assert rerun[str(src / "report.fft")]["outputs"] == by_path(first)[str(src / "report.fft")]["outputs"]
    for name in ("memo", "letter", "report"):
        assert (dst / f"{name}.txt").read_bytes() == (GOLDEN / f"{name}.txt").read_bytes()
    assert report.read_bytes().startswith(recorded)
    assert len(lines_of(report)) == 3 * 3, "each run added a line per input"

    replaced = convert_tree(src, dst, client=cluster.scheduler_address, overwrite=True)
    assert {line["outcome"] for line in replaced} == {"converted"}
    assert hidden(dst) == []
    with pytest.raises(ValueError, match="exclude each other"):
        convert_tree(src, dst, client=cluster.scheduler_address, overwrite=True, skip_existing=True)


@pytest.mark.parametrize("overwrite", [False, True])
def test_an_input_is_never_written_over(tmp_path, cluster, overwrite):
    sample(tmp_path / "memo.fft", "memo")
    os.link(tmp_path / "memo.fft", tmp_path / "memo.txt")
    (line,) = convert_tree([tmp_path / "memo.fft"], tmp_path, client=cluster.scheduler_address, overwrite=overwrite)
    assert (line["outcome"], line["reason"]) == ("failed", f"{tmp_path / 'memo.txt'}: is an input; not overwritten")
    assert (tmp_path / "memo.fft").read_bytes() == (SAMPLES / "memo.fft").read_bytes()


# files in one folder (name -> sample, or None for plain text) ->
# {name: (outcome, output or None, fullName)}
CLASHES = [
    ({"invoice.fft": "memo", "invoice.FFT": "letter"},
     {"invoice.fft": ("converted", "invoice.fft.txt", True), "invoice.FFT": ("converted", "invoice.FFT.txt", True)}),
    ({"invoice": None, "invoice.fft": "memo"},
     {"invoice": ("not-final-form-text", None, False), "invoice.fft": ("converted", "invoice.txt", False)}),
    ({"invoice": "letter", "invoice.fft": "memo"},
     {"invoice": ("converted", "invoice.txt", True), "invoice.fft": ("converted", "invoice.fft.txt", True)}),
    ({"invoice.fft": "memo", "invoice.FFT": "letter", "invoice.fft.txt": "report"},
     {"invoice.fft": ("failed", None, True), "invoice.FFT": ("converted", "invoice.FFT.txt", True),
      "invoice.fft.txt": ("failed", None, False)}),
]


@pytest.mark.parametrize("files,expected", CLASHES)
def test_clashing_names_keep_their_full_names(tmp_path, cluster, files, expected):
    src, dst = tmp_path / "src", tmp_path / "dst"
    src.mkdir()
    for name, content in files.items():
        if content is None:
            (src / name).write_text("plain text\n")
        else:
            sample(src / name, content)
    lines = {os.path.basename(p): line for p, line in by_path(convert_tree(src, dst, client=cluster.scheduler_address)).items()}
    assert {name: line["outcome"] for name, line in lines.items()} == {n: e[0] for n, e in expected.items()}
    for name, (outcome, output, full_name) in expected.items():
        line = lines[name]
        assert line.get("fullName", False) == full_name, name
        if output is not None:
            assert line["output"] == str(dst / output)
            assert (dst / output).read_bytes() == (GOLDEN / f"{files[name]}.txt").read_bytes()
        if outcome == "failed":
            other = next(n for n, e in expected.items() if e[0] == "failed" and n != name)
            assert line["reason"] == f"would be written to {dst / 'invoice.fft.txt'} as well as by {src / other}"
    assert set(os.listdir(dst)) == {e[1] for e in expected.values() if e[1]}


# names that need quoting -> as `ls --quoting-style=shell-escape` prints them
QUOTED = [
    (os.fsdecode(b"M\xfcller.fft"), "'M'$'\\374''ller.fft'"),
    ("a\nb", "'a'$'\\n''b'"),
    ("\ttab", "''$'\\t''tab'"),
    ("end\n", "'end'$'\\n'"),
    ("\x7f" + os.fsdecode(b"\xff"), "''$'\\177\\377'"),
    ("it's\x01", "'it'\\''s'$'\\001'"),
    ("bell\x07", "'bell'$'\\a'"),
]


@pytest.mark.parametrize("name,quoted", QUOTED)
def test_names_are_quoted_as_ls_quotes_them(tmp_path, name, quoted):
    assert shell_quoted(name) == quoted
    read_back = subprocess.run(["bash", "-c", f"printf %s {quoted}"], capture_output=True, check=True)
    assert read_back.stdout == os.fsencode(name), "a shell reads the name back"
    if "'" not in name:  # ls wraps a quote in quotes of its own; any form a shell reads will do
        (tmp_path / name).write_bytes(b"")
        shown = subprocess.run(["ls", "--quoting-style=shell-escape", str(tmp_path)], capture_output=True, check=True)
        assert shown.stdout.decode().rstrip("\n") == quoted


@pytest.mark.parametrize("name", ["memo.fft", "it's a name.fft", "Müller.fft"])
def test_names_that_need_no_quoting_stay_as_they_are(name):
    assert shell_quoted(name) == name


def test_overwrite_and_skip_existing_exclude_each_other(tmp_path):
    with pytest.raises(SystemExit) as stopped:
        main([str(tmp_path), str(tmp_path / "dst"), "--overwrite", "--skip-existing"])
    assert stopped.value.code == 2


def unprivileged():
    """The words that run a command as nobody, as root ignores modes; None
    when we are not root."""
    if os.geteuid() != 0:
        return None
    if shutil.which("setpriv") is None:
        pytest.skip("root ignores modes and setpriv is not here to run as nobody")
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def test_unreadable_files_and_folders_fail_alone():
    as_nobody = unprivileged()
    work = pathlib.Path(tempfile.mkdtemp(prefix="dcafft-nobody-", dir="/tmp" if as_nobody else None))
    try:
        os.chmod(work, 0o777)
        env = dict(os.environ, TMPDIR=str(work), HOME=str(work))
        if as_nobody:
            prefix = pathlib.Path(os.environ["DCAFFT_COMMAND"]).resolve().parent.parent
            package = pathlib.Path(dcafft.__file__).resolve().parent.parent
            shutil.copytree(prefix, work / "prefix", symlinks=True)
            env["PYTHONPATH"] = str(work / "prefix" / package.relative_to(prefix))
        src, dst, report = work / "src", work / "dst", work / "report.jsonl"
        sample(src / "memo.fft", "memo")
        sample(src / "secret.fft", "letter")
        sample(src / "closed" / "report.fft", "report")
        sample(src / "open" / "report.fft", "report")
        os.chmod(src / "secret.fft", 0)
        os.chmod(src / "closed", 0)
        for d, subdirs, files in os.walk(work):
            for name in subdirs:
                if name != "closed":
                    os.chmod(os.path.join(d, name), 0o777)
        run = subprocess.run((as_nobody or []) + [sys.executable, "-m", "dcafft.distributed", str(src), str(dst),
                                                  "--report", str(report)],
                             capture_output=True, text=True, env=env, cwd=work)
        assert run.returncode == 1, run.stderr
        lines = by_path(lines_of(report))
        assert {p: (line["outcome"], line["reason"]) for p, line in lines.items()} == {
            str(src / "memo.fft"): ("converted", None),
            str(src / "open" / "report.fft"): ("converted", None),
            str(src / "secret.fft"): ("failed", "cannot read: Permission denied"),
            str(src / "closed"): ("failed", "cannot read: Permission denied"),
        }
        messages = [m for m in run.stderr.splitlines() if m.startswith("dcafft: ")]
        assert sorted(messages) == sorted([
            f"dcafft: {src / 'secret.fft'}: cannot read: Permission denied",
            f"dcafft: {src / 'closed'}: cannot read: Permission denied",
            "dcafft: 2 converted, 2 failed"]), run.stderr
        assert messages[-1] == "dcafft: 2 converted, 2 failed", "the summary comes last"
        assert (dst / "open" / "report.txt").read_bytes() == (GOLDEN / "report.txt").read_bytes()
        if as_nobody:
            assert (dst / "memo.txt").stat().st_uid == pwd.getpwnam("nobody").pw_uid, "ran as nobody"
    finally:
        os.chmod(work / "src" / "closed", 0o755)
        shutil.rmtree(work)
