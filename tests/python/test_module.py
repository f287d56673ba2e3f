"""The module against umx, byte for byte: every mode and source over the
samples and made-up text, the options, detection with its reasons, and
files in every naming; then the errors bad input gets."""

import ctypes
import os
import random
import re
import subprocess
import sys
from pathlib import Path

import pytest

import umlautix
from conftest import SAMPLES, SOURCE_ROOT, inputs, made_text, need_tool, umx, umx_filter

INPUTS = inputs()


def help_values(option: str) -> dict:
    """The NAME=NUMBER pairs `umx --help` lists under `option`: in the
    lines from the option's own to the next option's."""
    blocks, block = [], []
    for line in umx("--help").stdout.decode().splitlines():
        if re.match(r"  -|      --", line) or not line.strip():
            blocks.append(block)
            block = []
        block.append(line)
    blocks.append(block)
    mine = [b for b in blocks if b and re.search(rf"{re.escape(option)}\b", b[0])]
    assert len(mine) == 1, f"umx --help has no single {option}"
    pairs = {name: int(n) for name, n in re.findall(r"([a-z0-9-]+)=(\d+)", "\n".join(mine[0]))}
    assert pairs, f"umx --help lists no values under {option}"
    return pairs


HELP_MODES = help_values("--mode")
HELP_SOURCES = help_values("--from")


def test_the_names_are_umx_s():
    assert umlautix.MODES == HELP_MODES
    assert {k: v for k, v in umlautix.SOURCES.items() if k != "none"} == HELP_SOURCES
    assert umlautix.NAMINGS == help_values("--naming")
    assert umlautix.NUL_HANDLING == help_values("--nul")


@pytest.mark.parametrize("source", [None, *HELP_SOURCES])
@pytest.mark.parametrize("mode", HELP_MODES)
def test_convert_is_umx_byte_for_byte(mode, source):
    stated = ["--from", source] if source else []
    for name, data in INPUTS.items():
        run = umx("--force", "-m", mode, *stated, "-", data=data, check=False)
        if run.returncode:
            # What umx refuses to hand on (bytes named UTF-8 that are none),
            # the module refuses, in umx's words.
            with pytest.raises(umlautix.UmlautixError) as raised:
                umlautix.convert(data, mode=mode, source=source)
            assert f": {raised.value}, nothing written" in run.stderr.decode(), name
            continue
        expected = run.stdout
        assert umlautix.convert(data, mode=mode, source=source) == expected, name
        # Numbers are taken as umx takes them.
        assert umlautix.convert(data, mode=HELP_MODES[mode],
                                source=source and HELP_SOURCES[source]) == expected, name


@pytest.mark.parametrize("nul", ["drop", "blank", "keep"])
@pytest.mark.parametrize("tabs", [0, 1, 2, 3, 4, 8, -1])
@pytest.mark.parametrize("mode", ["import", "pc", "upper", "hex", "addnl"])
def test_options_are_umx_s(mode, tabs, nul):
    for name in ("made-pc", "made-native", "random-bytes"):
        data = INPUTS[name]
        expected = umx_filter("-m", mode, "--nul", nul, "-t", tabs, data=data)
        assert umlautix.convert(data, mode=mode, nul=nul, tabs=tabs) == expected, name


def why_lines(found: umlautix.Detection) -> list:
    """`found` as umx --detect --why prints it, after the path."""
    if found.binary:
        return [f"binary\t{found.flags}", f"  binary: {found.binary}"]
    lines = [f"{found.source}\t{found.flags}"]
    lines += [f"  {word:<6} {letters or '-'}" for word, letters in found.letters.items()]
    return lines + [f"  rule:  {found.rule}"]


@pytest.mark.parametrize("mode", ["import", "latex"])
def test_detect_is_umx_detect_why(tmp_path, mode):
    for name, data in INPUTS.items():
        path = tmp_path / name
        path.write_bytes(data)
        printed = umx("--detect", "--why", "-m", mode, path).stdout.decode().splitlines()
        assert printed[0].startswith(f"{path}\t"), printed
        printed[0] = printed[0][len(f"{path}\t"):]
        assert why_lines(umlautix.detect(data, mode=mode)) == printed, name


def test_decode_is_the_import_as_text():
    for name in ("brief-dos.txt", "notiz-atari.txt", "rezept-mac.txt", "gruss-ansi.txt",
                 "tagebuch-utf8.txt"):
        data = INPUTS[name]
        text = umlautix.decode(data)
        assert text == umx_filter(data=data).decode(), name
        assert "ü" in text or "ä" in text or "ö" in text, name
        source = umlautix.detect(data).source
        assert umlautix.decode(data, source) == text, name
    latex = (SAMPLES[0].parent / "aufsatz-latex.tex").read_bytes()
    assert umlautix.decode(latex, latex=True) == umx_filter("-m", "latex", data=latex).decode()


EVERY_BYTE = bytes(range(256))
DECODE_INPUTS = {**INPUTS, "every byte": EVERY_BYTE, "every byte, reversed": EVERY_BYTE[::-1],
                 **{f"random {seed}": random.Random(seed).randbytes(size)
                    for seed, size in ((1, 1), (2, 17), (3, 5000), (4, 3 << 20))},
                 "a lone lead byte at the end": "Grüße".encode() + b"\xc3",
                 **{f"German in {code}": "Grüße\r\n".encode(code) for code in ("utf-16",
                                                                             "utf-16-be")}}


@pytest.mark.parametrize("source", [None, *HELP_SOURCES])
def test_decode_is_the_import_s_utf8_read_as_text(source):
    # decode takes the library's Latin-1 where it holds the text: the str
    # must be that of the import's UTF-8, which must be umx's.
    stated = ["--from", source] if source else []
    latin1_seen = binary_seen = False
    for name, data in DECODE_INPUTS.items():
        # What detect() calls binary, decode refuses, unless the source is
        # named: it would be no text.
        if source is None and umlautix.detect(data).binary:
            with pytest.raises(umlautix.UmlautixError, match="binary data"):
                umlautix.decode(data, source)
            binary_seen = True
            continue
        try:
            utf8 = bytes(umlautix.convert(data, source=source))
        except umlautix.UmlautixError as refused:
            if source == "native":
                # Named UTF-8 but none: decode hands the bytes that are no
                # UTF-8 to the error handler, every one of them.
                text = umlautix.decode(data, source, errors="surrogateescape")
                high = text.encode("utf-8", "surrogateescape")
                assert [b for b in high if b >= 0x80] == [b for b in data if b >= 0x80], name
                with pytest.raises(UnicodeDecodeError):
                    umlautix.decode(data, source)
                continue
            # No source found: decode refuses alike.
            with pytest.raises(umlautix.UmlautixError, match=re.escape(str(refused))):
                umlautix.decode(data, source)
            continue
        text = umlautix.decode(data, source, errors="surrogateescape")
        assert text == utf8.decode("utf-8", "surrogateescape"), name
        assert utf8 == umx_filter(*stated, data=data), name
        latin1_seen |= max(text, default="a") < "\u0100" and len(utf8) > len(text)
        for wider in (bytearray(data), memoryview(data)):
            assert umlautix.decode(wider, source, errors="surrogateescape") == text, name
    assert latin1_seen  # some input took the Latin-1 way
    assert binary_seen == (source is None)


def random_characters(seed: int, count: int, alphabet: str) -> bytes:
    """Seeded UTF-8 of `count` characters drawn from `alphabet`: 100,003
    of them, repeated (the cuts of a large text's parts still fall on
    every kind of place)."""
    block = "".join(random.Random(seed).choices(alphabet, k=min(count, 100003)))
    return (block * (count // len(block) + 1))[:count].encode()


# UTF-8 that the import of "native" keeps as it is: characters of each
# size of unit, at their bounds, and large enough to be read in parts on
# several threads (the cuts fall inside characters of every length).
WELL_FORMED = {
    "ASCII, 9 MB": random_characters(31, 9 << 20, "abc xyz\n"),
    "below U+0100, 6 MB": random_characters(37, 4 << 20, "abc \näöüß\xa0\xff"),
    "below U+10000, 6 MB": random_characters(41, 3 << 20, "ab \nä€\u0100\u07ff\u0800\uffff"),
    "up to U+10FFFF, 6 MB": random_characters(43, 2 << 20, "a\nä€\U00010000😀\U0010ffff"),
    "at the bounds": "\x7f \x80 \xff \u0100 \u07ff \u0800 \ud7ff \ue000 \uffff \U00010000 "
                     "\U0010ffff\n".encode(),
    "one character above the rest at the end": random_characters(47, 3 << 20, "abc ") + "😀".encode(),
}
# Bytes Python's UTF-8 codec refuses, each alone and behind 3 MB of text.
NOT_UTF8 = {"a surrogate's form": b"\xed\xa0\x80", "an overlong form": b"\xc0\xaf",
            "an overlong three": b"\xe0\x80\xaf", "an overlong four": b"\xf0\x80\x80\xaf",
            "above U+10FFFF": b"\xf4\x90\x80\x80", "a lead byte F5": b"\xf5\x80\x80\x80",
            "a continuation byte": b"\x80", "a lead byte before ASCII": b"\xe2\x82a",
            "a character cut short at the end": b"\xf0\x9f\x98"}
NOT_UTF8_TEXTS = {**{f"{name}, alone": b"ab" + bad for name, bad in NOT_UTF8.items()},
                  **{f"{name}, behind 3 MB": WELL_FORMED["below U+10000, 6 MB"][:3 << 20] + bad
                     for name, bad in NOT_UTF8.items()}}


@pytest.mark.parametrize("in_place", [True, False])
def test_decode_writes_the_characters_as_python_reads_the_utf8(monkeypatch, in_place):
    # The library writes each character into the str where it lies (or,
    # where this Python's str cannot be written, into units copied): the
    # str must be Python's own reading of the import, of the same kind.
    if not in_place:
        monkeypatch.setattr(umlautix._native, "_STR_LAYOUT", None)
    assert umlautix._native._STR_LAYOUT or not in_place
    for name, data in WELL_FORMED.items():
        expected = bytes(umlautix.convert(data, source="native")).decode()
        text = umlautix.decode(data, "native")
        assert text == expected, name
        assert sys.getsizeof(text) == sys.getsizeof(expected), name  # the units Python chose
    # A code page's text, read by every thread, as the import of its bytes.
    pc = made_text("pc", seed=53, words=300000, nul=False)
    assert umlautix.decode(pc, "pc") == bytes(umlautix.convert(pc, source="pc")).decode()


@pytest.mark.parametrize("errors", ["strict", "replace", "ignore", "surrogateescape",
                                    "backslashreplace"])
def test_decode_of_an_import_that_is_no_utf8_is_python_s(errors):
    for name, data in NOT_UTF8_TEXTS.items():
        # The import of "native" keeps these bytes as they are (convert
        # refuses them: they are no UTF-8).
        utf8 = data
        try:
            expected = utf8.decode("utf-8", errors)
        except UnicodeDecodeError as refused:
            with pytest.raises(UnicodeDecodeError) as got:
                umlautix.decode(data, "native", errors=errors)
            # The first byte refused, where Python's codec refuses it.
            assert (got.value.start, got.value.end, got.value.reason) == \
                (refused.start, refused.end, refused.reason), name
            continue
        assert umlautix.decode(data, "native", errors=errors) == expected, name


def test_a_large_decode_holds_little_more_than_its_result():
    # The library lets go of the UTF-8 as it writes the str: the two are
    # never held whole at once (they were: twice the result and more).
    script = ("import sys, umlautix\n"
              "data = b'Gr\\x81\\xe1e aus M\\x81nchen und \\x84rger\\r\\n' * (3 << 20)\n"
              "def peak():\n"
              "    line = [l for l in open('/proc/self/status') if l.startswith('VmHWM')][0]\n"
              "    return int(line.split()[1]) * 1024\n"
              "before = peak()\n"
              "text = umlautix.decode(data, 'pc')\n"
              "print((peak() - before) / sys.getsizeof(text))\n")
    held = float(subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                                env=dict(os.environ), check=True).stdout)
    assert held <= 1.5


@pytest.mark.parametrize("data, binary", [
    (b"\x89PNG\r\n\x1a\n" + bytes(range(256)), True),
    (b"\x01\x02\x03\x04 data" * 100, True),
    (b"Gr\x81\xe1e" + b"\0" * 10, False),              # NULs that pad the text to its end
    (b"x" * 4090 + b"\0" * 10 + b"y", True),              # NULs across the first block, then text
    (b"x" * 4090 + b"\0" * 6000, False),                  # padding past the first block
    (b"Gr\x81\xe1e aus M\x81nchen\r\n", False),
])
def test_decode_refuses_what_detect_calls_binary(data, binary):
    assert bool(umlautix.detect(data).binary) == binary
    if binary:
        with pytest.raises(umlautix.UmlautixError, match=re.escape(umlautix.detect(data).binary)):
            umlautix.decode(data)
    else:
        assert umlautix.decode(data) == bytes(umlautix.convert(data)).decode()
    # Named, the source says what the bytes are.
    assert umlautix.decode(data, "pc") == bytes(umlautix.convert(data, source="pc")).decode()


def test_a_short_decode_asks_the_system_for_nothing():
    # No mapping of its own for a short text: a decode of 24 bytes costs
    # the conversion and no system call (each was many times its cost).
    strace = need_tool("strace", "strace")
    script = ("import umlautix, sys\n"
              "data = b'Gr\\x81\\xe1e aus M\\x81nchen!\\r\\n!!!!'\n"
              "for _ in range(int(sys.argv[1])): umlautix.decode(data, 'pc')\n")

    def calls(n: int) -> int:
        out = subprocess.run([strace, "-f", "-c", "-e", "trace=mmap,munmap,mremap,madvise,brk",
                              "-o", "/dev/stdout", sys.executable, "-c", script, str(n)],
                             capture_output=True, text=True, env=dict(os.environ), check=True)
        total = [line for line in out.stdout.splitlines() if line.strip().endswith("total")]
        return int(total[0].split()[3]) if total else 0
    assert calls(2000) - calls(0) < 100


def umx_stand_ins(mode: str, text: str) -> int:
    """How many stand-ins umx says its export of `text` wrote."""
    said = umx("--force", "-m", mode, "-", data=text.encode()).stderr.decode()
    found = re.search(r"(\d+) characters? not in", said)
    return int(found.group(1)) if found else 0


def test_encode_is_the_export_with_its_count():
    text = INPUTS["made-export"].decode()
    for mode in ("pc", "tos", "mac", "ansi", "win", "7bit", "html", "upper"):
        out = umlautix.encode(text, mode)
        assert out == umx_filter("-m", mode, data=text.encode()), mode
        assert out.stand_ins == umx_stand_ins(mode, text), mode
    assert umlautix.encode(text, "pc").stand_ins > 0
    # The German letters every set has: nothing stood in for.
    for mode in ("pc", "tos", "mac", "ansi", "win"):
        assert umlautix.encode("Grüße, Ärger, Öl\n", mode).stand_ins == 0, mode


@pytest.mark.parametrize("text,mode,start", [
    ("Grüße 中文 x\n", "pc", 6),
    ("„Grüße“\n", "pc", 0),
    ("ok\nso – 5 ł\n", "mac", 10),
    ("Ærø\n" + "a" * 5000 + "ł\n", "ansi", 5004),
])
def test_strict_encode_raises_where_umx_strict_refuses(text, mode, start):
    with pytest.raises(UnicodeEncodeError) as raised:
        umlautix.encode(text, mode, errors="strict")
    assert (raised.value.object, raised.value.start, raised.value.end) == (text, start, start + 1)
    assert mode in raised.value.reason
    refused = umx("--strict", "-m", mode, "-", data=text.encode(), check=False)
    assert refused.returncode == 1 and refused.stdout == b""
    # What the set has passes strict as it is.
    fits = text[:start]
    assert umlautix.encode(fits, mode, errors="strict") == umlautix.encode(fits, mode)


# --- Files: convert_file against umx on copies of the same files.

def copies(folder: Path) -> list:
    folder.mkdir()
    made = []
    for name, data in INPUTS.items():
        path = folder / name
        path.write_bytes(data)
        os.utime(path, (1_600_000_000, 1_600_000_000))  # the stamp holds the date
        made.append(path)
    return made


def tree(folder: Path) -> dict:
    return {str(p.relative_to(folder)): p.read_bytes()
            for p in sorted(folder.rglob("*")) if p.is_file()}


@pytest.mark.parametrize("options,args", [
    ({}, []),
    ({"naming": "beside"}, ["-o", "beside"]),
    ({"naming": "inplace"}, ["-o", "inplace"]),
    ({"stamp": False}, ["--no-stamp"]),
    ({"mode": "pc", "naming": "beside"}, ["-m", "pc", "-o", "beside"]),
    ({"mode": "hex", "naming": "beside", "tabs": 4}, ["-m", "hex", "-o", "beside", "-t", "4"]),
    ({"source": "mac", "keep_date": True}, ["--from", "mac", "-k"]),
    ({"force": True}, ["--force"]),
])
def test_convert_file_is_umx(tmp_path, options, args):
    by_umx, by_module = tmp_path / "umx", tmp_path / "module"
    # Names differ in the folder only: the stamp holds the leaf name.
    paths = copies(by_umx)
    umx(*args, *paths, check=False)
    outcomes = [umlautix.convert_file(p, **options) for p in copies(by_module)]
    assert tree(by_module) == tree(by_umx)
    assert {o.outcome for o in outcomes} <= {"converted", "skipped"}
    assert any(o.outcome == "converted" for o in outcomes)
    for o in outcomes:
        assert (o.reason == "" and o.kind == "") == (o.outcome == "converted"), o
    if options.get("keep_date"):
        results = [p for p in by_module.iterdir() if not p.name.endswith("-BAK")]
        assert results and all(p.stat().st_mtime == 1_600_000_000 for p in results)


def test_convert_file_into_a_folder_is_umx_dash_O(tmp_path):
    by_umx, by_module = tmp_path / "umx-out", tmp_path / "module-out"
    by_umx.mkdir()
    by_module.mkdir()
    paths = copies(tmp_path / "in")
    before = tree(tmp_path / "in")
    # The conversion of each file, not the run's copies of what it passes
    # over.
    umx("-O", by_umx, "--only-converted", *paths, check=False)
    for p in paths:
        umlautix.convert_file(p, output_dir=by_module)
    assert tree(by_module) == tree(by_umx)
    assert tree(tmp_path / "in") == before  # the sources untouched
    # An existing target is not replaced: passed over with the reason.
    again = umlautix.convert_file(paths[0], output_dir=by_module)
    assert (again.outcome, again.kind) == ("skipped", "target") and "exists" in again.reason
    assert tree(by_module) == tree(by_umx)
    # A folder that is not there is made, as umx -O makes it.
    fresh = tmp_path / "fresh"
    assert umlautix.convert_file(paths[0], output_dir=fresh).outcome == "converted"
    assert (fresh / paths[0].name).read_bytes() == (by_umx / paths[0].name).read_bytes()


@pytest.mark.parametrize("data,mode", [
    (b"Gr\xc3\xbc\xc3\x9fe und K\xe4se\n", "pc"),
    (b"Gr\xc3\xbc\xc3\x9fe und K\xe4se\n", "import"),
    (b"Gr\xc3\xbc\xc3\x9fe \x84Zitat\x93 da\n", "mac"),
])
def test_strict_convert_refuses_stray_bytes_as_umx_strict_does(data, mode):
    # UTF-8 with a stray byte of an 8-bit set: read only by a guess at its set.
    refused = umx("--strict", "-m", mode, "-", data=data, check=False)
    assert refused.returncode == 1 and refused.stdout == b""
    with pytest.raises(umlautix.UmlautixError) as raised:
        umlautix.convert(data, mode=mode, strict=True)
    reason = str(raised.value)
    assert reason.startswith("not converted: UTF-8 with "), reason
    assert reason in refused.stderr.decode(), refused.stderr
    # Without strict both convert it alike.
    assert umlautix.convert(data, mode=mode) == umx("-m", mode, "-", data=data).stdout


def test_strict_leaves_a_file_as_it_was_as_umx_strict_does(tmp_path):
    text = "Grüße 中文\n".encode()
    by_umx, by_module = tmp_path / "umx.txt", tmp_path / "module.txt"
    for path in (by_umx, by_module):
        path.write_bytes(text)
    assert umx("--strict", "-m", "pc", by_umx, check=False).returncode == 1
    with pytest.raises(umlautix.UmlautixError) as raised:
        umlautix.convert_file(by_module, mode="pc", strict=True)
    assert "not" in raised.value.reason
    assert sorted(p.name for p in tmp_path.iterdir()) == ["module.txt", "umx.txt"]
    assert by_module.read_bytes() == by_umx.read_bytes() == text
    # Without strict: converted, with the stand-ins umx counts.
    said = umx("-m", "pc", by_umx).stderr.decode()
    done = umlautix.convert_file(by_module, mode="pc")
    assert (done.outcome, done.stand_ins) == ("converted", 2)
    assert re.search(r"\b2 characters not in", said), said
    # The same but for the name in the stamp.
    assert by_module.read_bytes().replace(b"module.txt", b"umx.txt") == by_umx.read_bytes()
    assert by_module.read_bytes() != text


@pytest.mark.parametrize("data,kind", [
    (b"\x89PNG\r\n\x1a\n" + bytes(range(256)), "binary"),
    (b"\x01\x02\x03\x04 data" * 100, "binary"),
    (b"caf\xe9 cr\xe8me\n", "no_source"),
])
def test_files_umx_passes_over(tmp_path, data, kind):
    path = tmp_path / "file"
    path.write_bytes(data)
    said = umx(path).stderr.decode()
    done = umlautix.convert_file(path)
    assert (done.outcome, done.kind) == ("skipped", kind)
    # The same words as umx's: the kind of binary data, or why not.
    words = re.search(r"binary file \(([^;]+);|(no German letter tells its source)", said)
    assert words and (words.group(1) or words.group(2)) in done.reason, (said, done.reason)
    assert sorted(tmp_path.iterdir()) == [path] and path.read_bytes() == data
    # Forced, with a source stated, it is converted.
    forced = umlautix.convert_file(path, force=True, naming="beside", source="ansi")
    assert forced.outcome == "converted"


def test_converted_files_are_passed_over_as_umx_passes_them(tmp_path):
    paths = copies(tmp_path / "in")
    first = [umlautix.convert_file(p) for p in paths]
    assert all(o.outcome == "converted" for o in first if o.path.endswith(".txt"))
    before = tree(tmp_path / "in")
    # A second run: every file has its backup, or ends with the stamp.
    second = [umlautix.convert_file(p, naming="inplace") for p in paths]
    assert all(o.outcome == "skipped" and o.reason for o in second), second
    assert tree(tmp_path / "in") == before


# --- The walk: umx's selection, through the library.

def selection_tree(root: Path) -> Path:
    """A tree with an entry of every kind umx's selection passes over by
    itself, beside files it takes; and `root/out`, holding a result."""
    top = root / "archiv"
    (top / "sub").mkdir(parents=True)
    for name in ("a.txt", "b.txt", "sub/d.txt", "setid"):
        (top / name).write_bytes(INPUTS["brief-dos.txt"])
    (top / "b.txt-BAK").write_bytes(b"old")
    (top / "c.txt-BAK").write_bytes(b"orphan")
    (top / "leer").write_bytes(b"")
    (top / "link").symlink_to("a.txt")
    os.mkfifo(top / "pipe")
    os.chmod(top / "setid", 0o4755)
    (top / ".umx-1-2-3-4-5.tmp").write_bytes(b"x")
    return top


@pytest.mark.parametrize("into", [False, True])
def test_walk_says_what_umx_says(tmp_path, into):
    # Every entry umx passes over while choosing, with its words, and the
    # files it takes, in its order: umx -v --dry-run tells them all.
    top = selection_tree(tmp_path)
    out = tmp_path / "out"
    if into:
        out.mkdir()
        (out / "sub").mkdir()
        (out / "sub" / "d.txt").write_bytes(b"mine")
    extra = ["-O", out] if into else []
    said = umx("-v", "-r", "--dry-run", *extra, top, check=False).stderr.decode()
    skipped = [line[len("umx: "):] for line in said.splitlines() if line.endswith(", skipped")]
    entries = list(umlautix.walk(top, output_dir=out if into else None))
    assert [e.message for e in entries if e.verdict == "skipped"] == skipped
    taken = [e.path for e in entries if e.verdict == "take"]
    planned = umx("-r", "--dry-run", *extra, top, check=False).stdout.decode()
    assert taken == re.findall(r"^'(.*)' \(", planned, re.M)
    kinds = {os.path.relpath(e.path, top): e.kind for e in entries}
    assert kinds == {".umx-1-2-3-4-5.tmp": "temporary", "a.txt": "",
                     "b.txt": "" if into else "converted", "b.txt-BAK": "backup",
                     "c.txt-BAK": "backup", "leer": "empty", "link": "link", "pipe": "special",
                     "setid": "set_id", "sub/d.txt": "target" if into else ""}
    # The summary's words of each reason are umx's.
    for e in entries:
        if e.kind:
            assert umlautix.REASONS[e.kind][0] in said or not e.told
    assert {e.path for e in entries if e.mirrored} == \
        {str(top / n) for n in ("b.txt-BAK", "c.txt-BAK", "leer", "link", "setid")} | \
        (set() if into else {str(top / "b.txt")})


def test_walk_restores_an_orphaned_backup_when_asked(tmp_path):
    backup = tmp_path / "brief.txt-BAK"
    backup.write_bytes(INPUTS["brief-dos.txt"])
    with umlautix.walk(tmp_path) as entries:
        first = next(entries)
        assert (first.kind, first.orphan) == ("backup", True)
        entries.restore()
        again = next(entries)
        assert (again.path, again.verdict) == (str(tmp_path / "brief.txt"), "take")
        with pytest.raises(umlautix.UmlautixError):
            entries.restore()  # the last entry is no orphan
        assert list(entries) == []
    assert sorted(p.name for p in tmp_path.iterdir()) == ["brief.txt"]
    # Left alone, a walk changes nothing.
    os.rename(tmp_path / "brief.txt", backup)
    assert [e.orphan for e in umlautix.walk(tmp_path)] == [True]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["brief.txt-BAK"]


def test_convert_file_passes_over_what_the_walk_passes_over(tmp_path):
    text = INPUTS["brief-dos.txt"]
    (tmp_path / "b.txt").write_bytes(text)
    (tmp_path / "b.txt-BAK").write_bytes(b"old")
    (tmp_path / "leer").write_bytes(b"")
    (tmp_path / "utf8.txt").write_bytes("Grüße\n".encode())
    cases = [("b.txt", {}, "converted", "already converted: "),
             ("b.txt-BAK", {}, "backup", "is a backup (use force=True)"),
             ("leer", {}, "empty", "is empty"),
             ("utf8.txt", {"leave_utf8": True}, "already_utf8", "is already UTF-8")]
    for name, options, kind, words in cases:
        done = umlautix.convert_file(tmp_path / name, **options)
        assert (done.outcome, done.kind) == ("skipped", kind), name
        assert done.reason.startswith(words), (name, done.reason)
    assert (tmp_path / "b.txt").read_bytes() == text
    assert sorted(p.name for p in tmp_path.iterdir()) == ["b.txt", "b.txt-BAK", "leer", "utf8.txt"]
    # Named without leave_utf8, UTF-8 is converted as umx converts a named FILE.
    assert umlautix.convert_file(tmp_path / "utf8.txt").outcome == "converted"
    # Into a folder, an existing result is replaced with replace=True, and
    # a binary file is still passed over.
    out = tmp_path / "out"
    out.mkdir()
    (out / "b.txt").write_bytes(b"mine")
    (tmp_path / "bild.png").write_bytes(b"\x89PNG\r\n\x1a\n" + bytes(range(256)))
    assert umlautix.convert_file(tmp_path / "b.txt", output_dir=out).kind == "target"
    assert umlautix.convert_file(tmp_path / "b.txt", output_dir=out, replace=True).outcome == \
        "converted"
    assert (out / "b.txt").read_bytes() != b"mine"
    assert umlautix.convert_file(tmp_path / "bild.png", output_dir=out, replace=True).kind == \
        "binary"


# --- Errors: each bad input gets an exception with the reason.

BAD_CALLS = [
    (lambda: umlautix.detect("text"), TypeError, "bytes"),
    (lambda: umlautix.detect(b"x", mode="sideways"), ValueError, "sideways"),
    (lambda: umlautix.convert(None), TypeError, "bytes"),
    (lambda: umlautix.convert(b"x", mode="sideways"), ValueError, "one of"),
    (lambda: umlautix.convert(b"x", mode=2**40), ValueError, "range"),
    (lambda: umlautix.convert(b"x", mode=1.5), TypeError, "float"),
    (lambda: umlautix.convert(b"x", source="none"), ValueError, "source"),
    (lambda: umlautix.convert(b"x", source="ebcdic"), ValueError, "ebcdic"),
    (lambda: umlautix.convert(b"x", source=99), ValueError, "source"),
    (lambda: umlautix.convert(b"x", nul="twice"), ValueError, "twice"),
    (lambda: umlautix.convert(b"x", tabs="4"), TypeError, "tabs"),
    (lambda: umlautix.decode("text"), TypeError, "bytes"),
    (lambda: umlautix.decode(b"x", errors=3), TypeError, ""),
    (lambda: umlautix.encode(b"bytes", "pc"), TypeError, "str"),
    (lambda: umlautix.encode("x", "pc", errors="ignore"), ValueError, "errors"),
    (lambda: umlautix.encode("\udc80", "pc"), UnicodeEncodeError, "surrogate"),
    (lambda: umlautix.encode("x", "klingon"), ValueError, "klingon"),
    (lambda: umlautix.convert_file(123), TypeError, ""),
    (lambda: umlautix.convert_file("x", naming="copy"), ValueError, "naming"),
    (lambda: umlautix.convert_file("x", naming=7), ValueError, "naming"),
    # Numbers the library names no value for: refused by it, with the reason.
    (lambda: umlautix.convert(b"x", mode=1000), umlautix.UmlautixError, "unknown mode 1000"),
    (lambda: umlautix.convert(b"x", nul=3), umlautix.UmlautixError, "unknown nul 3"),
]


@pytest.mark.parametrize("call,error,words", BAD_CALLS)
def test_bad_arguments_raise_with_the_reason(call, error, words):
    with pytest.raises(error) as raised:
        call()
    assert words in str(raised.value)


def test_text_no_german_letter_tells():
    # Not UTF-8, and no German letter tells the source: umx refuses it, and
    # so does the module, with the reason, rather than hand back bytes that
    # are no UTF-8; named, the source imports them.
    data = b"caf\xe9 cr\xe8me"
    refused = umx("--force", "-", data=data, check=False)
    assert refused.returncode == 1 and b"no German letter" in refused.stderr
    for call in (umlautix.convert, umlautix.decode):
        with pytest.raises(umlautix.UmlautixError, match="no German letter.*source="):
            call(data)
    assert umlautix.decode(data, "ansi") == umx_filter("--from", "ansi", data=data).decode()


@pytest.mark.parametrize("mode", ["import", "latex"])
def test_bytes_named_utf8_that_are_none(mode):
    # ISO 8859-1 named UTF-8 would come out as it went in, no UTF-8: umx
    # refuses it, forced or not, and convert raises with its words; decode
    # leaves the bytes to `errors`, as bytes.decode does.
    data = b"Gr\xf6\xdfe aus K\xf6ln\n"
    for forced in ([], ["--force"]):
        refused = umx(*forced, "-m", mode, "--from", "native", "-", data=data, check=False)
        assert refused.returncode == 1 and refused.stdout == b"", forced
        with pytest.raises(umlautix.UmlautixError) as raised:
            umlautix.convert(data, mode=mode, source="native")
        assert str(raised.value) == "not converted: the result would not be valid UTF-8 (byte 2)"
        assert f"standard input: {raised.value}, nothing written" in refused.stderr.decode()
    assert umlautix.decode(data, "native", errors="replace") == "Gr\ufffd\ufffde aus K\ufffdln\n"
    with pytest.raises(UnicodeDecodeError) as raised:
        umlautix.decode(data, "native")
    assert raised.value.start == 2
    assert umlautix.convert(data, mode=mode, source="ansi") == "Größe aus Köln\n".encode()


def test_convert_file_failures_raise_with_the_reason(tmp_path):
    missing = tmp_path / "missing.txt"
    with pytest.raises(umlautix.UmlautixError) as raised:
        umlautix.convert_file(missing)
    assert raised.value.reason and raised.value.path == str(missing)
    assert isinstance(raised.value, OSError)
    # Into a folder that is not there: nothing made, the source untouched.
    source = tmp_path / "brief.txt"
    source.write_bytes(INPUTS["brief-dos.txt"])
    with pytest.raises(umlautix.UmlautixError) as raised:
        umlautix.convert_file(source, output_dir=tmp_path / "no" / "such")
    assert raised.value.reason
    assert sorted(p.name for p in tmp_path.iterdir()) == ["brief.txt"]
    assert source.read_bytes() == INPUTS["brief-dos.txt"]
    # A name with a NUL byte is refused before it reaches the library.
    with pytest.raises((ValueError, umlautix.UmlautixError)):
        umlautix.convert_file(str(source) + "\0x")


def test_help_is_useful():
    doc = umlautix.__doc__
    for name in ("detect", "decode", "encode", "convert_file", "atari-st", "umlautix"):
        assert name in doc
    for function in (umlautix.detect, umlautix.decode, umlautix.encode, umlautix.convert,
                     umlautix.convert_file):
        assert function.__doc__ and function.__annotations__


# --- The structures ctypes lays out, against the header a C compiler reads.

def test_structures_are_the_header_s(tmp_path):
    from umlautix import _native
    cc = need_tool("cc", "g++")  # g++ brings gcc, which is cc
    structs = {"umx_options": _native._Options, "umx_detection": _native._Detection,
               "umx_result": _native._Result, "umx_walk_entry": _native._WalkEntry}
    lines = ["#include <stddef.h>", "#include <stdio.h>", "#include \"umlautix.h\"",
             "int main(void) {"]
    for c_name, py in structs.items():
        lines.append(f'printf("{c_name} %zu\\n", sizeof({c_name}));')
        for field, _ in py._fields_:
            lines.append(f'printf("{c_name}.{field} %zu\\n", offsetof({c_name}, {field}));')
    lines += ['printf("abi %d\\n", UMX_ABI_VERSION);', "return 0; }"]
    program = tmp_path / "layout.c"
    program.write_text("\n".join(lines))
    built = subprocess.run([cc, "-I", str(SOURCE_ROOT / "include"), "-o", str(tmp_path / "layout"),
                            str(program)], capture_output=True, text=True)
    assert built.returncode == 0, built.stderr  # a field the header lacks fails here
    printed = dict(line.rsplit(" ", 1) for line in
                   subprocess.run([str(tmp_path / "layout")], capture_output=True,
                                  text=True).stdout.splitlines())
    expected = {"abi": str(_native.ABI_VERSION)}
    for c_name, py in structs.items():
        expected[c_name] = str(ctypes.sizeof(py))
        for field, _ in py._fields_:
            expected[f"{c_name}.{field}"] = str(getattr(py, field).offset)
    assert printed == expected


def test_tell_as_the_codecs_document_it(tmp_path):
    path = tmp_path / "brief.txt"
    path.write_bytes(b"Gr\x81\xe1e\r\nzwei\r\n")
    # A set's codec decodes byte by byte: a position comes back.
    with open(path, encoding="umlautix-pc") as f:
        f.readline()
        at = f.tell()
        rest = f.readline()
        f.seek(at)
        assert f.readline() == rest == "zwei\n"
    # The detecting codec needs the whole text: at its start and its end.
    with open(path, encoding="umlautix") as f:
        assert f.tell() == 0
        assert f.read() == "Grüße\nzwei\n"
        assert f.tell() == path.stat().st_size
