#!/usr/bin/python3
"""The installed magic(5) entry and MIME type on documents and on files of
every other kind: `file -m MAGIC` and GIO's sniffing (what `xdg-mime query
filetype` runs on a GNOME desktop) over a scratch MIME database.  Prints
a table of how many of each kind each names, and fails on a file of another
kind named, a sample not named, or a document the two name differently.

    magic_corpus.py MAGIC XDG_DATA_HOME MAKE_DOCUMENT SOURCE
"""
import collections
import os
import pathlib
import random
import runpy
import shutil
import subprocess
import sys
import tempfile

MAGIC, DATA_HOME, MAKE_DOCUMENT, SOURCE = sys.argv[1:5]
SOURCE = pathlib.Path(SOURCE)
TYPE = "application/x-dca-fft"
# The accuracy benchmark's document generator and its search of this
# machine for files of other kinds.
bench = runpy.run_path(str(SOURCE / "bench" / "identify_accuracy"))

failures = []


def run_file(paths, *options):
    listing = "".join(f"{p}\n" for p in paths)
    out = subprocess.run(["file", "-m", MAGIC, "-b", *options, "-f", "-"], input=listing,
                         capture_output=True, text=True, check=True).stdout.splitlines()
    assert len(out) == len(paths), out
    return out


def magic_types(paths):
    # A file the entry names is named once, whichever of its rules match.
    for path, said in zip(paths, run_file(paths)):
        if "Final-Form" in said and said != "IBM DCA Final-Form Text":
            failures.append(f"{path.read_bytes()[:12].hex(' ')}: file says {said}")
    return run_file(paths, "--mime-type")


def sniffed_types(paths):
    env = dict(os.environ, XDG_DATA_HOME=DATA_HOME, XDG_DATA_DIRS="/usr/share")
    types = []
    for start in range(0, len(paths), 200):
        chunk = paths[start:start + 200]
        out = subprocess.run(["gio", "info", "-a", "standard::content-type", *map(str, chunk)], env=env,
                             capture_output=True, text=True, check=True).stdout
        found = [line.split()[-1] for line in out.splitlines() if "standard::content-type:" in line]
        assert len(found) == len(chunk), out
        types += found
    return types


def main():
    rng = random.Random(26)
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        # Every file is given a name without an extension, so that only its
        # bytes can name its type (a *.fft name is the type by its glob).
        serial = iter(range(1 << 30))

        def keep(data, group):
            path = tmp / f"{group}-{next(serial)}"
            path.write_bytes(data)
            return path

        documents = collections.OrderedDict()
        documents["samples"] = [keep(p.read_bytes(), "doc") for p in sorted((SOURCE / "samples").glob("*.fft"))]
        documents["fuzz seed documents"] = [keep(p.read_bytes(), "doc")
                                            for p in sorted((SOURCE / "fuzz/corpus/module").iterdir())]
        documents["generated documents"] = [keep(bench["generated_document"](rng), "doc") for _ in range(2000)]
        kinds = ("realistic", "characters", "controls", "hostile", "blank_runs", "short_lengths", "tab_lists")
        documents["make_document kinds, cut anywhere"] = []
        for kind in kinds:
            whole = tmp / f"{kind}.whole"
            subprocess.run([MAKE_DOCUMENT, kind, "4K", str(whole)], check=True)
            data = whole.read_bytes()
            for _ in range(100):
                documents["make_document kinds, cut anywhere"].append(keep(data[: rng.randrange(16, len(data))], "doc"))

        others = collections.OrderedDict()
        head = lambda p: pathlib.Path(p).open("rb").read(1 << 16)
        elf = lambda p: bench["head"](p, 4) == b"\x7fELF"
        searches = [
            ("executables", "/usr/bin", elf, 60),
            ("shared libraries", "/usr/lib/x86_64-linux-gnu", lambda p: elf(p) and ".so" in p, 30),
            ("compressed (gzip, bzip2, xz)", "/usr/share",
             lambda p: bench["head"](p, 3) in (b"\x1f\x8b\x08", b"BZh") or bench["head"](p, 6) == b"\xfd7zXZ\0", 50),
            ("images (PNG, GIF, JPEG)", "/usr",
             lambda p: bench["head"](p, 4) in (b"\x89PNG", b"GIF8") or bench["head"](p, 3) == b"\xff\xd8\xff", 40),
            ("PDF", "/usr", lambda p: bench["head"](p, 5) == b"%PDF-", 20),
            ("ASCII text", "/usr/include", bench["is_ascii_text"], 40),
            ("UTF-8 text", "/usr/share", bench["is_utf8_text"], 30),
        ]
        for name, root, predicate, limit in searches:
            others[name] = [keep(head(p), "other") for p in bench["files"](root, predicate, limit)]
        ascii_sources = others["ASCII text"][:30]
        others["EBCDIC text from iconv (LF 0x25)"] = []
        others["EBCDIC text, NL 0x15 line ends"] = []
        for source in ascii_sources:
            data = subprocess.run(["iconv", "-f", "ASCII", "-t", "IBM037", str(source)],
                                  capture_output=True, check=True).stdout
            others["EBCDIC text from iconv (LF 0x25)"].append(keep(data, "other"))
            others["EBCDIC text, NL 0x15 line ends"].append(keep(data.replace(b"\x25", b"\x15"), "other"))
        # Near misses: a plus sign opening text, in ASCII, Latin-1 and
        # UTF-8 (0x2B 0xD1 then a continuation byte), a gzip of a sample,
        # archives of the samples.
        others["near misses"] = [
            keep(b"+1 to that, and +2 to the next line.\n" * 4, "other"),
            keep("+\u00d1and\u00fa, se\u00f1or\n".encode("latin-1") * 4, "other"),
            keep("+\u0441\u043b\u043e\u0432\u043e \u0434\u0430\n".encode("utf-8") * 4, "other"),
            keep(subprocess.run(["gzip", "-c", str(SOURCE / "samples/memo.fft")], capture_output=True,
                                check=True).stdout, "other"),
            keep(b"", "other"),
        ]
        # Archives that hold documents stay archives.
        held = sorted(p.name for p in (SOURCE / "samples").glob("*.fft"))
        for command, suffix in ((["tar", "-cf"], "tar"), (["ar", "rc"], "a"), (["zip", "-q", "-0"], "zip")):
            archive = tmp / f"archive.{suffix}"
            subprocess.run([*command, str(archive), *held], cwd=SOURCE / "samples", check=True)
            others["near misses"].append(keep(archive.read_bytes(), "other"))
            archive.unlink()
        for name, paths in others.items():
            if not paths:
                failures.append(f"{name}: none found on this machine")

        print("| files | count | named by file -m | by the MIME database |")
        print("|---|---:|---:|---:|")
        for group, table in (("documents", documents), ("others", others)):
            for name, paths in table.items():
                by_magic = magic_types(paths)
                by_mime = sniffed_types(paths)
                named_magic = sum(t == TYPE for t in by_magic)
                named_mime = sum(t == TYPE for t in by_mime)
                print(f"| {name} | {len(paths)} | {named_magic} | {named_mime} |")
                for path, m, x in zip(paths, by_magic, by_mime):
                    start = path.read_bytes()[:12].hex(" ")
                    if group == "others" and TYPE in (m, x):
                        failures.append(f"{name}: {start}: named by {'file -m' if m == TYPE else 'the MIME database'}")
                    if name == "samples" and (m, x) != (TYPE, TYPE):
                        failures.append(f"sample {start}: file -m {m}, the MIME database {x}")
                    # The database has every rule of the magic file but the
                    # unknown first control, which none of these opens with.
                    if group == "documents" and (m == TYPE) != (x == TYPE):
                        failures.append(f"{name}: {start}: file -m {m}, the MIME database {x}")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
