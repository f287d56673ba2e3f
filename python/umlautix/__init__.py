"""German text from old machines, in Python: the Umlautix library.

Recognises the source of a German text (Atari ST/TOS, DOS code page 437,
Macintosh, ANSI/ISO 8859-1, Windows code page 1252, LaTeX umlauts, UTF-8)
from the German letters it holds, imports it into UTF-8 with LF line ends,
and exports UTF-8 text into those sets, 7-bit ASCII and HTML, with every
character a set lacks written as a stated stand-in and counted.  The same
conversion as the ``umx`` command, done by the same library
(libumlautix), byte for byte.

    detect(data)                 which source, and why
    decode(data, source=None)    bytes to str: detect, then import
    encode(text, target)         str to bytes of a set (stand-ins counted)
    convert(data, mode=...)      bytes to bytes, every mode of umx
    convert_file(path, ...)      a file, with umx's promises: the result
                                 complete or nothing changed
    walk(paths, ...)             the files umx -r would convert, and why it
                                 passes over the others

Importing the module registers codecs: ``atari-st`` (also ``tos``),
``umlautix-tos``, ``umlautix-pc``, ``umlautix-mac``, ``umlautix-ansi``,
``umlautix-win``, ``umlautix-latin9``, ``umlautix-cp850``, ``umlautix-din66003``
(the project's tables of those sets) and ``umlautix``
(decoding detects the source and imports; encoding writes UTF-8):

    open(path, encoding="atari-st")
    pandas.read_csv(path, encoding="umlautix")

Bad input raises an exception with the reason (UmlautixError, ValueError,
TypeError, UnicodeEncodeError, UnicodeDecodeError), never a crash.  Every
call may run on several threads at once.
"""

from __future__ import annotations

import functools
import os
from typing import Iterable, Iterator, NamedTuple, Optional, Union

from . import _native

__all__ = [
    "SOURCES", "MODES", "NAMINGS", "NUL_HANDLING", "REASONS",
    "Detection", "Converted", "FileResult", "WalkEntry", "Walk", "UmlautixError",
    "detect", "decode", "encode", "convert", "convert_file", "walk",
]

# The values of the library's options by the names umx gives them.
SOURCES: dict[str, int] = _native.SOURCES
MODES: dict[str, int] = _native.MODES
NAMINGS: dict[str, int] = _native.NAMINGS
NUL_HANDLING: dict[str, int] = _native.NUL_HANDLING
# Why umx passes an entry over, in the order of its summary: by the word
# of the reason (FileResult.kind, WalkEntry.kind: "link", "binary",
# "already_utf8", ...) the summary's words for one and for several
# ("symbolic link", "symbolic links").
REASONS: dict[str, tuple[str, str]] = {word: (one, many) for word, one, many in
                                        _native.REASON_WORDS.values()}

__version__: str = _native.VERSION


class UmlautixError(OSError):
    """A conversion that could not be done; ``reason`` says why, and
    ``path`` names the file where there is one (it is left as it was)."""

    def __init__(self, reason: str, path: Optional[str] = None):
        super().__init__(reason if path is None else f"{path!r}: {reason}")
        self.reason = reason
        self.path = path


class Detection(NamedTuple):
    """What detection found, as ``umx --detect --why`` says it.

    source:  the source word (none native tos pc mac ansi latex ...), or
             "binary" for data umx passes over as binary
    flags:   line ends, 1 a LF, 2 a CR (3 both, 0 none)
    letters: by candidate source word, the German letters its scan found,
             in umx's order ("" for none); empty for binary data
    rule:    the rule that decided, in umx's words ("" for binary data)
    binary:  what kind of binary data it is ("NUL bytes", "PNG image"),
             else ""
    """

    source: str
    flags: int
    letters: dict[str, str]
    rule: str
    binary: str


class Converted(bytes):
    """The bytes of a conversion, with what it found: ``source`` (the
    source word it took the data as) and ``stand_ins`` (the characters an
    export wrote as stand-ins because its set lacks them)."""

    source: str
    stand_ins: int

    def __new__(cls, data: bytes, source: str, stand_ins: int) -> "Converted":
        self = super().__new__(cls, data)
        self.source = source
        self.stand_ins = stand_ins
        return self


class FileResult(NamedTuple):
    """What convert_file did with a file.

    outcome:   "converted", or "skipped" (passed over as umx passes it
               over: a binary file, one converted before)
    reason:    why it was skipped ("" when converted)
    kind:      the kind of reason as umx's summary counts it, a key of
               REASONS ("binary", "converted", "target", "no_source",
               "backup", "empty", ...; "" when converted)
    stand_ins: characters an export wrote as stand-ins
    """

    path: str
    outcome: str
    reason: str
    kind: str
    stand_ins: int


Value = Union[str, int]


def _value(kind: str, names: dict[str, int], value: Value) -> int:
    # A name of the list or a number, which is passed on as it is (umx
    # takes both); anything else is refused with the names.
    if isinstance(value, bool) or not isinstance(value, (str, int)):
        raise TypeError(f"{kind} must be a name or an int, not {type(value).__name__}")
    if isinstance(value, int):
        if not -2**31 <= value < 2**31:
            raise ValueError(f"{kind} {value} is out of range")
        return value
    try:
        return names[value]
    except KeyError:
        raise ValueError(f"unknown {kind} {value!r}; one of: {', '.join(names)}") from None


def _source(source: Optional[Value]) -> int:
    # None detects; a stated source is a word of SOURCES other than
    # "none", or its number.
    if source is None:
        return SOURCES["none"]
    style = _value("source", SOURCES, source)
    if style not in SOURCES.values() or style == SOURCES["none"]:
        raise ValueError(f"unknown source {source!r}; one of: "
                         + ", ".join(w for w in SOURCES if w != "none"))
    return style


def _data(data: object) -> bytes:
    if isinstance(data, (bytes, bytearray, memoryview)):
        return bytes(data)
    raise TypeError(f"data must be bytes-like, not {type(data).__name__}")


@functools.lru_cache(maxsize=256)
def _options(mode: Value = "import", source: Optional[Value] = None, nul: Value = "drop",
             tabs: int = 0, stamp: bool = False, naming: Value = "backup",
             keep_date: bool = False, force: bool = False,
             strict: bool = False, replace: bool = False) -> _native.Options:
    if isinstance(tabs, bool) or not isinstance(tabs, int):
        raise TypeError(f"tabs must be an int, not {type(tabs).__name__}")
    tabs = _value("tabs", {}, tabs)  # range-checked as a number
    naming_value = _value("naming", NAMINGS, naming)
    if naming_value not in NAMINGS.values():
        raise ValueError(f"unknown naming {naming!r}; one of: {', '.join(NAMINGS)}")
    return _native.Options(mode=_value("mode", MODES, mode), source=_source(source),
                           nul=_value("nul", NUL_HANDLING, nul), tabs=tabs,
                           stamp=bool(stamp), naming=naming_value,
                           keep_date=bool(keep_date), force=bool(force), strict=bool(strict),
                           replace=bool(replace))


def detect(data: bytes, *, mode: Value = "import") -> Detection:
    """What source `data` is in, with the letters each candidate found and
    the rule that decided; ``mode="latex"`` lets LaTeX notation compete."""
    found = _call(_native.detect, _data(data), _value("mode", MODES, mode))
    if found.binary:
        return Detection(source="binary", flags=found.flags, letters={}, rule="",
                         binary=found.binary)
    return Detection(source=found.source, flags=found.flags, letters=found.letters,
                     rule=found.rule, binary="")


class _NoSourceError(UmlautixError):
    """Bytes that are not UTF-8 and in which no German letter tells the
    source (the library's UMX_ERROR_NO_SOURCE)."""


def _refusal(e: _native.Failure) -> UmlautixError:
    if e.status == _native.ERROR_NO_SOURCE:
        return _NoSourceError(str(e))
    return UmlautixError(str(e))


def _call(function, *args):
    try:
        return function(*args)
    except _native.Failure as e:
        raise _refusal(e) from None


def convert(data: bytes, *, mode: Value = "import", source: Optional[Value] = None,
            nul: Value = "drop", tabs: int = 0, strict: bool = False) -> Converted:
    """The bytes umx writes for `data` in `mode` (a name of MODES or a
    number), as ``umx --force -m MODE -`` does: without the stamp, and
    data that looks binary converted as it is given.

    source:  None detects it; else a word of SOURCES, as umx --from
    nul:     NUL bytes: "drop", "blank" or "keep"
    tabs:    each TAB becomes 1, 2, 4 or 8 blanks; any other number keeps it
    strict:  an export that would write a stand-in raises UnicodeEncodeError
             at the first character its set lacks; UTF-8 with stray bytes
             of an 8-bit set raises UmlautixError, as umx --strict fails it

    Bytes named UTF-8 (source="native") that are none raise UmlautixError
    with the place of the first, as umx refuses them: they would come out
    as they went in (decode hands them to its `errors` instead).
    """
    out = _convert(_data(data), _options(mode, source, nul, tabs), strict)
    return Converted(out.data, out.source, out.stand_ins)


def _convert(data: bytes, options: _native.Options, strict: bool) -> _native.Outcome:
    # Strict is the library's own: what it refuses, this refuses.
    if strict:
        options = options._replace(strict=True)
    try:
        return _native.convert(data, options)
    except _native.Failure as e:
        if e.stand_ins:
            _raise_encode_error(data, options, e.stand_ins, e.first_stand_in)
        raise _refusal(e) from None


def decode(data: bytes, source: Optional[Value] = None, *, latex: bool = False,
           nul: Value = "drop", tabs: int = 0, errors: str = "strict") -> str:
    """`data` imported into text: its source detected (``latex=True`` lets
    LaTeX notation compete) or stated, line ends made LF, control
    characters dropped as umx drops them.  A byte the source's set leaves
    unmapped stays as it is in the import, which is not UTF-8: `errors`
    says what becomes of it, as in bytes.decode.  Bytes that are not UTF-8
    and in which no German letter tells the source raise UmlautixError:
    name the source.  So does, where no source is stated, binary data,
    which detect() calls binary: decoded, it would be no text (``convert``
    converts it as given, and so does decode with the source named)."""
    if not isinstance(errors, str):  # checked here: a text written as characters meets no decoder
        raise TypeError(f"errors must be str, not {type(errors).__name__}")
    data = _data(data)
    kind = _binary_kind(data) if source is None else ""
    if kind:
        raise UmlautixError(f"binary data ({kind}), not decoded")
    return _call(_native.convert_to_text, data,
                 _options("latex" if latex else "import", source, nul, tabs), errors)


# What detect() looks at to call data binary: its first block, unless NULs
# run to that block's end, where only the whole says whether they pad it.
_BINARY_BLOCK = 4096


def _binary_kind(data: bytes) -> str:
    head = data if len(data) <= _BINARY_BLOCK else data[:_BINARY_BLOCK]
    if len(head) < len(data) and head.endswith(b"\0"):
        head = data
    # A head shorter than the data could pass for text its NULs pad; a
    # short one whose NULs run to its end is the whole, looked at above.
    return _native.binary_kind(head)


def encode(text: str, target: Value, *, errors: str = "replace", nul: Value = "drop",
           tabs: int = 0) -> Converted:
    """`text` exported to `target` (a mode: "pc", "tos", "mac", "ansi",
    "win", "7bit", "html", "upper"), line ends as the export writes them.

    errors="replace": a character the set lacks becomes its stand-in (the
    count is the result's ``stand_ins``); errors="strict": it raises
    UnicodeEncodeError with its position, as Python's codecs do."""
    if not isinstance(text, str):
        raise TypeError(f"text must be str, not {type(text).__name__}")
    if errors not in ("replace", "strict"):
        raise ValueError(f"errors must be 'replace' or 'strict', not {errors!r}")
    data = text.encode("utf-8")  # a lone surrogate: UnicodeEncodeError at its place
    return convert(data, mode=target, source="native", nul=nul, tabs=tabs,
                   strict=errors == "strict")


def _raise_encode_error(data: bytes, options: _native.Options, stand_ins: int,
                        first_stand_in: int) -> None:
    # The library gives the byte offset of the first character that needs
    # a stand-in; the error gives its place in the text.
    text = data.decode("utf-8", "surrogateescape")
    at = len(data[:first_stand_in].decode("utf-8", "surrogateescape"))
    target = _name_of(MODES, options.mode)
    raise UnicodeEncodeError(f"umlautix-{target}", text, at, at + 1,
                             f"{stand_ins} character(s) that the {target} export has no "
                             "place for (the first here)")


def _name_of(names: dict[str, int], value: int) -> str:
    return next((k for k, v in names.items() if v == value), str(value))


def _in_python_words(words: str) -> str:
    # umx's words with the module's names of its options.
    return words.replace("--from", "source=").replace("(use --force)", "(use force=True)")


def _passed_over(why: int, reason: str) -> tuple[str, str]:
    # Why the library's conversion passed a file over (UMX_PASSED_*) and
    # its reason: the reason in umx's words, and its key of REASONS.
    kind = _native.PASSED_REASONS.get(why, "")
    if kind == "converted":
        return "already converted (it ends with the stamp)", kind
    if kind == "binary":
        return f"is a binary file ({reason})", kind
    if kind == "target":
        return f"{reason} (use force=True)", kind
    return _in_python_words(reason) or "passed over", kind or "other"


class WalkEntry(NamedTuple):
    """An entry of a walk, with umx's verdict.

    path:     as named, or found below the named folder `top`
    verdict:  "take" (umx would convert it), "skipped" or "failed"
    kind:     "skipped": why, a key of REASONS ("link", "backup", ...)
    reason:   "skipped", "failed": why, in umx's words ("is a symbolic link")
    message:  umx's line for it on standard error, without "umx: "
    size:     its size in bytes when it was looked at
    top:      the named folder it was found below ("" for a named entry)
    below:    its folder below `top` ("" directly in it, "a/b" further down)
    in_walk:  found below a named folder, not named itself
    told:     umx says `message` by default (else only its summary counts it)
    mirrored: skipped, and umx -O copies it into its folder as it is
    orphan:   a backup whose file is missing (Walk.restore puts it back)
    """

    path: str
    verdict: str
    kind: str
    reason: str
    message: str
    size: int
    top: str
    below: str
    in_walk: bool
    told: bool
    mirrored: bool
    orphan: bool


def _fs_name(name: Union[str, os.PathLike]) -> bytes:
    encoded = os.fsencode(os.fspath(name))
    if b"\0" in encoded:
        raise ValueError(f"embedded null byte in {name!r}")
    return encoded


class Walk:
    """The entries umx would look at for `paths`, one at a time: iterate it
    (or use it in a with statement, which closes it)."""

    def __init__(self, paths, options: _native.Options, output_dir, flags: int):
        self._native = _native.Walk([_fs_name(p) for p in paths], options,
                                    None if output_dir is None else _fs_name(output_dir), flags)

    def __iter__(self) -> Iterator[WalkEntry]:
        return self

    def __next__(self) -> WalkEntry:
        e = self._native.next()
        if e is None:
            raise StopIteration
        reason = "" if e.verdict != "skipped" else _native.REASON_WORDS[e.reason][0]
        return WalkEntry(path=os.fsdecode(e.path), verdict=e.verdict, kind=reason,
                         reason=os.fsdecode(e.words), message=os.fsdecode(e.message),
                         size=e.size, top=os.fsdecode(e.top), below=os.fsdecode(e.below),
                         in_walk=e.in_walk, told=e.told, mirrored=e.mirrored, orphan=e.orphan)

    def restore(self) -> None:
        """Puts the orphaned backup given last back under its file's name
        (never over an entry of that name), as a run of umx that writes
        beside its files does first; the next entry is then that file.
        UmlautixError where it cannot."""
        try:
            self._native.restore()
        except _native.Failure as e:
            raise UmlautixError(str(e)) from None

    def close(self) -> None:
        self._native.close()

    def __enter__(self) -> "Walk":
        return self

    def __exit__(self, *exc) -> None:
        self.close()


def walk(paths: Union[str, os.PathLike, Iterable[Union[str, os.PathLike]]], *,
         recursive: bool = True, output_dir: Union[str, os.PathLike, None] = None,
         naming: Value = "backup", force: bool = False, empty_files: bool = False) -> Walk:
    """The entries umx looks at for `paths` (a path or several), each with
    umx's verdict, in its order, as ``umx -r`` chooses them: folders walked
    in sorted order (unless ``recursive=False``: then passed over), no
    link followed, no other file system entered, `output_dir` not walked
    into; links, special, empty and set-ID files, backups (NAME-BAK),
    umx's temporary files, files with their backup beside them (naming
    "backup" without output_dir) and, with `output_dir`, files whose
    result is there passed over with the reason.  `force`, as umx
    --force: a named backup is taken, results there are not looked for.
    `empty_files`: empty files are taken (as umx --detect -r lists them).
    What only a file's bytes tell (binary, converted, already UTF-8)
    convert_file tells.  Nothing is changed but by Walk.restore."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    flags = (_native.WALK_RECURSIVE if recursive else 0) | \
        (_native.WALK_EMPTY_FILES if empty_files else 0)
    return Walk(list(paths), _options(naming=naming, force=force), output_dir, flags)


def convert_file(path: Union[str, os.PathLike], *, naming: Value = "backup",
                 output_dir: Union[str, os.PathLike, None] = None, mode: Value = "import",
                 source: Optional[Value] = None, stamp: bool = True, keep_date: bool = False,
                 force: bool = False, nul: Value = "drop", tabs: int = 0,
                 strict: bool = False, leave_utf8: bool = False,
                 replace: bool = False) -> FileResult:
    """Converts the file at `path` as umx does, with its promises: the
    result is complete under its name or nothing is changed; the original
    is kept (naming "backup": PATH-BAK; "beside": the result beside it;
    "inplace": overwritten) or, with `output_dir`, left untouched and the
    result written into that folder (made when missing, as umx -O makes it); the stamp unless ``stamp=False``.
    `force`, as umx --force: binary and converted files too, and an
    existing result beside the file or in `output_dir` is replaced.
    `replace`: an existing result is replaced, nothing else forced.
    `strict`, as umx --strict: an export that would need a stand-in
    leaves the file as it was (UmlautixError).  `leave_utf8`, as umx's
    walk and --leave-utf8: a file of UTF-8 whose conversion would change
    nothing but add the stamp is passed over (kind "already_utf8").

    A file umx passes over (by the rules of walk(), then by its bytes)
    gives outcome "skipped" with the reason; one that cannot be converted
    raises UmlautixError with the reason (and is left as it was)."""
    file = os.fsdecode(os.fspath(path))
    options = _options(mode, source, nul, tabs, stamp=stamp, naming=naming,
                       keep_date=keep_date, force=force, strict=strict, replace=replace)
    chosen = Walk([file], options, output_dir, 0)
    try:
        entry = next(chosen)
        if entry.verdict == "failed":
            raise UmlautixError(entry.reason, file)
        if entry.verdict == "skipped":
            reason = entry.reason + (" (use force=True)" if entry.kind == "target" else "")
            return FileResult(path=file, outcome="skipped", reason=_in_python_words(reason),
                              kind=entry.kind, stand_ins=0)
        out = chosen._native.convert(options, None if output_dir is None else _fs_name(output_dir),
                                     leave_utf8 and not force)
    finally:
        chosen.close()
    if out.status == "failed":
        raise UmlautixError(out.reason, file)
    if out.status == "skipped":
        reason, kind = _passed_over(out.passed_over, out.reason)
        return FileResult(path=file, outcome="skipped", reason=reason, kind=kind, stand_ins=0)
    return FileResult(path=file, outcome="converted", reason="", kind="",
                      stand_ins=out.stand_ins)


from . import _codecs  # noqa: E402  (registers the codecs; needs the above)
