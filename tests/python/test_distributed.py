"""dcafft.distributed on real Dask clusters: `dask scheduler` and `dask
worker` processes on 127.0.0.1, started, killed and ended by the tests."""
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time

import pytest
from distributed import Client, LocalCluster

import dcafft
from dcafft.distributed import Stopped, UsageError, convert_tree
from conftest import GOLDEN, NAMES, SAMPLES, make_documents, run_command
from dask_processes import DaskProcesses

STOPPED = re.compile(r"dcafft: (?:(\d+) converted, )?(\d+) not done; stopped: (.*) \(--skip-existing goes on from here\)")


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    with DaskProcesses(tmp_path_factory.mktemp("cluster"), workers=2) as processes:
        yield processes


def hidden_files(root):
    return [os.path.join(d, f) for d, _, files in os.walk(root) for f in files if f.startswith(".")]


def tree(root):
    return {os.path.relpath(os.path.join(d, f), root): open(os.path.join(d, f), "rb").read()
            for d, _, files in os.walk(root) for f in files}


def lines_of(report):
    return [json.loads(line) for line in open(report, encoding="utf-8")]


def run_module(*args, cwd=None, **kwargs):
    return subprocess.run([sys.executable, "-m", "dcafft.distributed", *map(str, args)], cwd=cwd,
                          capture_output=True, text=True, **kwargs)


def started_module(*args, cwd=None):
    return subprocess.Popen([sys.executable, "-m", "dcafft.distributed", *map(str, args)], cwd=cwd,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def outputs_below(root):
    return sum(1 for _, _, files in os.walk(root) for f in files if not f.startswith("."))


def wait_for_outputs(root, count, process=None, limit=60):
    deadline = time.monotonic() + limit
    while outputs_below(root) < count and time.monotonic() < deadline:
        assert process is None or process.poll() is None, "the run ended before it could be stopped"
        time.sleep(0.005)
    return outputs_below(root)


def agrees_with_tree(report, dst):
    """Every output in dst has a line that records it as it is, and every
    line's outputs are there, whole."""
    recorded = {}
    for line in lines_of(report):
        if line["outcome"] in ("converted", "skipped-existing"):
            for output in line["outputs"]:
                recorded[os.path.relpath(output["path"], dst)] = output
    present = tree(dst)
    assert set(recorded) == set(present), "a line for every output there, and no line for one missing"
    for name, output in recorded.items():
        assert output["size"] == len(present[name])
        assert output["sha256"] == __import__("hashlib").sha256(present[name]).hexdigest()


def test_a_tree_converts_as_dcafft_r_does(tmp_path, cluster, dcafft_command):
    src = tmp_path / "src"
    (src / "sub").mkdir(parents=True)
    for name in NAMES:
        (src / ("sub" if name == "letter" else ".") / f"{name}.fft").write_bytes((SAMPLES / f"{name}.fft").read_bytes())
    (src / "notes.txt").write_text("plain ASCII, not a document\n")
    with Client(cluster.address) as client:
        manifest = convert_tree(src, tmp_path / "dst", client=client, report=tmp_path / "report.jsonl")
    command = run_command(dcafft_command, "-r", src, "-d", tmp_path / "expected", "--report", tmp_path / "expected.jsonl")
    assert command.returncode == 0, command.stderr

    assert tree(tmp_path / "dst") == tree(tmp_path / "expected")
    assert set(tree(tmp_path / "dst")) == {"memo.txt", "report.txt", "sub/letter.txt"}
    assert lines_of(tmp_path / "report.jsonl") == manifest
    expected = {line["path"]: line for line in lines_of(tmp_path / "expected.jsonl")}
    ours = {line["path"]: line for line in manifest}
    assert len(manifest) == len(ours) == 4, "a line for every file found"
    assert ours[str(src / "notes.txt")]["outcome"] == "not-final-form-text"
    assert set(expected) == set(ours)
    for path, theirs in expected.items():
        line = ours[path]
        assert list(line) == list(theirs), "the command's fields in its order"
        for field in set(line) - {"output", "outputs", "seconds", "time"}:
            assert line[field] == theirs[field], field

        def placed(lines, root):
            return [(os.path.relpath(o["path"], root), o["size"], o["sha256"]) for o in lines["outputs"]]
        assert placed(line, tmp_path / "dst") == placed(theirs, tmp_path / "expected")


def test_a_list_of_paths_a_scheduler_address_and_failures(tmp_path, cluster):
    paths = [SAMPLES / "memo.fft", tmp_path / "missing.fft"]
    manifest = convert_tree(paths, tmp_path / "dst", to="html", client=cluster.address)
    by_path = {line["path"]: line for line in manifest}
    assert by_path[str(SAMPLES / "memo.fft")]["status"] == "converted"
    assert (tmp_path / "dst" / "memo.html").read_text(encoding="utf-8") == (GOLDEN / "memo.html").read_text(encoding="utf-8")
    assert by_path[str(tmp_path / "missing.fft")]["status"] == "failed"
    assert by_path[str(tmp_path / "missing.fft")]["reason"] == "no such file"
    # Two inputs that would write one output fail, each naming the other; nothing is written for them.
    (tmp_path / "memo.fft").write_bytes((SAMPLES / "memo.fft").read_bytes())
    clash = convert_tree([SAMPLES / "memo.fft", tmp_path / "memo.fft"], tmp_path / "clash", client=cluster.address)
    target = tmp_path / "clash" / "memo.fft.txt"
    assert sorted((line["path"], line["outcome"], line["reason"]) for line in clash) == sorted([
        (str(SAMPLES / "memo.fft"), "failed", f"would be written to {target} as well as by {tmp_path / 'memo.fft'}"),
        (str(tmp_path / "memo.fft"), "failed", f"would be written to {target} as well as by {SAMPLES / 'memo.fft'}")])
    assert os.listdir(tmp_path / "clash") == []


def test_relative_paths_are_the_client_s(tmp_path, cluster):
    # The workers run in a folder of their own: a path relative to the
    # client's folder means nothing there.
    make_documents(tmp_path / "small", 30, subdirs=3)
    run = run_module("small", "out", "--scheduler", cluster.address, "--report", "report.jsonl", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert run.stderr == "dcafft: 30 converted\n"
    assert sorted(tree(tmp_path / "out")) == sorted(str(p.relative_to(tmp_path / "small").with_suffix(".txt"))
                                                    for p in (tmp_path / "small").rglob("*.fft"))
    assert not (cluster.home / "out").exists()
    lines = lines_of(tmp_path / "report.jsonl")
    assert all(line["path"].startswith(str(tmp_path / "small") + "/") for line in lines), "absolute in the report"
    agrees_with_tree(tmp_path / "report.jsonl", tmp_path / "out")


def test_the_command_line(tmp_path, cluster):
    src = tmp_path / "src"
    make_documents(src, 20, subdirs=2)
    run = run_module(src, tmp_path / "dst", "--scheduler", cluster.address, "--to", "trace",
                     "--report", tmp_path / "report.jsonl")
    assert run.returncode == 0, run.stderr
    assert len(list((tmp_path / "dst").rglob("*.jsonl"))) == 20
    assert len(lines_of(tmp_path / "report.jsonl")) == 20
    # No scheduler: a local cluster of its own for the run.
    alone = run_module(src, tmp_path / "alone")
    assert alone.returncode == 0, alone.stderr
    assert sorted(p.relative_to(tmp_path / "alone") for p in (tmp_path / "alone").rglob("*.txt")) == \
        sorted(p.relative_to(src).with_suffix(".txt") for p in src.rglob("*.fft"))


@pytest.mark.parametrize("args, message, status", [
    (["nothing", "dst"], "dcafft: nothing: no such file", 1),
    (["nosuch://bucket/in", "dst"], "dcafft: nosuch://bucket/in: no file system for the scheme nosuch://", 2),
    (["src", "nosuch://bucket/out"], "dcafft: nosuch://bucket/out: no file system for the scheme nosuch://", 2),
    (["src", "dst", "--paper", "huge"], "unknown paper size: huge", 2),
    (["src", "dst", "--margin=-1in"], "not a length: -1in", 2),
    (["src", "dst", "--paper", "a4", "--margin", "5in"], "the margins leave no room on the paper", 2),
    (["src", "dst", "--dpi", "5"], "--dpi takes a number from 10 to 1200", 2),
    (["src", "dst", "--files-from", "list"], "give SRC or --files-from LIST, not both", 2),
    (["dst"], "no SRC (or --files-from LIST)", 2),
    (["src", "dst", "--ignore-case"], "--ignore-case goes with --include", 2),
    (["src", "dst", "--report", "memory://report.jsonl"], "the report is a local file", 2),
    (["src", "dst", "--report", "no/such/folder/r.jsonl"], "dcafft: no/such/folder/r.jsonl: No such file or directory", 1),
])
def test_refusals_before_anything_is_read(tmp_path, args, message, status):
    (tmp_path / "src").mkdir()
    (tmp_path / "src" / "memo.fft").write_bytes((SAMPLES / "memo.fft").read_bytes())
    run = run_module(*args, cwd=tmp_path)
    assert message in run.stderr
    assert "Traceback" not in run.stderr
    assert run.returncode == status
    assert not (tmp_path / "dst").exists(), "nothing written"


def test_unknown_scheme_from_python(tmp_path):
    with pytest.raises(UsageError, match="no file system for the scheme nosuch://"):
        convert_tree("nosuch://bucket/in", tmp_path / "dst", client="tcp://127.0.0.1:9")


def test_the_command_s_options(tmp_path, cluster, dcafft_command):
    """Each option as dcafft takes it: the same outputs, byte for byte."""
    src = tmp_path / "src"
    (src / "sub").mkdir(parents=True)
    for name in NAMES:
        (src / ("sub" if name == "letter" else ".") / f"{name}.fft").write_bytes((SAMPLES / f"{name}.fft").read_bytes())
    (src / "memo.DOC").write_bytes((SAMPLES / "memo.fft").read_bytes())
    (src / "notes.txt").write_text("plain ASCII\n")
    (tmp_path / "list").write_text("src/memo.fft\nsrc/sub\nsrc/sub/letter.fft\n" + str(src / "report.fft") + "\n")
    (tmp_path / "list0").write_bytes(b"src/memo.fft\0src/sub/letter.fft\0")
    cases = [  # (our arguments, dcafft's): after them, the source and -d DIR
        (["--include", "*.doc", "--ignore-case"], ["-r", "--include", "*.doc", "--ignore-case"]),
        (["--include", "*.txt", "--include", "l*"], ["-r", "--include", "*.txt", "--include", "l*"]),
        (["--to", "html", "--paper", "a4", "--margin", "2cm"], ["-r", "--to", "html", "--paper", "a4", "--margin", "2cm"]),
        (["--to", "html", "--paper", "8.5x14"], ["-r", "--to", "html", "--paper", "8.5x14"]),
        (["--to", "png", "--dpi", "40"], ["-r", "--to", "png", "--dpi", "40"]),
        (["--codepage", "IBM-500"], ["-r", "--codepage", "IBM-500"]),
        (["--files-from", "list"], ["--files-from", "list"]),
        (["--files-from", "list0", "-0"], ["--files-from", "list0", "-0"]),
    ]
    for i, (ours, theirs) in enumerate(cases):
        source = [] if "--files-from" in ours else ["src"]
        run = run_module(*source, f"ours{i}", "--scheduler", cluster.address, *ours, cwd=tmp_path)
        expected = subprocess.run([dcafft_command, *theirs, *source, "-d", f"theirs{i}"], cwd=tmp_path,
                                  capture_output=True)
        assert expected.returncode == 0, expected.stderr
        assert run.returncode == 0, (ours, run.stderr)
        assert tree(tmp_path / f"ours{i}") == tree(tmp_path / f"theirs{i}") != {}, ours
    assert set(tree(tmp_path / "ours0")) == {"memo.txt"}, "only the included name, and it is converted"
    assert set(tree(tmp_path / "ours6")) == {"src/memo.txt", "src/sub/letter.txt", str(src / "report.txt")[1:]}


def test_a_worker_killed_part_way_loses_nothing(tmp_path):
    count = 3000
    src, dst = tmp_path / "src", tmp_path / "dst"
    inputs = make_documents(src, count)
    with DaskProcesses(tmp_path / "cluster", workers=3) as processes, Client(processes.address) as client:
        result = {}
        runner = threading.Thread(target=lambda: result.update(
            manifest=convert_tree(src, dst, client=client, report=tmp_path / "report.jsonl")))
        runner.start()
        done_at_kill = wait_for_outputs(dst, count // 5)
        processes.kill_worker(0)
        runner.join(timeout=120)
        assert not runner.is_alive()
        assert len(client.scheduler_info()["workers"]) == 2, "the worker was really lost"
    assert count // 5 <= done_at_kill < count, "killed part way"

    expected = {dst / p.relative_to(src).with_suffix(".txt") for p in inputs}
    assert {p for p in dst.rglob("*") if p.is_file()} == expected, "one output per document, nothing else"
    for path in inputs:
        assert (dst / path.relative_to(src).with_suffix(".txt")).read_text(encoding="utf-8") == dcafft.convert(path)
    manifest = result["manifest"]
    assert sorted(line["path"] for line in manifest) == sorted(map(str, inputs)), "each input listed once"
    assert all(line["status"] == "converted" for line in manifest)
    assert lines_of(tmp_path / "report.jsonl") == manifest
    assert hidden_files(dst) == [], "no temporary file remains"


def test_the_scheduler_killed_then_a_resumed_run(tmp_path, dcafft_command):
    count = 4000
    make_documents(tmp_path / "src", count)
    report, dst = tmp_path / "report.jsonl", tmp_path / "dst"
    with DaskProcesses(tmp_path / "first", workers=3) as processes:
        run = started_module("src", "dst", "--scheduler", processes.address, "--report", "report.jsonl", cwd=tmp_path)
        at_kill = wait_for_outputs(dst, count // 4, run)
        processes.kill_scheduler()
        # Well before the client's own reconnect timeout (30 s): the run
        # does not wait for a scheduler that is gone.
        _, stderr = run.communicate(timeout=25)
    assert run.returncode == 1
    assert count // 4 <= at_kill < count, "killed part way"
    assert stderr.count("\n") == 1 and "Traceback" not in stderr, stderr
    stopped = STOPPED.fullmatch(stderr.rstrip("\n"))
    assert stopped is not None, stderr
    converted, undone = int(stopped[1] or 0), int(stopped[2])
    assert stopped[3] == f"{processes.address} went away"
    assert converted + undone == count and undone > 0
    assert len(lines_of(report)) == converted == outputs_below(dst)
    agrees_with_tree(report, dst)
    assert hidden_files(dst) == []
    kept = {p: p.stat().st_ino for p in dst.rglob("*.txt")}

    # A new cluster, the same command with --skip-existing: the rest is done,
    # and what was done is kept and reported as kept.
    with DaskProcesses(tmp_path / "second", workers=2) as processes:
        rerun = run_module("src", "dst", "--scheduler", processes.address, "--report", "report.jsonl",
                           "--skip-existing", cwd=tmp_path)
    assert rerun.returncode == 0, rerun.stderr
    assert rerun.stderr == f"dcafft: {undone} converted, {converted} skipped as existing\n"
    assert {p: p.stat().st_ino for p in kept} == kept, "the outputs made before are left as they were"
    latest = {}
    for line in lines_of(report):
        latest[line["path"]] = line
    assert len(latest) == count
    assert sorted(line["outcome"] for line in latest.values()) == \
        ["converted"] * undone + ["skipped-existing"] * converted
    assert {line["reason"] for line in latest.values() if line["outcome"] == "skipped-existing"} == \
        {"output exists and matches the earlier report"}
    agrees_with_tree(report, dst)
    command = run_command(dcafft_command, "-r", tmp_path / "src", "-d", tmp_path / "expected")
    assert command.returncode == 0
    assert tree(dst) == tree(tmp_path / "expected")


def test_an_interrupt_stops_with_the_report_whole(tmp_path, cluster):
    count = 3000
    make_documents(tmp_path / "src", count)
    run = started_module("src", "dst", "--scheduler", cluster.address, "--report", "report.jsonl", cwd=tmp_path)
    wait_for_outputs(tmp_path / "dst", count // 5, run)
    run.send_signal(signal.SIGINT)
    _, stderr = run.communicate(timeout=60)
    assert run.returncode == 130
    stopped = STOPPED.fullmatch(stderr.rstrip("\n"))
    assert stopped is not None and stopped[3] == "interrupted", stderr
    assert int(stopped[1]) == len(lines_of(tmp_path / "report.jsonl"))
    agrees_with_tree(tmp_path / "report.jsonl", tmp_path / "dst")
    assert hidden_files(tmp_path / "dst") == []
    # The cluster is left as it was, for the next run.
    with Client(cluster.address) as client:
        assert len(client.scheduler_info()["workers"]) == 2


def test_stopped_from_python(tmp_path):
    # A scheduler that cannot be reached stops the run before any task.
    import dask
    make_documents(tmp_path / "src", 3)
    with pytest.raises(Stopped) as stopped, dask.config.set({"distributed.comm.timeouts.connect": "1s"}):
        convert_tree(tmp_path / "src", tmp_path / "dst", client="tcp://127.0.0.1:9", report=tmp_path / "r.jsonl")
    assert stopped.value.cause.startswith("cannot reach the scheduler at tcp://127.0.0.1:9")
    assert len(stopped.value.undone) == 3 and stopped.value.manifest == []
    assert lines_of(tmp_path / "r.jsonl") == []


@pytest.fixture
def memory():
    import fsspec
    fs = fsspec.filesystem("memory")
    yield fs
    if fs.exists("/t"):
        fs.rm("/t", recursive=True)


def test_memory_urls_as_source_and_destination(tmp_path, memory):
    # memory:// lives in one process: workers that are threads of it.
    for name in NAMES:
        memory.pipe(f"/t/in/{name}/{name}.fft", (SAMPLES / f"{name}.fft").read_bytes())
    memory.pipe("/t/in/notes.txt", b"plain ASCII\n")
    with LocalCluster(n_workers=2, processes=False, dashboard_address=":0") as local, Client(local) as client:
        manifest = convert_tree("memory://t/in", "memory://t/out", to="html", client=client,
                                report=tmp_path / "report.jsonl")
        again = convert_tree("memory://t/in", "memory://t/out", to="html", client=client,
                             report=tmp_path / "report.jsonl", skip_existing=True)
        local_out = convert_tree("memory://t/in", tmp_path / "out", client=client)
    outcomes = sorted((line["path"], line["outcome"], line["output"]) for line in manifest)
    assert outcomes == sorted([(f"memory://t/in/{n}/{n}.fft", "converted", f"memory://t/out/{n}/{n}.html") for n in NAMES] +
                              [("memory://t/in/notes.txt", "not-final-form-text", None)])
    for name in NAMES:
        assert memory.cat(f"/t/out/{name}/{name}.html") == (GOLDEN / f"{name}.html").read_bytes()
        assert (tmp_path / "out" / name / f"{name}.txt").read_bytes() == (GOLDEN / f"{name}.txt").read_bytes()
    assert sorted(memory.find("/t/out")) == sorted(f"/t/out/{n}/{n}.html" for n in NAMES), "nothing hidden left"
    line = next(line for line in manifest if line["outcome"] == "converted")
    assert line["size"] > 0 and line["mtime"] is not None and len(line["sha256"]) == 64
    assert {line["outcome"] for line in again if line["path"].endswith(".fft")} == {"skipped-existing"}
    assert {line["outcome"] for line in local_out if line["path"].endswith(".fft")} == {"converted"}


FTP_SERVER = """
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer
users = DummyAuthorizer()
users.add_user("archivist", "s3cret", sys.argv[1], perm="elradfmwMT")
handler = type("Handler", (FTPHandler,), {"authorizer": users})
server = ThreadedFTPServer(("127.0.0.1", 0), handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
"""


@pytest.fixture
def ftp(tmp_path):
    """A real FTP server on 127.0.0.1, a process of its own (without the
    sanitizers' runtimes, which the tests' interpreter may carry and whose
    crypt() the server's import would meet)."""
    root = tmp_path / "ftp"
    root.mkdir()
    environment = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}
    server = subprocess.Popen([sys.executable, "-c", FTP_SERVER, str(root)], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True, env=environment)
    try:
        port = int(server.stdout.readline())
        yield root, f"ftp://archivist:s3cret@127.0.0.1:{port}"
    finally:
        server.kill()
        server.wait()


def test_ftp_as_source_and_destination(tmp_path, cluster, ftp):
    root, url = ftp
    for name in NAMES:
        (root / "in" / name).mkdir(parents=True)
        (root / "in" / name / f"{name}.fft").write_bytes((SAMPLES / f"{name}.fft").read_bytes())
    # From the server to a local tree, and from a local tree to the server.
    run = run_module(f"{url}/in", tmp_path / "out", "--scheduler", cluster.address, "--report", tmp_path / "down.jsonl")
    assert run.returncode == 0, run.stderr
    for name in NAMES:
        assert (tmp_path / "out" / name / f"{name}.txt").read_bytes() == (GOLDEN / f"{name}.txt").read_bytes()
    run = run_module(tmp_path / "out", f"{url}/up", "--scheduler", cluster.address, "--include", "*.txt",
                     "--to", "trace", "--report", tmp_path / "up.jsonl")
    assert run.returncode == 0, run.stderr
    assert sorted(p.relative_to(root / "up") for p in (root / "up").rglob("*") if p.is_file()) == \
        sorted(p.relative_to(tmp_path / "out").with_suffix(".jsonl") for p in (tmp_path / "out").rglob("*.txt"))
    # FTP to FTP, pictures a page.
    run = run_module(f"{url}/in", f"{url}/png", "--scheduler", cluster.address, "--to", "png", "--dpi", "30",
                     "--report", tmp_path / "png.jsonl")
    assert run.returncode == 0, run.stderr
    for line in lines_of(tmp_path / "png.jsonl"):
        assert line["outcome"] == "converted" and line["outputs"]
        for output in line["outputs"]:
            assert (root / output["path"].split("/", 3)[3]).stat().st_size == output["size"]
    assert hidden_files(root) == []
    for report in ("down.jsonl", "up.jsonl", "png.jsonl"):
        text = (tmp_path / report).read_text()
        assert "s3cret" not in text, "the password stays out of the report"
    assert "ftp://archivist@127.0.0.1:" in (tmp_path / "down.jsonl").read_text()


def test_temporaries_of_ended_processes_are_removed(tmp_path, cluster):
    # Where the library cannot make a temporary without a name (NFS, or an
    # output replaced), a worker killed while writing leaves a named one.
    import socket
    digest = 2166136261
    for byte in socket.gethostname().encode():
        digest = ((digest ^ byte) * 16777619) & 0xFFFFFFFF
    ended = subprocess.Popen(["true"])
    ended.wait()
    (tmp_path / "dst").mkdir()
    dead = tmp_path / "dst" / f".dcafft-{digest:08x}-{ended.pid}-a1B2c3"
    alive = tmp_path / "dst" / f".dcafft-{digest:08x}-{os.getpid()}-a1B2c3"
    other_host = tmp_path / "dst" / f".dcafft-{digest ^ 1:08x}-{ended.pid}-a1B2c3"
    for path in (dead, alive, other_host):
        path.write_bytes(b"half an output")
    manifest = convert_tree([SAMPLES / "memo.fft"], tmp_path / "dst", client=cluster.address)
    assert [line["outcome"] for line in manifest] == ["converted"]
    assert not dead.exists()
    assert alive.exists() and other_host.exists(), "a live writer's and another host's are left alone"


def test_a_task_that_fails_is_tried_a_document_a_task(tmp_path, monkeypatch):
    # As when the scheduler gives up on a task whose workers died: only the
    # document that fails alone is reported failed.
    import dcafft.distributed as module
    real = module._task

    def failing(entry, *args):
        if entry["path"].endswith("doc00003.fft"):
            raise MemoryError("as if its worker died")
        return real(entry, *args)
    monkeypatch.setattr(module, "_task", failing)
    inputs = make_documents(tmp_path / "src", 12, subdirs=1)
    with LocalCluster(n_workers=1, processes=False, dashboard_address=":0") as local, Client(local) as client:
        manifest = convert_tree(tmp_path / "src", tmp_path / "dst", client=client)
    outcomes = {line["path"]: (line["outcome"], line["reason"]) for line in manifest}
    assert outcomes.pop(str(inputs[3])) == ("failed", "not converted: MemoryError: as if its worker died")
    assert set(outcomes.values()) == {("converted", None)} and len(outcomes) == 11


def _scene(root, to, strict, skip):
    """Inputs surveyed, then changed under the survey's feet as a shared
    tree may be: (entries, their folder of outputs).  skip: a run that goes
    on from an earlier one, whose report records memo's output as it is
    and letter's as it was before it was spoilt; report's output has no
    line."""
    import dcafft.distributed as module
    src, dst = root / "src", root / "dst"
    for name in NAMES:
        (src / "docs").mkdir(parents=True, exist_ok=True)
        (src / "docs" / f"{name}.fft").write_bytes((SAMPLES / f"{name}.fft").read_bytes())
    memo = (SAMPLES / "memo.fft").read_bytes()
    for name in ("gone.fft", "now-a-folder.fft", "now-a-fifo.fft", "blocked/doc.fft"):
        (src / name).parent.mkdir(parents=True, exist_ok=True)
        (src / name).write_bytes(memo)
    (src / "notes.txt").write_bytes(b"plain ASCII text\n")
    (src / "empty.fft").write_bytes(b"")
    with open(os.path.join(os.fsencode(src), b"M\xfcller.fft"), "wb") as odd:
        odd.write(memo)
    (dst / "docs").mkdir(parents=True)
    (dst / "docs" / ("letter.txt" if to == "text" else "letter-1.png")).write_bytes(b"an earlier output")
    (dst / "docs" / "memo-2.png").write_bytes(b"an earlier run's second page")  # memo has one page
    (dst / "blocked").write_bytes(b"a file where the folder goes")
    report = root / "report.jsonl"
    if skip:
        lines = []
        for name in ("memo", "letter", "report"):
            output = dst / "docs" / f"{name}.txt"
            dcafft.convert_to_file(src / "docs" / f"{name}.fft", output, overwrite=True)
            lines.append({"path": str(src / "docs" / f"{name}.fft"), "outcome": "converted",
                          "outputs": [{"path": str(output), "sha256": __import__("hashlib").sha256(
                              output.read_bytes()).hexdigest()}]})
        (dst / "docs" / "letter.txt").write_bytes(b"spoilt")
        report.write_text("".join(json.dumps(line) + "\n" for line in lines[:2]))
    for folder, _, files in os.walk(src):
        for name in files:  # the two ways' lines alike
            os.utime(os.path.join(folder, name), ns=(1_600_000_000_123_456_789,) * 2)
    # strict: every file taken by name, so that the library refuses what is not a document.
    entries = module.survey(src, dst, to, overwrite=not skip, skip_existing=skip, report=report,
                            include=["*"] if strict else None)
    (src / "gone.fft").unlink()
    (src / "now-a-folder.fft").unlink()
    (src / "now-a-folder.fft").mkdir()
    (src / "now-a-fifo.fft").unlink()
    os.mkfifo(src / "now-a-fifo.fft")
    for changed in ("now-a-folder.fft", "now-a-fifo.fft"):
        os.utime(src / changed, ns=(1_600_000_000_123_456_789,) * 2)
    return [e for e in entries if e["outcome"] is None], dst


@pytest.mark.parametrize("to, strict, skip", [("text", False, False), ("png", False, False), ("text", True, False),
                                             ("text", False, True)])
def test_a_batch_reports_as_one_document_at_a_time_does(tmp_path, monkeypatch, to, strict, skip):
    # A task's documents go to the library in one call; what it leaves
    # undone takes the way of one document at a time.  Both ways must give
    # the same lines, outputs and messages.
    import dcafft.distributed as module
    real, by_library = module._task, set()

    def task(entry, settings, later=False, folders=None, row=None):
        if row is not None:
            by_library.add(module._shown(os.path.basename(entry["path"])))
        return real(entry, settings, later, folders, row)
    monkeypatch.setattr(module, "_task", task)
    settings = module._settings(to, strict=strict, dpi=20 if to == "png" else None)
    later = module._syncfs() is not None
    made = {}
    for way in ("batch", "alone"):
        root = tmp_path / "scene"
        entries, dst = _scene(root, to, strict, skip)
        results = module._convert_chunk(entries, settings) if way == "batch" else \
            [module._task(entry, settings, later, set()) for entry in entries]
        for line, _ in results:
            del line["seconds"], line["time"]
        made[way] = (results, tree(dst))
        subprocess.run(["rm", "-rf", str(root)], check=True)
    assert made["batch"] == made["alone"]
    outcomes = {os.path.basename(line["path"]): line["outcome"] for line, _ in made["batch"][0]}
    expected = {"memo.fft": "converted", "letter.fft": "converted", "report.fft": "converted",
                "gone.fft": "failed", "now-a-folder.fft": "failed", "now-a-fifo.fft": "special-file",
                "doc.fft": "failed", "M\ufffdller.fft": "converted", "empty.fft": "not-final-form-text",
                "notes.txt": "not-final-form-text"}
    if strict:
        expected.update({"notes.txt": "failed", "empty.fft": "failed"})
    if skip:
        expected.update({"memo.fft": "skipped-existing", "report.fft": "skipped-existing"})
    assert outcomes == expected
    assert by_library == {name for name, outcome in expected.items() if outcome != "failed"} - {"now-a-fifo.fft"}
