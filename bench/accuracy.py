#!/usr/bin/env python3
"""How often umx gets real German text right.

Takes German text: the German manual pages and message catalogs of this
machine (if it has them; Debian's manpages-de has most of the pages), the
prose of bench/german_prose.txt and the samples in examples/, each text
once, without the pages and catalogs that are tables of foreign names or
characters (see man_pages and catalogs).  Takes each text as one file,
and cuts it into files of a few lines too; writes each file in every character set umx reads (UTF-8, code
page 437, Atari ST, Mac OS Roman, ISO 8859-1, code page 1252) with that
system's line ends, converts each set in one batch, once by detection
alone and once with --from, and counts the files whose body is exactly
the text again (with LF line ends) and whose FILE-BAK is exactly what was
written.

The encoders are Python's codecs (utf-8, cp437, mac_roman, latin-1,
cp1252); the Atari ST set is the reference table the profile tests use
(tests/profiles/reference_tables.inc).  A character a set cannot hold is
written as "?" in that set's files and expected as "?".  Files that come
out as plain ASCII in a set are not counted there: they hold nothing to
get wrong.

    bench/accuracy.py [--umx build/bin/umx] [--lines 0,8,30] [--repo-only] [--keep DIR] [-v]

--lines 0 takes each text as one file; the targets are for those.  Exits 1
when a figure of whole texts is under its target or a backup is not
intact.
"""
import argparse
import concurrent.futures
import glob
import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unicodedata

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STAMP_OPENING = "\n\n/* --- converted with Umlautix :\n"


def atari_st_table():
    """Byte -> character for 0x80-0xFF, from the profile tests' reference."""
    path = os.path.join(ROOT, "tests", "profiles", "reference_tables.inc")
    text = open(path, encoding="ascii").read()
    body = text[text.index("kAtariSt[128] = {"):]
    body = body[:body.index("};")]
    cells = re.findall(r'"((?:\\x[0-9A-Fa-f]{2})+)"', body)
    if len(cells) != 128:
        sys.exit("accuracy.py: kAtariSt has %d cells, not 128" % len(cells))
    return {0x80 + i: bytes(int(h, 16) for h in re.findall(r"\\x(..)", c)).decode("utf-8")
            for i, c in enumerate(cells)}


class AtariSt:
    def __init__(self):
        self.byte_of = {}
        for byte, char in sorted(atari_st_table().items(), reverse=True):
            self.byte_of[char] = byte  # the lowest byte of a character held twice

    def encode(self, text):
        out = bytearray()
        for ch in text:
            if ord(ch) < 0x80:
                out.append(ord(ch))
            else:
                out.append(self.byte_of.get(ch, ord("?")))
        return bytes(out)

    def holds(self, ch):
        return ord(ch) < 0x80 or ch in self.byte_of


class Codec:
    def __init__(self, name):
        self.name = name

    def encode(self, text):
        return text.encode(self.name)

    def holds(self, ch):
        try:
            ch.encode(self.name)
            return True
        except UnicodeEncodeError:
            return False


# Set, encoder, line end, the word --from takes, the word the stamp names
# when it is right, and the targets: by detection alone, with --from.
SETS = [
    ("UTF-8", Codec("utf-8"), "\n", "native", "Be", 100.0, 100.0),
    ("PC", Codec("cp437"), "\r\n", "pc", "PC", 97.0, None),
    ("TOS", AtariSt(), "\r\n", "tos", "TOS", 99.0, 100.0),
    ("Mac", Codec("mac_roman"), "\r", "mac", "MAC", 97.5, 99.0),
    ("ANSI", Codec("latin-1"), "\r\n", "ansi", "ANSI", 98.5, 100.0),
    ("Windows", Codec("cp1252"), "\r\n", "win", "WIN", 76.0, 100.0),
]

# What groff writes for plain ASCII in the source.
GROFF_ARTEFACTS = str.maketrans({"\u2010": "-", "\u2212": "-", "\u27e8": "<", "\u27e9": ">"})


def clean(text):
    text = unicodedata.normalize("NFC", text.translate(GROFF_ARTEFACTS))
    lines = []
    for line in text.split("\n"):
        line = line.rstrip()
        # Control characters (a damaged page, form feeds) are no text.
        if any((ord(c) < 0x20 and c != "\t") or 0x7F <= ord(c) < 0xA0 for c in line):
            continue
        lines.append(line)
    return "\n".join(lines)


def render_man_page(path):
    with gzip.open(path) as f:
        source = f.read()
    run = subprocess.run(["groff", "-k", "-man", "-Tutf8", "-P-cbou"], input=source,
                         capture_output=True)
    return path, run.stdout.decode("utf-8", "replace") if run.returncode == 0 else ""


# The pages of section 7 that describe a character set (ascii, cp1252,
# iso-8859-7, koi8-r ...) are tables of that set's characters, Greek and
# Cyrillic letters and all: no German text.
CHARSET_PAGE = re.compile(r"(ascii|armscii|charsets|cp125\d|iso[-_]8859|koi8|latin\d|tis-620)")


def man_pages():
    pages = [p for p in sorted(glob.glob("/usr/share/man/de/man*/*.gz"))
             if not ("/man7/" in p and CHARSET_PAGE.match(os.path.basename(p)))]
    if not pages or not shutil.which("groff"):
        return []
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 4) as pool:
        return [("man:" + os.path.basename(p), t) for p, t in pool.map(render_man_page, pages) if t]


def catalog_strings(path):
    """The translations of a gettext catalog, one per line, if it is UTF-8."""
    data = open(path, "rb").read()
    if len(data) < 20:
        return ""
    magic = struct.unpack("<I", data[:4])[0]
    order = "<" if magic == 0x950412DE else ">" if magic == 0xDE120495 else None
    if order is None:
        return ""
    count, _, translations = struct.unpack(order + "III", data[8:20])
    out = []
    for i in range(count):
        length, offset = struct.unpack(order + "II", data[translations + 8 * i:translations + 8 * i + 8])
        text = data[offset:offset + length]
        if i == 0:  # the header
            if b"charset=UTF-8" not in text and b"charset=utf-8" not in text:
                return ""
            continue
        for form in text.split(b"\0"):
            out.append(form.decode("utf-8", "replace").replace("\\n", "\n"))
    return "\n".join(out)


def catalogs():
    # The iso-codes catalogs (iso_639*, iso_3166* ...) hold names of
    # languages, places and scripts, most of them in their own language's
    # spelling (Île-de-France, Šumadija): lists of foreign names, not German
    # text.
    paths = sorted(glob.glob("/usr/share/locale/de/LC_MESSAGES/*.mo"))
    return [("mo:" + os.path.basename(p), catalog_strings(p))
            for p in paths if not os.path.basename(p).startswith("iso_")]


def distinct(texts):
    """Each text once: pages and catalogs reached under several names (xz, unxz, lzma) count once."""
    seen = set()
    out = []
    for name, text in texts:
        if text and text not in seen:
            seen.add(text)
            out.append((name, text))
    return out


def repo_texts():
    texts = [("prose", open(os.path.join(ROOT, "bench", "german_prose.txt"), encoding="utf-8").read())]
    texts.append(("examples", open(os.path.join(ROOT, "examples", "tagebuch-utf8.txt"), encoding="utf-8").read()))
    for path in sorted(glob.glob(os.path.join(ROOT, "examples", "expected", "*.txt"))):
        texts.append(("examples:" + os.path.basename(path), open(path, encoding="utf-8").read()))
    return texts


def cut(texts, lines_per_file):
    """Pieces of `lines_per_file` lines, each ended by a line end, none empty."""
    pieces = []
    for name, text in texts:
        lines = clean(text).split("\n")
        for i in range(0, len(lines), lines_per_file or len(lines)):
            piece = lines[i:i + (lines_per_file or len(lines))]
            if any(line.strip() for line in piece):
                pieces.append((name, "\n".join(piece) + "\n"))
    return pieces


def body_of(converted):
    stamp = converted.rfind(STAMP_OPENING.encode())
    return None if stamp < 0 else converted[:stamp]


def stamp_source(converted):
    at = converted.rfind(b"\nfrom:")
    return converted[at + 6:converted.find(b"\n", at + 1)].decode("latin-1").strip() if at >= 0 else "?"


def run_batch(umx, folder, options):
    run = subprocess.run([umx, "-q", "-r"] + options + ["--", folder], capture_output=True)
    if run.returncode != 0:
        sys.exit("accuracy.py: umx %s failed (%d): %s" % (" ".join(options), run.returncode,
                                                          run.stderr.decode(errors="replace")[-2000:]))


def measure(umx, work, pieces, verbose):
    rows = []
    backups_ok = True
    for name, codec, eol, word, label, target_detect, target_from in SETS:
        files = []  # (leaf, bytes written, body expected, origin)
        for origin, text in pieces:
            text = "".join(ch if codec.holds(ch) else "?" for ch in text)
            if all(ord(ch) < 0x80 for ch in text):
                continue
            files.append((origin, codec.encode(text.replace("\n", eol)), text.encode("utf-8")))
        result = [name, len(files)]
        for how, options, target in (("detect", [], target_detect), ("from", ["--from", word], target_from)):
            folder = os.path.join(work, name, how)
            os.makedirs(folder)
            for i, (_, written, _) in enumerate(files):
                with open(os.path.join(folder, "f%05d.txt" % i), "wb") as f:
                    f.write(written)
            run_batch(umx, folder, options)
            exact = 0
            taken_as = {}
            for i, (origin, written, expected) in enumerate(files):
                path = os.path.join(folder, "f%05d.txt" % i)
                with open(path + "-BAK", "rb") as f:
                    if f.read() != written:
                        backups_ok = False
                        print("%s %s: %s-BAK is not what was written" % (name, how, path))
                with open(path, "rb") as f:
                    converted = f.read()
                source = stamp_source(converted)
                taken_as[source] = taken_as.get(source, 0) + 1
                if body_of(converted) == expected:
                    exact += 1
                elif verbose:
                    print("--- %s %s %s (%s), taken as %s" % (name, how, path, origin, source))
                    print(expected.decode("utf-8"), end="")
                    print("+++")
                    print((body_of(converted) or converted).decode("utf-8", "replace"), end="")
            share = 100.0 * exact / len(files) if files else 100.0
            result.append((share, target, taken_as))
        rows.append(result)
    return rows, backups_ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--umx", default=os.path.join(ROOT, "build", "bin", "umx"))
    parser.add_argument("--lines", default="0,8,30",
                        help="lines per file, comma-separated; 0: each text one file (default 0,8,30)")
    parser.add_argument("--repo-only", action="store_true",
                        help="only the repository's own text, not the machine's manual pages and catalogs")
    parser.add_argument("--keep", help="write the files here and keep them (must not exist)")
    parser.add_argument("-v", "--verbose", action="store_true", help="show every file that came out wrong")
    args = parser.parse_args()

    texts = repo_texts()
    if not args.repo_only:
        texts += man_pages() + catalogs()
    texts = distinct(texts)
    ok = True
    for lines in [int(n) for n in args.lines.split(",")]:
        pieces = cut(texts, lines)
        work = args.keep and os.path.join(args.keep, "%d-lines" % lines)
        if work:
            os.makedirs(work)
        with tempfile.TemporaryDirectory(prefix="umx-accuracy-") as scratch:
            rows, backups_ok = measure(args.umx, work or scratch, pieces, args.verbose)
        # The targets are for whole texts, one file each.  Pieces of a few
        # lines are shown beside them: there a file often holds none of
        # the letters that tell the sets apart, which no ranking can help.
        judged = lines == 0
        print("%d %s from %d texts%s" % (len(pieces),
                                         "whole texts" if judged else "pieces of %d lines" % lines,
                                         len(texts), " (repository only)" if args.repo_only else ""))
        print("%-8s %6s  %-22s %-22s  %s" % ("set", "files", "detection (target)", "--from (target)", "taken as"))
        for name, count, detect, stated in rows:
            cells = []
            for share, target, _ in (detect, stated):
                if not judged:
                    target = None
                met = target is None or share >= target
                ok &= met
                cells.append("%6.2f %% (%s)%s" % (share, "-" if target is None else "%g %%" % target,
                                                 "" if met else " MISSED"))
            taken = ", ".join("%s %d" % ("none" if "OOPSS" in k else k, n)
                              for k, n in sorted(detect[2].items(), key=lambda kv: -kv[1]))
            print("%-8s %6d  %-22s %-22s  %s" % (name, count, cells[0], cells[1], taken))
        print("every backup intact" if backups_ok else "BACKUPS NOT INTACT")
        ok &= backups_ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
