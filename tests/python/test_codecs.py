"""The codecs importing umlautix registers: each set's against Python's own
codec wherever the sets agree (everywhere but the deliberate departures),
against the library's import byte by byte, every byte round-tripped, the
error handlers, streams and files; and the "umlautix" codec against
umlautix.decode."""

import codecs
import csv
import io

import pytest

import umlautix
from conftest import SAMPLES, inputs, umx, umx_filter

# Each set's codec, Python's codec of the published set, and the bytes
# where the project's table departs from it on purpose (those of the
# import tables' tests, tests/profiles/import_tables_test.cpp; and PC's
# ¶ and § at 0x14 and 0x15, where Python's codec has the control bytes).
AGAINST_PYTHON = [
    ("umlautix-pc", "cp437", {0x14, 0x15, 0xA9, 0xB7, 0xB8, 0xE6, 0xE8, 0xE9, 0xED, 0xF9, 0xFF}),
    ("umlautix-mac", "mac_roman", {0xFB}),
    ("umlautix-ansi", "cp1252", {0x80, 0x92, 0x94}),
    ("umlautix-win", "cp1252", set()),
    ("umlautix-latin9", "iso8859_15", set()),
    ("umlautix-cp850", "cp850", set()),
]
# The Atari ST set has no Python codec; its rows 80-AF are code page
# 437's but for the Atari's ß at 9E.
ATARI_AS_437 = ("atari-st", "cp437", range(0x80, 0xB0), {0x9E})
SET_CODECS = {"atari-st": "tos", "tos": "tos", "umlautix-tos": "tos", "umlautix-pc": "pc",
              "umlautix-mac": "mac", "umlautix-ansi": "ansi", "umlautix-win": "win",
              "umlautix-latin9": "latin9", "umlautix-cp850": "cp850", "umlautix-din66003": "din66003"}


def decoded(codec: str, byte: int):
    try:
        return bytes([byte]).decode(codec)
    except UnicodeDecodeError:
        return None


@pytest.mark.parametrize("codec,python,departures", AGAINST_PYTHON)
def test_a_set_is_python_s_but_for_its_departures(codec, python, departures):
    compared = 0
    for b in range(256):
        theirs = decoded(python, b)
        if theirs is None:
            continue  # undefined in Python's: nothing to agree on
        ours = decoded(codec, b)
        if b in departures:
            assert ours != theirs, f"{codec} 0x{b:02X} is no departure"
        else:
            assert ours == theirs, f"{codec} 0x{b:02X}: {ours!r}, {python} {theirs!r}"
            compared += 1
    assert compared >= 256 - len(departures) - 5


def test_din66003_is_iconv_s():
    """Python has no codec of DIN 66003; glibc's iconv has, for every byte
    (it refuses those from 0x80 on, which the set has not)."""
    import subprocess
    for b in range(256):
        run = subprocess.run(["iconv", "-f", "DIN_66003", "-t", "UTF-8"], input=bytes([b]),
                             capture_output=True)
        theirs = run.stdout.decode() if run.returncode == 0 else None
        assert decoded("umlautix-din66003", b) == theirs, hex(b)


def test_atari_st_rows_of_437():
    codec, python, rows, departures = ATARI_AS_437
    for b in rows:
        assert (decoded(codec, b) == decoded(python, b)) == (b not in departures), hex(b)
    assert decoded(codec, 0x9E) == decoded(codec, 0xE1) == "ß"


def imported_bytes(source: str, end: int = 256) -> list:
    """What umx --from SOURCE makes of each byte below `end`, by byte
    value: one run over them all, each between < and >."""
    data = b"".join(b"<" + bytes([b]) + b">" for b in range(end))
    out = umx_filter("--from", source, data=data)
    cells = out[1:-1].split(b"><")
    assert len(cells) == end
    return cells


@pytest.mark.parametrize("codec", SET_CODECS)
def test_a_set_decodes_as_the_library_imports(codec):
    # The base table's ASCII: native, whose bytes from 0x80 on are no UTF-8 alone.
    imported, plain = imported_bytes(SET_CODECS[codec]), imported_bytes("native", 0x80)
    for b in range(256):
        if b < 0x80 and imported[b] == plain[b]:
            # The base table's handling of ASCII, not the set's: ASCII.
            assert decoded(codec, b) == chr(b), hex(b)
        elif (imported[b] == bytes([b]) or imported[b] == "\ufffd".encode()) and b >= 0x80:
            assert decoded(codec, b) is None, hex(b)  # unmapped, or no character of the set
        else:
            assert decoded(codec, b) == imported[b].decode(), hex(b)


@pytest.mark.parametrize("codec", SET_CODECS)
def test_every_byte_round_trips(codec):
    table = {b: decoded(codec, b) for b in range(256)}
    defined = {b: ch for b, ch in table.items() if ch is not None}
    assert len(defined) >= (128 if codec == "umlautix-din66003" else 250)
    for b, ch in defined.items():
        back = ch.encode(codec)
        assert back.decode(codec) == ch, hex(b)
        places = [x for x, other in defined.items() if other == ch]
        assert len(back) == 1 and back[0] in places, hex(b)
        if len(places) == 1:
            assert back == bytes([b]), hex(b)
    every = bytes(defined)
    assert every.decode(codec).encode(codec).decode(codec) == every.decode(codec)


def test_where_a_set_has_a_character_twice_the_export_decides():
    # PC has · at B7 and FA, Mac ° at A1 and FB: the exports write B7 and FB.
    for codec, mode, ch in (("umlautix-pc", "pc", "·"), ("umlautix-mac", "mac", "°")):
        assert ch.encode(codec) == umx_filter("-m", mode, data=ch.encode())


def test_error_handlers_as_python_s():
    text = "Grüße 中 €"
    with pytest.raises(UnicodeEncodeError) as raised:
        text.encode("atari-st")
    assert (raised.value.start, raised.value.end) == (6, 7)
    assert raised.value.object == text
    assert text.encode("atari-st", "replace") == "Grüße ? ?".encode("atari-st")
    assert text.encode("umlautix-pc", "xmlcharrefreplace").endswith(b"&#20013; &#8364;")
    assert "a\udc80".encode("atari-st", "surrogateescape") == b"a\x80"
    # An undefined byte: Python's error, and the handlers.
    undefined = [b for b in range(256) if decoded("umlautix-ansi", b) is None]
    if undefined:
        with pytest.raises(UnicodeDecodeError):
            bytes(undefined[:1]).decode("umlautix-ansi")
        assert bytes(undefined[:1]).decode("umlautix-ansi", "replace") == "\ufffd"


def test_names_and_lookup():
    for name in ("atari-st", "ATARI_ST", "Atari ST", "tos", "umlautix-pc", "UMLAUTIX_MAC",
                 "umlautix-ansi", "umlautix-win", "umlautix"):
        info = codecs.lookup(name)
        assert info.incrementaldecoder and info.incrementalencoder, name
    with pytest.raises(LookupError):
        codecs.lookup("umlautix-ebcdic")


def test_files_and_streams_in_a_set(tmp_path):
    data = inputs()["notiz-atari.txt"]
    path = tmp_path / "notiz.txt"
    path.write_bytes(data)
    with open(path, encoding="atari-st", newline="") as f:
        text = f.read()
    assert text == data.decode("atari-st")
    # The import also makes CR LF into LF; universal newlines do the same.
    with open(path, encoding="atari-st") as f:
        assert f.read() == umlautix.decode(data, "tos")
    out = tmp_path / "out.txt"
    with open(out, "w", encoding="atari-st", newline="") as f:
        f.write(text)
    assert out.read_bytes() == data
    reader = codecs.getreader("umlautix-pc")(io.BytesIO(bytes(range(0x80, 0x100))))
    assert reader.read() == bytes(range(0x80, 0x100)).decode("umlautix-pc")
    decoder = codecs.getincrementaldecoder("tos")()
    assert "".join(decoder.decode(bytes([b])) for b in data) == data.decode("tos")


def test_umlautix_codec_detects_then_imports(tmp_path):
    for sample in SAMPLES:
        data = sample.read_bytes()
        with open(sample, encoding="umlautix", newline="") as f:
            assert f.read() == umlautix.decode(data), sample.name
        # Fed a byte at a time, it still sees the whole text.
        decoder = codecs.getincrementaldecoder("umlautix")()
        pieces = [decoder.decode(bytes([b])) for b in data] + [decoder.decode(b"", final=True)]
        assert "".join(pieces) == umlautix.decode(data), sample.name
        assert codecs.getreader("umlautix")(io.BytesIO(data)).read() == umlautix.decode(data)
    # A CSV export of an old DOS database, read as pandas would read it.
    table = tmp_path / "kunden.csv"
    table.write_bytes("Name;Ort\r\nMüller;Köln\r\nGroß;Düsseldorf\r\n".encode("cp437"))
    with open(table, encoding="umlautix", newline="") as f:
        rows = list(csv.reader(f, delimiter=";"))
    assert rows == [["Name", "Ort"], ["Müller", "Köln"], ["Groß", "Düsseldorf"]]
    assert "Grüße\n".encode("umlautix") == "Grüße\n".encode("utf-8")


# Text in which no German letter tells the source, with bytes that are not
# UTF-8: the codec hands those to the error handler, as Python's UTF-8
# codec does (the reference here, after the import's CR LF to LF).
NO_SOURCE = b"caf\xe9 cr\xe8me\r\nna\xefve\r\n"


@pytest.mark.parametrize("errors", ["replace", "ignore", "surrogateescape", "backslashreplace"])
def test_umlautix_codec_follows_errors_where_nothing_tells_the_source(tmp_path, errors):
    want = NO_SOURCE.replace(b"\r\n", b"\n").decode("utf-8", errors)
    assert NO_SOURCE.decode("umlautix", errors) == want
    decoder = codecs.getincrementaldecoder("umlautix")(errors)
    assert decoder.decode(NO_SOURCE[:5]) + decoder.decode(NO_SOURCE[5:], final=True) == want
    path = tmp_path / "alt.txt"
    path.write_bytes(NO_SOURCE)
    with open(path, encoding="umlautix", errors=errors, newline="") as f:
        assert f.read() == want


def test_umlautix_codec_strict_raises_a_decode_error_at_the_first_stray_byte():
    with pytest.raises(UnicodeDecodeError) as raised:
        NO_SOURCE.decode("umlautix")
    assert (raised.value.encoding, raised.value.start, raised.value.end) == ("umlautix", 3, 4)
    assert "no German letter" in raised.value.reason
    with pytest.raises(umlautix.UmlautixError, match="no German letter"):
        umlautix.decode(NO_SOURCE, errors="replace")  # the module's call names the source
