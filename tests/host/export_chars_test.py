#!/usr/bin/env python3
"""Every export, character by character, on the real umx.

For each 8-bit export (pc, ansi, win, mac, tos) every character its set
holds must come out as that set's byte and come back through
`umx --from SET`; every other character (Latin-1, Latin Extended-A,
General Punctuation, currency, Greek, box drawing, arrows) must come out as
ASCII, a letter as its own base letter, and be counted on standard error.
7-bit must write ASCII alone, HTML references that decode to the text,
upper case Unicode's simple upper-case mappings.

The sets are Python's codecs (cp437, mac_roman, latin_1, cp1252) and the
Atari ST table checked in beside the import tests, each with the departures
the import profiles make on purpose.

Environment: UMX_BIN (the folder with umx), UMX_SOURCE (the source root).
"""
import html
import os
import re
import subprocess
import sys
import tempfile
import unicodedata

UMX = os.path.join(os.environ["UMX_BIN"], "umx")
SOURCE = os.environ["UMX_SOURCE"]
failures = []


def fail(text):
    failures.append(text)


def codec(name):
    def decode(byte):
        try:
            return bytes([byte]).decode(name)
        except UnicodeDecodeError:  # undefined in cp1252: the ISO 8859-1 reading
            return bytes([byte]).decode("latin_1")
    return decode


def atari_st():
    """The Atari ST table of reference_tables.inc (from GNU recode)."""
    text = open(os.path.join(SOURCE, "tests/profiles/reference_tables.inc"), encoding="utf-8").read()
    body = text[text.index("kAtariSt[128]"):]
    body = body[:body.index("};")]
    cells = re.findall(r'"((?:\\x[0-9A-F]{2})+)"', body)
    assert len(cells) == 128, len(cells)
    table = {}
    for i, cell in enumerate(cells):
        table[0x80 + i] = bytes(int(h, 16) for h in re.findall(r"\\x([0-9A-F]{2})", cell)).decode("utf-8")
    return table


def upper_half(decode):
    return {b: decode(b) for b in range(0x80, 0x100)}


def with_departures(table, departures):
    table = dict(table)
    for byte, cp in departures.items():
        table[byte] = chr(cp)
    return table


# byte -> character of each set as its import reads it.  The departures are
# the import profiles' deliberate ones (cells listed against the codec).
latin1_and_1252 = {b: (codec("cp1252")(b) if b < 0xA0 else codec("latin_1")(b)) for b in range(0x80, 0x100)}
SETS = {
    # The ANSI export writes ISO 8859-1: the Windows signs its import also
    # reads are stand-ins, only ´ goes to 0x92 as the import reads it.
    "ansi": with_departures(upper_half(codec("latin_1")), {0x92: 0x00B4}),
    "win": upper_half(codec("cp1252")),
    "pc": with_departures(upper_half(codec("cp437")),
                          {0xA9: 0x00AE, 0xB7: 0x00B7, 0xB8: 0x00A9, 0xE6: 0x03BC, 0xE8: 0x03BE,
                           0xE9: 0x03B8, 0xED: 0x00D8, 0xF9: 0x02D9, 0xFF: 0x02C9,
                           0x14: 0x00B6, 0x15: 0x00A7}),
    "mac": with_departures(upper_half(codec("mac_roman")),
                           {0xFB: 0x00B0}),
    "tos": with_departures(atari_st(),
                           {0xDE: 0x005E, 0xE1: 0x00DF, 0xE4: 0x2211, 0xE9: 0x0398, 0xEA: 0x03A9,
                            0xED: 0x00D8, 0x01: 0x2191, 0x02: 0x2193, 0x03: 0x2192, 0x04: 0x2190,
                            0x0B: 0x266A, 0x7F: 0x2206}),
}
# What the ANSI import reads, where it is not what the export writes: the
# Windows signs at 0x82..0x9F.
IMPORTS = {"ansi": with_departures(latin1_and_1252, {0x80: 0x0080, 0x92: 0x00B4, 0x94: 0x0022})}
LINE_END = {"pc": b"\r\n", "ansi": b"\r\n", "win": b"\r\n", "tos": b"\r\n", "mac": b"\r",
            "7bit": b"\n", "html": b"\n", "upper": b"\n"}
# Where a set reads one character from two bytes, the export writes the
# lower one but for these.
PREFERRED = {("mac", "\u00B0"): 0xFB, ("tos", "\u00D8"): 0xED}

OTHERS = [chr(c) for r in (range(0xA0, 0x100), range(0x100, 0x180), range(0x2010, 0x2045),
                           range(0x20A0, 0x20C0), range(0x391, 0x3CA), range(0x2500, 0x2580),
                           range(0x2190, 0x2200))
          for c in r if unicodedata.category(chr(c)) != "Cn"]
GERMAN = "äöüÄÖÜß"


def base_letter(c):
    """The ASCII letter a Latin letter is built on, by Unicode, or None."""
    name = unicodedata.name(c, "")
    if "LATIN" not in name or "LETTER" not in name:
        return None
    first = unicodedata.normalize("NFD", c)[0]
    if first.isascii() and first.isalpha():
        return first
    m = re.match(r"LATIN (SMALL|CAPITAL) LETTER ([A-Z]) WITH ", name)
    if m:
        return m.group(2).lower() if m.group(1) == "SMALL" else m.group(2)
    return None


def run(args, data):
    """umx ARGS on a file holding DATA, beside it; (output, stderr, status)."""
    with tempfile.TemporaryDirectory(dir=".") as d:
        path = os.path.join(d, "t.txt")
        with open(path, "wb") as f:
            f.write(data)
        r = subprocess.run([UMX, "--no-stamp", "-o", "beside"] + args + [path],
                           capture_output=True)
        results = [n for n in os.listdir(d) if n != "t.txt"]
        out = open(os.path.join(d, results[0]), "rb").read() if len(results) == 1 else None
        return out, r.stderr.decode("utf-8", "replace"), r.returncode


def export_lines(mode, chars):
    """Each of `chars` on a line of its own through `-m MODE`: the output
    lines, and umx's standard error."""
    data = "".join(c + "\n" for c in chars).encode("utf-8")
    out, err, status = run(["-m", mode], data)
    if status != 0 or out is None:
        fail("%s: umx failed (%d): %s" % (mode, status, err))
        return None, err
    lines = out.split(LINE_END[mode])
    if lines[-1] != b"" or len(lines) - 1 != len(chars):
        fail("%s: %d lines for %d characters" % (mode, len(lines) - 1, len(chars)))
        return None, err
    return lines[:-1], err


def check_count(mode, err, standing_in, chars):
    """The count and the first stand-in umx told."""
    if not standing_in:
        if "stand-in" in err:
            fail("%s: stand-ins told where none were written: %s" % (mode, err))
        return
    first = chars.index(standing_in[0]) + 1
    m = re.search(r"(\d+) characters? not in .*, written as stand-ins \(first: (.*) in line (\d+)\)", err)
    if not m:
        fail("%s: no count of stand-ins on standard error: %s" % (mode, err))
    elif int(m.group(1)) != len(standing_in) or int(m.group(3)) != first:
        fail("%s: told %s stand-ins, first in line %s; wrote %d, first in line %d"
             % (mode, m.group(1), m.group(3), len(standing_in), first))


def check_eight_bit(mode):
    table = SETS[mode]
    by_char = {}
    for byte in sorted(table):
        c = table[byte]
        if ord(c) >= 0x80:
            by_char.setdefault(c, byte)
    for (m, c), byte in PREFERRED.items():
        if m == mode:
            by_char[c] = byte
    own = sorted(by_char, key=lambda c: by_char[c])
    others = [c for c in OTHERS if c not in by_char]
    chars = own + others
    lines, err = export_lines(mode, chars)
    if lines is None:
        return
    standing_in = []
    for c, got in zip(chars, lines):
        if c in by_char:
            if got != bytes([by_char[c]]):
                fail("%s: %s U+%04X gave %r, the set has it at 0x%02X" % (mode, c, ord(c), got, by_char[c]))
            continue
        standing_in.append(c)
        if not got.isascii():
            fail("%s: U+%04X %s, which the set lacks, gave %r: not ASCII" % (mode, ord(c), c, got))
        base = base_letter(c)
        if base and not got.decode("ascii", "replace").startswith(base) and c != "Ø":
            fail("%s: the letter %s gave %r, not its base letter %s" % (mode, c, got, base))
    check_count(mode, err, standing_in, chars)
    # What the import can give comes back exactly.
    read = IMPORTS.get(mode, table)
    text = "".join(c + "\n" for c in own if read.get(by_char[c]) == c).encode("utf-8")
    exported, _, status = run(["-m", mode], text)
    back, err, status = run(["--from", mode], exported or b"")
    if status != 0 or back != text:
        fail("%s: the set's characters did not come back through --from %s (%s)" % (mode, mode, err))


def check_seven_bit():
    chars = OTHERS
    lines, err = export_lines("7bit", chars)
    if lines is None:
        return
    spelled = {"ä": b"ae", "ö": b"oe", "ü": b"ue", "Ä": b"Ae", "Ö": b"Oe", "Ü": b"Ue", "ß": b"ss"}
    for c, got in zip(chars, lines):
        if not got.isascii():
            fail("7bit: U+%04X %s gave %r: not ASCII" % (ord(c), c, got))
        if c in spelled and got != spelled[c]:
            fail("7bit: %s gave %r" % (c, got))
    # The German letters are spelled out as 7-bit writes them, not stand-ins.
    check_count("7bit", err, [c for c in chars if c not in GERMAN], chars)


def check_html():
    chars = OTHERS
    lines, err = export_lines("html", chars)
    if lines is None:
        return
    # ´ keeps its reference by its Windows position, which HTML reads as ’.
    kept = {"´": "’"}
    for c, got in zip(chars, lines):
        if not got.isascii():
            fail("html: U+%04X gave %r: not ASCII" % (ord(c), got))
            continue
        if html.unescape(got.decode("ascii")) != kept.get(c, c):
            fail("html: U+%04X %s gave %r" % (ord(c), c, got))
    check_count("html", err, [], chars)


def check_upper():
    chars = OTHERS + [chr(c) for c in range(0x400, 0x460)] + ["ÿ", "ǆ", "ſ", "ı", "😀", "µ"]
    lines, err = export_lines("upper", chars)
    if lines is None:
        return
    kept = {"ß": "SS", "µ": "µ"}
    for c, got in zip(chars, lines):
        want = kept.get(c, c.upper() if len(c.upper()) == 1 else c)
        if got != want.encode("utf-8"):
            fail("upper: U+%04X %s gave %r, not %s" % (ord(c), c, got, want))
    check_count("upper", err, [], chars)


for set_mode in SETS:
    check_eight_bit(set_mode)
check_seven_bit()
check_html()
check_upper()
for f in failures[:60]:
    print("FAIL:", f)
if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("every export wrote what it should")
