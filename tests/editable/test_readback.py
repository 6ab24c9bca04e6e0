"""ODT and DOCX read back by python3-odf and python3-docx, one document a
feature (documents.CASES): the paragraphs and their texts, the characters
that carry each attribute, font sizes, tab stops with their kinds and
positions, indents, line spacing, justification, page breaks; the title,
the creator, the paper and the fixed-pitch face.  And the reflowed text of
the same documents, one paragraph a line, and re-wrapped."""
import os
import re
import unicodedata

import pytest

import documents
import readers
from conftest import FORMATS, convert, reflow, run

CASES = {case.name: case for case in documents.CASES}


def expected_tabs(tabs, to):
    # DOCX has no stop aligned on a character of choice: a decimal stop
    # aligns on the decimal separator, whichever the character was.
    if to == "docx":
        return [(kind, None, pos) for kind, _, pos in tabs]
    return tabs


@pytest.mark.parametrize("to", FORMATS)
@pytest.mark.parametrize("name", CASES)
def test_each_feature_reads_back(command, fixtures, tmp_path, name, to):
    case = CASES[name]
    output = convert(command, fixtures[name], to, tmp_path / f"{name}.{to}", *case.options)
    package = readers.READERS[to](output)
    got = package.paragraphs
    assert [p.text for p in got] == [p.text for p in case.paragraphs]
    assert [p.page_break for p in got] == [p.page_break for p in case.paragraphs]
    for want, para in zip(case.paragraphs, got):
        for attribute, chars in (want.attrs or {}).items():
            assert para.carrying(attribute) == chars, f"{attribute} in {para.text!r}"
        if want.attrs:  # and none carries what the case does not give it
            for attribute in {"bold", "underline", "strike", "super", "sub"} - set(want.attrs):
                assert para.carrying(attribute) == "", attribute
        for word, points in (want.sizes or {}).items():
            assert para.size_of(word) == points, word
        if want.tabs is not None:
            assert para.tabs == expected_tabs(want.tabs, to)
        if want.left is not None:
            assert (para.left, para.first) == (want.left, want.first), para.text
        if want.spacing is not None:
            assert para.spacing == want.spacing, para.text
        if want.justified is not None:
            assert para.justified == want.justified, para.text
    if "paper" in case.checks:
        # A4 is 11905.5 twips wide: within a twip, whatever the unit.
        assert package.paper == pytest.approx(case.checks["paper"], abs=1)
        assert package.margins == pytest.approx((case.checks["margin"],) * 4, abs=1)


@pytest.mark.parametrize("to", FORMATS)
@pytest.mark.parametrize("name,title", [
    (documents.TITLED, documents.TITLED),  # characters of XML's own
    (os.fsdecode(b"caf\xe9 \xff.fft"), "caf\ufffd \ufffd.fft"),  # a name of other bytes than UTF-8
    ("ctl\x01\x1bx.fft", "ctl\ufffd\ufffdx.fft"),  # characters XML 1.0 cannot hold
], ids=["xml", "latin-1", "control"])
def test_the_package_names_the_document_and_its_maker(command, tmp_path, to, name, title):
    # The title is the file's name.
    source = tmp_path / name
    source.write_bytes(documents.build(CASES["attributes"]))
    package = readers.READERS[to](convert(command, source, to, tmp_path / f"titled.{to}"))
    # Characters XML cannot hold may also be left out.
    assert package.title in (title, title.replace("\ufffd", "") if "\x01" in name else title)
    assert package.creator and "dcafft" in package.creator.lower()


@pytest.mark.parametrize("to", FORMATS)
def test_letter_paper_one_inch_margins_and_a_fixed_pitch_face_by_default(command, fixtures, tmp_path, to):
    package = readers.READERS[to](convert(command, fixtures["attributes"], to, tmp_path / f"a.{to}"))
    assert package.paper == (12240, 15840)
    assert package.margins == (1440,) * 4
    assert package.monospace, "Liberation Mono, fixed pitch, on every run"


def words(text):
    return text.split()


def lines_of(text):
    # Lines end at "\n" alone: a form feed begins the line after a page
    # end, and stands last after one that ends the document, as in the
    # laid-out text.
    text = text.removesuffix("\f")
    assert text == "" or text.endswith("\n")
    return text.split("\n")[:-1]


def same_paragraphs(lines):
    # The reflowed line of a paragraph, its blanks and tabs aside.
    return [" ".join(line.replace("\f", "").split()) for line in lines]


@pytest.mark.parametrize("name", CASES)
def test_reflowed_text_is_one_paragraph_a_line(command, fixtures, name):
    case = CASES[name]
    options = [o for o in case.options if o in ("--codepage", "IBM-500")]
    text = reflow(command, fixtures[name], *options)
    assert same_paragraphs(lines_of(text)) == same_paragraphs(p.text for p in case.paragraphs)


@pytest.mark.parametrize("to", FORMATS)
@pytest.mark.parametrize("sample", documents.SAMPLES, ids=lambda p: p.stem)
def test_every_sample_reads_back_as_its_reflowed_text(command, tmp_path, sample, to):
    package = readers.READERS[to](convert(command, sample, to, tmp_path / f"{sample.stem}.{to}"))
    lines = lines_of(reflow(command, sample))
    assert same_paragraphs(p.text for p in package.paragraphs) == same_paragraphs(lines)


@pytest.fixture(scope="session")
def others(tmp_path_factory):
    """The page tests' documents, the module fuzzer's seeds and
    make_document's hostile ones: {name: path}."""
    out = {f"page-{n}": p for n, p in documents.write_pages(tmp_path_factory.mktemp("pages")).items()}
    out.update({f"corpus-{p.name}": p for p in documents.CORPUS})
    made = documents.write_hostile(tmp_path_factory.mktemp("made"), os.environ["DCAFFT_MAKE_DOCUMENT"])
    out.update({f"made-{p.stem}": p for p in made})
    return out


OTHERS = ([f"page-{n}" for n in documents.PAGES] + [f"corpus-{p.name}" for p in documents.CORPUS] +
          [f"made-{k}" for k in documents.HOSTILE])


@pytest.mark.parametrize("to", FORMATS)
@pytest.mark.parametrize("name", OTHERS)
def test_every_other_document_reads_back_as_its_reflowed_text(command, others, tmp_path, name, to):
    package = readers.READERS[to](convert(command, others[name], to, tmp_path / f"out.{to}"))
    lines = lines_of(reflow(command, others[name]))
    assert same_paragraphs(p.text for p in package.paragraphs) == same_paragraphs(lines)


def columns(line):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)


@pytest.mark.parametrize("width", [10, 30, 72])
@pytest.mark.parametrize("name", ["justified", "syllable_hyphen", "indents"])
def test_width_rewraps_each_paragraph_with_the_same_words(command, fixtures, name, width):
    text = run(command, "--to", "text", "--width", width, fixtures[name]).stdout.decode("utf-8")
    lines = [line for line in lines_of(text) if line.strip()]
    at = 0
    for paragraph in filter(None, map(str.split, lines_of(reflow(command, fixtures[name])))):
        group = []
        while sum(len(line.split()) for line in group) < len(paragraph) and at < len(lines):
            group.append(lines[at])
            at += 1
        assert [w for line in group for w in line.split()] == paragraph
        # A word longer than the width stands alone on its line, and no
        # line could have taken the next one's first word.
        assert all(columns(line.rstrip()) <= width or len(line.split()) == 1 for line in group), group
        for line, following in zip(group, group[1:]):
            assert columns(line.rstrip()) + 1 + columns(following.split()[0]) > width, (line, following)
    assert at == len(lines), lines[at:]


@pytest.mark.parametrize("width", ["9", "0", "-5", "wide"])
def test_a_width_below_ten_columns_is_a_usage_error(command, fixtures, width):
    result = run(command, "--to", "text", "--width", width, fixtures["justified"], check=False)
    assert result.returncode == 2, result
    assert re.search(rb"width", result.stderr), result.stderr
