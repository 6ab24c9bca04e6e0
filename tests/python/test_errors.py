"""Failures as Python users catch them: OSError subclasses with errno and
filename, ValueError for options, the not-Final-Form warning and its strict
refusal, status constants, paths given as bytes."""
import errno
import os
import pickle
import shutil
import subprocess
import sys
import warnings

import pytest

import dcafft
from conftest import GOLDEN, SAMPLES

MEMO = SAMPLES / "memo.fft"
NOT_FFT = b"plain ASCII text\n" * 10


@pytest.mark.parametrize("call, kind, code, status", [
    (lambda d: dcafft.convert(d / "missing.fft"), FileNotFoundError, errno.ENOENT, dcafft.ERR_OPEN),
    (lambda d: dcafft.open(d / "missing.fft"), FileNotFoundError, errno.ENOENT, dcafft.ERR_OPEN),
    (lambda d: dcafft.info(d), IsADirectoryError, errno.EISDIR, dcafft.ERR_OPEN),
    (lambda d: dcafft.convert_to_file(MEMO, d / "no folder" / "memo.txt"), FileNotFoundError, errno.ENOENT,
     dcafft.ERR_WRITE),
])
def test_a_file_that_cannot_be_opened_or_made_is_an_oserror(tmp_path, call, kind, code, status):
    with pytest.raises(kind) as raised:
        call(tmp_path)
    e = raised.value
    assert isinstance(e, dcafft.Error) and isinstance(e, dcafft.FileError)
    assert (e.errno, e.status) == (code, status) and type(e.status) is dcafft.Status
    assert e.filename is not None and str(tmp_path) in e.filename
    assert str(e).startswith(e.path) and str(e).endswith(e.reason)


def test_an_unreadable_file_is_a_permission_error(tmp_path):
    # Root reads anything: the child gives up its rights after importing.
    secret = tmp_path / "secret.fft"
    secret.write_bytes(MEMO.read_bytes())
    secret.chmod(0)
    tmp_path.chmod(0o755)
    child = f"""
import os, sys, dcafft
if os.geteuid() == 0:
    os.setgid(65534); os.setuid(65534)
try:
    dcafft.convert({str(secret)!r})
except PermissionError as e:
    print(type(e).__module__, type(e).__name__, isinstance(e, dcafft.Error), e.errno, e.filename, e.status.name)
"""
    out = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True, check=True).stdout
    assert out.split() == ["dcafft", "PermissionError", "True", str(errno.EACCES), str(secret), "ERR_OPEN"]


def test_an_output_there_already_is_a_file_exists_error(tmp_path):
    out = tmp_path / "memo.txt"
    out.write_text("old")
    with pytest.raises(FileExistsError) as raised:
        dcafft.convert_to_file(MEMO, out)
    e = raised.value
    assert (e.errno, e.status, e.reason, e.path, e.filename) == (errno.EEXIST, dcafft.ERR_EXISTS, "exists", str(out),
                                                                 str(out))
    assert str(e) == f"{out}: exists"


@pytest.mark.parametrize("call, status, words", [
    (lambda: dcafft.convert(MEMO, codepage="IBM-9999"), dcafft.ERR_CODEPAGE, "unknown code page: IBM-9999"),
    (lambda: dcafft.open(MEMO, codepage="UTF-8").convert(), dcafft.ERR_CODEPAGE, "not a single-byte EBCDIC"),
    (lambda: dcafft.convert(MEMO, to="rtf"), dcafft.ERR_FORMAT, "no such format: rtf"),
    (lambda: dcafft.open(MEMO).write("png", open(os.devnull, "wb")), dcafft.ERR_FORMAT, "png makes a file per page"),
    (lambda: dcafft.convert(MEMO, to="html", margin=400), dcafft.ERR_ARGUMENT, "the margins leave no room"),
    (lambda: dcafft.convert(MEMO, to="pdf", lang="en us"), dcafft.ERR_ARGUMENT, "not a language tag"),
])
def test_a_bad_option_is_a_value_error(call, status, words):
    with pytest.raises(ValueError, match=words) as raised:
        call()
    assert isinstance(raised.value, dcafft.OptionError) and raised.value.status == status


def test_input_that_is_not_final_form_text_warns_or_with_strict_is_refused():
    with pytest.warns(dcafft.NotFinalFormTextWarning, match=r"document: not Final-Form Text \(confidence") as caught:
        assert dcafft.convert(NOT_FFT) == dcafft.convert(NOT_FFT, strict=False)
    assert {w.filename for w in caught} == {__file__}, "the warning points at the caller"
    with pytest.raises(dcafft.NotFinalFormText, match="not converted") as refused:
        dcafft.convert(NOT_FFT, strict=True)
    assert refused.value.status == dcafft.ERR_NOT_FFT
    with pytest.raises(dcafft.NotFinalFormText):
        list(dcafft.open(NOT_FFT, strict=True).pages())
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        dcafft.convert(MEMO)  # a document: no warning
        with dcafft.open(MEMO) as doc:
            list(doc.pages())


def test_bytes_name_paths_where_a_path_is_taken(tmp_path):
    class BytesPath:
        def __fspath__(self):
            return os.fsencode(MEMO)

    golden = (GOLDEN / "memo.txt").read_text(encoding="utf-8")
    assert dcafft.convert(BytesPath()) == golden
    out = os.fsencode(tmp_path / "memo.txt")
    dcafft.convert_to_file(BytesPath(), out)
    assert open(out, "rb").read().decode("utf-8") == golden
    with pytest.raises(FileExistsError) as raised:
        dcafft.convert_to_file(MEMO, out)
    assert raised.value.filename == os.fsdecode(out)
    # A source given as bytes is the document itself; a warning says so
    # when those bytes name a file.
    with pytest.warns(dcafft.NotFinalFormTextWarning, match="bytes are the document's data"):
        dcafft.convert(os.fsencode(MEMO))


def test_status_constants_are_the_library_codes():
    assert [(s.name, int(s)) for s in dcafft.Status][:2] == [("OK", 0), ("ERR_ARGUMENT", 1)]
    assert dcafft.ERR_EXISTS == 10 and dcafft.ERR_EXISTS is dcafft.Status.ERR_EXISTS
    assert dcafft.ERR_STOPPED == 11


def test_errors_survive_pickling(tmp_path):
    # Dask hands a task's exception from the worker to the client.
    for call in (lambda: dcafft.convert(tmp_path / "missing.fft"), lambda: dcafft.convert(NOT_FFT, strict=True)):
        with pytest.raises(dcafft.Error) as raised:
            call()
        again = pickle.loads(pickle.dumps(raised.value))
        assert type(again) is type(raised.value)
        assert (str(again), again.status, again.reason, getattr(again, "errno", None)) == (
            str(raised.value), raised.value.status, raised.value.reason, getattr(raised.value, "errno", None))


@pytest.mark.parametrize("plugin, fails, name, made", [
    ("pdfa", "pdfa", "PDF/A", "pdf"),
    ("sheets", "pdf", "PDF", "odt"),
    ("sheets", "pdfa", "PDF/A", "docx"),
    ("editable", "docx", "DOCX", "pdf"),
])
def test_a_format_without_its_plugin_fails_and_leaves_nothing(tmp_path, plugin, fails, name, made):
    # The library this process loaded, copied with its module and its
    # private folder but not the plugin, and loaded by a child in its
    # place: the plugin's format cannot be made, another still is.
    with open("/proc/self/maps") as maps:
        loaded = next(line.split()[-1] for line in maps if "/libdcafft-convert.so" in line)
    lib = os.path.dirname(loaded)
    bare = tmp_path / "lib"
    shutil.copytree(os.path.join(lib, "dcafft"), bare / "dcafft",
                    ignore=shutil.ignore_patterns(f"libdcafft-{plugin}.so"))
    for library in ("libdcafft-convert.so.0", "libdcafft.so.0"):
        shutil.copy(os.path.join(lib, library), bare / library)
    out = tmp_path / "out"
    out.mkdir()
    child = f"""
import sys, dcafft
try:
    dcafft.convert_to_file({str(MEMO)!r}, {str(out / "memo.out")!r}, to={fails!r})
except dcafft.Error as e:
    print(type(e).__name__, e.status.name, e.reason, sep="\\n")
print(dcafft.convert({str(MEMO)!r}, to={made!r})[:2])
"""
    env = dict(os.environ, LD_LIBRARY_PATH=str(bare))
    done = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True, env=env)
    assert done.returncode == 0, done.stderr
    path = os.path.join(os.path.realpath(bare), "dcafft", f"libdcafft-{plugin}.so")
    assert done.stdout.split("\n")[:4] == [
        "OptionError", "ERR_FORMAT",
        f"{name} is not available: cannot load {path}: cannot open shared object file: No such file or directory",
        "b'%P'" if made == "pdf" else "b'PK'"]
    assert list(out.iterdir()) == [], f"nothing of the {fails} left"
