"""The Python module against the command's golden files and its own output."""
import io
import json
import os
import threading

import pytest

import dcafft
from conftest import GOLDEN, NAMES, SAMPLES, run_command


@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("to,ext", [("text", ".txt"), ("html", ".html")])
def test_every_kind_of_source_converts_as_the_command_does(name, to, ext):
    sample = SAMPLES / f"{name}.fft"
    golden = (GOLDEN / f"{name}{ext}").read_text(encoding="utf-8")
    data = sample.read_bytes()
    title = f"{name}.fft"
    sources = {
        "str path": str(sample),
        "PathLike": sample,
        "bytes": data,
        "bytearray": bytearray(data),
        "memoryview": memoryview(data),
    }
    for kind, source in sources.items():
        assert dcafft.convert(source, to=to, title=title) == golden, kind
    with open(sample, "rb") as f:
        assert dcafft.convert(f, to=to) == golden, "file object"
    with open(sample, "rb", buffering=0) as f:
        assert dcafft.convert(f, to=to) == golden, "unbuffered file object"
    assert dcafft.convert(io.BytesIO(data), to=to, title=title) == golden, "BytesIO"


def test_a_file_object_is_read_from_where_it_stands(tmp_path):
    path = tmp_path / "prefixed"
    path.write_bytes(b"HEADER" + (SAMPLES / "memo.fft").read_bytes())
    with open(path, "rb") as f:
        assert f.read(6) == b"HEADER"  # buffered: the descriptor is further on
        assert dcafft.convert(f) == (GOLDEN / "memo.txt").read_text(encoding="utf-8")


def test_code_pages_change_the_characters():
    data = bytes([0x4A, 0x5A, 0xC1, 0x15])  # cent and ! in 037; [ and ] in 500
    assert dcafft.convert(data, codepage="IBM-037") == "¢!A\n"
    assert dcafft.convert(data, codepage="IBM-500") == "[]A\n"


def test_the_declared_code_page_is_followed_unless_one_is_named():
    # 2B D1 06 01 declaring 273, then "M", 0xD0, "ller": 'ü' in 273, '}' in 037.
    data = bytes.fromhex("2bd1060101970111 d4d093938599")
    assert dcafft.convert(data) == "Müller\n"
    assert dcafft.convert(data, codepage="IBM-037") == "M}ller\n"


def test_trace_is_the_command_trace(dcafft_command):
    sample = SAMPLES / "letter.fft"
    expected = [json.loads(line) for line in run_command(dcafft_command, "--to", "trace", sample).stdout.splitlines()]
    calls = dcafft.trace(sample)
    assert not isinstance(calls, list)
    assert list(calls) == expected
    assert expected[0]["routine"] == "SoSectionStart"


def test_identify_and_info_are_the_command_json(dcafft_command):
    sample = SAMPLES / "report.fft"
    expected = json.loads(run_command(dcafft_command, "identify", "--json", sample).stdout)
    assert dcafft.identify(str(sample)) == expected
    # Bytes in memory have no file, so no modification time.
    assert dcafft.identify(sample.read_bytes()) == dict(expected, path=None, mtime=None)
    expected_info = json.loads(run_command(dcafft_command, "info", sample).stdout)
    assert dcafft.info(str(sample)) == expected_info
    assert dcafft.identify(b"")["verdict"] == "empty"
    assert dcafft.identify(b"plain ASCII text\n" * 10)["verdict"] == "not-final-form-text"


@pytest.mark.parametrize("call,status,message", [
    (lambda d: dcafft.convert(d / "missing.fft"), 4, "missing.fft: no such file"),
    (lambda d: dcafft.convert(d), 4, ": is a directory"),
    (lambda d: dcafft.convert(SAMPLES / "memo.fft", codepage="IBM-9999"), 8, "unknown code page: IBM-9999"),
    (lambda d: dcafft.convert(SAMPLES / "memo.fft", codepage="UTF-8"), 8, "not a single-byte EBCDIC code page"),
    (lambda d: dcafft.convert(b"plain ASCII text\n" * 10, strict=True), 9, "document: not Final-Form Text"),
    (lambda d: dcafft.info(d / "missing.fft"), 4, "no such file"),
    (lambda d: list(dcafft.trace(d / "missing.fft")), 4, "no such file"),
])
def test_failures_raise_dcafft_error_with_the_reason(tmp_path, call, status, message):
    with pytest.raises(dcafft.Error) as raised:
        call(tmp_path)
    assert raised.value.status == status
    assert message in str(raised.value)
    assert raised.value.reason in str(raised.value)


def test_wrong_arguments_raise_python_errors(tmp_path):
    with pytest.raises(ValueError, match="no such format: rtf"):
        dcafft.convert(SAMPLES / "memo.fft", to="rtf")
    with pytest.raises(TypeError, match="binary mode"):
        with open(SAMPLES / "memo.fft", encoding="latin-1") as f:
            dcafft.convert(io.StringIO(f.read()))
    with pytest.raises(TypeError):
        dcafft.convert(12.5)


def test_pdf_comes_back_as_bytes():
    pdf = dcafft.convert(SAMPLES / "memo.fft", to="pdf")
    assert isinstance(pdf, bytes) and pdf.startswith(b"%PDF-")


@pytest.mark.parametrize("kwargs, lang", [({}, b"en"), ({"lang": "de-CH"}, b"de-CH"),
                                           ({"codepage": "IBM-297"}, b"fr")])
def test_the_pdf_names_its_language(tmp_path, kwargs, lang):
    # The catalog written again with /Lang, last in the file.
    def language(pdf):
        return pdf[pdf.rindex(b"/Type /Catalog"):].count(b"/Lang (" + lang + b")")
    assert language(dcafft.convert(SAMPLES / "memo.fft", to="pdf", **kwargs)) == 1
    dcafft.convert_to_file(SAMPLES / "memo.fft", tmp_path / "memo.pdf", to="pdf", **kwargs)
    assert language((tmp_path / "memo.pdf").read_bytes()) == 1


def test_pdfa_is_a_format_of_its_own(tmp_path, monkeypatch):
    # PDF/A-2b: the XMP metadata names the part and the title given, the
    # same bytes to memory and to a file under SOURCE_DATE_EPOCH.
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1700000000")
    assert "pdfa" in dcafft.formats
    pdf = dcafft.convert(SAMPLES / "memo.fft", to="pdfa", title="Grüße & <more>", lang="de")
    assert isinstance(pdf, bytes) and pdf.startswith(b"%PDF-")
    for part in (b"<pdfaid:part>2</pdfaid:part>", b"/GTS_PDFA1", b"/Lang (de)",
                 "Grüße &amp; &lt;more&gt;</rdf:li>".encode()):
        assert part in pdf
    dcafft.convert_to_file(SAMPLES / "memo.fft", tmp_path / "memo.pdf", to="pdfa", title="Grüße & <more>",
                           lang="de")
    assert (tmp_path / "memo.pdf").read_bytes() == pdf


def test_a_language_must_be_a_tag():
    with pytest.raises(dcafft.Error, match="not a language tag"):
        dcafft.convert(SAMPLES / "memo.fft", to="pdf", lang="en us")


# "to" CR "conti" 0xCA CR "nued here" CR CR "A" tab "B" 0x3A "end": code page 037.
REFLOW = bytes.fromhex("A3960D839695A389CA0D95A48584408885998504"
                       "0D0DC105C23A859584")


@pytest.mark.parametrize("kwargs, text", [
    ({"reflow": True}, "to continued here\n\nA\tB\n\fend\n"),
    ({"width": 10}, "to\ncontinued\nhere\n\nA B\n\fend\n"),
    ({"reflow": True, "width": 12}, "to continued\nhere\n\nA B\n\fend\n"),
])
def test_text_reflowed_as_the_command_does(tmp_path, dcafft_command, kwargs, text):
    assert dcafft.convert(REFLOW, **kwargs) == text
    path = tmp_path / "reflow.fft"
    path.write_bytes(REFLOW)
    options = ["--reflow"] + (["--width", str(kwargs["width"])] if "width" in kwargs else [])
    assert run_command(dcafft_command, *options, path).stdout == text.encode()
    dcafft.convert_to_file(REFLOW, tmp_path / "out.txt", **kwargs)
    assert (tmp_path / "out.txt").read_text(encoding="utf-8") == text


def test_reflow_belongs_to_text_and_width_to_ten_or_more():
    with pytest.raises(dcafft.OptionError, match="go with to=\"text\""):
        dcafft.convert(REFLOW, to="html", reflow=True)
    for width in (-1, 2 ** 32, 7.5, True):
        with pytest.raises(dcafft.OptionError, match="width is a number"):
            dcafft.convert(REFLOW, width=width)
    with pytest.raises(dcafft.OptionError, match="the width takes 0 or a number from 10 up: 9") as refused:
        dcafft.convert(REFLOW, width=9)
    assert refused.value.status == dcafft.ERR_ARGUMENT


def test_a_document_reflows_only_when_asked(tmp_path):
    # The handle keeps what it was set to: each conversion sets it again.
    with dcafft.open(REFLOW) as doc:
        reflowed = doc.convert(reflow=True)
        assert doc.convert() == dcafft.convert(REFLOW) != reflowed
        assert doc.convert(width=10) == dcafft.convert(REFLOW, width=10)
        out = io.BytesIO()
        doc.write("text", out, reflow=True)
        assert out.getvalue().decode("utf-8") == reflowed
        doc.convert_to_file(tmp_path / "out.txt", reflow=True)
        assert (tmp_path / "out.txt").read_text(encoding="utf-8") == reflowed
        assert "\f".join(doc.pages()) == dcafft.convert(REFLOW), "pages are the columns'"


@pytest.mark.parametrize("to, kind", [("text", str), ("html", str), ("trace", str), ("pdf", bytes)])
def test_the_library_says_which_formats_are_text(to, kind):
    assert isinstance(dcafft.convert(SAMPLES / "memo.fft", to=to), kind)


def test_convert_to_file_appears_whole(tmp_path):
    out = tmp_path / "memo.txt"
    dcafft.convert_to_file(SAMPLES / "memo.fft", out)
    assert out.read_text(encoding="utf-8") == (GOLDEN / "memo.txt").read_text(encoding="utf-8")
    out.write_text("old")
    with pytest.raises(dcafft.Error):
        dcafft.convert_to_file(SAMPLES / "memo.fft", out, codepage="IBM-9999", overwrite=True)
    assert out.read_text() == "old"
    assert sorted(os.listdir(tmp_path)) == ["memo.txt"]


def test_an_existing_output_is_replaced_only_when_asked(tmp_path):
    document = tmp_path / "memo.fft"
    document.write_bytes((SAMPLES / "memo.fft").read_bytes())
    out = tmp_path / "memo.txt"
    out.write_text("old")
    with pytest.raises(dcafft.Error) as refused:
        dcafft.convert_to_file(document, out)
    assert (refused.value.status, refused.value.reason, refused.value.path) == (dcafft.ERR_EXISTS, "exists", str(out))
    assert str(refused.value) == f"{out}: exists"
    assert out.read_text() == "old"
    dcafft.convert_to_file(document, out, overwrite=True)
    assert out.read_text(encoding="utf-8") == (GOLDEN / "memo.txt").read_text(encoding="utf-8")
    # The document itself, by a link, is refused either way.
    (tmp_path / "link.txt").symlink_to(document)
    for overwrite in (False, True):
        with pytest.raises(dcafft.Error, match="is the document being converted") as itself:
            dcafft.convert_to_file(document, tmp_path / "link.txt", overwrite=overwrite)
        assert itself.value.status == dcafft.ERR_EXISTS
        assert (itself.value.reason, itself.value.path) == ("is the document being converted", str(tmp_path / "link.txt"))
    assert document.read_bytes() == (SAMPLES / "memo.fft").read_bytes()
    assert sorted(os.listdir(tmp_path)) == ["link.txt", "memo.fft", "memo.txt"]


def test_a_failure_naming_a_file_that_is_not_utf8_is_an_error_all_the_same(tmp_path):
    document = tmp_path / "memo.fft"
    document.write_bytes((SAMPLES / "memo.fft").read_bytes())
    not_a_folder = tmp_path / os.fsdecode(b"M\xfcller")
    not_a_folder.write_text("a file, not a folder")
    with pytest.raises(dcafft.Error) as failed:
        dcafft.convert_to_file(document, not_a_folder / "memo.txt")
    assert "cannot write" in failed.value.reason and "\ufffd" in failed.value.reason
    # Such a name is a document and an output like any other.
    odd = tmp_path / os.fsdecode(b"d\xe9j\xe0.fft")
    odd.write_bytes(document.read_bytes())
    dcafft.convert_to_file(odd, tmp_path / os.fsdecode(b"d\xe9j\xe0.html"), to="html")
    page = (tmp_path / os.fsdecode(b"d\xe9j\xe0.html")).read_text(encoding="utf-8")
    assert "<title>d\ufffdj\ufffd.fft</title>" in page


def test_threads_convert_as_one_does():
    # A PDF carries the time it was made, and PNG comes only as files.
    same_each_time = [to for to in dcafft.formats if to not in ("pdf", "pdfa", "png")]
    sources = [(SAMPLES / f"{name}.fft", to) for name in NAMES for to in same_each_time]
    serial = [dcafft.convert(path, to=to) for path, to in sources]
    results = {}

    def work(t):
        results[t] = [dcafft.convert(*sources[(t + i) % len(sources)]) for i in range(30)]

    threads = [threading.Thread(target=work, args=(t,)) for t in range(16)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for t in range(16):
        assert results[t] == [serial[(t + i) % len(sources)] for i in range(30)]


@pytest.mark.skipif("png" not in dcafft.formats, reason="no PNG in this build")
def test_pictures_come_as_a_file_per_page(tmp_path):
    dcafft.convert_to_file(SAMPLES / "report.fft", tmp_path / "report.png", to="png")
    pictures = sorted(tmp_path.iterdir(), key=lambda p: int(p.stem.rsplit("-", 1)[1]))
    assert [p.name for p in pictures] == [f"report-{i}.png" for i in range(1, len(pictures) + 1)]
    assert len(pictures) > 1
    assert all(p.read_bytes().startswith(b"\x89PNG\r\n\x1a\n") for p in pictures)
    with pytest.raises(dcafft.Error, match="png makes a file per page"):
        dcafft.convert(SAMPLES / "report.fft", to="png")


def test_the_paper_of_the_pages(tmp_path):
    assert "@page { size: 612pt 792pt; margin: 72pt 0 0 72pt; }" in dcafft.convert(SAMPLES / "memo.fft", to="html")
    html = dcafft.convert(SAMPLES / "memo.fft", to="html", paper=dcafft.A4, margin=36)
    assert "@page { size: 595.276pt 841.89pt; margin: 36pt 0 0 36pt; }" in html
    with pytest.raises(dcafft.Error, match="the margins leave no room on the paper"):
        dcafft.convert(SAMPLES / "memo.fft", to="html", margin=400)
    if "png" in dcafft.formats:
        dcafft.convert_to_file(SAMPLES / "memo.fft", tmp_path / "memo.png", to="png", dpi=36)
        header = (tmp_path / "memo-1.png").read_bytes()[16:24]
        assert int.from_bytes(header[:4], "big") == 306 and int.from_bytes(header[4:], "big") == 396
