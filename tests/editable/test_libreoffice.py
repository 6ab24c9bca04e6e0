"""Every ODT and DOCX made from the samples, the feature documents, the
page tests' documents and hostile documents (the module fuzzer's seeds,
make_document's) opened by LibreOffice, one process for all of them: each opens with its format's
filter; its text has the words of `--to text --reflow` in order; its PDF
starts a sheet at every page end of the document (0x0C, 0x3A) and, where
the document fits its sheets, at no other place; LibreOffice reads the tab
stops and indents back; tab stops, the decimal table's among them, put
their columns where they stand."""
import os
import re
import subprocess
import xml.etree.ElementTree as ET

import pytest

import documents
from conftest import FORMATS, convert, reflow, run
from office import Office

CASES = {case.name: case for case in documents.CASES}

NAMES = ([f"sample-{p.stem}" for p in documents.SAMPLES] + [f"feature-{n}" for n in CASES] +
         [f"page-{n}" for n in documents.PAGES] + [f"corpus-{p.name}" for p in documents.CORPUS] +
         [f"made-{k}" for k in documents.HOSTILE])


def options_of(name):
    return CASES[name[len("feature-"):]].options if name.startswith("feature-") else ()


@pytest.fixture(scope="session")
def sources(fixtures, tmp_path_factory):
    """{name: the document}"""
    made = documents.write_hostile(tmp_path_factory.mktemp("made"), os.environ["DCAFFT_MAKE_DOCUMENT"])
    out = {f"sample-{p.stem}": p for p in documents.SAMPLES}
    out.update({f"feature-{n}": p for n, p in fixtures.items()})
    pages = documents.write_pages(tmp_path_factory.mktemp("pages"))
    out.update({f"page-{n}": p for n, p in pages.items()})
    out.update({f"corpus-{p.name}": p for p in documents.CORPUS})
    out.update({f"made-{p.stem}": p for p in made})
    assert sorted(out) == sorted(NAMES)
    return out


@pytest.fixture(scope="session")
def opened(command, sources, tmp_path_factory):
    """{(name, format): what LibreOffice made of it}; a document dcafft
    would not convert is an AssertionError of its own."""
    work = tmp_path_factory.mktemp("office")
    made, results = {}, {}
    for name, source in sources.items():
        for to in FORMATS:
            try:
                made[(name, to)] = convert(command, source, to, work / f"{name}-{to}.{to}", *options_of(name))
            except AssertionError as e:
                results[(name, to)] = e
    with Office(work) as office:
        for key, path in made.items():
            results[key] = office.convert(path, work)
    return results


def opened_ok(opened, name, to):
    result = opened[(name, to)]
    if isinstance(result, AssertionError):
        raise result
    assert result.ok, f"LibreOffice did not open {name}.{to}: {result.error}"
    return result


# Characters XML 1.0 cannot hold, which a package leaves out (a form feed
# stays: the reflowed text begins a line with one after a page end).
NOT_XML = re.compile("[\x00-\x08\x0b\x0e-\x1f\ufffe\uffff\ud800-\udfff]")


def words(text):
    return NOT_XML.sub("", text.lstrip("\ufeff")).split()


@pytest.mark.parametrize("to", FORMATS)
@pytest.mark.parametrize("name", NAMES)
def test_opens_and_has_the_reflowed_words_in_order(command, sources, opened, name, to):
    result = opened_ok(opened, name, to)
    got = words(result.txt.read_text(encoding="utf-8"))
    want = words(reflow(command, sources[name], *[o for o in options_of(name) if o in ("--codepage", "IBM-500")]))
    if got != want:
        at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
        pytest.fail(f"{name}.{to}: {len(got)} words, reflowed text {len(want)}; first difference at word {at}: "
                    f"LibreOffice {got[at:at + 6]} reflowed {want[at:at + 6]}")


def pdf_pages(pdf):
    """The words of each sheet of a PDF."""
    count = int(re.search(rb"Pages:\s+(\d+)", subprocess.run(["pdfinfo", pdf], capture_output=True,
                                                               check=True).stdout).group(1))
    text = subprocess.run(["pdftotext", "-raw", "-enc", "UTF-8", pdf, "-"], capture_output=True, check=True).stdout
    pages = text.decode("utf-8").split("\f")[:count]
    assert len(pages) == count
    return [words(page) for page in pages]


def letters(words_):
    # Hyphens aside, so that a word split at its line's end is whole, and
    # blanks, which a change of baseline puts into a word for pdftotext.
    return "".join(words_).replace("-", "")


def begins(sheet, first):
    """Whether a sheet's words begin with a page's first words."""
    return letters(sheet).startswith(letters(first))


@pytest.mark.parametrize("to", FORMATS)
@pytest.mark.parametrize("name", NAMES)
def test_every_page_end_starts_a_sheet(command, sources, opened, name, to):
    result = opened_ok(opened, name, to)
    sheets = pdf_pages(result.pdf)
    # The document's pages as the laid-out text gives them, a form feed at
    # each page end; one that ends the document starts no sheet.
    layout = run(command, *[o for o in options_of(name) if o in ("--codepage", "IBM-500")], sources[name]).stdout
    pages = layout.decode("utf-8").split("\f")
    if len(pages) > 1 and not pages[-1].strip():
        pages.pop()
    firsts = [tuple(words(p)[:4]) for p in pages]
    # Each page's first words begin a sheet, in order (a page that fills
    # more than its sheet goes on to the next).
    sheet = 0
    for n, first in enumerate(firsts):
        while sheet < len(sheets) and not begins(sheets[sheet], first):
            # Blanks may fill sheets before the first words.
            assert n > 0 or not sheets[sheet], f"the first sheet begins {sheets[0][:4]}, the document {first}"
            sheet += 1
        assert sheet < len(sheets), (f"page {n + 1} of {len(firsts)}, beginning {first}, begins no sheet: "
                                     f"sheets begin {[tuple(s[:4]) for s in sheets]}")
        sheet += 1
    if name.startswith("feature-"):
        assert len(sheets) == (CASES[name[8:]].pages or len(firsts))


@pytest.mark.parametrize("to", FORMATS)
@pytest.mark.parametrize("name", [n for n, c in CASES.items() if any(p.tabs or p.left for p in c.paragraphs)])
def test_libreoffice_reads_the_tab_stops_and_indents_back(opened, name, to):
    result = opened_ok(opened, f"feature-{name}", to)
    got = result.paragraphs
    want = CASES[name].paragraphs
    assert [p["text"] for p in got] == [p.text for p in want]
    for g, w in zip(got, want):
        if w.tabs is not None and to == "odt":
            assert g["tabs"] == w.tabs, w.text
        elif w.tabs is not None:  # a decimal stop of DOCX aligns on the decimal point
            assert [(k, pos) for k, _, pos in g["tabs"]] == [(k, pos) for k, _, pos in w.tabs], w.text
            assert {c for k, c, _ in g["tabs"] if k == "char"} <= {"."}, w.text
        if w.left is not None:
            assert (g["left"], g["first"]) == (w.left, w.first), w.text


def pdf_words(pdf):
    """[(text, xMin, xMax, yMin, sheet)] of every word, in points."""
    out = subprocess.run(["pdftotext", "-bbox", pdf, "-"], capture_output=True, check=True).stdout.decode("utf-8")
    out = re.sub(r"<!DOCTYPE[^>]*>", "", out)
    root = ET.fromstring(out)
    xhtml = "{http://www.w3.org/1999/xhtml}"
    return [(w.text, float(w.get("xMin")), float(w.get("xMax")), float(w.get("yMin")), n)
            for n, page in enumerate(root.iter(xhtml + "page")) for w in page.iter(xhtml + "word")]


def aligned_at(word, char):
    """Where a fixed-pitch word's alignment character stands (its end
    where it has none)."""
    text, x0, x1 = word[:3]
    at = text.find(char)
    return x1 if at < 0 else x0 + (x1 - x0) * at / len(text)


MARGIN = 72.0  # points


REPORT_ROWS = [("District", "Calls", "Hours", "Cost"), ("Northern", "1,284", "3.1", "41.20"),
               ("Central", "912", "3.6", "38.75"), ("Southern", "655", "4.0", "44.10"),
               ("Total", "2,851", "3.4", "41.05")]
TABLES = {
    # rows, and each column's stop: kind and twips
    "feature-decimal_table": (documents.ROWS, [("left", 288), (".", 2880), (".", 5760)]),
    # The sample's table, its rows ended by carrier returns as the
    # formatter wrote them.
    "sample-report": (REPORT_ROWS, [("left", 720), ("right", 4320), (".", 6048), (".", 7776)]),
}


@pytest.mark.parametrize("to", FORMATS)
@pytest.mark.parametrize("name", TABLES)
def test_a_decimal_table_keeps_its_columns(opened, name, to):
    rows, stops = TABLES[name]
    result = opened_ok(opened, name, to)
    lines = {}
    for word in pdf_words(result.pdf):
        lines.setdefault((word[4], round(word[3])), []).append(word)
    table = [line for _, line in sorted(lines.items())
             if tuple(w[0] for w in sorted(line, key=lambda w: w[1])) in rows]
    heads = {row[0] for row in rows}
    assert [tuple(w[0] for w in sorted(line, key=lambda w: w[1])) for line in table] == rows, (
        "the rows are not lines of their own: " +
        repr([[w[0] for w in line] for _, line in sorted(lines.items()) if heads & {w[0] for w in line}]))
    for line in table:
        for word, (kind, twips) in zip(sorted(line, key=lambda w: w[1]), stops):
            x = {"left": word[1], "right": word[2]}.get(kind) or aligned_at(word, kind)
            assert x == pytest.approx(MARGIN + twips / 20, abs=1), (word, kind, twips)


@pytest.mark.parametrize("to", FORMATS)
def test_every_kind_of_tab_stop_places_its_text(opened, to):
    result = opened_ok(opened, "feature-tab_kinds", to)
    placed = {w[0]: w for w in pdf_words(result.pdf)}
    at = lambda twips: MARGIN + twips / 20  # noqa: E731
    assert placed["left"][1] == pytest.approx(at(720), abs=1)
    assert (placed["centre"][1] + placed["centre"][2]) / 2 == pytest.approx(at(2160), abs=1)
    assert placed["right"][2] == pytest.approx(at(4320), abs=1)
    assert aligned_at(placed["3.25"], ".") == pytest.approx(at(5760), abs=1)
    if to == "odt":  # DOCX aligns its decimal stops on the decimal point alone
        assert aligned_at(placed["4,5"], ",") == pytest.approx(at(7200), abs=1)
        assert aligned_at(placed["12:30"], ":") == pytest.approx(at(8640), abs=1)


@pytest.mark.parametrize("to", FORMATS)
@pytest.mark.parametrize("name,paper,margin", [
    ("feature-attributes", (612, 792), 72),       # letter, an inch: the defaults
    ("feature-paper", (595.28, 841.89), 36),      # --paper a4 --margin 0.5in
])
def test_the_paper_and_margins_reach_the_sheet(opened, name, paper, margin, to):
    result = opened_ok(opened, name, to)
    info = subprocess.run(["pdfinfo", result.pdf], capture_output=True, check=True).stdout.decode()
    width, height = map(float, re.search(r"Page size:\s+([0-9.]+) x ([0-9.]+) pts", info).groups())
    assert (width, height) == pytest.approx(paper, abs=0.5)
    first = pdf_words(result.pdf)[0]
    assert first[1] == pytest.approx(margin, abs=1)


@pytest.mark.parametrize("to", FORMATS)
@pytest.mark.parametrize("name", ["feature-attributes", "sample-memo"])
def test_libreoffice_sets_it_in_liberation_mono(opened, name, to):
    result = opened_ok(opened, name, to)
    listing = subprocess.run(["pdffonts", result.pdf], capture_output=True, check=True).stdout.decode()
    faces = {line.split()[0].split("+")[-1] for line in listing.splitlines()[2:]}
    assert faces and all(face.startswith("LiberationMono") for face in faces), faces


def sheet_lines(pdf):
    """The lines of the first sheet, top down, each its words left to right."""
    lines = {}
    for word in pdf_words(pdf):
        if word[4] == 0:
            lines.setdefault(round(word[3]), []).append(word)
    return [sorted(line, key=lambda w: w[1]) for _, line in sorted(lines.items())]


@pytest.mark.parametrize("to", FORMATS)
def test_indents_place_every_line(opened, to):
    lines = sheet_lines(opened_ok(opened, "feature-indents", to).pdf)
    starts = [(line[0][0], line[0][1]) for line in lines]
    # Indented twice: every line at 1440 twips; the hanging indent: the
    # number at the margin, its text and the lines after it at 720.
    expected = {"Indented": 1440, "1.": 0, "Flush": 0}
    first_of = {line[0][0]: line for line in lines}
    assert first_of["1."][1][1] == pytest.approx(MARGIN + 36, abs=1), "the text after the number"
    paragraph = None
    for word, x in starts:
        paragraph = {"Indented": "indented", "1.": "hanging", "Flush": "flush"}.get(word, paragraph)
        want = expected.get(word, {"indented": 1440, "hanging": 720, "flush": 0}[paragraph])
        assert x == pytest.approx(MARGIN + want / 20, abs=1), (word, starts)
    assert len(starts) == 5  # two lines each, then one


@pytest.mark.parametrize("to", FORMATS)
def test_a_justified_paragraph_reaches_the_right_margin(opened, to):
    lines = sheet_lines(opened_ok(opened, "feature-justified", to).pdf)
    right = 612 - MARGIN
    ends = [line[-1][2] for line in lines]
    flush = next(i for i, line in enumerate(lines) if line[0][0] == "A" and line[1][0] == "paragraph")
    # Every line of the justified paragraph but its last ends at the margin;
    # none of the flush-left one does.
    assert flush >= 3
    assert all(end == pytest.approx(right, abs=1) for end in ends[:flush - 1]), ends
    assert all(end < right - 10 for end in ends[flush - 1:]), ends


@pytest.mark.parametrize("to", FORMATS)
def test_line_spacing_is_the_distance_from_line_to_line(opened, to):
    lines = sheet_lines(opened_ok(opened, "feature-spacing", to).pdf)
    spacing = {"Double": 480, "Lines": 360, "Single": 240}
    firsts = [line[0][0] for line in lines]
    assert [w for w in firsts if w in spacing] == list(spacing) and len(lines) == 5, firsts
    for (above, below) in zip(lines, lines[1:]):
        if below[0][0] not in spacing:  # the paragraph's second line
            twips = spacing[above[0][0]]
            assert below[0][3] - above[0][3] == pytest.approx(twips / 20, abs=0.5), above[0][0]


@pytest.mark.parametrize("to", FORMATS)
def test_font_sizes_reach_the_sheet(opened, to):
    placed = {w[0]: w for w in pdf_words(opened_ok(opened, "feature-font_sizes", to).pdf)}
    # A fixed-pitch word's width is its size: 0.6 em a letter.
    for word, points in CASES["font_sizes"].paragraphs[0].sizes.items():
        text, x0, x1 = placed[word][:3]
        assert (x1 - x0) / len(text) == pytest.approx(0.6 * points, rel=0.03), word
