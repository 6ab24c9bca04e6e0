import os
import pathlib
import subprocess

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
SAMPLES = SOURCE / "samples"
GOLDEN = SOURCE / "tests" / "golden"
NAMES = ("memo", "letter", "report")


@pytest.fixture(scope="session")
def dcafft_command():
    """The installed command beside the installed Python package."""
    command = os.environ["DCAFFT_COMMAND"]
    assert os.access(command, os.X_OK), command
    return command


def run_command(command, *args):
    return subprocess.run([command, *map(str, args)], capture_output=True, check=False)


def make_documents(root, count, subdirs=10):
    """count small documents under root/dNN/, each a sample followed by a
    line of its own, so that every output differs."""
    memo = (SAMPLES / "memo.fft").read_bytes()
    paths = []
    for i in range(count):
        directory = root / f"d{i % subdirs:02d}"
        directory.mkdir(parents=True, exist_ok=True)
        path = directory / f"doc{i:05d}.fft"
        path.write_bytes(memo + f"Document number {i}".encode("cp037") + b"\x15")
        paths.append(path)
    return paths
