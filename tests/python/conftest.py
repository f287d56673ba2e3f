"""What the Python tests share: the umx of the build, the samples, text
made for the tests in every source set, and the checks for the Debian
packages a test needs (need, need_tool: tests/pytest_need.py, which the
desktop's tests share).

Environment (set by CTest): UMX_BIN (the build's bin folder), UMX_SOURCE
(the source root), UMX_BUILD (the build folder), CMAKE; PYTHONPATH names
the module's build-tree copy."""

import os
import random
import subprocess
import sys
from pathlib import Path

import pytest

# What a test needs of the machine: the module both pytest folders share,
# one folder up.
sys.path.append(str(Path(__file__).resolve().parent.parent))
from pytest_need import need, need_tool  # noqa: E402

BIN = Path(os.environ["UMX_BIN"])
SOURCE_ROOT = Path(os.environ["UMX_SOURCE"])
UMX = BIN / "umx"
SAMPLES = sorted(p for p in (SOURCE_ROOT / "examples").iterdir()
                 if p.suffix in (".txt", ".tex"))


def umx(*args, data: bytes = None, check: bool = True, cwd=None) -> subprocess.CompletedProcess:
    """Runs the build's umx; `data` goes to its standard input."""
    run = subprocess.run([str(UMX), *map(str, args)], input=data, capture_output=True,
                         cwd=cwd, stdin=None if data is not None else subprocess.DEVNULL)
    if check and run.returncode != 0:
        raise AssertionError(f"umx {' '.join(map(str, args))} exited {run.returncode}: "
                             f"{run.stderr.decode(errors='replace')}")
    return run


def umx_filter(*args, data: bytes) -> bytes:
    """What umx writes for `data` as a filter (umx ARGS -), with --force: the
    module converts what it is given, as umx does when forced to (without,
    umx passes over what looks binary)."""
    return umx("--force", *args, "-", data=data).stdout


# The seven German letters ä ö ü Ä Ö Ü ß in each set, as the sets' published
# mappings place them: what makes made-up text detectable as that set.
GERMAN_LETTERS = {
    "pc": bytes([0x84, 0x94, 0x81, 0x8E, 0x99, 0x9A, 0xE1]),
    "tos": bytes([0x84, 0x94, 0x81, 0x8E, 0x99, 0x9A, 0x9E]),
    "mac": bytes([0x8A, 0x9A, 0x9F, 0x80, 0x85, 0x86, 0xA7]),
    "ansi": bytes([0xE4, 0xF6, 0xFC, 0xC4, 0xD6, 0xDC, 0xDF]),
    "native": "äöüÄÖÜß".encode(),
}
LINE_ENDS = {"pc": b"\r\n", "tos": b"\r\n", "mac": b"\r", "ansi": b"\r\n", "native": b"\n"}
WORDS = [b"Gr%sn", b"M%sller", b"%sbel", b"Stra%se", b"%sl", b"sch%sn", b"Tag", b"und",
         b"der", b"Brief", b"\tTab", b"Ende.", b"Nul\0"]


def made_text(source: str, seed: int, words: int = 400, nul: bool = True) -> bytes:
    """German-looking text in `source`'s set, with its line ends, a TAB,
    a NUL (unless not `nul`: a text file, not binary data) and a form feed
    here and there, and every byte 0x80..0xFF once (which the imports map,
    leave unmapped, or the exports meet)."""
    rng = random.Random(seed)
    letters = GERMAN_LETTERS[source]
    out = bytearray()
    for i in range(words):
        word = rng.choice(WORDS if nul else WORDS[:-1])
        if b"%s" in word:
            letter = letters[rng.randrange(7)] if source != "native" else \
                rng.choice("äöüÄÖÜß").encode()
            word = word.replace(b"%s", bytes([letter]) if isinstance(letter, int) else letter)
        out += word + (LINE_ENDS[source] if i % 9 == 8 else b" ")
        if i % 97 == 0:
            out += b"\x0c"
    if source != "native":
        out += bytes(range(0x80, 0x100)) + LINE_ENDS[source]
    return bytes(out)


# Text for the exports: UTF-8 with the German letters, typographic marks,
# letters of other languages, Greek, signs, box drawing, a lone CR.
EXPORT_TEXT = ("„Grüße“ – ‚so‘ … 5 € für Renée, Citroën, Ångström, Œuvre, ß ẞ\n"
               "Ω µ μ ™ © ® ° ± ½ ¼ ¶ § · ´ ¢ â é ø ł ř ç ñ ÿ\t<b>&amp;</b>\r\n"
               "│ ┌─┐ █ ░ ∞ ≤ ≥ √ ≈ → ← ♥ 中文 😀\rEnde\n")


def inputs() -> dict:
    """The inputs the module is checked against umx on, by name."""
    found = {p.name: p.read_bytes() for p in SAMPLES}
    for source in GERMAN_LETTERS:
        found[f"made-{source}"] = made_text(source, seed=len(source))
    found["made-export"] = EXPORT_TEXT.encode()
    found["random-bytes"] = random.Random(7).randbytes(3000)
    found["ascii"] = b"plain ASCII text\r\nwith a TAB\there\n"
    return found
