"""The package as Python users install it: pip install . into a fresh
virtual environment and python -m build --wheel, both without a network,
from the build the tests run from; its version; its types, checked by
mypy --strict against the README's examples, which then run."""
import base64
import csv
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import zipfile

import pytest

import dcafft
from conftest import GOLDEN, SAMPLES, SOURCE

BUILD = os.environ.get("DCAFFT_BUILD_DIR")
pytestmark = pytest.mark.skipif(not BUILD, reason="needs the CMake build (DCAFFT_BUILD_DIR)")

# Each must fail mypy --strict: the stubs say what comes back and what is taken.
WRONG = {
    "text_is_not_bytes": 'import dcafft\nx: bytes = dcafft.convert("memo.fft")\n',
    "pdf_is_not_str": 'import dcafft\nx: str = dcafft.convert("memo.fft", to="pdf")\n',
    "a_float_is_no_source": "import dcafft\ndcafft.convert(12.5)\n",
    "pages_are_str": 'import dcafft\nfor p in dcafft.open("m.fft").pages():\n    p.decode()\n',
    "write_wants_a_file": 'import dcafft\ndcafft.open("m.fft").write("html", "out.html")\n',
}


def readme_python_examples():
    text = (SOURCE / "README.md").read_text(encoding="utf-8")
    section = text[text.index("\n## Python\n"):]
    section = section[:section.index("\n## ", 1)]
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    assert blocks, "the README's Python section shows Python"
    return "\n".join(blocks)


def clean_env(**extra):
    # The venv's own site-packages, not the tree the tests import.
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env.update(extra)
    return env


def run(*args, cwd=None, env=None):
    done = subprocess.run([str(a) for a in args], capture_output=True, text=True, cwd=cwd, env=env or clean_env())
    assert done.returncode == 0, f"{args}\n{done.stdout}\n{done.stderr}"
    return done.stdout


@pytest.fixture(scope="module")
def venv(tmp_path_factory):
    """A fresh virtual environment with dcafft installed by pip install .,
    the build isolated as pip does by default (the wheel test builds
    without)."""
    root = tmp_path_factory.mktemp("venv") / "env"
    run(sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", root)
    python = root / "bin" / "python"
    run(python, "-m", "pip", "install", "--no-index", "--no-cache-dir", "-q", f"--config-settings=build-dir={BUILD}",
        SOURCE)
    return python


def test_pip_installs_the_package_into_a_venv(venv, tmp_path):
    probe = ("import dcafft, importlib.metadata as m, sys; "
             "print(dcafft.__file__); print(m.version('dcafft'), dcafft.__version__); "
             f"print(dcafft.convert({str(SAMPLES / 'memo.fft')!r}, to='pdf')[:5].decode()); "
             f"sys.stdout.write(dcafft.convert({str(SAMPLES / 'memo.fft')!r}))")
    where, versions, pdf, text = run(venv, "-c", probe, cwd=tmp_path).split("\n", 3)
    assert pdf == "%PDF-", "drawn through the plugin the venv holds"
    assert where.startswith(str(venv.parent.parent)), "imported from the venv"
    assert versions.split() == [dcafft.__version__] * 2 == [dcafft._dcafft.version] * 2
    assert text == (GOLDEN / "memo.txt").read_text(encoding="utf-8")
    package = os.path.dirname(where)
    assert {"py.typed", "__init__.pyi"} <= set(os.listdir(package))


def test_the_tests_pass_in_the_venv(venv):
    run(venv, "-m", "pytest", "-q", "-p", "no:cacheprovider", SOURCE / "tests/python/test_dcafft.py",
        SOURCE / "tests/python/test_errors.py", SOURCE / "tests/python/test_document.py", cwd=venv.parent,
        env=clean_env(DCAFFT_COMMAND=os.environ.get("DCAFFT_COMMAND", "")))


def test_mypy_strict_takes_the_readme_examples_and_refuses_wrong_calls(venv, tmp_path):
    pytest.importorskip("mypy")
    (tmp_path / "readme_examples.py").write_text(readme_python_examples())
    for name, code in WRONG.items():
        (tmp_path / f"{name}.py").write_text(code)
    done = subprocess.run([venv, "-m", "mypy", "--strict", "--no-incremental", "readme_examples.py",
                           *(f"{n}.py" for n in WRONG)], capture_output=True, text=True, cwd=tmp_path, env=clean_env())
    flagged = {line.split(".py:")[0] for line in done.stdout.splitlines() if ": error:" in line}
    assert flagged == set(WRONG), done.stdout
    # And the examples do what they say, on the samples.
    shutil.copy(SAMPLES / "memo.fft", tmp_path / "memo.fft")
    shutil.copy(SAMPLES / "report.fft", tmp_path / "big.fft")
    out = run(venv, "readme_examples.py", cwd=tmp_path)
    assert "2 missing.fft" in out and "unknown code page: IBM-9999" in out
    assert (tmp_path / "big.html").read_text(encoding="utf-8") == dcafft.convert(SAMPLES / "report.fft", to="html",
                                                                                 title="big.fft")


def test_build_makes_a_wheel_that_carries_its_libraries(tmp_path):
    run(sys.executable, "-m", "build", "--wheel", "--no-isolation", "--outdir", tmp_path,
        f"-Cbuild-dir={BUILD}", SOURCE, cwd=tmp_path)
    (wheel,) = tmp_path.glob("*.whl")
    version = sys.version_info
    assert wheel.name.startswith(f"dcafft-{dcafft.__version__}-cp{version.major}{version.minor}-")
    with zipfile.ZipFile(wheel) as z:
        names = set(z.namelist())
        info = f"dcafft-{dcafft.__version__}.dist-info"
        assert {"dcafft/__init__.py", "dcafft/__init__.pyi", "dcafft/py.typed", "dcafft/distributed.py",
                "dcafft/lib/libdcafft-convert.so.0", "dcafft/lib/libdcafft.so.0", f"{info}/METADATA",
                f"{info}/WHEEL", f"{info}/RECORD"} <= names
        assert any(n.startswith("dcafft/lib/dcafft/libhost") for n in names)
        for plugin in ("pdfa", "sheets", "editable"):
            assert f"dcafft/lib/dcafft/libdcafft-{plugin}.so" in names, "the formats' plugins, beside the host libraries"
        # Every file is in RECORD with its digest and size.
        for name, digest, size in csv.reader(io.StringIO(z.read(f"{info}/RECORD").decode())):
            if name.endswith("RECORD"):
                continue
            data = z.read(name)
            expected = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            assert (digest, int(size)) == (f"sha256={expected}", len(data)), name
        assert f"Version: {dcafft.__version__}" in z.read(f"{info}/METADATA").decode()
        z.extractall(tmp_path / "site")
    # Unpacked anywhere, the package finds its libraries beside it.
    memo = str(SAMPLES / "memo.fft")
    probe = (f"import dcafft; print(dcafft.__file__); print(dcafft.convert({memo!r})[:10]); "
             f"print(b'<pdfaid:part>2</pdfaid:part>' in dcafft.convert({memo!r}, to='pdfa')); "
             f"print(dcafft.convert({memo!r}, to='odt')[:2])")
    where, start, pdfa, odt = run(sys.executable, "-c", probe,
                                  env=clean_env(PYTHONPATH=str(tmp_path / "site"))).split("\n")[:4]
    assert where.startswith(str(tmp_path / "site")) and start == "MEMORANDUM" and pdfa == "True" and odt == "b'PK'"


def test_the_stubs_agree_with_the_package(venv, tmp_path):
    # Every name, argument and default of the stubs against the module as
    # it runs: an option added to a function and not to its stub fails here.
    pytest.importorskip("mypy")
    run(venv, "-m", "mypy.stubtest", "dcafft", "--mypy-config-file", os.devnull, cwd=tmp_path)
