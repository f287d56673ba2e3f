#!/usr/bin/env python3
"""The figures behind umx's rule for binary files.

umx takes a file as text when its first block holds no NUL byte before a
run of NUL bytes that pads it to its end, and few control bytes other
than TAB, LF, CR, FF, ESC and ^Z (what old text files hold: tabs, line
ends, page breaks, printer escapes, the DOS end-of-file mark).  This
script measures, for several block sizes, what that rule needs to hold:

- every text must pass: the largest share of control bytes any text has
  in its first block, and whether any has a NUL before its padding;
- every binary kind must be caught: where its first NUL lies, and the
  share of control bytes of those without a NUL in their first block.

Texts: bench/german_prose.txt, the samples in examples/, and the files
bench/accuracy.py writes (give its --keep folder with --texts).  Binary
kinds: small files made here by the tools and formats' own libraries
(tar, SQLite, .pyc, WAV, a Java class where javac is there) or from their
published headers (MZ, OLE, RAR, BMP, MP3, OGG, TIFF), UTF-16 without a
byte order mark, NUL-heavy data, and any real ones named with --binaries.

    bench/binary_rule.py [--texts DIR]... [--binaries FILE]...
"""
import argparse
import io
import os
import py_compile
import random
import shutil
import sqlite3
import struct
import subprocess
import sys
import tarfile
import tempfile
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BLOCKS = (512, 1024, 2048, 4096, 8192)
ALLOWED = {0x09, 0x0A, 0x0D, 0x0C, 0x1B, 0x1A}


def controls(block):
    return sum(1 for b in block if (b < 0x20 and b not in ALLOWED and b != 0))


def nul_before_padding(data, block):
    """Whether a NUL in the first `block` bytes is followed by anything but
    NULs up to the end of the data."""
    at = data.find(b"\0", 0, block)
    return at >= 0 and data[at:].strip(b"\0") != b""


def german(n):
    rnd = random.Random(7)
    words = "Gr\u00fc\u00dfe aus M\u00fcnchen, sch\u00f6ne \u00c4pfel und \u00d6l f\u00fcr die \u00dcbung".split()
    return " ".join(rnd.choice(words) for _ in range(n)) + "\n"


def made_binaries(work):
    rnd = random.Random(23)
    noise = lambda n: bytes(rnd.randrange(256) for _ in range(n))
    out = {}
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        body = german(60).encode("cp437")
        info = tarfile.TarInfo("brief.txt")
        info.size = len(body)
        tar.addfile(info, io.BytesIO(body))
    out["tar"] = buf.getvalue()
    db = os.path.join(work, "t.sqlite")
    con = sqlite3.connect(db)
    con.execute("create table t (x text)")
    con.execute("insert into t values (?)", (german(20),))
    con.commit()
    con.close()
    out["SQLite"] = open(db, "rb").read()
    src = os.path.join(work, "m.py")
    open(src, "w").write("print('Gr\u00fc\u00dfe')\n")
    out[".pyc"] = open(py_compile.compile(src, cfile=src + "c"), "rb").read()
    w = io.BytesIO()
    with wave.open(w, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(8000)
        f.writeframes(noise(4000))
    out["WAV"] = w.getvalue()
    if shutil.which("javac"):
        open(os.path.join(work, "Hallo.java"), "w").write(
            'class Hallo { public static void main(String[] a) { System.out.println("Gr\u00fc\u00dfe"); } }\n')
        if subprocess.run(["javac", "-d", work, os.path.join(work, "Hallo.java")],
                          capture_output=True).returncode == 0:
            out[".class"] = open(os.path.join(work, "Hallo.class"), "rb").read()
    mz = bytearray(b"MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xff\xff\x00\x00" + bytes(48))
    struct.pack_into("<I", mz, 0x3C, 0x80)
    out["MZ"] = bytes(mz) + b"\x0e\x1f\xba\x0e\x00\xb4\x09\xcd\x21This program cannot be run in DOS mode.\r\r\n$" + noise(2000)
    out["OLE"] = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + bytes(16) + b"\x3E\x00\x03\x00\xFE\xFF\x09\x00" + noise(2000)
    out["RAR"] = b"Rar!\x1A\x07\x00" + b"\xCF\x90\x73\x00\x00\x0D\x00" + noise(2000)
    out["RAR5"] = b"Rar!\x1A\x07\x01\x00" + noise(2000)
    pixels = noise(3 * 16 * 16)
    out["BMP"] = (b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) +
                  struct.pack("<IiiHHIIiiII", 40, 16, 16, 1, 24, 0, len(pixels), 2835, 2835, 0, 0) + pixels)
    frames = b"".join(b"\xFF\xFB\x90\x64" + noise(413) for _ in range(6))
    out["MP3 (ID3)"] = b"ID3\x04\x00\x00\x00\x00\x00\x23" + b"TIT2\x00\x00\x00\x19\x00\x00\x03Gr\xc3\xbc\xc3\x9fe" + bytes(12) + frames
    out["MP3 (frames)"] = frames
    out["OGG"] = b"OggS\x00\x02" + bytes(8) + noise(4) + bytes(4) + noise(4) + b"\x01\x1e\x01vorbis" + noise(2000)
    out["TIFF (II)"] = b"II*\x00\x08\x00\x00\x00" + b"\x0c\x00" + noise(1000)
    out["TIFF (MM)"] = b"MM\x00*\x00\x00\x00\x08" + b"\x00\x0c" + noise(1000)
    text = german(200)
    out["UTF-16 LE, no mark"] = text.encode("utf-16-le")
    out["UTF-16 BE, no mark"] = text.encode("utf-16-be")
    out["NUL-heavy"] = bytes(3000) + b"x" + bytes(3000)
    out["noise, small"] = bytes(b for b in noise(200) if b)  # no NUL at all
    return out


def texts(dirs):
    found = [("german_prose.txt", open(os.path.join(ROOT, "bench", "german_prose.txt"), "rb").read())]
    for leaf in sorted(os.listdir(os.path.join(ROOT, "examples"))):
        path = os.path.join(ROOT, "examples", leaf)
        if os.path.isfile(path) and not leaf.endswith((".sh", ".py")):
            found.append((leaf, open(path, "rb").read()))
    for d in dirs:
        for folder, _, leaves in os.walk(d):
            for leaf in leaves:
                # The written sources: the backups keep them as written.
                if leaf.endswith("-BAK"):
                    found.append((os.path.join(folder, leaf), open(os.path.join(folder, leaf), "rb").read()))
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--texts", action="append", default=[])
    ap.add_argument("--binaries", action="append", default=[])
    a = ap.parse_args()
    work = tempfile.mkdtemp()
    try:
        bins = made_binaries(work)
    finally:
        shutil.rmtree(work)
    for path in a.binaries:
        bins[os.path.basename(path)] = open(path, "rb").read()
    corpus = texts(a.texts)
    print("%d texts, %d binary samples" % (len(corpus), len(bins)))
    print("\ntexts: most control bytes in the first block, and texts with a NUL before padding")
    for block in BLOCKS:
        worst = max(corpus, key=lambda t: controls(t[1][:block]) / max(1, len(t[1][:block])))
        share = controls(worst[1][:block]) / max(1, len(worst[1][:block]))
        nul = sum(1 for _, d in corpus if nul_before_padding(d, block))
        print("  block %5d: %6.3f %% (%s), %d with NUL" % (block, 100 * share, os.path.basename(worst[0]), nul))
    print("\nbinaries: first NUL, and the share of control bytes in the first block")
    for name, data in bins.items():
        at = data.find(b"\0")
        row = "  %-22s %6d bytes  first NUL at %s" % (name, len(data), at if at >= 0 else "-")
        for block in BLOCKS:
            b = data[:block]
            caught = nul_before_padding(data, block)
            row += "  %d:%s%5.1f%%" % (block, "N" if caught else " ", 100 * controls(b) / max(1, len(b)))
        print(row)


if __name__ == "__main__":
    main()
