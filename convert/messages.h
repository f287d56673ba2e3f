// The conversion's messages to the user.  Every line the conversion of a
// file prints goes through conv_printf, never printf: when files are
// converted at once, each file's messages are held in a buffer of its own
// and written out in the order the files were selected, so standard
// output reads as if they had been converted one after the other.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

// printf to standard output, or into this thread's FileMessages while
// one is active.
void conv_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A note to umx (umx_note's arguments), held with a file's messages.
struct HeldNote {
    std::string path;
    int32_t kind;
    int32_t style;
    std::string text;
};

// Passes held notes on to umx, in their order.
void tell_notes(const std::vector<HeldNote>& notes);

// While alive, the conversion messages of the thread that made it collect
// in it instead of going to standard output, and its notes to umx with
// them, so both come out in the selection's order; the one it replaced
// (if any) is active again once it is gone.
class FileMessages {
public:
    FileMessages();
    ~FileMessages();
    FileMessages(const FileMessages&) = delete;
    FileMessages& operator=(const FileMessages&) = delete;

    // What has been collected so far, which is cleared.
    std::string take();
    std::vector<HeldNote> take_notes();

private:
    std::string fText;
    std::vector<HeldNote> fNotes;
    std::string* fOuter;
    std::vector<HeldNote>* fOuterNotes;
};

// What became of a file, which the caller counts (umx_run_stats).
enum class Outcome {
    kConverted,   // the result is complete under its final name
    kFailed,      // selected for conversion, left as it was
    kPassedOver,  // neither (umx_pass_over)
    kWaiting,     // in the in-place batch, which decides later
};

// The one way a file fails: `line` goes to standard output (conv_printf)
// and `reason`, also saying what became of the file, to umx (umx_note).
Outcome failed(const char* path, const std::string& line, const std::string& reason);

// A file that is left as it was: " REASON, 'PATH' left as it is" (REASON
// from `format`) and the reason to umx.
Outcome report_left_as_it_is(const char* path, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The same with `what` and, unless `err` is 0, its errno text:
// " WHAT (TEXT), 'PATH' left as it is".
Outcome fail(const char* what, const char* path, int err);

// The source changed in the moment the result took its name in place:
// " Changed while being converted, 'PATH' left as it is", or, where
// `kept_as` (a leaf in its folder) is not null, the result kept the name
// and the changed source is under `kept_as`.
Outcome report_changed_in_place(const char* path, const char* kept_as);

// The converted file has taken its name (its original moved to `backup`,
// or null): the lines of a conversion, and the note that an export mode
// imported it, a foreign `imported_style`, instead (0: it did not), and
// that a `script` was converted without the stamp.
// `replaced`: the result took the source's own name (backup, in place),
// whose status that was; the source's other hard links, if it has any,
// go on naming the original, and umx is told.  `stand_ins`: what an
// export wrote as stand-ins (none: count 0).
struct StandInsWritten {
    int64_t count = 0;
    std::string words;  // for umx: how many, and the first one
};
Outcome report_converted(const char* path, const char* backup, int imported_style,
                         const struct stat* replaced, bool script,
                         const StandInsWritten& stand_ins);

// printf into a string.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tells umx that an export mode imported the file at `path`, a foreign
// `style`, instead.
void note_imported_instead(const char* path, int style);

// Tells umx that the file at `path`, converted under its own name, had
// `count` other hard links, which name the original still.
void note_other_names(const char* path, long count);

// Tells umx that an export wrote stand-ins into the file at `path`,
// converted; `what` says how many and the first one.
// `count` goes with it (as the note's style, at most INT32_MAX).
void note_stand_ins(const char* path, const char* what, int64_t count);

// Tells umx that the file at `path`, a script, was converted without the
// stamp.
void note_script(const char* path);

// Tells umx that `count` characters of the UTF-16 file at `path` were no
// UTF-16 (unpaired surrogates, an odd last byte) and became U+FFFD.
void note_replaced(const char* path, long count);

// Tells umx that the file at `path` was UTF-8 with `count` stray bytes of
// an 8-bit set, read as that set; `what` says which and the first one's line.
void note_stray_bytes(const char* path, const char* what, long count);

// Tells umx that the temporary file at `path`, left by a run that no
// longer exists, was removed.
void note_removed_temporary(const char* path);

// Tells umx that the file at `path` is passed over: a kNoteBinary or
// kNoteStamped `kind` (umx_pass_over), or kNoteNoSource, with its `text`.
void note_passed_over(const char* path, int kind, const char* text);
