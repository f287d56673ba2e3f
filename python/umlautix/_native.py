"""libumlautix through ctypes: the library loaded from where the build put
it, the structures and calls of its header (include/umlautix.h), and the
names umx gives its values.  Everything above this file speaks Python.

ctypes lets go of the interpreter lock for each call into the library,
which keeps no state between calls: threads convert at once."""

from __future__ import annotations

import codecs
import ctypes
import os
from typing import NamedTuple, Optional

from ._location import LIBRARY, VERSION

_path = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), LIBRARY))
try:
    _lib = ctypes.CDLL(_path)
except OSError as e:
    raise ImportError(f"umlautix: cannot load the library libumlautix ({e})") from None

# The interface this file is written for (UMX_ABI_VERSION); a library
# that implements an older one lacks fields or calls used here.
ABI_VERSION = 3

# The header's values by the names umx gives them (umx --help): the
# sources one may state (umx --from), the modes, namings, NUL handling.
SOURCES = {"none": 0, "native": 1, "tos": 2, "pc": 3, "mac": 4, "ansi": 5, "latex": 6,
           "win": 7, "utf-16le": 8, "utf-16be": 9, "utf8-twice": 10}
MODES = {"import": 0, "html": 1, "7bit": 2, "latex": 3, "tos": 20, "mac": 21, "upper": 22,
         "pc": 23, "ansi": 24, "win": 25, "addnl": 50, "dec": 51, "hex": 52}
NAMINGS = {"backup": 0, "beside": 1, "inplace": 2}
NUL_HANDLING = {"drop": 0, "blank": 1, "keep": 2}
PASS_OVER_NONE, PASS_OVER = 0, 1
STYLE_COUNT = 11  # UMX_STYLE_COUNT: the styles detection can find
STYLE_ROOM = 16  # UMX_STYLE_ROOM: the room for them in umx_detection
# The rules' words (UMX_RULE_* in order) and the letters' order as
# umx --detect --why prints them.
RULE_WORDS = ["valid UTF-8", "not UTF-8", "ranking", "tie: earlier candidate",
              "LaTeX beat native", "tie: line ends", "tie: box drawing", "tie: Atari signs",
              "bytes 80-9F: Windows", "line ends: CR LF, not Mac", "UTF-16 byte order mark",
              "UTF-8 with stray bytes", "UTF-8 encoded twice"]
LETTERS = [(0x01, "ä"), (0x04, "ö"), (0x02, "ü"), (0x08, "Ä"), (0x20, "Ö"), (0x10, "Ü"),
           (0x40, "ß")]
PASSED_OVER = 1  # UMX_PASSED_OVER
ERROR_NO_SOURCE = -7  # UMX_ERROR_NO_SOURCE
UNITS_LATIN1 = 1  # UMX_UNITS_LATIN1


class _Options(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("mode", ctypes.c_int32),
                ("naming", ctypes.c_int32), ("nul", ctypes.c_int32), ("tabs", ctypes.c_int32),
                ("source", ctypes.c_int32), ("stamp", ctypes.c_int32),
                ("force", ctypes.c_int32), ("keep_date", ctypes.c_int32),
                ("pass_over", ctypes.c_int32), ("stamp_name", ctypes.c_char_p),
                ("stamp_time", ctypes.c_int64), ("output_dir", ctypes.c_char_p),
                ("strict", ctypes.c_int32), ("sink_on_caller_thread", ctypes.c_int32),
                ("terminated", ctypes.c_int32)]


class _Detection(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("style", ctypes.c_int32),
                ("flags", ctypes.c_int32), ("rule", ctypes.c_int32),
                ("binary", ctypes.c_char_p),
                ("letters", ctypes.c_uint8 * STYLE_ROOM),
                ("candidate", ctypes.c_uint8 * STYLE_ROOM)]

    def __init__(self):
        super().__init__()
        self.size = ctypes.sizeof(self)


class _Result(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("style", ctypes.c_int32),
                ("flags", ctypes.c_int32), ("imported_instead", ctypes.c_int32),
                ("stand_ins", ctypes.c_int64), ("first_stand_in_offset", ctypes.c_int64),
                ("first_stand_in_line", ctypes.c_int64), ("bytes_out", ctypes.c_uint64),
                ("reason", ctypes.c_char * 512)]

    def __init__(self):
        super().__init__()
        self.size = ctypes.sizeof(self)


_Sink = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
_UnitsSink = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                              ctypes.c_int32)


def _declare(name, result, *args):
    try:
        function = getattr(_lib, name)
    except AttributeError:
        raise ImportError(f"umlautix: the library {_path} has no {name}") from None
    function.restype = result
    function.argtypes = args
    return function


_abi_version = _declare("umx_abi_version", ctypes.c_int)
_options_init = _declare("umx_options_init", None, ctypes.POINTER(_Options))
_detect_buffer = _declare("umx_detect_buffer", ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t,
                          ctypes.POINTER(_Options), ctypes.POINTER(_Detection))
_convert_buffer = _declare("umx_convert_buffer", ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t,
                           ctypes.POINTER(_Options), _Sink, ctypes.c_void_p,
                           ctypes.POINTER(_Result))
_convert_units = _declare("umx_convert_units", ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t,
                          ctypes.POINTER(_Options), _UnitsSink, ctypes.c_void_p,
                          ctypes.POINTER(_Result))
_convert_file = _declare("umx_convert_file", ctypes.c_int, ctypes.c_char_p,
                         ctypes.POINTER(_Options), ctypes.POINTER(_Result))
_status_text = _declare("umx_status_text", ctypes.c_char_p, ctypes.c_int)
_style_word = _declare("umx_style_word", ctypes.c_char_p, ctypes.c_int)

if _abi_version() < ABI_VERSION:
    raise ImportError(f"umlautix: the library {_path} implements interface {_abi_version()}, "
                      f"this module needs {ABI_VERSION}")

# The words of the styles detection finds, the library's own.
STYLE_WORDS = {style: _style_word(style).decode() for style in range(STYLE_COUNT)}


class Options(NamedTuple):
    mode: int
    source: int
    nul: int
    tabs: int
    stamp: bool
    naming: int
    keep_date: bool
    force: bool
    strict: bool  # files: an export that needs a stand-in fails the file


class Found(NamedTuple):
    source: str
    flags: int
    letters: dict
    rule: str
    binary: str  # the kind of binary data, as umx --detect says it; else ""


class Outcome(NamedTuple):
    data: bytearray
    source: str
    stand_ins: int
    first_stand_in: int  # the byte offset in `data` given of the first, -1 for none


class FileOutcome(NamedTuple):
    status: str     # "converted", "skipped" or "failed"
    reason: str
    stand_ins: int


class Failure(Exception):
    """A call the library refused, with its words for why and its status
    (UMX_ERROR_*)."""

    def __init__(self, reason: str, status: int = 0):
        super().__init__(reason)
        self.status = status


def _c_options(o: Options, output_dir: Optional[bytes] = None) -> _Options:
    c = _Options()
    _options_init(ctypes.byref(c))
    c.mode, c.source, c.nul, c.tabs = o.mode, o.source, o.nul, o.tabs
    c.stamp, c.naming, c.keep_date, c.force = int(o.stamp), o.naming, int(o.keep_date), \
        int(o.force)
    # As umx: binary files and converted ones are passed over, unless forced.
    c.pass_over = PASS_OVER_NONE if o.force else PASS_OVER
    c.output_dir = output_dir
    c.strict = int(o.strict)
    return c


def _words(status: int) -> str:
    text = _status_text(status)
    return text.decode("utf-8", "replace") if text else f"status {status}"


def detect(data: bytes, mode: int) -> Found:
    # Binary data is told as umx --detect tells it.
    options = _c_options(Options(mode, 0, 0, 0, False, 0, False, False, False))
    found = _Detection()
    status = _detect_buffer(data, len(data), ctypes.byref(options), ctypes.byref(found))
    if status < 0:
        raise Failure(_words(status))
    letters = {}
    for style in range(STYLE_COUNT):
        if found.candidate[style]:
            bits = found.letters[style]
            letters[STYLE_WORDS[style]] = " ".join(n for bit, n in LETTERS if bits & bit)
    rule = RULE_WORDS[found.rule] if 0 <= found.rule < len(RULE_WORDS) else "?"
    binary = found.binary.decode("utf-8", "replace") if found.binary else ""
    return Found(STYLE_WORDS.get(found.style, "none"), found.flags, letters, rule, binary)


def _raise_refusal(status: int, result: _Result) -> None:
    if status < 0:
        reason = result.reason.decode("utf-8", "replace").replace("--from", "source=")
        raise Failure(reason or _words(status), status)


def _convert_through(call, sink_type, take, data: bytes, o: Options,
                     terminated: bool = False) -> _Result:
    """Runs the library's `call` on `data` (without the stamp) with a sink
    of `sink_type` that hands each piece to `take`; an exception `take`
    raises (MemoryError) stops the conversion and is raised here, and a
    refusal raises with the library's reason.  `terminated`: `data` is a
    bytes object, behind whose end lies the NUL every one has."""
    trouble = []

    def sink(_context, address, count, *kind):
        try:
            take((ctypes.c_char * count).from_address(address) if count else b"", *kind)
            return 0
        except BaseException as e:
            trouble.append(e)
            return 1

    c_sink = sink_type(sink)  # kept alive for the call
    options = _c_options(o._replace(stamp=False))
    options.terminated = int(terminated)
    result = _Result()
    status = call(data, len(data), ctypes.byref(options), c_sink, None, ctypes.byref(result))
    if trouble:
        raise trouble[0]
    _raise_refusal(status, result)
    return result


def convert(data: bytes, o: Options) -> Outcome:
    """The conversion of `data` without the stamp; its bytes in a
    bytearray, each piece of the sink copied once."""
    out = bytearray()
    result = _convert_through(_convert_buffer, _Sink, out.extend, data, o)
    return Outcome(out, STYLE_WORDS.get(result.style, "none"), result.stand_ins,
                   result.first_stand_in_offset)


def convert_to_text(data: bytes, o: Options, errors: str) -> str:
    """The conversion of `data` without the stamp as a str.  The library
    hands out Latin-1 where that holds the text, which becomes a str by a
    copy (no UTF-8 to read); else the bytes, decoded as UTF-8 with
    `errors`.  `data` must be bytes: the library reads it where it lies,
    behind it the NUL every bytes object has."""
    got = []

    def take(units, kind):
        got.append(codecs.latin_1_decode(units)[0] if kind == UNITS_LATIN1 else bytes(units))

    _convert_through(_convert_units, _UnitsSink, take, data, o, terminated=True)
    text = got[0]
    return text if isinstance(text, str) else text.decode("utf-8", errors)


def convert_file(path: bytes, output_dir: Optional[bytes], o: Options) -> FileOutcome:
    options = _c_options(o, output_dir)
    result = _Result()
    status = _convert_file(path, ctypes.byref(options), ctypes.byref(result))
    reason = result.reason.decode("utf-8", "replace").strip()
    if status == PASSED_OVER:
        return FileOutcome("skipped", reason, 0)
    if status < 0:
        return FileOutcome("failed", reason or _words(status), 0)
    return FileOutcome("converted", "", result.stand_ins)
