/* libumlautix: German text from old code pages (Atari ST, DOS code page
 * 437, Mac, ISO 8859-1, Windows 1252, LaTeX umlaut pairs) to UTF-8 with LF,
 * and UTF-8 back to them, to 7-bit, HTML, upper case and dumps: the
 * conversion of umx and of the file manager's add-on, as a library.
 *
 *   cc prog.c $(pkg-config --cflags --libs umlautix)
 *
 * Every call takes what it needs as arguments and keeps nothing of a call
 * for the next, so threads may convert at once, each with options of its
 * own.  A call converts a whole text: detection looks at all of it before
 * the first byte comes out.
 *
 * Shared by the calls of a process, each safe for threads at once:
 *  - the helper threads a large text is scanned and translated on: one
 *    count for the process, so that calls at once keep to its processors
 *    (a call whose helpers are taken works on its own thread);
 *  - the processor's fast paths (SSSE3, AVX2), chosen once;
 *  - umx_convert_file: the fixed buffer a file is read into where memory
 *    for it is refused (one file at a time), and the table of the
 *    temporary files and backup names in work, which a program that
 *    ends on a signal may not leave behind (the library installs no
 *    handler; umx's walks it).
 *
 * Returns: UMX_OK (0), UMX_PASSED_OVER (above 0, not an error) or a
 * negative UMX_ERROR_*; umx_status_text says which in words.
 */
#ifndef UMLAUTIX_H
#define UMLAUTIX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this interface.  It grows when calls or fields are
 * added, which keeps what was there: a program built against an earlier
 * header goes on working with the calls it was linked with (the symbols
 * are versioned, UMLAUTIX_1 ...).  umx_abi_version() says which the
 * library that is loaded implements.
 *   2: umx_convert_units
 *   3: `size` first in umx_result and umx_detection, the first stand-in's
 *      place, umx_options.sink_on_caller_thread, values checked
 *   4: the walk (umx_walk_open, umx_walk_next, umx_walk_restore,
 *      umx_walk_close), umx_convert_entry, the words of the reasons;
 *      umx_convert_chars */
#define UMX_ABI_VERSION 4
int umx_abi_version(void);

/* What a conversion does (umx_options.mode).  The import modes (below 20,
 * and the numbers from 26 to 49, which have no name and convert as
 * UMX_MODE_IMPORT) convert a text in an old code page to UTF-8; UTF-8 text
 * goes through the export the mode names. */
enum {
    UMX_MODE_IMPORT = 0, /* UTF-8 text stays UTF-8 */
    UMX_MODE_HTML = 1,   /* UTF-8 text to HTML entities */
    UMX_MODE_7BIT = 2,   /* UTF-8 text to 7-bit ASCII */
    UMX_MODE_LATEX = 3,  /* import, also recognising LaTeX umlaut pairs ("a) */
    UMX_MODE_TOS = 20,   /* UTF-8 text to Atari ST */
    UMX_MODE_MAC = 21,   /* UTF-8 text to Mac */
    UMX_MODE_UPPER = 22, /* UTF-8 text to upper case */
    UMX_MODE_PC = 23,    /* UTF-8 text to code page 437 */
    UMX_MODE_ANSI = 24,  /* UTF-8 text to ISO 8859-1 */
    UMX_MODE_WIN = 25,   /* UTF-8 text to Windows code page 1252 */
    UMX_MODE_ADD_NL = 50, /* every text: a blank before every line end */
    UMX_MODE_DECIMAL = 51, /* every text: a decimal dump */
    UMX_MODE_HEX = 52     /* every text: a hexadecimal dump */
};

/* Where umx_convert_file puts the result (umx_options.naming). */
enum {
    UMX_NAMING_BACKUP = 0,  /* FILE-BAK keeps the original, FILE gets the result */
    UMX_NAMING_BESIDE = 1,  /* FILE stays, the result is FILE plus the mode's ending */
    UMX_NAMING_IN_PLACE = 2 /* FILE is overwritten, no backup */
};

/* NUL bytes (umx_options.nul). */
enum { UMX_NUL_DROP = 0, UMX_NUL_BLANK = 1, UMX_NUL_KEEP = 2 };

/* Which files umx_convert_file leaves alone (umx_options.pass_over), and
 * which texts umx_detect_buffer calls binary. */
enum {
    UMX_PASS_OVER_NONE = 0, /* everything is converted */
    UMX_PASS_OVER = 1,      /* binary data and text that ends with the stamp */
    UMX_PASS_OVER_NUL_TEXT = 2 /* the same, but NUL bytes make no text binary */
};

/* The source styles, in the order detection ranks them.  Windows text is
 * ANSI text holding a byte of 0x80..0x9F; UTF-16 is found by its byte
 * order mark. */
enum {
    UMX_STYLE_NONE = 0, /* no German letter found; as a stated source: detect */
    UMX_STYLE_NATIVE,   /* UTF-8 */
    UMX_STYLE_TOS,      /* Atari ST */
    UMX_STYLE_PC,       /* code page 437 */
    UMX_STYLE_MAC,      /* Mac Roman */
    UMX_STYLE_ANSI,     /* ISO 8859-1 */
    UMX_STYLE_LATEX,    /* LaTeX pairs, only in UMX_MODE_LATEX */
    UMX_STYLE_WIN,      /* Windows 1252 */
    UMX_STYLE_UTF16LE,  /* UTF-16, little-endian */
    UMX_STYLE_UTF16BE,  /* UTF-16, big-endian */
    UMX_STYLE_TWICE,    /* UTF-8 encoded twice (read as Windows 1252 or ISO 8859-1 and saved again) */
    UMX_STYLE_LATIN9,   /* ISO 8859-15 */
    UMX_STYLE_CP850,    /* code page 850 */
    UMX_STYLE_DIN66003, /* DIN 66003, German 7-bit */
    UMX_STYLE_COUNT
};

/* A style's word, as umx --detect prints it and umx --from takes it
 * ("pc", "tos", ...); "none" for a value that is no style. */
const char* umx_style_word(int style);

/* The words of the values, as umx takes and prints them: the kinds of
 * words (umx_word, umx_value, umx_word_at). */
enum {
    UMX_WORDS_MODE = 0, /* umx_options.mode: umx -m */
    UMX_WORDS_NAMING,   /* umx_options.naming: umx -o */
    UMX_WORDS_NUL,      /* umx_options.nul: umx --nul */
    UMX_WORDS_SOURCE,   /* UMX_STYLE_*: umx --detect prints them, umx --from takes all
                           but "none" */
    UMX_WORDS_RULE,     /* UMX_RULE_*: umx --detect --why */
    UMX_WORDS_REASON,   /* UMX_REASON_*: "link", "already_utf8", ...  Since version 4, as the two
                           below */
    UMX_WORDS_REASON_ONE,  /* UMX_REASON_*: umx's summary's words for one ("symbolic link") */
    UMX_WORDS_REASON_MANY, /* UMX_REASON_*: ... and for several ("symbolic links") */
    UMX_WORDS_KINDS
};

/* The words of the modes, namings and NUL handling, in umx's order:
 * X(kind, value, word) a row.  The words of the styles and rules come
 * from the calls below. */
#define UMX_OPTION_WORDS(X)                       \
    X(UMX_WORDS_MODE, UMX_MODE_IMPORT, "import")  \
    X(UMX_WORDS_MODE, UMX_MODE_HTML, "html")      \
    X(UMX_WORDS_MODE, UMX_MODE_7BIT, "7bit")      \
    X(UMX_WORDS_MODE, UMX_MODE_LATEX, "latex")    \
    X(UMX_WORDS_MODE, UMX_MODE_TOS, "tos")        \
    X(UMX_WORDS_MODE, UMX_MODE_MAC, "mac")        \
    X(UMX_WORDS_MODE, UMX_MODE_UPPER, "upper")    \
    X(UMX_WORDS_MODE, UMX_MODE_PC, "pc")          \
    X(UMX_WORDS_MODE, UMX_MODE_ANSI, "ansi")      \
    X(UMX_WORDS_MODE, UMX_MODE_WIN, "win")        \
    X(UMX_WORDS_MODE, UMX_MODE_ADD_NL, "addnl")   \
    X(UMX_WORDS_MODE, UMX_MODE_DECIMAL, "dec")    \
    X(UMX_WORDS_MODE, UMX_MODE_HEX, "hex")        \
    X(UMX_WORDS_NAMING, UMX_NAMING_BACKUP, "backup") \
    X(UMX_WORDS_NAMING, UMX_NAMING_BESIDE, "beside") \
    X(UMX_WORDS_NAMING, UMX_NAMING_IN_PLACE, "inplace") \
    X(UMX_WORDS_NUL, UMX_NUL_DROP, "drop")        \
    X(UMX_WORDS_NUL, UMX_NUL_BLANK, "blank")      \
    X(UMX_WORDS_NUL, UMX_NUL_KEEP, "keep")

/* The word of `value` among the words of `kind` ("pc" for
 * UMX_WORDS_SOURCE and UMX_STYLE_PC); NULL where none names it.  Since
 * interface version 3, as the two calls below. */
const char* umx_word(int kind, int value);
/* The value whose word of `kind` is `word`, in *value: UMX_OK, or
 * UMX_ERROR_ARGUMENT where no value of that kind has it. */
int umx_value(int kind, const char* word, int32_t* value);
/* The index-th word of `kind` in umx's order (from 0) and its value in
 * *value (where value is not NULL); NULL past the last: for listing them. */
const char* umx_word_at(int kind, int index, int32_t* value);

/* What decided a detection (umx_detection.rule). */
enum {
    UMX_RULE_UTF8 = 0, /* well-formed UTF-8: the 8-bit sets count 0 */
    UMX_RULE_NOT_UTF8, /* UTF-8 would have won, but the text is ill-formed */
    UMX_RULE_RANKING,  /* the greatest set of letters won */
    UMX_RULE_TIE,      /* a later style found as many, nothing else told: the earlier won */
    UMX_RULE_LATEX,    /* LaTeX pairs beat every other style */
    UMX_RULE_TIE_LINE_ENDS, /* a tie decided by the line ends (CR alone: Mac) */
    UMX_RULE_TIE_BOX,       /* a tie of TOS and PC decided by 437's box drawing, ¶ or § */
    UMX_RULE_TIE_SIGNS,     /* a tie of TOS and PC decided by the Atari's signs */
    UMX_RULE_WINDOWS,       /* ANSI text with bytes 0x80..0x9F: Windows 1252 */
    UMX_RULE_LINE_ENDS,     /* CR LF line ends left Mac's letters out */
    UMX_RULE_UTF16_MARK,    /* UTF-16 by its byte order mark */
    UMX_RULE_STRAY_BYTES,   /* UTF-8 but for a few bytes of an 8-bit set, read as that set */
    UMX_RULE_TWICE,         /* UTF-8 encoded twice, read back */
    UMX_RULE_READS_GERMAN,  /* the 8-bit set in which the text reads as German */
    UMX_RULE_EURO           /* ISO 8859-1 with A4 beside a number: ISO 8859-15 */
};

/* Line ends found (umx_detection.flags). */
#define UMX_HAS_LF 1
#define UMX_HAS_CR 2

/* The German letters, one bit each (umx_detection.letters). */
#define UMX_LETTER_AE_SMALL 0x01 /* ä */
#define UMX_LETTER_UE_SMALL 0x02 /* ü */
#define UMX_LETTER_OE_SMALL 0x04 /* ö */
#define UMX_LETTER_AE 0x08       /* Ä */
#define UMX_LETTER_UE 0x10       /* Ü */
#define UMX_LETTER_OE 0x20       /* Ö */
#define UMX_LETTER_SZ 0x40       /* ß */

/* Every mode and setting of a conversion.  Fill it with umx_options_init,
 * then change what differs.  Fields added later go at the end; `size`
 * tells the library how many the caller knows. */
typedef struct umx_options {
    uint32_t size;      /* sizeof(umx_options), set by umx_options_init */
    int32_t mode;       /* UMX_MODE_*; default UMX_MODE_IMPORT */
    int32_t naming;     /* UMX_NAMING_*, for umx_convert_file; default backup */
    int32_t nul;        /* UMX_NUL_*; default UMX_NUL_DROP */
    int32_t tabs;       /* 1, 2, 4 or 8: each TAB becomes that many blanks; else kept */
    int32_t source;     /* a stated UMX_STYLE_*, taken for every text; UMX_STYLE_NONE: detect */
    int32_t stamp;      /* not 0 (the default): the stamp follows the converted body */
    int32_t force;      /* UMX_NAMING_BESIDE, output_dir: an existing result is replaced */
    int32_t keep_date;  /* umx_convert_file: the result keeps the source's times */
    int32_t pass_over;  /* UMX_PASS_OVER_*; default UMX_PASS_OVER_NONE */
    /* The stamp of a buffer or a stream: the name it shows (NULL: none)
     * and the date, in seconds since 1970 (shown in local time).  A file's
     * stamp shows its own name and date. */
    const char* stamp_name;
    int64_t stamp_time;
    /* umx_convert_file: the folder the result goes into under the file's
     * name, the file and its folder left as they are; NULL: naming says. */
    const char* output_dir;
    /* Not 0: an export that would write a stand-in for a character its
     * set lacks converts nothing (UMX_ERROR_STAND_INS; a file is left as
     * it was, UMX_ERROR_FILE). */
    int32_t strict;
    /* Not 0: the conversion runs on the calling thread alone, so every
     * call of the sink comes from it (a large text is then translated by
     * one thread).  Since interface version 3. */
    int32_t sink_on_caller_thread;
    /* umx_convert_units: not 0 when data[size] is a 0 byte the caller
     * owns (the end of a C string, of a Python bytes object): the text is
     * then read where it lies, else it is copied first.  No call reads a
     * byte past `size` otherwise.  Since interface version 3. */
    int32_t terminated;
} umx_options;

void umx_options_init(umx_options* options);

/* Room for styles in umx_detection: more styles than today keep its
 * layout. */
#define UMX_STYLE_ROOM 16

/* What detection found in a text.  letters[s]: the German letters the
 * scan for style s found (UMX_LETTER_* bits); candidate[s]: 1 for the
 * styles that competed.  The caller sets `size` (UMX_DETECTION_INIT);
 * the library writes nothing past it, so fields added later go at the
 * end and a caller that knows fewer gets those it knows. */
typedef struct umx_detection {
    uint32_t size;      /* sizeof(umx_detection), set by the caller */
    int32_t style;      /* UMX_STYLE_* */
    int32_t flags;      /* UMX_HAS_LF | UMX_HAS_CR */
    int32_t rule;       /* UMX_RULE_* */
    const char* binary; /* with pass_over: the kind of binary data ("PNG image"), else NULL */
    uint8_t letters[UMX_STYLE_ROOM];
    uint8_t candidate[UMX_STYLE_ROOM];
} umx_detection;
#define UMX_DETECTION_INIT { sizeof(umx_detection), 0, 0, 0, NULL, {0}, {0} }

/* Detects the style of data[0, size) as a conversion with `options` (its
 * mode and pass_over) would; a stated source plays no part. */
int umx_detect_buffer(const void* data, size_t size, const umx_options* options,
                      umx_detection* found);

/* What a conversion did.  The caller sets `size` (UMX_RESULT_INIT); the
 * library writes nothing past it.  A result of a size the library does
 * not know (below this version's) is refused (UMX_ERROR_ARGUMENT). */
typedef struct umx_result {
    uint32_t size;            /* sizeof(umx_result), set by the caller */
    int32_t style;            /* the source style the text was converted from */
    int32_t flags;            /* its line ends */
    int32_t imported_instead; /* an export mode met a foreign style and imported it; else 0 */
    int64_t stand_ins;        /* characters an export wrote a stand-in for */
    /* The first of them: the byte offset of its character in the text
     * (UTF-16 text: in its UTF-8) and its line, from 1; -1 and 0 when
     * there is none.  Strict, where the export was refused, too. */
    int64_t first_stand_in_offset;
    int64_t first_stand_in_line;
    uint64_t bytes_out;       /* what went to the sink (body and stamp); umx_convert_file:
                                 the size of the result */
    char reason[512];         /* why the call failed or the file was passed over */
    int32_t passed_over;      /* umx_convert_file, UMX_PASSED_OVER: why, a UMX_PASSED_*; else 0 */
    int32_t reserved;
} umx_result;
#define UMX_RESULT_INIT { sizeof(umx_result), 0, 0, 0, 0, -1, 0, 0, {0}, 0, 0 }

/* Why umx_convert_file passed a file over (umx_result.passed_over), as
 * umx's summary counts it. */
enum {
    UMX_PASSED_BINARY = 1,    /* binary data (pass_over); reason: its kind ("PNG image") */
    UMX_PASSED_STAMPED = 2,   /* it ends with the stamp: converted before (pass_over) */
    UMX_PASSED_TARGET = 3,    /* output_dir holds a file of its name (not force) */
    UMX_PASSED_NO_SOURCE = 4, /* not UTF-8, and no German letter tells its source */
    UMX_PASSED_ALREADY_UTF8 = 5 /* umx_convert_entry of an entry a walk found: UTF-8 that
                                   would be written back as it is, the stamp aside */
};

/* Where converted bytes go: called with each piece in order, one call at
 * a time, from the calling thread or, for a large text, one of the
 * library's (options.sink_on_caller_thread keeps every call on the
 * calling thread).  Returns 0, or anything else to stop the conversion
 * (UMX_ERROR_SINK). */
typedef int (*umx_sink)(void* context, const char* bytes, size_t count);

/* Where a stream's bytes come from: fills buffer[0, size) and returns how
 * many bytes it put there, 0 at the end, or below 0 for an error
 * (UMX_ERROR_SOURCE). */
typedef long (*umx_source)(void* context, char* buffer, size_t size);

/* Converts data[0, size) with `options` into `sink`; `result` may be NULL. */
int umx_convert_buffer(const void* data, size_t size, const umx_options* options,
                       umx_sink sink, void* sink_context, umx_result* result);

/* The same for the text `source` gives until its end. */
int umx_convert_stream(umx_source source, void* source_context, const umx_options* options,
                       umx_sink sink, void* sink_context, umx_result* result);

/* How umx_convert_units hands out a converted text (its sink's `kind`). */
enum {
    UMX_UNITS_BYTES = 0, /* the bytes umx_convert_buffer writes, as they are; also those
                            of an import taken as UTF-8 that is none (which
                            umx_convert_buffer refuses), for the caller's decoder and its
                            error handler */
    UMX_UNITS_LATIN1 = 1 /* those bytes are well-formed UTF-8 of characters below U+0100
                            only, and come as one byte a character: its code (ISO 8859-1) */
};

/* Where umx_convert_units puts the converted text: called once, from the
 * calling thread, with all of it (count bytes; units is NULL when count
 * is 0).  Returns 0, or anything else to report a failure (UMX_ERROR_SINK). */
typedef int (*umx_units_sink)(void* context, const void* units, size_t count, int32_t kind);

/* Converts data[0, size) as umx_convert_buffer does and hands the whole
 * result to `sink` at once, as Latin-1 where it holds the text (a string
 * type of one byte a character takes those as they stand, without reading
 * UTF-8), else as the bytes.  With options->terminated the text is read
 * where it lies, else it is copied first.  Since interface version 2. */
int umx_convert_units(const void* data, size_t size, const umx_options* options,
                      umx_units_sink sink, void* sink_context, umx_result* result);

/* Where umx_convert_chars puts the converted text: asked once, from the
 * calling thread, for room for `count` characters none of which is above
 * `bound`, which says the size of their code units: 0x7F (every one is
 * ASCII) and 0xFF take one byte a character (its code, ISO 8859-1), 0xFFFF
 * two (UCS-2), 0x10FFFF four (UTF-32), in the machine's byte order.  A
 * string type that chooses its units by the greatest character (CPython's
 * str: PyUnicode_New(count, bound)) is filled where it lies, without a
 * copy.  `bound` UMX_CHARS_NOT_UTF8: the result is not well-formed UTF-8
 * (an import left bytes its set does not map as they were, or took bytes
 * as UTF-8 that are none): room for `count` bytes, which get them as they
 * are, for the caller's decoder (umx_convert_buffer refuses the latter).
 * Returns the room, or NULL to stop (UMX_ERROR_SINK).  Not called for an
 * empty result. */
#define UMX_CHARS_NOT_UTF8 0xFFFFFFFFu
typedef void* (*umx_chars_room)(void* context, size_t count, uint32_t bound);

/* Converts data[0, size) as umx_convert_buffer does and writes the result
 * as characters into the room `room` gives (several threads may write it
 * for a large text, all done when the call returns); the UTF-8 it is read
 * from is let go as it is read, so the two are not held whole at once.
 * options->terminated as for umx_convert_units; bytes_out is what was
 * written into the room.  Since interface version 4. */
int umx_convert_chars(const void* data, size_t size, const umx_options* options,
                      umx_chars_room room, void* room_context, umx_result* result);

/* Converts the file at `path` as umx does: the result is complete under
 * its final name or the file is left exactly as it was (UMX_ERROR_FILE,
 * result->reason says why).  options->naming or options->output_dir say
 * where the result goes; an output_dir that is missing is made (its
 * parent must be there), reached by descriptor as umx -O reaches it (a
 * link of another user on its way, or another user's folder in a sticky
 * one, is refused: UMX_ERROR_FILE), and a file of the result's name in it is passed
 * over unless options->force.  The result says what the buffer calls say
 * of the file's text; bytes_out is the result's size. */
int umx_convert_file(const char* path, const umx_options* options, umx_result* result);

/* The walk: the entries a run of umx is given, and with UMX_WALK_RECURSIVE
 * everything below the named folders, each with umx's verdict and its
 * reason, as umx chooses the files it converts (`umx -r`).  Folders are
 * walked in sorted order, no symbolic link is followed, no other file
 * system entered, options->output_dir not walked into; a name reached
 * twice is given once.  The walk reads the tree and changes nothing (but
 * for umx_walk_restore); what only a file's bytes tell (binary, stamped,
 * already UTF-8) the conversion tells (umx_convert_entry).
 *
 * From the options: naming backup without output_dir makes a file with
 * FILE-BAK beside it converted before; with output_dir (and not force) a
 * file whose result there exists is passed over (UMX_REASON_TARGET); a
 * named FILE-BAK beside its FILE is taken where pass_over is
 * UMX_PASS_OVER_NONE, as umx --force takes it, except with naming in
 * place (no output_dir), where no backup is ever taken: its conversion
 * would leave no copy of its original, and an orphan umx_walk_restore
 * puts back is not given as an entry to convert either.  One walk is used by one
 * thread at a time; walks of their own may run at once. */
typedef struct umx_walk umx_walk;

/* umx_walk_open's flags. */
#define UMX_WALK_RECURSIVE 1  /* a named folder is walked (umx -r); else passed over */
#define UMX_WALK_EMPTY_FILES 2 /* empty files are taken (umx --detect -r), not passed over */

/* Why an entry is passed over (umx_walk_entry.reason), in the order of
 * umx's summary; their words: UMX_WORDS_REASON, _ONE, _MANY. */
enum {
    UMX_REASON_NONE = 0,   /* not passed over */
    UMX_REASON_FOLDER,     /* a folder, without UMX_WALK_RECURSIVE */
    UMX_REASON_OTHER_FS,   /* a folder on another file system */
    UMX_REASON_LINK,       /* a symbolic link */
    UMX_REASON_SPECIAL,    /* neither a regular file nor a folder nor a link */
    UMX_REASON_EMPTY,
    UMX_REASON_SET_ID,     /* set-user-ID or set-group-ID */
    UMX_REASON_BACKUP,     /* NAME-BAK */
    UMX_REASON_TEMPORARY,  /* a temporary file of a conversion */
    UMX_REASON_BINARY,     /* the conversion's: binary data */
    UMX_REASON_CONVERTED,  /* its backup there; the conversion's: it ends with the stamp */
    UMX_REASON_TARGET,     /* output_dir holds its result's name */
    UMX_REASON_NO_SOURCE,  /* the conversion's: no German letter tells its source */
    UMX_REASON_ALREADY_UTF8, /* the conversion's: UTF-8 it would only stamp */
    UMX_REASON_COUNT
};

/* What the walk decided about an entry (umx_walk_entry.verdict). */
enum {
    UMX_WALK_TAKE = 0,      /* to be converted (umx_convert_entry) */
    UMX_WALK_PASS_OVER = 1, /* left alone: `reason` says why */
    UMX_WALK_FAILED = 2     /* could not be looked at, or must not be converted: `words` */
};

/* One entry of a walk.  The caller sets `size` (UMX_WALK_ENTRY_INIT);
 * the library writes nothing past it.  The strings stay valid until the
 * walk's next call. */
typedef struct umx_walk_entry {
    uint32_t size;       /* sizeof(umx_walk_entry), set by the caller */
    int32_t verdict;     /* UMX_WALK_* */
    int32_t reason;      /* UMX_REASON_*, for UMX_WALK_PASS_OVER */
    int32_t in_walk;     /* found below a named folder, not named itself */
    int32_t told;        /* umx says it on standard error by default; else its summary
                            only counts it (converted before, a backup, a target there) */
    int32_t mirrored;    /* passed over, and umx -O copies it into its folder as it is */
    int32_t orphan;      /* a backup whose file is missing: umx_walk_restore puts it back */
    int32_t reserved;
    int64_t bytes;       /* its size when it was looked at */
    const char* path;    /* as named, or found below the named folder */
    const char* top;     /* the named folder it was found below; "" for a named entry */
    const char* below;   /* its folder below `top`: "" directly in it, "a/b" further down */
    const char* words;   /* passed over or failed: why, in umx's words ("is a symbolic
                            link"); "" when taken */
    const char* message; /* passed over or failed: umx's line for it on standard error
                            (without "umx: "); "" when taken */
} umx_walk_entry;
#define UMX_WALK_ENTRY_INIT { sizeof(umx_walk_entry), 0, 0, 0, 0, 0, 0, 0, 0, NULL, NULL, NULL, NULL, NULL }

/* Starts a walk of the `count` names in `paths` (copied) with `options`
 * and UMX_WALK_* `flags` into *walk: UMX_OK, or UMX_ERROR_ARGUMENT (a
 * null pointer, an unknown flag or option value), UMX_ERROR_NO_MEMORY. */
int umx_walk_open(const char* const* paths, size_t count, const umx_options* options,
                  int32_t flags, umx_walk** walk);
/* The next entry in *entry: UMX_OK, or UMX_WALK_END when there is none;
 * UMX_ERROR_ARGUMENT for a null pointer or an entry of an unknown size. */
int umx_walk_next(umx_walk* walk, umx_walk_entry* entry);
/* Puts the orphaned backup the walk gave last back under its file's name
 * (never over an entry of that name), as a run of umx that writes beside
 * its files does before it converts: UMX_OK, and the walk's next entry is
 * that file; UMX_ERROR_FILE (result->reason says why, result may be
 * NULL); UMX_ERROR_ARGUMENT where the last entry was no orphan. */
int umx_walk_restore(umx_walk* walk, umx_result* result);
/* Ends the walk (NULL: nothing). */
void umx_walk_close(umx_walk* walk);

/* Converts an entry a walk took (entry->path; UMX_ERROR_ARGUMENT for
 * another verdict) as umx_convert_file does, and as umx converts what its
 * walk takes: with output_dir the result goes into output_dir/below (the
 * tree mirrored; missing folders made), and one found in a walk that is
 * UTF-8 its conversion would write back as it is, the stamp aside, is
 * passed over (UMX_PASSED_ALREADY_UTF8) unless pass_over is
 * UMX_PASS_OVER_NONE. */
int umx_convert_entry(const umx_walk_entry* entry, const umx_options* options,
                      umx_result* result);

enum {
    UMX_OK = 0,
    UMX_PASSED_OVER = 1,       /* umx_convert_file: binary or converted before (pass_over) */
    UMX_WALK_END = 2,          /* umx_walk_next: no entry left */
    UMX_ERROR_ARGUMENT = -1,   /* a null pointer, options of an unknown size, a mode
                                  outside 0 to UMX_MODE_HEX (the unnamed ones below 50 are
                                  imports, as UMX_MODE_IMPORT), or a naming, nul or source
                                  no value above names (result->reason says which); nothing
                                  read or written */
    UMX_ERROR_NO_MEMORY = -2,
    UMX_ERROR_SOURCE = -3,     /* the stream's source reported an error */
    UMX_ERROR_SINK = -4,       /* the sink stopped the conversion */
    UMX_ERROR_FILE = -5,       /* umx_convert_file: the file is left as it was */
    UMX_ERROR_STAND_INS = -6,  /* strict: the export would need stand-ins; nothing written */
    UMX_ERROR_NO_SOURCE = -7   /* an import of bytes that are not UTF-8 and in which no German
                                  letter tells their source: options->source must name it;
                                  nothing written (a file is passed over).  Also bytes taken
                                  as UTF-8 (UMX_STYLE_NATIVE stated) that are none, which would
                                  come out as they are: result->reason says where the first
                                  stands (a file fails, UMX_ERROR_FILE) */
};
const char* umx_status_text(int status);

#ifdef __cplusplus
}
#endif

#endif /* UMLAUTIX_H */
