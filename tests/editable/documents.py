"""The documents the ODT, DOCX and reflowed-text tests convert: one small
document a feature, in the samples' markup (samples/make_samples.py, with
{ff} the formatter's page end 0x0C and {nl} a new line 0x15 as in
tests/pages/), each with the paragraphs a word processor must read back;
and the hostile ones, the module fuzzer's seeds and make_document's.

A paragraph's expectation is a Para: its text (a tab as "\\t"), and only
what the case is about: the characters that carry an attribute, in order;
font sizes by word; tab stops as (kind, alignment character, twips from the
margin); indents and line spacing in twips; a page break before it;
justification.
"""
import dataclasses
import pathlib
import subprocess
import sys

SOURCE = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "samples"))
import make_samples  # noqa: E402

make_samples.SIMPLE.update({"ff": b"\x0c", "nl": b"\x15"})
SAMPLES = sorted((SOURCE / "samples").glob("*.fft"))
CORPUS = sorted((SOURCE / "fuzz" / "corpus" / "module").iterdir())
# The page tests' documents (tests/pages/make_pages.py): their sources and
# the three it makes without one.
PAGES = sorted([p.stem for p in (SOURCE / "tests" / "pages").glob("*.txt")] + ["long", "newlines", "exact"])


@dataclasses.dataclass
class Para:
    text: str
    attrs: dict = None           # attribute -> the characters that carry it, in order
    sizes: dict = None           # word -> points
    tabs: list = None            # [(kind, char, twips)], kind "left" "center" "right" "char"
    left: int = None             # twips
    first: int = None            # twips from the margin, the first line
    spacing: int = None          # twips from base line to base line
    justified: bool = None
    page_break: bool = False     # checked on every paragraph


@dataclasses.dataclass
class Case:
    name: str
    markup: str
    paragraphs: list
    options: tuple = ()
    pages: int = None            # sheets LibreOffice lays it on; None: the page ends + 1
    checks: dict = dataclasses.field(default_factory=dict)  # package-wide: paper, margins
    data: bytes = None           # the document's bytes, where markup cannot say them


ROWS = [("Paper", "3.25", "1250.00"), ("Ink", "12.5", "7.125"), ("Toner", "120.75", "0.5"),
        ("Binders", "4", "88.0")]

# The indents' stops, from the margin whatever the indent.
STOPS = [("left", None, 720), ("left", None, 1440)]

CASES = [
    Case("attributes",
         "{b}Bold{/b} and {u}underlined{/u} and {s}struck{/s}, H{sub}2{/sub}O and x{sup}3{/sup}.\n",
         [Para("Bold and underlined and struck, H2O and x3.",
               attrs={"bold": "Bold", "underline": "underlined", "strike": "struck",
                      "sub": "2", "super": "3"})]),
    Case("font_sizes",
         "{font 11 240}Large {font 11 120}small {font 11 150}half {font 11 144}normal\n",
         [Para("Large small half normal", sizes={"Large": 20, "small": 10, "half": 12.5, "normal": 12})]),
    Case("tab_kinds",
         "{tabs L5 C15 R30 D40 K50 P60}{tab}left{tab}centre{tab}right{tab}3.25{tab}4,5{tab}12:30\n",
         [Para("\tleft\tcentre\tright\t3.25\t4,5\t12:30",
               tabs=[("left", None, 720), ("center", None, 2160), ("right", None, 4320),
                     ("char", ".", 5760), ("char", ",", 7200), ("char", ":", 8640)])]),
    # Rows ended by new lines, so that each is a paragraph of its own.
    Case("decimal_table",
         "{tabs L2 D20 D40}" + "".join(f"{{tab}}{a}{{tab}}{b}{{tab}}{c}{{nl}}{{join}}\n" for a, b, c in ROWS),
         [Para(f"\t{a}\t{b}\t{c}", tabs=[("left", None, 288), ("char", ".", 2880), ("char", ".", 5760)])
          for a, b, c in ROWS]),
    # A tab after text begins a row of columns, ended by its carrier return;
    # running text after the tab of a numbered item's first line, which the
    # next line goes on with, is no row.
    Case("numbered_items",
         "{tabs L5}1.{tab}A numbered item, whose text runs on past\n"
         "the end of its first line.{rcr}\n"
         "2.{tab}A second item, of one line.{rcr}\n",
         [Para("1.\tA numbered item, whose text runs on past the end of its first line.", tabs=[("left", None, 720)]),
          Para("2.\tA second item, of one line.", tabs=[("left", None, 720)])]),
    # Lines that each begin with a tab, as an address block stands at the
    # right of a letter: a line each.
    Case("address_block",
         "{tabs L40}{tab}Harrow & Finch Engineering\n{tab}1200 Commerce Street\n{tab}Dayton, Ohio 45402\n",
         [Para("\tHarrow & Finch Engineering"), Para("\t1200 Commerce Street"), Para("\tDayton, Ohio 45402")]),
    Case("indents",
         "{tabs L5 L10}{itab}{itab}Indented twice, a paragraph that runs\n"
         "on to a second line.{rcr}\n"
         "1.{itab}A hanging indent: the number stands out\n"
         "to the left of the lines that follow.{rcr}\n"
         "Flush with the margin again.\n",
         [Para("Indented twice, a paragraph that runs on to a second line.", left=1440, first=1440, tabs=STOPS),
          Para("1.\tA hanging indent: the number stands out to the left of the lines that follow.",
               left=720, first=0, tabs=STOPS),
          Para("Flush with the margin again.", left=0, first=0, tabs=STOPS)]),
    Case("spacing",
         "{spacing 4}Double spaced lines, a paragraph that runs on past\nthe width of a line and so takes two.{rcr}\n"
         "{spacing 2}{height 360}Lines a quarter inch apart, a paragraph that\n"
         "runs on past the width of a line and so takes two.{rcr}\n"
         "{height 240}Single spaced.\n",
         [Para("Double spaced lines, a paragraph that runs on past the width of a line and so takes two.",
               spacing=480),
          Para("Lines a quarter inch apart, a paragraph that runs on past the width of a line and so takes two.",
               spacing=360),
          Para("Single spaced.", spacing=240)]),
    Case("justified",
         "{justify}A justified paragraph, whose lines the page\n"
         "stretches to the widest line among them, while\n"
         "its last line stays as the document set it.{left}\n"
         "\n"
         "A paragraph set flush left, that runs on\n"
         "to a second line.\n",
         [Para("A justified paragraph, whose lines the page stretches to the widest line among them, "
               "while its last line stays as the document set it.", justified=True),
          Para(""),
          Para("A paragraph set flush left, that runs on to a second line.", justified=False)]),
    # A syllable hyphen at a carrier return joins the word; before a
    # paragraph end it stays, as does a required hyphen anywhere.
    Case("syllable_hyphen",
         "Conver{shy}\nsion joins the word; a well{rhy}\nknown word keeps its hyphen.{rcr}\n"
         "Split at the paragraph's end: conver{shy}{rcr}\n"
         "sion stays apart.\n",
         [Para("Conversion joins the word; a well-known word keeps its hyphen."),
          Para("Split at the paragraph's end: conver-"),
          Para("sion stays apart.")]),
    Case("paragraph_ends",
         "A carrier return joins this line\nto the next.\n"
         "\n"
         "A blank line ended the paragraph above.{rcr}\n"
         "A required carrier return ended that one,{nl}{join}\n"
         "and a new line that one.\n",
         [Para("A carrier return joins this line to the next."),
          Para(""),
          Para("A blank line ended the paragraph above."),
          Para("A required carrier return ended that one,"),
          Para("and a new line that one.")]),
    Case("page_ends",
         "The first page, ended by the formatter.{ff}{join}\n"
         "The second page, ended by a page end mark.\n"
         "{page}\n"
         "The third page.\n",
         [Para("The first page, ended by the formatter."),
          Para("The second page, ended by a page end mark.", page_break=True),
          Para("The third page.", page_break=True)]),
    # Blanks the XML would collapse: runs of them, leading, a required one.
    Case("blanks",
         "Two  blanks, three   blanks.{rcr}\n   Three leading blanks.{rcr}\nA{rsp}required space.\n",
         [Para("Two  blanks, three   blanks."), Para("   Three leading blanks."), Para("A\u00a0required space.")]),
    # Page ends in a row keep the empty page between them, as the printed
    # pages do; one that ends the document starts no sheet.
    Case("empty_page",
         "First.{ff}{join}\n{ff}{join}\nThird.{ff}{join}\n",
         [Para("First."), Para("", page_break=True), Para("Third.", page_break=True)]),
    Case("page_end_first",
         "{page}\nAfter a page end at the start.\n\n{page}\nAfter a blank line and a page end.\n",
         [Para(""), Para("After a page end at the start.", page_break=True), Para(""),
          Para("After a blank line and a page end.", page_break=True)]),
    Case("escapes",
         "Markup in the text: <b>&amp;</b> \"quoted\" 'single' {{braces}}\n",
         [Para("Markup in the text: <b>&amp;</b> \"quoted\" 'single' {braces}")]),
    # 0x4A 0x5A: cent and exclamation mark in 037, brackets in 500.
    Case("code_page", "", [Para("[x]")], options=("--codepage", "IBM-500"), data=b"\x4a\xa7\x5a\x0d"),
    # The same bytes after a declaration of code page 273: A and U umlaut.
    Case("declared_code_page", "", [Para("\u00c4x\u00dc")],
         data=b"\x2b\xd1\x06\x01\x01\x51\x01\x11\x4a\xa7\x5a\x0d"),
    Case("paper", "On A4 paper with margins of half an inch.\n",
         [Para("On A4 paper with margins of half an inch.")],
         options=("--paper", "a4", "--margin", "0.5in"),
         checks={"paper": (11906, 16838), "margin": 720}),
]

# The title is the file's name; these characters must survive the XML.
TITLED = "Q&A <draft> \"one\".fft"


def build(case):
    if case.data is not None:
        return case.data
    return make_samples.build(case.markup)


def write_fixtures(directory):
    """The feature documents as directory/NAME.fft; {name: path}."""
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    paths = {}
    for case in CASES:
        path = directory / f"{case.name}.fft"
        path.write_bytes(build(case))
        paths[case.name] = path
    return paths


def write_pages(directory):
    """The page tests' documents; {stem: path}."""
    subprocess.run([sys.executable, SOURCE / "tests" / "pages" / "make_pages.py", directory], check=True)
    return {p.stem: p for p in pathlib.Path(directory).glob("*.fft")}


# make_document's kinds, at sizes that keep each to a few sheets (a list of
# tab stops is a line).
HOSTILE = {"hostile": "16K", "controls": "8K", "characters": "8K", "tab_lists": "1K", "short_lengths": "2K",
           "blank_runs": "4K"}


def write_hostile(directory, make_document):
    """make_document's hostile and odd documents, small; [paths]."""
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    paths = []
    for kind, size in HOSTILE.items():
        path = directory / f"{kind}.fft"
        subprocess.run([make_document, kind, size, path], check=True)
        paths.append(path)
    return paths
