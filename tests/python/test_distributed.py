"""dcafft.distributed on real Dask clusters of worker processes."""
import json
import os
import signal
import subprocess
import sys
import threading
import time

import pytest
from distributed import Client, LocalCluster

import dcafft
from dcafft.distributed import FIELDS, convert_tree
from conftest import GOLDEN, NAMES, SAMPLES, make_documents, run_command


@pytest.fixture(scope="module")
def cluster():
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0") as c:
        yield c


def hidden_files(root):
    return [os.path.join(d, f) for d, _, files in os.walk(root) for f in files if f.startswith(".")]


def test_a_tree_converts_as_dcafft_r_does(tmp_path, cluster, dcafft_command):
    src = tmp_path / "src"
    (src / "sub").mkdir(parents=True)
    for name in NAMES:
        (src / ("sub" if name == "letter" else ".") / f"{name}.fft").write_bytes((SAMPLES / f"{name}.fft").read_bytes())
    (src / "notes.txt").write_text("plain ASCII, not a document\n")
    with Client(cluster) as client:
        manifest = convert_tree(src, tmp_path / "dst", client=client, report=tmp_path / "report.jsonl")
    command = run_command(dcafft_command, "-r", src, "-d", tmp_path / "expected", "--report", tmp_path / "expected.jsonl")
    assert command.returncode == 0, command.stderr

    def tree(root):
        return {os.path.relpath(os.path.join(d, f), root): open(os.path.join(d, f), "rb").read()
                for d, _, files in os.walk(root) for f in files}

    assert tree(tmp_path / "dst") == tree(tmp_path / "expected")
    assert set(tree(tmp_path / "dst")) == {"memo.txt", "report.txt", "sub/letter.txt"}
    written = [json.loads(line) for line in open(tmp_path / "report.jsonl")]
    assert written == manifest
    expected = {line["path"]: line for line in map(json.loads, open(tmp_path / "expected.jsonl"))}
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
        if line["output"] is not None:
            assert os.path.relpath(line["output"], tmp_path / "dst") == os.path.relpath(theirs["output"], tmp_path / "expected")


def test_a_list_of_paths_a_scheduler_address_and_failures(tmp_path, cluster):
    paths = [SAMPLES / "memo.fft", tmp_path / "missing.fft"]
    manifest = convert_tree(paths, tmp_path / "dst", to="html", client=cluster.scheduler_address)
    by_path = {line["path"]: line for line in manifest}
    assert by_path[str(SAMPLES / "memo.fft")]["status"] == "converted"
    assert (tmp_path / "dst" / "memo.html").read_text(encoding="utf-8") == (GOLDEN / "memo.html").read_text(encoding="utf-8")
    assert by_path[str(tmp_path / "missing.fft")]["status"] == "failed"
    assert by_path[str(tmp_path / "missing.fft")]["reason"] == "no such file"
    # Two inputs that would write one output fail, each naming the other; nothing is written for them.
    (tmp_path / "memo.fft").write_bytes((SAMPLES / "memo.fft").read_bytes())
    clash = convert_tree([SAMPLES / "memo.fft", tmp_path / "memo.fft"], tmp_path / "clash", client=cluster.scheduler_address)
    target = tmp_path / "clash" / "memo.fft.txt"
    assert sorted((line["path"], line["outcome"], line["reason"]) for line in clash) == sorted([
        (str(SAMPLES / "memo.fft"), "failed", f"would be written to {target} as well as by {tmp_path / 'memo.fft'}"),
        (str(tmp_path / "memo.fft"), "failed", f"would be written to {target} as well as by {SAMPLES / 'memo.fft'}")])
    assert os.listdir(tmp_path / "clash") == []


def test_the_command_line(tmp_path, cluster):
    src = tmp_path / "src"
    make_documents(src, 20, subdirs=2)
    run = subprocess.run([sys.executable, "-m", "dcafft.distributed", str(src), str(tmp_path / "dst"),
                          "--scheduler", cluster.scheduler_address, "--to", "trace",
                          "--report", str(tmp_path / "report.jsonl")], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert len(list((tmp_path / "dst").rglob("*.jsonl"))) == 20
    assert len(open(tmp_path / "report.jsonl").readlines()) == 20
    # No scheduler: a local cluster of its own for the run.
    alone = subprocess.run([sys.executable, "-m", "dcafft.distributed", str(src), str(tmp_path / "alone")],
                           capture_output=True, text=True)
    assert alone.returncode == 0, alone.stderr
    assert sorted(p.relative_to(tmp_path / "alone") for p in (tmp_path / "alone").rglob("*.txt")) == \
        sorted(p.relative_to(src).with_suffix(".txt") for p in src.rglob("*.fft"))
    missing = subprocess.run([sys.executable, "-m", "dcafft.distributed", str(tmp_path / "nothing"), str(tmp_path / "d2")],
                             capture_output=True, text=True)
    assert missing.returncode == 1 and "no such file" in missing.stderr


def test_a_worker_killed_part_way_loses_nothing(tmp_path):
    count = 3000
    src, dst = tmp_path / "src", tmp_path / "dst"
    inputs = make_documents(src, count)
    with LocalCluster(n_workers=3, threads_per_worker=1, processes=True, dashboard_address=":0") as cluster, \
            Client(cluster) as client:
        pids = client.run(os.getpid)
        assert len(pids) == 3
        victim = sorted(pids.values())[0]
        result = {}
        runner = threading.Thread(target=lambda: result.update(
            manifest=convert_tree(src, dst, client=client, report=tmp_path / "report.jsonl")))
        runner.start()
        deadline = time.monotonic() + 120
        while len(list(dst.rglob("*.txt"))) < count // 5 and time.monotonic() < deadline:
            time.sleep(0.01)
        done_at_kill = len(list(dst.rglob("*.txt")))
        os.kill(victim, signal.SIGKILL)
        runner.join(timeout=300)
        assert not runner.is_alive()
        assert victim not in client.run(os.getpid).values(), "the worker was really killed"
    assert count // 5 <= done_at_kill < count, "killed part way"

    outputs = sorted(dst.rglob("*"))
    expected = {dst / p.relative_to(src).with_suffix(".txt") for p in inputs}
    assert {p for p in outputs if p.is_file()} == expected, "one output per document, nothing else"
    for path in inputs:
        assert (dst / path.relative_to(src).with_suffix(".txt")).read_text(encoding="utf-8") == dcafft.convert(path)
    manifest = result["manifest"]
    assert sorted(line["path"] for line in manifest) == sorted(map(str, inputs)), "each input listed once"
    assert all(line["status"] == "converted" for line in manifest)
    assert [json.loads(line) for line in open(tmp_path / "report.jsonl")] == manifest
    assert hidden_files(dst) == [], "no temporary file remains"
