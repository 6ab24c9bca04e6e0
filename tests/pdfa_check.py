#!/usr/bin/env python3
"""What a PDF/A-2b file must carry, read from qpdf's JSON of it.

pdfa_check.py FILE TITLE LANG: prints each clause the file fails, one a
line, and exits 1 when there is any; 0 and nothing printed when it meets
them all.  The file is read twice: its streams as stored (their filters)
and decoded (their data).
"""
import base64
import datetime
import json
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

path, want_title, want_lang = sys.argv[1:4]
problems = []


def problem(text):
    problems.append(text)


def objects(*options):
    out = subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", *options, path],
                         check=True, capture_output=True).stdout
    return json.loads(out)["qpdf"][1]


stored = objects("--decode-level=none", "--json-stream-data=none")
decoded = objects("--json-stream-data=inline")


def value(ref, table=stored):
    """The object ref names ("5 0 R"), a stream as its dictionary; a direct value as it is."""
    if isinstance(ref, str) and ref.endswith(" R"):
        entry = table["obj:" + ref]
        return entry["stream"]["dict"] if "stream" in entry else entry["value"]
    return ref


def data(ref):
    return base64.b64decode(decoded["obj:" + ref]["stream"]["data"])


def text(v):
    """A string of qpdf's JSON as text: u: UTF-8, b: the bytes of PDFDocEncoding or UTF-16."""
    if not isinstance(v, str):
        return None
    if v.startswith("u:"):
        return v[2:]
    raw = bytes.fromhex(v[2:])
    return raw[2:].decode("utf-16-be") if raw.startswith(b"\xfe\xff") else raw.decode("latin-1")


def pdf_date(v):
    m = re.fullmatch(r"D:(\d{4})(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)(?:Z|([+-])(\d\d)'(\d\d)'?)(?:00'00'?)?", v or "")
    if not m:
        return None
    y, mo, d, h, mi, s = (int(g) for g in m.groups()[:6])
    offset = 0 if m.group(7) is None else (1 if m.group(7) == "+" else -1) * (int(m.group(8)) * 60 + int(m.group(9)))
    return datetime.datetime(y, mo, d, h, mi, s, tzinfo=datetime.timezone(datetime.timedelta(minutes=offset)))


with open(path, "rb") as f:
    head = f.read(64)
if not re.match(rb"%PDF-1\.[0-7]\r?\n%[\x80-\xff]{4}", head):
    problem("header: %PDF-1.n and a comment of four bytes above 127")

trailer = stored["trailer"]["value"]
ids = trailer.get("/ID")
if not (isinstance(ids, list) and len(ids) == 2 and all(isinstance(i, str) and len(i) == 2 + 32 for i in ids)):
    problem(f"trailer: /ID of two 16-byte strings, not {ids!r}")
if "/Encrypt" in trailer:
    problem("trailer: /Encrypt")
catalog = value(trailer["/Root"])
info = value(trailer.get("/Info", {}))

# The metadata: XMP, unfiltered, naming the part and conformance, and saying
# what the Info dictionary says.
ns = {"x": "adobe:ns:meta/", "rdf": "http://www.w3.org/1999/02/22-rdf-syntax-ns#",
      "pdfaid": "http://www.aiim.org/pdfa/ns/id/", "dc": "http://purl.org/dc/elements/1.1/",
      "xmp": "http://ns.adobe.com/xap/1.0/", "pdf": "http://ns.adobe.com/pdf/1.3/"}
meta_ref = catalog.get("/Metadata")
xmp = {}
if not isinstance(meta_ref, str):
    problem("catalog: no /Metadata stream")
else:
    meta = value(meta_ref)
    if meta.get("/Type") != "/Metadata" or meta.get("/Subtype") != "/XML":
        problem(f"metadata: /Type /Metadata /Subtype /XML, not {meta}")
    if "/Filter" in meta:
        problem("metadata: filtered")
    packet = data(meta_ref)
    if not packet.startswith(b'<?xpacket begin="\xef\xbb\xbf" id="W5M0MpCehiHzreSzNTczkc9d"?>'):
        problem("metadata: the packet's header")
    if not packet.rstrip().endswith(b"<?xpacket end=\"w\"?>"):
        problem("metadata: the packet's trailer")
    body = packet[packet.index(b"?>") + 2:packet.rindex(b"<?xpacket")]
    root = ET.fromstring(body)
    for description in root.iterfind("rdf:RDF/rdf:Description", ns):
        for element in description:
            xmp[element.tag] = element
    def xmp_text(prefix, name):
        element = xmp.get("{%s}%s" % (ns[prefix], name))
        if element is None:
            return None
        li = element.find("rdf:Alt/rdf:li", ns)
        return (li if li is not None else element).text
    if xmp_text("pdfaid", "part") != "2" or xmp_text("pdfaid", "conformance") != "B":
        problem("metadata: pdfaid:part 2 and pdfaid:conformance B")
    li = xmp.get("{%s}title" % ns["dc"])
    li = li.find("rdf:Alt/rdf:li", ns) if li is not None else None
    if li is None or li.get("{http://www.w3.org/XML/1998/namespace}lang") != "x-default":
        problem("metadata: dc:title as an x-default alternative")
    for key, prefix, name in [("/Title", "dc", "title"), ("/Creator", "xmp", "CreatorTool"),
                              ("/Producer", "pdf", "Producer")]:
        if text(info.get(key)) != xmp_text(prefix, name):
            problem(f"metadata: {prefix}:{name} {xmp_text(prefix, name)!r}, Info's {key} {text(info.get(key))!r}")
    for key, name in [("/CreationDate", "CreateDate"), ("/ModDate", "ModifyDate")]:
        date = pdf_date(text(info.get(key)))
        stamp = xmp_text("xmp", name)
        if date is None:
            problem(f"info: {key} {text(info.get(key))!r} is not a PDF date (D:...)")
        elif stamp is None or datetime.datetime.fromisoformat(stamp) != date:
            problem(f"metadata: xmp:{name} {stamp!r}, not Info's {key} {text(info.get(key))!r}")
if text(info.get("/Title")) != want_title:
    problem(f"info: /Title {text(info.get('/Title'))!r}, not {want_title!r}")

# The output intent: GTS_PDFA1 with an RGB profile of three components.
intents = [value(i) for i in value(catalog.get("/OutputIntents", []))]
if len(intents) != 1 or intents[0].get("/S") != "/GTS_PDFA1":
    problem(f"catalog: one /GTS_PDFA1 output intent, not {intents}")
else:
    ref = intents[0].get("/DestOutputProfile")
    profile = value(ref) if isinstance(ref, str) else {}
    icc = data(ref) if isinstance(ref, str) else b""
    if profile.get("/N") != 3:
        problem(f"output intent: the profile's /N {profile.get('/N')}, not 3")
    if (len(icc) < 128 or int.from_bytes(icc[:4], "big") != len(icc) or icc[36:40] != b"acsp"
            or icc[16:20] != b"RGB " or icc[12:16] not in (b"mntr", b"prtr") or icc[8] not in (2, 4)):
        problem("output intent: not a whole RGB display or printer profile of ICC version 2 or 4")
    if not text(intents[0].get("/OutputConditionIdentifier")):
        problem("output intent: no /OutputConditionIdentifier")

# Every font embedded, every CID TrueType font mapped.
fonts = 0
for key, entry in stored.items():
    font = entry.get("value")
    if not key.startswith("obj:") or not isinstance(font, dict) or font.get("/Type") != "/Font":
        continue
    subtype = font.get("/Subtype")
    if subtype == "/Type0":
        continue  # judged by its descendant
    fonts += 1
    name = font.get("/BaseFont")
    if subtype == "/CIDFontType2" and "/CIDToGIDMap" not in font:
        problem(f"font {name}: CIDFontType2 without /CIDToGIDMap")
    if subtype != "/Type3":
        descriptor = value(font.get("/FontDescriptor", {}))
        if not any(k in descriptor for k in ("/FontFile", "/FontFile2", "/FontFile3")):
            problem(f"font {name}: not embedded")
        if subtype in ("/TrueType", "/CIDFontType2") and "/FontFile2" not in descriptor:
            problem(f"font {name}: TrueType without /FontFile2")
if fonts == 0:
    problem("no fonts")

# Nothing PDF/A forbids or this file needs not: no transparency group left
# on a page, no actions or scripts; tagged, in the language asked.
pages = [value(key[4:]) for key in stored if key.startswith("obj:")]
for page in (p for p in pages if isinstance(p, dict) and p.get("/Type") == "/Page"):
    if "/Group" in page:
        problem("a page with a transparency group")
for key in ("/OpenAction", "/AA", "/Names", "/AcroForm"):
    if key in catalog:
        problem(f"catalog: {key}")
if text(catalog.get("/Lang")) != want_lang:
    problem(f"catalog: /Lang {text(catalog.get('/Lang'))!r}, not {want_lang!r}")
if "/StructTreeRoot" not in catalog or value(catalog.get("/MarkInfo", {})).get("/Marked") is not True:
    problem("catalog: not tagged (/StructTreeRoot, /MarkInfo /Marked true)")

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
