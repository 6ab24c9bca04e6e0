"""ODT and DOCX from the Python module are bytes that python3-odf and
python3-docx read as the command's files; reflowed text is the command's."""
import sys

import pytest

import dcafft
from conftest import SAMPLES, SOURCE, run_command

sys.path.insert(0, str(SOURCE / "tests" / "editable"))
import readers  # noqa: E402


@pytest.mark.parametrize("to", ["odt", "docx"])
def test_editable_formats_are_bytes_read_as_the_command_writes_them(dcafft_command, tmp_path, to):
    sample = SAMPLES / "memo.fft"
    data = dcafft.convert(sample, to=to)
    assert isinstance(data, bytes)
    assert dcafft.extension(to) == f".{to}"
    (tmp_path / f"module.{to}").write_bytes(data)
    run_command(dcafft_command, "--to", to, "-o", tmp_path / f"command.{to}", sample)
    module = readers.READERS[to](tmp_path / f"module.{to}")
    command = readers.READERS[to](tmp_path / f"command.{to}")
    assert [p.text for p in module.paragraphs] == [p.text for p in command.paragraphs]
    assert module.paragraphs == command.paragraphs
    assert module.title == command.title == "memo.fft"


@pytest.mark.parametrize("options,kwargs", [
    (["--reflow"], {"reflow": True}),
    (["--reflow", "--width", "40"], {"reflow": True, "width": 40}),
])
def test_reflowed_text_is_the_command_text(dcafft_command, options, kwargs):
    sample = SAMPLES / "letter.fft"
    expected = run_command(dcafft_command, "--to", "text", *options, sample)
    assert expected.returncode == 0, expected.stderr
    assert dcafft.convert(sample, **kwargs) == expected.stdout.decode("utf-8")
