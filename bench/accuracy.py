#!/usr/bin/env python3
"""How often umx gets real German text right.

Takes German text: the German manual pages and message catalogs of this
machine (if it has them; Debian's manpages-de has most of the pages), the
prose of bench/german_prose.txt and the samples in examples/, each text
once, without the pages and catalogs that are tables of foreign names or
characters (see man_pages and catalogs).  Takes each text as one file,
and cuts it into files of 1, 3, 8, 30 and 200 lines too; writes each
file in every character set umx reads (UTF-8, code page 437, Atari ST,
Mac OS Roman, ISO 8859-1, code page 1252, and code page 1252 typeset with
German quotes „…“ ‚…‘ and dashes, a row of its own) with that system's
line ends, converts each set in one batch, once by detection alone and
once with --from, and counts the files whose body is exactly the text
again (with LF line ends) and whose FILE-BAK is exactly what was written.
At the end a table gives the share by detection per set and length.

The encoders are Python's codecs (utf-8, cp437, mac_roman, latin-1,
cp1252) and, for the Atari ST set, the reference table the profile tests
use (tests/profiles/reference_tables.inc), each with the characters umx
reads as the codec does: where umx's profile departs from the published
table on purpose, the codec's character counts as one the set cannot
hold.  Code page 437 also holds ¶ at 0x14 and § at 0x15, as DOS wrote
them.  A character a set cannot hold is written as "?" in that set's
files and expected as "?".  Files that come out as plain ASCII in a set
are not counted there: they hold nothing to get wrong.  Files with no
German letter (ä ö ü Ä Ö Ü ß) are counted apart: nothing tells their
source, and umx passes such a file over unless it is UTF-8; they must
come out exact or be left as they were.  Every body umx writes must be
well-formed UTF-8.

    bench/accuracy.py [--umx build/bin/umx] [--lines 0,1,3,8,30,200] [--repo-only] [--keep DIR] [-v] [--latex]
                      [--sample N]

--latex converts every set's files with -m latex too, where each must come
out as without it (LaTeX's target 100 %, every other set's 99 %), and
adds a LaTeX set: the text with babel's "a "o "u "A "O "U "s in plain
ASCII.

--lines 0 takes each text as one file; --sample N takes at most N files per
length, picked by a fixed seed.  Exits 1 when a figure is under
its target, a backup is not intact or a body is not UTF-8.
"""
import argparse
import concurrent.futures
import glob
import gzip
import os
import random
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
        self.departed = set()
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
        return (ord(ch) < 0x80 or ch in self.byte_of) and ch not in self.departed

    def reading(self, byte):
        return {b: c for c, b in self.byte_of.items()}.get(byte)


class Codec:
    def __init__(self, name, extra=None):
        self.name = name
        self.extra = extra or {}  # character -> byte, beyond the codec
        self.departed = set()  # the codec's characters umx reads otherwise

    def encode(self, text):
        return b"".join(bytes([self.extra[ch]]) if ch in self.extra else ch.encode(self.name)
                        for ch in text)

    def holds(self, ch):
        if ch in self.extra:
            return True
        if ch in self.departed:
            return False
        try:
            ch.encode(self.name)
            return True
        except UnicodeEncodeError:
            return False

    def reading(self, byte):
        try:
            return bytes([byte]).decode(self.name)
        except UnicodeDecodeError:
            return None


def typeset(text):
    """German typography: ASCII quote pairs on a line become „…“ and ‚…‘,
    a blank hyphen a dash; a piece with no pair gets its first line
    quoted, so that every file of the row holds German quotes."""
    lines = []
    for line in text.split("\n"):
        line = re.sub(r'"([^"\n]+)"', "\u201e\\1\u201c", line)
        line = re.sub(r"(?<![\w])'([^'\n]+)'(?![\w])", "\u201a\\1\u2018", line)
        lines.append(line.replace(" - ", " \u2013 "))
    if not any("\u201e" in l or "\u201a" in l for l in lines):
        for i, line in enumerate(lines):
            if line.strip():
                body = line.strip()
                lines[i] = line[:len(line) - len(line.lstrip())] + "\u201e" + body + "\u201c"
                break
    return "\n".join(lines)


# Set, encoder, line end, the word --from takes, the word the stamp names
# when it is right, the target by detection at every length (with --from
# every set's target is 100 %), and how its text is written.  "Win „“" is
# Windows text typeset with German quotes (typeset), which the letters
# alone took for Atari text.
SETS = [
    ("UTF-8", Codec("utf-8"), "\n", "native", "Be", 100.0, None),
    ("PC", Codec("cp437", {"\u00b6": 0x14, "\u00a7": 0x15}), "\r\n", "pc", "PC", 100.0, None),
    ("TOS", AtariSt(), "\r\n", "tos", "TOS", 100.0, None),
    ("Mac", Codec("mac_roman"), "\r", "mac", "MAC", 99.5, None),
    ("ANSI", Codec("latin-1"), "\r\n", "ansi", "ANSI", 100.0, None),
    ("Windows", Codec("cp1252"), "\r\n", "win", "WIN", 99.0, None),
    ("Win „“", Codec("cp1252"), "\r\n", "win", "WIN", 99.0, typeset),
]
GERMAN_LETTERS = set("äöüÄÖÜß")


class Latex:
    """German text as babel spells it in plain ASCII: "a "o "u "A "O "U "s.
    A double quote, a backslash or a brace of the text itself would be
    LaTeX of its own, and other letters beyond ASCII are none of a plain
    LaTeX source: the set holds none of them."""
    SPELLED = {"ä": '"a', "ö": '"o', "ü": '"u', "Ä": '"A', "Ö": '"O', "Ü": '"U', "ß": '"s'}
    departed = set()

    def encode(self, text):
        return "".join(self.SPELLED.get(ch, ch) for ch in text).encode("ascii")

    def holds(self, ch):
        return ch in self.SPELLED or (ord(ch) < 0x80 and ch not in '"\\{}')


# With --latex: every set converted with -m latex too, where nothing may
# come out otherwise than without it, and the LaTeX set itself.
LATEX_SET = ("LaTeX", Latex(), "\n", "latex", "LATEX", 100.0, None)
LATEX_TARGET = 99.0


def learn_departures(umx, work):
    """Marks in each 8-bit encoder the characters umx reads otherwise than
    the codec: each byte of 0x80..0xFF is converted alone with --from."""
    for name, codec, _, word, _, _, how in SETS[1:]:
        if how:
            continue  # the same set as a row before
        folder = os.path.join(work, "departures", name)
        os.makedirs(folder)
        for byte in range(0x80, 0x100):
            with open(os.path.join(folder, "b%02X.txt" % byte), "wb") as f:
                f.write(b"<" + bytes([byte]) + b">\n")
        run_batch(umx, folder, ["--from", word])
        for byte in range(0x80, 0x100):
            with open(os.path.join(folder, "b%02X.txt" % byte), "rb") as f:
                body = body_of(f.read()) or b""
            read = body[1:-2].decode("utf-8", "replace")
            ours = codec.reading(byte)
            if ours is not None and read != ours:
                codec.departed.add(ours)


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


def measure(umx, work, pieces, verbose, latex=False):
    rows = []
    backups_ok = True
    utf8_ok = True
    for name, codec, eol, word, label, target_detect, how in SETS + ([LATEX_SET] if latex else []):
        files = []  # (origin, bytes written, body expected, holds a German letter)
        for origin, text in pieces:
            if how:
                text = how(text)
            text = "".join(ch if codec.holds(ch) else "?" for ch in text)
            if all(ord(ch) < 0x80 for ch in text):
                continue
            files.append((origin, codec.encode(text.replace("\n", eol)), text.encode("utf-8"),
                          any(ch in GERMAN_LETTERS for ch in text)))
        lettered = sum(1 for f in files if f[3])
        result = [name, lettered, len(files) - lettered]
        passes = [("detect", [], target_detect), ("from", ["--from", word], 100.0)]
        if latex:
            passes.append(("latex", ["-m", "latex"], 100.0 if name == "LaTeX" else LATEX_TARGET))
        if name == "LaTeX":
            passes[0] = ("detect", ["-m", "latex"], target_detect)  # its own mode finds it
        for how, options, target in passes:
            folder = os.path.join(work, re.sub(r"\W", "_", name), how)
            os.makedirs(folder)
            for i, (_, written, _, _) in enumerate(files):
                with open(os.path.join(folder, "f%05d.txt" % i), "wb") as f:
                    f.write(written)
            run_batch(umx, folder, options)
            exact = 0
            unlettered_wrong = 0
            taken_as = {}
            for i, (origin, written, expected, has_letter) in enumerate(files):
                path = os.path.join(folder, "f%05d.txt" % i)
                with open(path, "rb") as f:
                    converted = f.read()
                if not os.path.exists(path + "-BAK"):
                    # Passed over: left as it was, which is exact where it
                    # was the text already (UTF-8, which -r leaves alone).
                    taken_as["skipped"] = taken_as.get("skipped", 0) + 1
                    if converted != written:
                        backups_ok = False
                        print("%s %s: %s was passed over, but changed" % (name, how, path))
                    elif written == expected:
                        exact += has_letter
                    continue
                with open(path + "-BAK", "rb") as f:
                    if f.read() != written:
                        backups_ok = False
                        print("%s %s: %s-BAK is not what was written" % (name, how, path))
                body = body_of(converted)
                try:
                    (body or b"").decode("utf-8")
                except UnicodeDecodeError:
                    if utf8_ok or verbose:
                        print("%s %s: %s is not UTF-8" % (name, how, path))
                    utf8_ok = False
                source = stamp_source(converted)
                taken_as[source] = taken_as.get(source, 0) + 1
                if body == expected:
                    exact += has_letter
                elif not has_letter:
                    unlettered_wrong += 1
                if body != expected and verbose:
                    print("--- %s %s %s (%s), taken as %s" % (name, how, path, origin, source))
                    print(expected.decode("utf-8"), end="")
                    print("+++")
                    print((body_of(converted) or converted).decode("utf-8", "replace"), end="")
            share = 100.0 * exact / lettered if lettered else 100.0
            result.append((share, target, taken_as, unlettered_wrong))
        rows.append(result)
    return rows, backups_ok and utf8_ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--umx", default=os.path.join(ROOT, "build", "bin", "umx"))
    parser.add_argument("--lines", default="0,1,3,8,30,200",
                        help="lines per file, comma-separated; 0: each text one file (default 0,1,3,8,30,200)")
    parser.add_argument("--repo-only", action="store_true",
                        help="only the repository's own text, not the machine's manual pages and catalogs")
    parser.add_argument("--keep", help="write the files here and keep them (must not exist)")
    parser.add_argument("--sample", type=int, default=0,
                        help="at most this many files per length, picked by a fixed seed (default: all)")
    parser.add_argument("-v", "--verbose", action="store_true", help="show every file that came out wrong")
    parser.add_argument("--latex", action="store_true",
                        help="also every set with -m latex (target %g %%), and a LaTeX set" % LATEX_TARGET)
    args = parser.parse_args()

    texts = repo_texts()
    if not args.repo_only:
        texts += man_pages() + catalogs()
    texts = distinct(texts)
    ok = True
    with tempfile.TemporaryDirectory(prefix="umx-accuracy-") as scratch:
        learn_departures(args.umx, scratch)
    summary = {}  # set -> detection share by length
    lengths = [int(n) for n in args.lines.split(",")]
    for lines in lengths:
        pieces = cut(texts, lines)
        if args.sample and len(pieces) > args.sample:
            pieces = random.Random(lines).sample(pieces, args.sample)
        work = args.keep and os.path.join(args.keep, "%d-lines" % lines)
        if work:
            os.makedirs(work)
        with tempfile.TemporaryDirectory(prefix="umx-accuracy-") as scratch:
            rows, intact = measure(args.umx, work or scratch, pieces, args.verbose, args.latex)
        print("%d %s from %d texts%s" % (len(pieces),
                                         "whole texts" if lines == 0 else "pieces of %d lines" % lines,
                                         len(texts), " (repository only)" if args.repo_only else ""))
        print("%-8s %6s %6s  %-22s %-22s %s %s" % ("set", "files", "no ä-ß", "detection (target)",
                                                  "--from (target)",
                                                  "%-22s " % "-m latex (target)" if args.latex else "",
                                                  "taken as (no letter wrong)"))
        for name, count, unlettered, detect, stated, *latex in rows:
            cells = []
            for share, target, _, _ in [detect, stated] + latex:
                met = share >= target
                ok &= met
                cells.append("%6.2f %% (%g %%)%s" % (share, target, "" if met else " MISSED"))
            taken = ", ".join("%s %d" % ("none" if "OOPSS" in k else k, n)
                              for k, n in sorted(detect[2].items(), key=lambda kv: -kv[1]))
            print("%-8s %6d %6d  %-22s %-22s %s %s (%d)" % (name, count, unlettered, cells[0], cells[1],
                                                            "%-22s " % cells[2] if latex else "",
                                                            taken, detect[3]))
            summary.setdefault(name, []).append(detect[0])
        print("every backup intact, every body UTF-8" if intact else "BACKUPS NOT INTACT OR BODIES NOT UTF-8")
        ok &= intact
    print("\ndetection by set and length (lines per file; 0: whole texts)")
    print("%-8s" % "set" + "".join("%9d" % n for n in lengths) + "   target")
    for name, _, _, _, _, target, _ in SETS + ([LATEX_SET] if args.latex else []):
        print("%-8s" % name + "".join("%8.2f%%" % share for share in summary.get(name, []))
              + "   %g %%" % target)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
