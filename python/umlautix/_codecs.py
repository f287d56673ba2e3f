"""The codecs the module registers.

A set's codec (atari-st, umlautix-pc, ...) is a character map read from
the library's own tables: byte b decodes to what the library's import of
that set makes of b alone.  Line ends and control characters are what a
conversion does with a whole text, not part of a set: below 0x80 a byte
is itself unless the set's import gives it a character of its own (as PC
does for § at 0x15).  A byte the import leaves unmapped is undefined, so
decoding it is an error as in Python's own codecs (errors= as usual).
Encoding is the inverse map; where a set has a character at two places,
the library's export decides which.

The "umlautix" codec decodes as umlautix.decode does: the source is
detected in the whole text (where nothing tells it, the bytes that are
not UTF-8 go to the error handler, as in any codec), so its incremental
decoder holds the bytes until the last (and a file read through it
cannot seek back into the middle); it encodes as UTF-8, the form the
imports write.
"""

from __future__ import annotations

import codecs
import functools
from typing import Optional

import umlautix

# Codec name (as codecs.lookup normalises it, hyphens as underscores) ->
# the source word of the set.
SET_CODECS: dict[str, str] = {
    "atari_st": "tos",
    "tos": "tos",
    "umlautix_tos": "tos",
    "umlautix_pc": "pc",
    "umlautix_mac": "mac",
    "umlautix_ansi": "ansi",
    "umlautix_win": "win",
    "umlautix_latin9": "latin9",
    "umlautix_cp850": "cp850",
    "umlautix_din66003": "din66003",
}
UNDEFINED = "\ufffe"  # what codecs.charmap_decode takes for "no character"


def _import_of(source: str, byte: int) -> bytes:
    return umlautix.convert(bytes([byte]), source=source, nul="keep")


@functools.lru_cache(maxsize=None)
def decoding_table(source: str) -> str:
    """The set's 256 characters by byte, UNDEFINED where it has none."""
    table = []
    for b in range(256):
        out = _import_of(source, b)
        if b < 0x80 and out == _import_of("native", b):
            table.append(chr(b))  # the conversion's handling, not the set's
            continue
        try:
            text = out.decode("utf-8")
        except UnicodeDecodeError:
            text = ""  # left as it is: unmapped
        # U+FFFD: a byte the set has no character for (DIN 66003's upper half).
        table.append(text if len(text) == 1 and text != "\ufffd" else UNDEFINED)
    return "".join(table)


@functools.lru_cache(maxsize=None)
def encoding_map(source: str):
    table = list(decoding_table(source))
    places: dict[str, list[int]] = {}
    for b, ch in enumerate(table):
        if ch != UNDEFINED:
            places.setdefault(ch, []).append(b)
    for ch, bytes_at in places.items():
        if len(bytes_at) < 2:
            continue
        chosen = bytes_at[0]
        try:
            exported = umlautix.encode(ch, source, errors="strict")
        except (UnicodeEncodeError, ValueError):
            exported = b""
        if len(exported) == 1 and exported[0] in bytes_at:
            chosen = exported[0]
        for b in bytes_at:
            if b != chosen:
                table[b] = UNDEFINED
    return codecs.charmap_build("".join(table))


def _set_codec(name: str, source: str) -> codecs.CodecInfo:
    def encode(text: str, errors: str = "strict"):
        return codecs.charmap_encode(text, errors, encoding_map(source))

    def decode(data, errors: str = "strict"):
        return codecs.charmap_decode(data, errors, decoding_table(source))

    class IncrementalEncoder(codecs.IncrementalEncoder):
        def encode(self, text, final=False):
            return encode(text, self.errors)[0]

    class IncrementalDecoder(codecs.IncrementalDecoder):
        def decode(self, data, final=False):
            return decode(data, self.errors)[0]

    class StreamWriter(codecs.StreamWriter):
        def encode(self, text, errors="strict"):
            return encode(text, errors)

    class StreamReader(codecs.StreamReader):
        def decode(self, data, errors="strict"):
            return decode(data, errors)

    return codecs.CodecInfo(name=name, encode=encode, decode=decode,
                            incrementalencoder=IncrementalEncoder,
                            incrementaldecoder=IncrementalDecoder,
                            streamwriter=StreamWriter, streamreader=StreamReader)


def _whole_text_decode(data, errors: str = "strict"):
    data = bytes(data)
    try:
        return umlautix.decode(data, errors=errors), len(data)
    except umlautix._NoSourceError as refused:
        # No German letter tells the source of bytes that are not UTF-8:
        # as a codec, that is a text with bytes it cannot decode, and
        # `errors` says what becomes of them, as in bytes.decode.
        if errors == "strict":
            try:
                data.decode("utf-8")
            except UnicodeDecodeError as e:
                raise UnicodeDecodeError("umlautix", data, e.start, e.end,
                                         refused.reason) from None
        # Imported as UTF-8 (line ends and control characters as ever);
        # only the bytes that are not UTF-8 go to the handler.
        return umlautix.decode(data, "native", errors=errors), len(data)


class _WholeTextDecoder(codecs.IncrementalDecoder):
    # Nothing comes out before the last bytes: detection needs them all.
    # The pieces are joined once, at the end (a buffer grown by each piece
    # would copy the text over and over).
    def __init__(self, errors: str = "strict"):
        super().__init__(errors)
        self._pieces: list = []

    def decode(self, data, final=False):
        self._pieces.append(bytes(data))
        if not final:
            return ""
        whole = b"".join(self._pieces)
        self._pieces = []
        return _whole_text_decode(whole, self.errors)[0]

    def reset(self):
        self._pieces = []

    # The state leaves out the bytes held: a text file reading through this
    # decoder takes the state at every chunk and joins it with the next,
    # which, with the whole text held, would copy it over and over.  So a
    # position told (tell) in the middle of such a file does not come back
    # to the same text, which only the whole file gives anyway.
    def getstate(self):
        return b"", 0

    def setstate(self, state):
        self._pieces = [state[0]] if state[0] else []


class _WholeTextReader(codecs.StreamReader):
    def read(self, size=-1, chars=-1, firstline=False):
        # Detection needs the whole stream, whatever size asks for.
        return super().read(-1, -1, firstline)

    def decode(self, data, errors="strict"):
        return _whole_text_decode(data, errors)


def _umlautix_codec() -> codecs.CodecInfo:
    utf8 = codecs.lookup("utf-8")
    return codecs.CodecInfo(name="umlautix", encode=utf8.encode, decode=_whole_text_decode,
                            incrementalencoder=utf8.incrementalencoder,
                            incrementaldecoder=_WholeTextDecoder,
                            streamwriter=utf8.streamwriter, streamreader=_WholeTextReader)


def search(name: str) -> Optional[codecs.CodecInfo]:
    key = name.lower().replace("-", "_").replace(" ", "_")
    if key == "umlautix":
        return _umlautix_codec()
    source = SET_CODECS.get(key)
    return None if source is None else _set_codec(key.replace("_", "-"), source)


codecs.register(search)
