"""ODT through python3-odf and DOCX through python3-docx, read into one
shape the tests compare: the paragraphs with their characters' styles,
tab stops, indents, spacing and page breaks; the title, the creator, the
paper and the fixed-pitch face.  Styles are followed to where a value is
set (a run, its character style, the paragraph's style and theirs, the
defaults), as the word processors resolve them.
"""
import dataclasses
import re
import zipfile

import docx
from docx.enum.text import WD_ALIGN_PARAGRAPH, WD_LINE_SPACING, WD_TAB_ALIGNMENT
from docx.oxml.ns import qn
from odf import opendocument
from odf.config import ConfigItem
from odf.office import Text as OfficeText
from odf.namespaces import DCNS, FONS, METANS, STYLENS, SVGNS, TEXTNS, CONFIGNS


@dataclasses.dataclass
class ReadPara:
    text: str = ""
    styles: list = dataclasses.field(default_factory=list)  # per character: a dict
    tabs: list = dataclasses.field(default_factory=list)    # [(kind, char, twips from the margin)]
    left: int = 0
    first: int = 0
    spacing: object = None   # twips, or a description of what stands instead
    justified: bool = False
    page_break: bool = False
    collapsing: bool = False  # ODT: the last character was a blank of the XML's

    def carrying(self, attribute):
        return "".join(c for c, s in zip(self.text, self.styles) if s.get(attribute))

    def size_of(self, word):
        at = self.text.index(word)
        sizes = {self.styles[i].get("size") for i in range(at, at + len(word))}
        return sizes.pop() if len(sizes) == 1 else sorted(sizes, key=str)


@dataclasses.dataclass
class Package:
    paragraphs: list
    title: str = None
    creator: str = None
    paper: tuple = None      # twips
    margins: tuple = None    # left, right, top, bottom, twips
    monospace: bool = False  # Liberation Mono declared fixed-pitch and in use


UNITS = {"in": 1440.0, "cm": 1440 / 2.54, "mm": 144 / 2.54, "pt": 20.0, "pc": 240.0, "px": 15.0}


def twips(length):
    """An ODF length in twips; None for a percentage or nothing."""
    if not length:
        return None
    m = re.fullmatch(r"\s*(-?[0-9.]+)\s*([a-z]+)\s*", length)
    if not m or m.group(2) not in UNITS:
        return None
    return round(float(m.group(1)) * UNITS[m.group(2)])


# ---------------------------------------------------------------- DOCX

def _chain(style):
    while style is not None:
        yield style
        style = style.base_style


def _docx_defaults(document):
    rpr = document.styles.element.find(qn("w:docDefaults") + "/" + qn("w:rPrDefault") + "/" + qn("w:rPr"))
    return rpr


def _run_value(document, run, paragraph, get):
    value = get(run.font)
    if value is not None:
        return value
    for style in _chain(run.style):
        value = get(style.font)
        if value is not None:
            return value
    for style in _chain(paragraph.style):
        value = get(style.font)
        if value is not None:
            return value
    return None


def _para_value(paragraph, get):
    value = get(paragraph.paragraph_format)
    if value is not None:
        return value
    for style in _chain(paragraph.style):
        value = get(style.paragraph_format)
        if value is not None:
            return value
    return None


def _docx_tabs(paragraph):
    stops = {}
    for holder in [s.paragraph_format for s in reversed(list(_chain(paragraph.style)))] + [paragraph.paragraph_format]:
        for stop in holder.tab_stops:
            pos = round(stop.position / 635)  # EMU to twips
            if stop.alignment == WD_TAB_ALIGNMENT.CLEAR:
                stops.pop(pos, None)
                continue
            kind = {WD_TAB_ALIGNMENT.LEFT: ("left", None), WD_TAB_ALIGNMENT.CENTER: ("center", None),
                    WD_TAB_ALIGNMENT.RIGHT: ("right", None),
                    WD_TAB_ALIGNMENT.DECIMAL: ("char", None)}.get(stop.alignment, (str(stop.alignment), None))
            stops[pos] = (kind[0], kind[1], pos)
    return [stops[p] for p in sorted(stops)]


def _has_page_br(element):
    return any(br.get(qn("w:type")) == "page" for br in element.iter(qn("w:br")))


def read_docx(path):
    document = docx.Document(str(path))
    defaults = _docx_defaults(document)
    default_size = None
    if defaults is not None and defaults.find(qn("w:sz")) is not None:
        default_size = int(defaults.find(qn("w:sz")).get(qn("w:val"))) / 2
    # The defaults' spacing, where neither the paragraph nor its styles set one.
    default_spacing = None
    spacing = document.styles.element.find("/".join(qn(t) for t in ("w:docDefaults", "w:pPrDefault", "w:pPr",
                                                                     "w:spacing")))
    if spacing is not None and spacing.get(qn("w:line")) is not None:
        rule = spacing.get(qn("w:lineRule")) or "auto"
        line = int(spacing.get(qn("w:line")))
        default_spacing = line if rule in ("exact", "atLeast") else f"{rule} {line}"
    paragraphs = []
    break_after_previous = False
    for paragraph in document.paragraphs:
        out = ReadPara()
        text_seen = False
        out.page_break = break_after_previous or bool(_para_value(paragraph, lambda f: f.page_break_before))
        break_after_previous = False
        for r in paragraph._p.iter(qn("w:r")):
            run = docx.text.run.Run(r, paragraph)
            style = {
                "bold": bool(_run_value(document, run, paragraph, lambda f: f.bold)),
                "underline": bool(_run_value(document, run, paragraph, lambda f: f.underline)),
                "strike": bool(_run_value(document, run, paragraph, lambda f: f.strike or f.double_strike or None)),
                "super": bool(_run_value(document, run, paragraph, lambda f: f.superscript)),
                "sub": bool(_run_value(document, run, paragraph, lambda f: f.subscript)),
            }
            size = _run_value(document, run, paragraph, lambda f: f.size)
            style["size"] = size.pt if size is not None else default_size
            for child in r:
                piece = ""
                if child.tag == qn("w:t"):
                    piece = child.text or ""
                elif child.tag == qn("w:tab"):
                    piece = "\t"
                elif child.tag == qn("w:noBreakHyphen"):
                    piece = "-"
                elif child.tag == qn("w:br"):
                    if child.get(qn("w:type")) == "page":
                        if text_seen:
                            break_after_previous = True
                        else:
                            out.page_break = True
                    else:
                        piece = "\n"
                if piece:
                    text_seen = True
                    if break_after_previous:  # text after a page break inside the paragraph
                        out.text += "\f"
                        out.styles.append({})
                        break_after_previous = False
                    out.text += piece
                    out.styles.extend(dict(style) for _ in piece)
        ppr = paragraph._p.pPr
        if ppr is not None and ppr.find(qn("w:sectPr")) is not None:
            kind = ppr.find(qn("w:sectPr") + "/" + qn("w:type"))
            if kind is None or kind.get(qn("w:val")) in (None, "nextPage", "oddPage", "evenPage"):
                break_after_previous = True
        out.tabs = _docx_tabs(paragraph)
        left = _para_value(paragraph, lambda f: f.left_indent)
        first = _para_value(paragraph, lambda f: f.first_line_indent)
        out.left = round(left / 635) if left is not None else 0
        out.first = out.left + (round(first / 635) if first is not None else 0)
        rule = _para_value(paragraph, lambda f: f.line_spacing_rule)
        spacing = _para_value(paragraph, lambda f: f.line_spacing)
        if rule in (WD_LINE_SPACING.EXACTLY, WD_LINE_SPACING.AT_LEAST) and spacing is not None:
            out.spacing = round(spacing / 635)
        elif spacing is not None:
            out.spacing = f"{rule} {spacing}"
        elif default_spacing is not None:
            out.spacing = default_spacing
        alignment = _para_value(paragraph, lambda f: f.alignment)
        out.justified = alignment in (WD_ALIGN_PARAGRAPH.JUSTIFY, WD_ALIGN_PARAGRAPH.DISTRIBUTE)
        paragraphs.append(out)

    section = document.sections[-1]
    package = Package(paragraphs)
    package.title = document.core_properties.title
    package.creator = document.core_properties.author
    package.paper = (round(section.page_width / 635), round(section.page_height / 635))
    package.margins = tuple(round(m / 635) for m in (section.left_margin, section.right_margin,
                                                     section.top_margin, section.bottom_margin))
    # The face: every run's (or its styles', or the defaults') ASCII font,
    # declared in the font table as fixed-pitch.
    fixed = set()
    with zipfile.ZipFile(path) as z:
        if "word/fontTable.xml" in z.namelist():
            table = z.read("word/fontTable.xml").decode("utf-8")
            for m in re.finditer(r"<w:font\b[^>]*w:name=\"([^\"]+)\"(.*?)</w:font>", table, re.S):
                if re.search(r"<w:pitch\b[^>]*w:val=\"fixed\"", m.group(2)):
                    fixed.add(m.group(1))
    default_face = None
    if defaults is not None and defaults.find(qn("w:rFonts")) is not None:
        default_face = defaults.find(qn("w:rFonts")).get(qn("w:ascii"))
    faces = set()
    for paragraph in document.paragraphs:
        for r in paragraph._p.iter(qn("w:r")):
            run = docx.text.run.Run(r, paragraph)
            faces.add(_run_value(document, run, paragraph, lambda f: f.name) or default_face)
    package.monospace = bool(faces) and faces <= {"Liberation Mono"} and "Liberation Mono" in fixed
    return package


# ---------------------------------------------------------------- ODT

def _attr(element, ns, name):
    return element.attributes.get((ns, name))


class _OdtStyles:
    def __init__(self, document):
        self.by_name = {}
        self.defaults = {}
        for holder in (document.styles, document.automaticstyles):
            for style in holder.childNodes:
                if style.qname == (STYLENS, "style"):
                    self.by_name[(_attr(style, STYLENS, "family"), _attr(style, STYLENS, "name"))] = style
                elif style.qname == (STYLENS, "default-style"):
                    self.defaults[_attr(style, STYLENS, "family")] = style

    def chain(self, family, name):
        seen = set()
        while name and (family, name) in self.by_name and name not in seen:
            seen.add(name)
            style = self.by_name[(family, name)]
            yield style
            name = _attr(style, STYLENS, "parent-style-name")
        if family in self.defaults:
            yield self.defaults[family]

    def value(self, styles, kind, ns, name):
        for style in styles:
            for props in style.childNodes:
                if props.qname == (STYLENS, kind):
                    value = _attr(props, ns, name)
                    if value is not None:
                        return value
        return None

    def tab_stops(self, styles):
        for style in styles:
            for props in style.childNodes:
                if props.qname == (STYLENS, "paragraph-properties"):
                    for holder in props.childNodes:
                        if holder.qname == (STYLENS, "tab-stops"):
                            return holder.childNodes
        return []


def _odt_text_style(styles, span_styles, para_styles):
    def get(ns, name):
        for chain in span_styles + [para_styles]:
            value = styles.value(chain, "text-properties", ns, name)
            if value is not None:
                return value
        return None
    weight = get(FONS, "font-weight") or "normal"
    position = (get(STYLENS, "text-position") or "0%").split()[0]
    size = get(FONS, "font-size")
    return {
        "bold": weight == "bold" or (weight.isdigit() and int(weight) >= 600),
        "underline": (get(STYLENS, "text-underline-style") or "none") != "none",
        "strike": (get(STYLENS, "text-line-through-style") or "none") != "none",
        "super": position == "super" or (position.endswith("%") and float(position[:-1]) > 0),
        "sub": position == "sub" or (position.endswith("%") and float(position[:-1]) < 0),
        "size": twips(size) / 20 if twips(size) is not None else size,
        "face": get(STYLENS, "font-name"),
    }


def _odt_walk(node, styles, span_chain, para_chain, out):
    for child in node.childNodes:
        if child.nodeType == child.TEXT_NODE:
            # White space in the XML collapses to one blank, none at the
            # paragraph's start; text:s and text:tab stand for their own.
            piece = re.sub(r"[ \t\r\n]+", " ", str(child.data))
            if piece.startswith(" ") and (not out.text or out.collapsing):
                piece = piece[1:]
            if piece:
                out.collapsing = piece.endswith(" ")
        elif child.qname in ((TEXTNS, "span"), (TEXTNS, "a")):
            name = _attr(child, TEXTNS, "style-name")
            chain = list(styles.chain("text", name)) if name else []
            _odt_walk(child, styles, [chain] + span_chain, para_chain, out)
            continue
        else:
            piece = {(TEXTNS, "tab"): "\t", (TEXTNS, "line-break"): "\n"}.get(child.qname, "")
            if child.qname == (TEXTNS, "s"):
                piece = " " * int(_attr(child, TEXTNS, "c") or 1)
            if piece:
                out.collapsing = False
        if piece:
            style = _odt_text_style(styles, span_chain, para_chain)
            out.text += piece
            out.styles.extend(dict(style) for _ in piece)


def _odt_paragraphs(node):
    for child in node.childNodes:
        if child.nodeType != child.ELEMENT_NODE:
            continue
        if child.qname in ((TEXTNS, "p"), (TEXTNS, "h")):
            yield child
        else:
            yield from _odt_paragraphs(child)


def read_odt(path):
    document = opendocument.load(str(path))
    styles = _OdtStyles(document)
    relative = True  # the word processor's own default for tab stops of ODF files
    for item in document.settings.getElementsByType(ConfigItem):
        if _attr(item, CONFIGNS, "name") == "TabsRelativeToIndent":
            relative = str(item).strip() == "true"
    paragraphs = []
    break_next = False
    first_master = None
    body = document.getElementsByType(OfficeText)[0]
    for number, p in enumerate(_odt_paragraphs(body)):
        name = _attr(p, TEXTNS, "style-name")
        chain = list(styles.chain("paragraph", name))
        out = ReadPara()
        master = None
        for style in chain:
            master = master or _attr(style, STYLENS, "master-page-name")
        if number == 0:
            first_master = master
        out.page_break = (break_next or styles.value(chain, "paragraph-properties", FONS, "break-before") == "page"
                          or (number > 0 and bool(master)))
        break_next = styles.value(chain, "paragraph-properties", FONS, "break-after") == "page"
        _odt_walk(p, styles, [], chain, out)
        out.left = twips(styles.value(chain, "paragraph-properties", FONS, "margin-left")) or 0
        out.first = out.left + (twips(styles.value(chain, "paragraph-properties", FONS, "text-indent")) or 0)
        height = styles.value(chain, "paragraph-properties", FONS, "line-height")
        least = styles.value(chain, "paragraph-properties", STYLENS, "line-height-at-least")
        if twips(height) is not None:
            out.spacing = twips(height)
        elif twips(least) is not None:
            out.spacing = twips(least)
        elif height or least:
            out.spacing = f"line-height {height or least}"
        out.justified = styles.value(chain, "paragraph-properties", FONS, "text-align") in ("justify",)
        for stop in styles.tab_stops(chain):
            if stop.qname != (STYLENS, "tab-stop"):
                continue
            kind = _attr(stop, STYLENS, "type") or "left"
            pos = twips(_attr(stop, STYLENS, "position")) + (out.left if relative else 0)
            out.tabs.append((kind, _attr(stop, STYLENS, "char") if kind == "char" else None, pos))
        out.tabs.sort(key=lambda t: t[2])
        paragraphs.append(out)

    package = Package(paragraphs)
    for node in document.meta.childNodes:
        if node.qname == (DCNS, "title"):
            package.title = str(node)
        elif node.qname in ((DCNS, "creator"), (METANS, "initial-creator")) and not package.creator:
            package.creator = str(node)
    masters = [m for m in document.masterstyles.childNodes if m.qname == (STYLENS, "master-page")]
    master = next((m for m in masters if _attr(m, STYLENS, "name") == first_master), masters[0] if masters else None)
    if master is not None:
        layout_name = _attr(master, STYLENS, "page-layout-name")
        for layout in document.automaticstyles.childNodes + document.styles.childNodes:
            if layout.qname == (STYLENS, "page-layout") and _attr(layout, STYLENS, "name") == layout_name:
                for props in layout.childNodes:
                    if props.qname == (STYLENS, "page-layout-properties"):
                        get = lambda n: twips(_attr(props, FONS, n))  # noqa: E731
                        package.paper = (get("page-width"), get("page-height"))
                        package.margins = tuple(get(f"margin-{side}") for side in ("left", "right", "top", "bottom"))
    fixed = set()
    for holder in document.fontfacedecls.childNodes:
        if holder.qname == (STYLENS, "font-face") and _attr(holder, STYLENS, "font-pitch") == "fixed":
            family = (_attr(holder, SVGNS, "font-family") or "").strip("'\"")
            if family == "Liberation Mono":
                fixed.add(_attr(holder, STYLENS, "name"))
    faces = {s.get("face") for para in paragraphs for s in para.styles}
    package.monospace = bool(faces) and bool(fixed) and faces <= fixed
    return package


READERS = {"odt": read_odt, "docx": read_docx}
