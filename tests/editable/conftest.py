import os
import pathlib
import subprocess
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import documents  # noqa: E402

FORMATS = ("odt", "docx")


def run(command, *args, check=True):
    result = subprocess.run([command, *map(str, args)], capture_output=True, check=False)
    if check and result.returncode != 0:
        raise AssertionError(f"dcafft {' '.join(map(str, args))}: exit {result.returncode}: "
                             f"{result.stderr.decode(errors='replace')}")
    return result


@pytest.fixture(scope="session")
def command():
    path = os.environ["DCAFFT_COMMAND"]
    assert os.access(path, os.X_OK), path
    return path


@pytest.fixture(scope="session")
def fixtures(tmp_path_factory):
    """The feature documents, {name: path}."""
    return documents.write_fixtures(tmp_path_factory.mktemp("fixtures"))


def convert(command, source, to, output, *options):
    run(command, "--to", to, "-q", "--overwrite", "-o", output, *options, source)
    return output


def reflow(command, source, *options):
    return run(command, "--to", "text", "--reflow", *options, source).stdout.decode("utf-8")
