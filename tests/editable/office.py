"""LibreOffice headless through its Python bridge: one soffice process, with
a profile of its own under a temporary folder, opens many documents, each
with the import filter of its format named (so that a broken package fails
instead of being read as plain text), saves each as UTF-8 text and as PDF,
and reads back each paragraph's text, tab stops and indents as the word
processor holds them.

    with Office(workdir) as office:
        result = office.convert(path, outdir)   # an Opened, ok or not
"""
import dataclasses
import os
import pathlib
import shutil
import subprocess
import time

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException

IMPORT_FILTERS = {".odt": "writer8", ".docx": "MS Word 2007 XML"}
ALIGNMENTS = {"LEFT": "left", "CENTER": "center", "RIGHT": "right", "DECIMAL": "char", "DEFAULT": "left"}


def _props(**values):
    out = []
    for name, value in values.items():
        p = PropertyValue()
        p.Name, p.Value = name, value
        out.append(p)
    return tuple(out)


def hundredths_mm_to_twips(value):
    return round(value * 72 / 127)


@dataclasses.dataclass
class Opened:
    ok: bool
    error: str = ""
    txt: pathlib.Path = None
    pdf: pathlib.Path = None
    paragraphs: list = dataclasses.field(default_factory=list)  # dicts: text, tabs, left, first


class Office:
    def __init__(self, workdir):
        self.workdir = pathlib.Path(workdir)
        self.profile = self.workdir / "profile"
        self.pipe = f"dcafft_test_{os.getpid()}"
        self.process = None
        self.desktop = None

    def __enter__(self):
        soffice = shutil.which("soffice")
        if soffice is None:
            raise RuntimeError("no soffice: scripts/deps installs libreoffice-writer-nogui")
        self.process = subprocess.Popen(
            [soffice, "--headless", "--invisible", "--nologo", "--norestore", "--nodefault", "--nolockcheck",
             f"-env:UserInstallation={self.profile.as_uri()}",
             f"--accept=pipe,name={self.pipe};urp;StarOffice.ComponentContext"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + 60
        while True:
            try:
                context = resolver.resolve(f"uno:pipe,name={self.pipe};urp;StarOffice.ComponentContext")
                break
            except NoConnectException:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    err = self.process.stderr.read().decode(errors="replace") if self.process.poll() is not None else ""
                    self._stop()
                    raise RuntimeError(f"soffice did not start: {err}")
                time.sleep(0.2)
        self.desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
        return self

    def __exit__(self, *exc):
        self._stop()

    def _stop(self):
        if self.desktop is not None:
            try:
                self.desktop.terminate()
            except Exception:  # the bridge goes down with the process
                pass
            self.desktop = None
        if self.process is not None:
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.process = None

    def convert(self, path, outdir):
        """Opens path with its format's filter, saves OUTDIR/STEM.txt and
        .pdf, and reads the paragraphs back."""
        path = pathlib.Path(path)
        outdir = pathlib.Path(outdir)
        try:
            doc = self.desktop.loadComponentFromURL(
                path.resolve().as_uri(), "_blank", 0,
                _props(Hidden=True, ReadOnly=True, FilterName=IMPORT_FILTERS[path.suffix], RepairPackage=False))
        except Exception as e:  # IllegalArgumentException, IOException: not opened
            return Opened(False, f"{type(e).__name__}: {getattr(e, 'Message', e)}")
        if doc is None:
            return Opened(False, "the import filter refused it")
        if not doc.supportsService("com.sun.star.text.TextDocument"):
            doc.close(True)
            return Opened(False, "not opened as a text document")
        try:
            result = Opened(True, txt=outdir / f"{path.stem}.txt", pdf=outdir / f"{path.stem}.pdf")
            settings = doc.createInstance("com.sun.star.text.DocumentSettings")
            relative = bool(settings.getPropertyValue("TabsRelativeToIndent"))
            paragraphs = doc.Text.createEnumeration()
            while paragraphs.hasMoreElements():
                p = paragraphs.nextElement()
                if not p.supportsService("com.sun.star.text.Paragraph"):
                    continue
                left = hundredths_mm_to_twips(p.ParaLeftMargin)
                tabs = []
                for stop in p.ParaTabStops:
                    kind = ALIGNMENTS.get(stop.Alignment.value, stop.Alignment.value)
                    pos = hundredths_mm_to_twips(stop.Position) + (left if relative else 0)
                    tabs.append((kind, stop.DecimalChar.value if kind == "char" else None, pos))
                result.paragraphs.append({
                    "text": p.getString(), "tabs": tabs, "left": left,
                    "first": left + hundredths_mm_to_twips(p.ParaFirstLineIndent),
                    "break": p.BreakType.value})
            doc.storeToURL(result.txt.resolve().as_uri(),
                           _props(FilterName="Text (encoded)", FilterOptions="UTF8,LF"))
            doc.storeToURL(result.pdf.resolve().as_uri(), _props(FilterName="writer_pdf_Export"))
            return result
        except Exception as e:
            return Opened(False, f"{type(e).__name__}: {getattr(e, 'Message', e)}")
        finally:
            doc.close(True)
