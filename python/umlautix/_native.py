"""libumlautix through ctypes: the library loaded from where the build put
it, the structures and calls of its header (include/umlautix.h), and the
names umx gives its values.  Everything above this file speaks Python.

ctypes lets go of the interpreter lock for each call into the library,
which keeps no state between calls: threads convert at once."""

from __future__ import annotations

import codecs
import ctypes
import itertools
import os
import sys
from typing import NamedTuple, Optional

from ._location import LIBRARY, VERSION

_path = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), LIBRARY))
try:
    _lib = ctypes.CDLL(_path)
except OSError as e:
    raise ImportError(f"umlautix: cannot load the library libumlautix ({e})") from None

# The interface this file is written for (UMX_ABI_VERSION); a library
# that implements an older one lacks fields or calls used here.
ABI_VERSION = 4

PASS_OVER_NONE, PASS_OVER = 0, 1
STYLE_ROOM = 16  # UMX_STYLE_ROOM: the room for them in umx_detection
# The kinds of words (UMX_WORDS_*).
(WORDS_MODE, WORDS_NAMING, WORDS_NUL, WORDS_SOURCE, WORDS_RULE, WORDS_REASON, WORDS_REASON_ONE,
 WORDS_REASON_MANY) = range(8)
# The letters' order as umx --detect --why prints them.
LETTERS = [(0x01, "ä"), (0x04, "ö"), (0x02, "ü"), (0x08, "Ä"), (0x20, "Ö"), (0x10, "Ü"),
           (0x40, "ß")]
PASSED_OVER = 1  # UMX_PASSED_OVER
# Why a file was passed over (UMX_PASSED_*).
PASSED_BINARY, PASSED_STAMPED, PASSED_TARGET, PASSED_NO_SOURCE, PASSED_ALREADY_UTF8 = 1, 2, 3, 4, 5
WALK_END = 2  # UMX_WALK_END
WALK_RECURSIVE, WALK_EMPTY_FILES = 1, 2  # UMX_WALK_*
# The walk's verdicts (UMX_WALK_TAKE, _PASS_OVER, _FAILED) in the module's words.
VERDICTS = ("take", "skipped", "failed")
ERROR_NO_SOURCE = -7  # UMX_ERROR_NO_SOURCE
CHARS_NOT_UTF8 = 0xFFFFFFFF  # UMX_CHARS_NOT_UTF8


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
                ("reason", ctypes.c_char * 512), ("passed_over", ctypes.c_int32),
                ("reserved", ctypes.c_int32)]

    def __init__(self):
        super().__init__()
        self.size = ctypes.sizeof(self)


class _WalkEntry(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("verdict", ctypes.c_int32),
                ("reason", ctypes.c_int32), ("in_walk", ctypes.c_int32),
                ("told", ctypes.c_int32), ("mirrored", ctypes.c_int32),
                ("orphan", ctypes.c_int32), ("reserved", ctypes.c_int32),
                ("bytes", ctypes.c_int64), ("path", ctypes.c_char_p), ("top", ctypes.c_char_p),
                ("below", ctypes.c_char_p), ("words", ctypes.c_char_p),
                ("message", ctypes.c_char_p)]

    def __init__(self):
        super().__init__()
        self.size = ctypes.sizeof(self)


_Sink = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
_CharsRoom = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_uint32)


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
_convert_chars = _declare("umx_convert_chars", ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t,
                          ctypes.POINTER(_Options), _CharsRoom, ctypes.c_void_p,
                          ctypes.POINTER(_Result))
_walk_open = _declare("umx_walk_open", ctypes.c_int, ctypes.POINTER(ctypes.c_char_p),
                      ctypes.c_size_t, ctypes.POINTER(_Options), ctypes.c_int32,
                      ctypes.POINTER(ctypes.c_void_p))
_walk_next = _declare("umx_walk_next", ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(_WalkEntry))
_walk_restore = _declare("umx_walk_restore", ctypes.c_int, ctypes.c_void_p,
                         ctypes.POINTER(_Result))
_walk_close = _declare("umx_walk_close", None, ctypes.c_void_p)
_convert_entry = _declare("umx_convert_entry", ctypes.c_int, ctypes.POINTER(_WalkEntry),
                          ctypes.POINTER(_Options), ctypes.POINTER(_Result))
_status_text = _declare("umx_status_text", ctypes.c_char_p, ctypes.c_int)
_word_at = _declare("umx_word_at", ctypes.c_char_p, ctypes.c_int, ctypes.c_int,
                    ctypes.POINTER(ctypes.c_int32))

if _abi_version() < ABI_VERSION:
    raise ImportError(f"umlautix: the library {_path} implements interface {_abi_version()}, "
                      f"this module needs {ABI_VERSION}")

def _words_of(kind: int) -> dict:
    """The library's words of `kind` (umx's names) with their values, in
    umx's order."""
    words = {}
    value = ctypes.c_int32()
    while (word := _word_at(kind, len(words), ctypes.byref(value))) is not None:
        words[word.decode()] = value.value
    return words


# The header's values by the names umx gives them (umx --help): the
# sources one may state (umx --from), the modes, namings, NUL handling,
# and the words of the styles detection finds and of its rules.
SOURCES = _words_of(WORDS_SOURCE)
MODES = _words_of(WORDS_MODE)
NAMINGS = _words_of(WORDS_NAMING)
NUL_HANDLING = _words_of(WORDS_NUL)
STYLE_WORDS = {value: word for word, value in SOURCES.items()}
STYLE_COUNT = len(STYLE_WORDS)  # UMX_STYLE_COUNT: the styles detection can find
RULE_WORDS = {value: word for word, value in _words_of(WORDS_RULE).items()}
# Why the walk or the conversion passes an entry over: by value its word
# ("link", "already_utf8") and umx's summary's words for one and several.
REASON_WORDS = {value: (word, one, many) for (word, value), one, many in
                zip(_words_of(WORDS_REASON).items(), _words_of(WORDS_REASON_ONE),
                    _words_of(WORDS_REASON_MANY))}
# The reason of each UMX_PASSED_*, by its word.
PASSED_REASONS = {PASSED_BINARY: "binary", PASSED_STAMPED: "converted", PASSED_TARGET: "target",
                  PASSED_NO_SOURCE: "no_source", PASSED_ALREADY_UTF8: "already_utf8"}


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
    replace: bool = False  # files: an existing result is replaced (force does it too)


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
    status: str       # "converted", "skipped" or "failed"
    reason: str
    stand_ins: int
    passed_over: int  # "skipped": why, a PASSED_*


class Failure(Exception):
    """A call the library refused, with its words for why and its status
    (UMX_ERROR_*)."""

    def __init__(self, reason: str, status: int = 0, stand_ins: int = 0,
                 first_stand_in: int = -1):
        super().__init__(reason)
        self.status = status
        # Strict, an export refused for stand-ins: how many, and the byte
        # offset of the first in the data given.
        self.stand_ins = stand_ins
        self.first_stand_in = first_stand_in


def _c_options(o: Options, output_dir: Optional[bytes] = None) -> _Options:
    c = _Options()
    _options_init(ctypes.byref(c))
    c.mode, c.source, c.nul, c.tabs = o.mode, o.source, o.nul, o.tabs
    c.stamp, c.naming, c.keep_date, c.force = int(o.stamp), o.naming, int(o.keep_date), \
        int(o.force or o.replace)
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
    rule = RULE_WORDS.get(found.rule, "?")
    binary = found.binary.decode("utf-8", "replace") if found.binary else ""
    return Found(STYLE_WORDS.get(found.style, "none"), found.flags, letters, rule, binary)


def _raise_refusal(status: int, result: _Result) -> None:
    if status < 0:
        reason = result.reason.decode("utf-8", "replace").replace("--from", "source=")
        raise Failure(reason or _words(status), status, result.stand_ins,
                      result.first_stand_in_offset)


def _convert_through(call, sink_type, take, data: bytes, o: Options,
                     terminated: bool = False) -> _Result:
    """Runs the library's `call` on `data` (without the stamp) with a sink
    of `sink_type` that hands each piece to `take`; an exception `take`
    raises (MemoryError) stops the conversion and is raised here, and a
    refusal raises with the library's reason.  `terminated`: `data` is a
    bytes object, behind whose end lies the NUL every one has."""
    trouble: list = []
    key = next(_call_keys)
    _takers[key] = (take, trouble)
    try:
        options = _buffer_options(o, terminated)
        result = _Result()
        status = call(data, len(data), ctypes.byref(options), _sinks[sink_type], key,
                      ctypes.byref(result))
    finally:
        del _takers[key]
    if trouble:
        raise trouble[0]
    _raise_refusal(status, result)
    return result


# The library's options of a buffer's conversion, made once for each
# Options (a short text would pay more for making them than for its
# conversion); the calls only read them.
_buffer_options_made: dict = {}


def _buffer_options(o: Options, terminated: bool) -> _Options:
    key = (o, terminated)
    made = _buffer_options_made.get(key)
    if made is None:
        made = _c_options(o._replace(stamp=False))
        made.terminated = int(terminated)
        if len(_buffer_options_made) >= 256:
            _buffer_options_made.clear()
        _buffer_options_made[key] = made
    return made


# The sinks the library calls, one of each type for every call: a call's
# context is its key in _takers, which holds its `take` and its trouble.
# (A callback made for each call cost more than a short text's conversion.)
_takers: dict = {}
_call_keys = itertools.count(1)


def _sink(context, address, count):
    take, trouble = _takers[context]
    try:
        take((ctypes.c_char * count).from_address(address) if count else b"")
        return 0
    except BaseException as e:
        trouble.append(e)
        return 1


def _room(context, count, bound):
    take, trouble = _takers[context]
    try:
        return take(count, bound)
    except BaseException as e:
        trouble.append(e)
        return None


_sinks = {_Sink: _Sink(_sink), _CharsRoom: _CharsRoom(_room)}


def _str_layout() -> Optional[dict]:
    """Where a new str of each kind keeps its characters, past its start,
    by the bound of its characters (0x7F, 0xFF, 0xFFFF, 0x10FFFF); None
    where this Python makes str some other way (no CPython, or a layout
    this does not find), whose text is then copied from room of its own.
    A new str of `count` characters is PyUnicode_New(count, bound); the
    place of its characters is its size less theirs and the 0 behind
    them, checked on a str of each kind against its characters as read
    there."""
    try:
        new = ctypes.pythonapi.PyUnicode_New
    except AttributeError:
        return None
    new.restype = ctypes.py_object
    new.argtypes = [ctypes.c_ssize_t, ctypes.c_uint32]
    layout = {}
    for bound, first, codec in ((0x7F, "a", "ascii"), (0xFF, "\xe4", "latin-1"),
                                (0xFFFF, "\u20ac", "utf-16-le"),
                                (0x10FFFF, "\U0001F600", "utf-32-le")):
        width = 1 if bound <= 0xFF else 2 if bound <= 0xFFFF else 4
        sample = first + "".join(chr(c) for c in range(0x61, 0x71))  # made here: no cached UTF-8
        at = sys.getsizeof(sample) - (len(sample) + 1) * width
        held = ctypes.string_at(id(sample) + at, (len(sample) + 1) * width)
        if held != (sample + "\0").encode(codec) or \
                sys.getsizeof(new(len(sample), bound)) != sys.getsizeof(sample):
            return None
        layout[bound] = at
    return layout


_STR_LAYOUT = _str_layout()
if _STR_LAYOUT:
    _new_str = ctypes.pythonapi.PyUnicode_New
# A large str's memory, fresh from the allocator, is asked to be backed
# by huge pages before the library writes it: in pages of 4 KiB, faulting
# them in cost as much as the conversion.  A hint: refused, nothing
# changes.  From 32 MiB on, the C library's malloc gives every block a
# mapping of its own (below, it may be the heap's, which the hint would
# then reach beyond the str's life).
_HUGE_PAGE = 2 << 20
_HUGE_FROM = 32 << 20
_MADV_HUGEPAGE = 14
try:
    _madvise = ctypes.CDLL(None, use_errno=True).madvise
    _madvise.restype = ctypes.c_int
    _madvise.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
except (OSError, AttributeError):
    _madvise = None


def _huge_pages(at: int, size: int) -> None:
    if size < _HUGE_FROM:
        return
    begin = (at + _HUGE_PAGE - 1) // _HUGE_PAGE * _HUGE_PAGE
    end = (at + size) // _HUGE_PAGE * _HUGE_PAGE
    if _madvise and begin < end:
        _madvise(begin, end - begin, _MADV_HUGEPAGE)


# How the units of each width become a str where they cannot be written
# into one: a copy.
_UNITS_CODECS = {1: codecs.latin_1_decode,
                 2: codecs.utf_16_le_decode if sys.byteorder == "little" else codecs.utf_16_be_decode,
                 4: codecs.utf_32_le_decode if sys.byteorder == "little" else codecs.utf_32_be_decode}


# The options of binary_kind, made once: only read by the calls.
_binary_options = _c_options(Options(0, 0, 0, 0, False, 0, False, False, False))


def binary_kind(data: bytes) -> str:
    """What kind of binary data `data` is, as detect() calls it; "" for
    text.  Lean: a decode of a short text pays for it on every call."""
    found = _Detection()
    status = _detect_buffer(data, len(data), ctypes.byref(_binary_options), ctypes.byref(found))
    if status < 0:
        raise Failure(_words(status))
    return found.binary.decode("utf-8", "replace") if found.binary else ""


def convert(data: bytes, o: Options) -> Outcome:
    """The conversion of `data` without the stamp; its bytes in a
    bytearray, each piece of the sink copied once."""
    out = bytearray()
    result = _convert_through(_convert_buffer, _Sink, out.extend, data, o)
    return Outcome(out, STYLE_WORDS.get(result.style, "none"), result.stand_ins,
                   result.first_stand_in_offset)


def convert_to_text(data: bytes, o: Options, errors: str) -> str:
    """The conversion of `data` without the stamp as a str.  The library
    writes the characters into a new str where this Python's str allows
    it (_STR_LAYOUT): no UTF-8 to read and no copy.  A result that is not
    UTF-8 comes as its bytes, decoded as UTF-8 with `errors`.  `data` must
    be bytes: the library reads it where it lies, behind it the NUL every
    bytes object has."""
    made = []

    def room(count: int, bound: int) -> int:
        width = 1 if bound == CHARS_NOT_UTF8 or bound <= 0xFF else 2 if bound <= 0xFFFF else 4
        if bound == CHARS_NOT_UTF8 or not _STR_LAYOUT:
            units = bytearray(count * width)
            made.append((units, bound, width))
            return ctypes.addressof((ctypes.c_char * len(units)).from_buffer(units))
        text = _new_str(count, bound)
        made.append((text, bound, 0))
        at = id(text) + _STR_LAYOUT[bound]
        _huge_pages(at, count * width)
        return at

    _convert_through(_convert_chars, _CharsRoom, room, data, o, terminated=True)
    if not made:
        return ""
    text, bound, width = made[0]
    if isinstance(text, str):
        return text
    if bound == CHARS_NOT_UTF8:
        return codecs.utf_8_decode(text, errors, True)[0]
    return _UNITS_CODECS[width](text)[0]


class Entry(NamedTuple):
    """An entry of a walk, its strings as the file system's bytes."""
    path: bytes
    verdict: str  # one of VERDICTS
    reason: int   # UMX_REASON_*, for "skipped"
    words: bytes
    message: bytes
    size: int
    top: bytes
    below: bytes
    in_walk: bool
    told: bool
    mirrored: bool
    orphan: bool


def _entry(e: _WalkEntry) -> Entry:
    return Entry(e.path, VERDICTS[e.verdict], e.reason, e.words, e.message, e.bytes, e.top,
                 e.below, bool(e.in_walk), bool(e.told), bool(e.mirrored), bool(e.orphan))


class Walk:
    """The library's walk of `paths` with the options `o` (its naming,
    force and, with output_dir, the folder it mirrors into) and
    WALK_* `flags`; closed when it ends or is closed."""

    def __init__(self, paths: list, o: Options, output_dir: Optional[bytes], flags: int):
        names = (ctypes.c_char_p * max(len(paths), 1))(*paths)
        self._options = _c_options(o, output_dir)
        self._walk = ctypes.c_void_p()
        self._entry = _WalkEntry()
        status = _walk_open(names, len(paths), ctypes.byref(self._options), flags,
                            ctypes.byref(self._walk))
        if status != 0:
            raise Failure(_words(status), status)

    def next(self) -> Optional[Entry]:
        if not self._walk:
            return None
        status = _walk_next(self._walk, ctypes.byref(self._entry))
        if status == WALK_END:
            self.close()
            return None
        if status != 0:
            raise Failure(_words(status), status)
        return _entry(self._entry)

    def restore(self) -> None:
        result = _Result()
        status = _walk_restore(self._walk, ctypes.byref(result)) if self._walk else -1
        if status != 0:
            raise Failure(result.reason.decode("utf-8", "replace") or _words(status), status)

    def convert(self, o: Options, output_dir: Optional[bytes], in_walk: bool) -> "FileOutcome":
        """The conversion of the entry given last, as umx converts a file
        its walk found (`in_walk`) or one it was named."""
        self._entry.in_walk = int(in_walk)
        return _file_outcome(ctypes.byref(self._entry), o, output_dir)

    def close(self) -> None:
        if self._walk:
            _walk_close(self._walk)
            self._walk = ctypes.c_void_p()

    def __del__(self):
        self.close()


def _file_outcome(entry, o: Options, output_dir: Optional[bytes]) -> FileOutcome:
    options = _c_options(o, output_dir)
    result = _Result()
    status = _convert_entry(entry, ctypes.byref(options), ctypes.byref(result))
    reason = result.reason.decode("utf-8", "replace").strip()
    if status == PASSED_OVER:
        return FileOutcome("skipped", reason, 0, result.passed_over)
    if status < 0:
        return FileOutcome("failed", reason or _words(status), 0, 0)
    return FileOutcome("converted", "", result.stand_ins, 0)
