"""dcafft.open and its Document: the answers and conversions of the module
functions, streamed."""
import io
import json
import os
import threading

import pytest

import dcafft
from conftest import NAMES, SAMPLES


@pytest.mark.parametrize("name", NAMES)
def test_pages_trace_and_write_stream_what_convert_makes(name):
    sample = SAMPLES / f"{name}.fft"
    with dcafft.open(sample) as doc:
        pages = list(doc.pages())
        assert "\f".join(pages) == dcafft.convert(sample)
        assert len(pages) == doc.info()["pages"]
        assert list(doc.trace()) == [json.loads(line) for line in dcafft.convert(sample, to="trace").splitlines()]
        for to in ("text", "html", "pdf"):
            out = io.BytesIO()
            written = doc.write(to, out)
            assert written == len(out.getvalue())
            if to != "pdf":  # a PDF carries the time it was made
                expected = dcafft.convert(sample, to=to)
                assert out.getvalue() == (expected.encode() if isinstance(expected, str) else expected)
            else:
                assert out.getvalue().startswith(b"%PDF-")
        assert doc.identify() == dcafft.identify(sample)
        assert doc.info() == dcafft.info(sample)


def test_a_long_document_comes_in_many_pieces(tmp_path):
    # Larger than the pieces a stream holds, so the converter waits for
    # the reader, and pages cross the pieces' edges.
    data = (SAMPLES / "report.fft").read_bytes() * 3000
    path = tmp_path / "long.fft"
    path.write_bytes(data)
    with dcafft.open(path) as doc, open(tmp_path / "long.txt", "wb", buffering=0) as raw:
        pages = list(doc.pages())
        assert len(pages) == doc.info()["pages"] > 3000
        assert doc.write("text", raw) == os.path.getsize(tmp_path / "long.txt")
    text = dcafft.convert(data)
    assert "\f".join(pages) == text == (tmp_path / "long.txt").read_text(encoding="utf-8")


def test_sources_other_than_paths():
    data = (SAMPLES / "memo.fft").read_bytes()
    expected = dcafft.convert(data)
    for source in (data, memoryview(data), io.BytesIO(data), open(SAMPLES / "memo.fft", "rb")):
        with dcafft.open(source) as doc:
            assert "\f".join(doc.pages()) == expected
            assert doc.size == len(data)


def test_an_open_iterator_holds_the_document_until_it_ends_or_closes():
    with dcafft.open(SAMPLES / "report.fft") as doc:
        pages = doc.pages()
        next(pages)
        with pytest.raises(ValueError, match="being read by an iterator"):
            doc.info()
        pages.close()
        assert doc.info()["pages"] == 2
        calls = doc.trace()
        next(calls)
    assert doc.closed
    assert list(calls) == [], "closing the document closed its iterator"
    with pytest.raises(ValueError, match="closed"):
        doc.info()


def test_a_failing_writer_stops_the_conversion_and_leaves_the_document_usable():
    class Full(io.RawIOBase):
        def writable(self):
            return True

        def write(self, data):
            raise OSError(28, "No space left on device")

    with dcafft.open(SAMPLES / "report.fft") as doc:
        with pytest.raises(OSError, match="No space left") as raised:
            doc.write("html", Full())
        assert not isinstance(raised.value, dcafft.Error), "the writer's own exception"
        assert len(list(doc.pages())) == 2


def test_a_file_that_cannot_be_read_part_way_raises_from_the_loop(tmp_path):
    # The document is cut short while it streams.
    path = tmp_path / "shrinks.fft"
    path.write_bytes((SAMPLES / "report.fft").read_bytes() * 3000)
    with dcafft.open(path) as doc:
        calls = doc.trace()
        next(calls)
        os.truncate(path, 1000)
        with pytest.raises(dcafft.Error, match="shrank") as raised:
            list(calls)
        assert raised.value.status == dcafft.ERR_READ and raised.value.path == str(path)


def test_documents_stream_side_by_side_on_threads():
    samples = [SAMPLES / f"{name}.fft" for name in NAMES] * 4
    expected = [dcafft.convert(s, to="trace") for s in samples]
    got = [None] * len(samples)

    def work(i):
        with dcafft.open(samples[i]) as doc:
            got[i] = "".join(json.dumps(c, separators=(",", ":")) + "\n" for c in doc.trace())

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(samples))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert [[json.loads(l) for l in g.splitlines()] for g in got] == [
        [json.loads(l) for l in e.splitlines()] for e in expected]
