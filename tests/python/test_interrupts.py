"""Ctrl-C and SIGTERM during a conversion, in a child interpreter: it stops
part way, well before the conversion would end, and leaves no file of its
own behind."""
import os
import signal
import subprocess
import sys
import time

import pytest

import dcafft
from conftest import SAMPLES

CHILD = r"""
import sys, dcafft
source, call, out = sys.argv[1:]
print("ready", flush=True)
try:
    if call == "convert":
        dcafft.convert(source, to="pdf")
    elif call == "convert_to_file":
        dcafft.convert_to_file(source, out, to="pdf")
    elif call == "write":
        with dcafft.open(source) as doc, open(out, "wb") as f:
            doc.write("pdf", f)
    elif call == "pictures":
        dcafft.convert_to_file(source, out.replace(".pdf", ".png"), to="png", dpi=20)
    elif call == "trace":
        with dcafft.open(source) as doc:
            for _ in doc.trace():
                pass
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""


@pytest.fixture(scope="module")
def long_document(tmp_path_factory):
    # Some seconds of PDF: long enough that an ignored signal shows.
    path = tmp_path_factory.mktemp("long") / "long.fft"
    path.write_bytes((SAMPLES / "report.fft").read_bytes() * 10000)
    return path


def interrupted(long_document, out, call, signum, env=None, wait_for=None):
    child = subprocess.Popen([sys.executable, "-c", CHILD, str(long_document), call, str(out / "out.pdf")],
                             stdout=subprocess.PIPE, text=True, env=env)
    assert child.stdout.readline() == "ready\n"
    deadline = time.monotonic() + 5
    seen = []
    while time.monotonic() < deadline:
        time.sleep(0.05)
        seen = os.listdir(out)
        if wait_for is None or any(wait_for(n) for n in seen):
            break
    time.sleep(0.2)
    sent = time.monotonic()
    child.send_signal(signum)
    said = child.stdout.read()
    child.wait()
    return said, child.returncode, time.monotonic() - sent, seen


def pictures_before(names):
    # PNG keeps the pictures complete before the stop, numbered from 1.
    return sorted(names, key=lambda n: int(n[4:-4])) == [f"out-{i}.png" for i in range(1, len(names) + 1)]


@pytest.mark.parametrize("call, left", [
    ("convert", lambda names: names == []),
    ("convert_to_file", lambda names: names == []),
    ("write", lambda names: names == ["out.pdf"]),  # the caller's own file
    ("pictures", pictures_before),
    ("trace", lambda names: names == []),
])
def test_ctrl_c_stops_a_conversion_within_a_fraction_of_a_second(long_document, tmp_path, call, left):
    if call == "pictures" and "png" not in dcafft.formats:
        pytest.skip("no PNG in this build")
    said, status, took, _ = interrupted(long_document, tmp_path, call, signal.SIGINT)
    assert (said, status) == ("interrupted\n", 0)
    assert took < 2, "the conversion ran on after the signal"
    assert left(os.listdir(tmp_path)), os.listdir(tmp_path)


def test_sigterm_ends_the_process_as_it_would_and_removes_the_hidden_temporary_file(long_document, tmp_path):
    # Where the file system has no files without a name, the output is
    # written under a hidden name first: the interposer makes it so.
    interposer = os.environ.get("DCAFFT_FAULT_INTERPOSER")
    if not interposer or not os.path.exists(interposer):
        pytest.skip("no fault interposer (DCAFFT_FAULT_INTERPOSER)")
    env = dict(os.environ, FAULT_NO_TMPFILE="1",
               LD_PRELOAD=":".join(filter(None, [os.environ.get("LD_PRELOAD"), interposer])))
    said, status, took, seen = interrupted(long_document, tmp_path, "convert_to_file", signal.SIGTERM, env,
                                           wait_for=lambda name: name.startswith(".dcafft-"))
    assert any(n.startswith(".dcafft-") for n in seen), "the hidden temporary file was being written"
    assert (said, status) == ("", -signal.SIGTERM)
    assert took < 2
    assert os.listdir(tmp_path) == []


def test_a_handler_of_the_programs_own_is_left_to_decide(long_document, tmp_path):
    # A SIGTERM handler that does not raise: the conversion goes on.
    child = CHILD.replace("import sys, dcafft", "import signal, sys, dcafft\n"
                          "signal.signal(signal.SIGTERM, lambda *_: print('noted', flush=True))")
    small = tmp_path / "small.fft"
    small.write_bytes((SAMPLES / "report.fft").read_bytes() * 1500)
    process = subprocess.Popen([sys.executable, "-c", child, str(small), "convert_to_file", str(tmp_path / "out.pdf")],
                               stdout=subprocess.PIPE, text=True)
    assert process.stdout.readline() == "ready\n"
    time.sleep(0.2)
    process.send_signal(signal.SIGTERM)
    assert process.stdout.read() == "noted\nfinished\n"
    assert process.wait() == 0
    assert sorted(os.listdir(tmp_path)) == ["out.pdf", "small.fft"]
