// The whole add-on boundary, what both sides agree on: the process-wide
// settings with the values they take, the source styles with their stamp
// label and command word, the counts of a run, the notes of the
// conversion to umx, the hooks umx hands process_refs, and the entry
// points with their function types.  The add-on image defines the
// settings under plain C names (settings.cpp); umx, where it drives an
// image, finds them there by these names and sets them once, before the
// run.  Nothing in the conversion reads or writes them.
//
// A new setting is one row of UMX_SETTINGS, a new source style one row of
// UMX_SOURCE_STYLES; everything else follows from the rows.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "umlautix.h"

// The settings: X(symbol, Name) per setting.  `symbol` is the variable's
// name in the add-on image, `Name` gives its index kSettingName.  All are
// 0 by default.
#define UMX_SETTINGS(X)                                                        \
    X(pop_ind, Mode)     /* what to do: a Mode */                              \
    X(r_modus, Naming)   /* where the result goes: a Naming */                 \
    X(nyl_mod, Nul)      /* NUL bytes: a NulHandling */                        \
    X(anz_tab, Tabs)     /* each TAB becomes 1, 2, 4 or 8 blanks, else kept */ \
    X(no_stamp, NoStamp) /* not 0: the converted file holds the body only */   \
    X(umx_force, Force)  /* 1: an existing target beside FILE is replaced */   \
    X(umx_jobs, Jobs)    /* files converted at once; 0 and 1: one at a time */ \
    X(umx_keep_date, KeepDate) /* 1: the result keeps the source's times */ \
    X(von_stil, Source)  /* the source every file is taken as: see below */   \
    X(umx_pass_over, PassOver) /* binary and stamped files: a PassOver */ \
    X(umx_strict, Strict) /* 1: an export that needs a stand-in fails the file */

extern "C" {
#define UMX_DECLARE_SETTING(symbol, Name) extern int32_t symbol;
UMX_SETTINGS(UMX_DECLARE_SETTING)
#undef UMX_DECLARE_SETTING
}

enum Setting : int {
#define UMX_SETTING_INDEX(symbol, Name) kSetting##Name,
    UMX_SETTINGS(UMX_SETTING_INDEX)
#undef UMX_SETTING_INDEX
    kSettingCount,
};

// The settings' symbol names, by index.
inline constexpr const char* kSettingSymbols[kSettingCount] = {
#define UMX_SETTING_SYMBOL(symbol, Name) #symbol,
    UMX_SETTINGS(UMX_SETTING_SYMBOL)
#undef UMX_SETTING_SYMBOL
};

// pop_ind.  Modes 0..49 (as an unsigned number, so a negative mode counts
// as above 49) are import modes: a foreign file is imported, native text
// goes through the export the mode names (or the base table).  The others
// work on every file alike.
enum Mode : int32_t {
    kModeImport = 0,
    kModeHtml = 1,
    kMode7bit = 2,
    kModeLatex = 3,  // import, also recognising LaTeX umlaut pairs
    kModeTos = 20,
    kModeMac = 21,
    kModeUpper = 22,
    kModePc = 23,
    kModeAnsi = 24,
    kModeWin = 25,    // export to Windows code page 1252
    kModeAddNL = 50,  // a blank before every line end
    kModeDecimal = 51,
    kModeHex = 52,
};
inline constexpr unsigned kLastImportMode = 49;
inline constexpr bool is_import_mode(int32_t mode) { return unsigned(mode) <= kLastImportMode; }

// umx_pass_over.  Any other value than these passes over, as kPassOver.
enum PassOver : int32_t {
    kPassOverNone = 0,     // everything is converted (--force, a file manager's run)
    kPassOver = 1,         // binary and stamped files are passed over
    kPassOverNulText = 2,  // the same, but NUL bytes make no file binary (--nul)
};

// r_modus.  Any other value is in place, as kNamingInPlace.
enum Naming : int32_t {
    kNamingBackup = 0,   // FILE-BAK keeps the original, FILE gets the result
    kNamingBeside = 1,   // FILE stays, the result is FILE plus the mode's ending
    kNamingInPlace = 2,  // FILE is overwritten, no backup
};

// nyl_mod.  Any other value drops, as kNulDrop.
enum NulHandling : int32_t {
    kNulDrop = 0,
    kNulBlank = 1,
    kNulKeep = 2,
};

// The source styles: X(Name, label, word, detected) per style, in the
// order detection ranks them (a tie goes to the earlier).  `label` follows
// "from:" in the stamp, `word` is what `umx --detect` prints and what
// `umx --from` takes; `detected` says whether detection looks for the
// style (kStyleNone is what it finds when it finds none; Windows text is
// found as ANSI text that holds a byte of 0x80..0x9F, which are control
// codes in ISO 8859-1 and punctuation in code page 1252; UTF-16 text by
// its byte order mark).  Detection chooses LaTeX only in kModeLatex.
#define UMX_SOURCE_STYLES(X)                                       \
    X(None, " OOPSS- no german 'Umlauts'!", "none", false)         \
    X(Native, " Be", "native", true)                               \
    X(Tos, " TOS", "tos", true)                                    \
    X(Pc, " PC", "pc", true)                                       \
    X(Mac, " MAC", "mac", true)                                    \
    X(Ansi, " ANSI", "ansi", true)                                 \
    X(Latex, " LATEX", "latex", true)                              \
    X(Win, " WIN", "win", false)                                   \
    X(Utf16le, " UTF-16", "utf-16le", false)                       \
    X(Utf16be, " UTF-16", "utf-16be", false)                       \
    X(Twice, " UTF-8 TWICE", "utf8-twice", false)                 \
    X(Latin9, " LATIN9", "latin9", false)                          \
    X(Cp850, " CP850", "cp850", false)                             \
    X(Din66003, " DIN66003", "din66003", false)

enum SourceStyle : int32_t {
#define UMX_STYLE_ENUM(Name, label, word, detected) kStyle##Name,
    UMX_SOURCE_STYLES(UMX_STYLE_ENUM)
#undef UMX_STYLE_ENUM
    kStyleCount,
};

struct SourceStyleInfo {
    const char* label;
    const char* word;
    bool detected;
};

inline constexpr SourceStyleInfo kSourceStyles[kStyleCount] = {
#define UMX_STYLE_INFO(Name, label, word, detected) {label, word, detected},
    UMX_SOURCE_STYLES(UMX_STYLE_INFO)
#undef UMX_STYLE_INFO
};

// A style's row; a value that is no style reads as kStyleNone.
inline constexpr const SourceStyleInfo& source_style(int32_t style) {
    return kSourceStyles[style >= 0 && style < kStyleCount ? style : kStyleNone];
}
inline constexpr const char* source_label(int32_t style) { return source_style(style).label; }
inline constexpr const char* source_word(int32_t style) { return source_style(style).word; }

// The field of the selection message that names, for the entry under
// "refs" at the same index, the folder its result is written into instead
// of the entry's own (umx -O); absent or empty: the entry's own folder.
inline constexpr char kTargetFolderField[] = "umx:target_folder";

// The field of the selection message that gives the bytes of all its
// entries together, in decimal (umx --gui): with it the status window
// shows the run's progress figure once the run has gone on for a second.
inline constexpr char kTotalBytesField[] = "umx:total_bytes";

// The field of the selection message that says, for the entry under
// "refs" at the same index, "1" where a text the conversion would write
// back as it is (well-formed UTF-8 that nothing but the stamp would
// change) is passed over instead (umx -r without --force); absent or
// empty: it is converted.
inline constexpr char kLeaveUnchangedField[] = "umx:leave_unchanged";


// von_stil: the source style every file is taken as, without detection
// (its line ends are still found).  kStyleNone, the default, and any
// value that is no style mean: detect.
inline constexpr bool is_stated_source(int32_t style) {
    return style > kStyleNone && style < kStyleCount;
}

// The German letters detection looks for, one bit each in a letter set,
// and their names in the order `umx --detect --why` lists them.
enum : uint8_t {
    kBitAe = 0x01,  // ä
    kBitUe = 0x02,  // ü
    kBitOe = 0x04,  // ö
    kBitAE = 0x08,  // Ä
    kBitUE = 0x10,  // Ü
    kBitOE = 0x20,  // Ö
    kBitSz = 0x40,  // ß
    kBitAll = 0x7F,
};

struct LetterName {
    uint8_t bit;
    const char* name;  // UTF-8
};

inline constexpr LetterName kLetterNames[] = {
    {kBitAe, "ä"}, {kBitOe, "ö"}, {kBitUe, "ü"}, {kBitAE, "Ä"},
    {kBitOE, "Ö"}, {kBitUE, "Ü"}, {kBitSz, "ß"},
};

// What decided a detection: X(Name, words) per rule; `words` is what
// `umx --detect --why` prints.
#define UMX_DETECT_RULES(X)                                                  \
    X(Utf8, "valid UTF-8")     /* well-formed UTF-8: the 8-bit sets count 0 */ \
    X(NotUtf8, "not UTF-8")    /* native would have won, but is ill-formed */ \
    X(Ranking, "ranking")      /* the greatest letter set won */            \
    X(Tie, "tie: earlier candidate") /* a later one had as many */          \
    X(Latex, "LaTeX beat native")    /* LaTeX had more than every other */ \
    X(TieLineEnds, "tie: line ends") /* CR alone: a Mac's; CR LF: not */     \
    X(TieBox, "tie: box drawing")    /* DOS box lines, ¶ or §: code page 437 */ \
    X(TieSigns, "tie: Atari signs")  /* the Atari's own signs: TOS */        \
    X(Windows, "bytes 80-9F: Windows") /* ANSI with code page 1252's bytes */ \
    X(LineEnds, "line ends: CR LF, not Mac") /* Mac's letters left out */ \
    X(Utf16Mark, "UTF-16 byte order mark") /* FF FE or FE FF at the start */ \
    X(StrayBytes, "UTF-8 with stray bytes") /* a few bytes of an 8-bit set */ \
    X(Twice, "UTF-8 encoded twice") /* Ã¼ for ü: read back */ \
    X(ReadsGerman, "reads as German") /* letters in words, quotes at their edges, box lines */ \
    X(Euro, "euro beside a number: ISO 8859-15") /* ANSI with A4 where € fits, ¤ does not */

enum DetectRule : int32_t {
#define UMX_RULE_ENUM(Name, words) kRule##Name,
    UMX_DETECT_RULES(UMX_RULE_ENUM)
#undef UMX_RULE_ENUM
    kRuleCount,
};

inline constexpr const char* kRuleWords[kRuleCount] = {
#define UMX_RULE_WORDS(Name, words) words,
    UMX_DETECT_RULES(UMX_RULE_WORDS)
#undef UMX_RULE_WORDS
};

inline constexpr const char* rule_words(int32_t rule) {
    return rule >= 0 && rule < kRuleCount ? kRuleWords[rule] : "?";
}

// Line-end flags, as detection finds them (umx_detect's flags).
inline constexpr int kHasLF = 1;
inline constexpr int kHasCR = 2;

extern "C" {
// What a run did, for the host's exit status and summary.  A file counts
// as converted once its target is complete under its final name, and as
// failed when it was selected for conversion but left as it was.
struct umx_stats {
    int32_t converted;
    int32_t failed;
};

// How far a run has come, for a progress line: the entries done (whatever
// became of them) and their bytes, and how far the files in work are.
// Read while the run goes on, each field by itself (atomically, in no
// order with the other).
struct umx_progress {
    int64_t files;
    int64_t bytes;
    int64_t in_work;  // bytes of the files in work translated so far
};

// What the conversion tells umx about a file besides its messages on
// standard output, so that umx can say it on standard error, where it
// reaches the user also when standard output goes to a file.  `path` is
// the file's path as the conversion has it.
enum umx_note_kind : int32_t {
    kNoteFailed = 1,           // the file failed; `text` says why and what became of it
    kNoteImportedInstead = 2,  // an export mode met a foreign `style` and imported it
    // Passed over by umx_pass_over, neither converted nor failed:
    kNoteBinary = 3,          // a binary file; `text` says what kind
    kNoteStamped = 4,         // it ends with the stamp: converted before
    // Passed over at its turn: no longer a regular file with content.
    kNoteChanged = 5,
    // Converted under its own name; `style` is the number of its other
    // hard links, which go on naming the original.
    kNoteOtherNames = 6,
    // Passed over always: in an import, a file that is not UTF-8 and in
    // which detection found no source (converted, it would stay so).
    kNoteNoSource = 7,
    // Converted, but without the stamp: the file is a script (#!), which
    // a comment behind its text would break.
    kNoteScript = 8,
    // Converted, but an export wrote stand-ins for characters its target
    // set lacks; `text` says how many and where the first one is, `style`
    // is how many (at most INT32_MAX).
    kNoteStandIns = 9,
    // UTF-16 text in which `style` characters (unpaired surrogates, an odd
    // last byte) were written as U+FFFD.
    kNoteReplaced = 10,
    // UTF-8 with `style` stray bytes of an 8-bit set, read as that set;
    // `text` says which and where the first one is.
    kNoteStrayBytes = 11,
    // Passed over where asked (kLeaveUnchangedField): well-formed UTF-8
    // whose conversion would change nothing but add the stamp.
    kNoteAlreadyUtf8 = 12,
    // Not about a file of the run: `path` is a temporary file in a folder
    // the run converts in, left by a run that no longer exists, and now
    // removed.
    kNoteRemovedTemporary = 13,
    // Converted or passed over, in an import other than -m latex: the
    // text holds LaTeX spellings ("a) that -m latex would read.
    kNoteLatexSpellings = 14,
};
inline constexpr char kNoSourceWords[] =
    "no German letter tells its source; name it with --from";

// What umx hands process_refs in its `reserved` argument when it drives
// an add-on image (--gui, --addon), so that the run's results come back
// to it as values: the notes, in the selection's order, with its
// context; the counts and the progress, added to as files are done.  A
// file manager passes null and has standard output alone.
struct umx_run_hooks {
    uint32_t size;  // sizeof(umx_run_hooks): fields are added at the end
    void* context;
    void (*note)(void* context, const char* path, int32_t kind, int32_t style, const char* text);
    umx_stats* stats;        // or null
    umx_progress* progress;  // or null
};

// What detection found in one file (umx_detect) is libumlautix's
// umx_detection (umlautix.h): `letters` holds, by style, the letters the
// style's scan found as kBit* bits (native's ö and ü in their own bits,
// though its ranking swaps them); `candidate` is 1 for the styles that
// competed.
static_assert(int(UMX_STYLE_COUNT) == kStyleCount, "a new source style is a new UMX_STYLE_*");
}

// The add-on image's entry points, which umx finds by these names in an
// image it drives (--gui, --addon): process_refs is required; the other
// two are optional, umx doing without what they give.  The declarations
// here are the ones the definitions in addon/ and convert/ compile
// against.
struct entry_ref;
class BMessage;

extern "C" {
// What convert_descriptor did besides its output (umx's filter).
struct umx_descriptor_result {
    const char* binary;     // the kind of binary file, not converted; or null
    int32_t not_converted;  // 1: not converted, `reason` says why (nothing else told it)
    char reason[512];
    // A stream translated as it came: 1 where it was refused after part of
    // its result was handed to the output.
    int32_t cut_short;
};

// What detection finds in each of a list of files and whether each ends
// with the stamp (umx --survey, --dry-run: forecast_files).
struct umx_look {
    int32_t status;  // B_OK, or why the file could not be read
    int32_t stamped;
    umx_detection found;
    int32_t latex_spellings;  // not -m latex: -m latex would read LaTeX spellings in it
};

// Converts every selected regular file with content (`message` holds them
// under "refs"), while a status window shows the file in work; `reserved`
// is null or umx's umx_run_hooks.
void process_refs(entry_ref directory, BMessage* message, void* reserved);
// Stops the work and undoes every step in work (convert/unfinished_steps.h);
// from umx's handler of the signals that end a run.
int umx_undo_unfinished(int signal);
// For a SIGBUS at `address` in a file mapping the conversion watches:
// puts zero pages in the place of what was lost (convert/lost_pages.h).
int umx_replace_lost_pages(void* address);
}

using umx_process_refs_function = void (*)(entry_ref, BMessage*, void*);
using umx_undo_unfinished_function = int (*)(int);
using umx_replace_lost_pages_function = int (*)(void*);

inline constexpr char kProcessRefsSymbol[] = "process_refs";
inline constexpr char kUndoUnfinishedSymbol[] = "umx_undo_unfinished";
inline constexpr char kReplaceLostPagesSymbol[] = "umx_replace_lost_pages";

// The conversion rule: a regular file with content, its mode at most
// octal 0102000 (no set-user-ID bit, set-group-ID only without any
// permission bit).  umx passes over what fails it, with the reason.
inline bool is_convertible(const struct stat& st) {
    return S_ISREG(st.st_mode) && uint32_t(st.st_mode) <= 0102000u && st.st_size != 0;
}
