// The conversion's messages to the user, as values: each file's lines
// and notes go into its FileReport, which its face tells (umx on standard
// output and error, the add-on on standard output and to umx, libumlautix
// in its result).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

// A note to umx (an umx_note_kind with its path, style and text), held
// with a file's lines.
struct HeldNote {
    std::string path;
    int32_t kind;
    int32_t style;
    std::string text;
};

// What the conversion of one file says, held with the file and handed up
// as a value: its lines for standard output and its notes for umx (the
// kinds of umx_note_kind), each in its order.  Every message of a file's
// conversion goes into the file's report, never to standard output: the
// face that runs the conversion tells them, in the order the files were
// selected, however many were converted at once.
class FileReport {
public:
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void note(const char* path, int32_t kind, int32_t style, const char* text);

    std::string lines;
    std::vector<HeldNote> notes;
    // What the conversion found and wrote, for a face that tells it as
    // values (libumlautix's result): the source, its line ends, the
    // stand-ins and the first one's byte offset and line (-1, 0: none),
    // the result's bytes.
    int32_t style = 0;
    int32_t flags = 0;
    int64_t stand_ins = 0;
    int64_t first_stand_in_at = -1;
    long first_stand_in_line = 0;
    uint64_t result_bytes = 0;
};

// What became of a file, which the run's face counts (umx_stats).
enum class Outcome {
    kConverted,   // the result is complete under its final name
    kFailed,      // selected for conversion, left as it was
    kPassedOver,  // neither (umx_pass_over)
    kWaiting,     // in the in-place batch, which decides later
};

// The one way a file fails: `line` goes to the report's lines and
// `reason`, also saying what became of the file, to its notes (kNoteFailed).
Outcome failed(FileReport& report, const char* path, const std::string& line, const std::string& reason);

// A file that is left as it was: " REASON, 'PATH' left as it is" (REASON
// from `format`) and the reason to umx.
Outcome report_left_as_it_is(FileReport& report, const char* path, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The same with `what` and, unless `err` is 0, its errno text:
// " WHAT (TEXT), 'PATH' left as it is".
Outcome fail(FileReport& report, const char* what, const char* path, int err);

// The source changed in the moment the result took its name in place:
// " Changed while being converted, 'PATH' left as it is", or, where
// `kept_as` (a leaf in its folder) is not null, the result kept the name
// and the changed source is under `kept_as`.
Outcome report_changed_in_place(FileReport& report, const char* path, const char* kept_as,
                                const std::string& result_kept_as);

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
Outcome report_converted(FileReport& report, const char* path, const char* backup,
                         int imported_style, const struct stat* replaced, bool script,
                         const StandInsWritten& stand_ins);

// printf into a string.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Notes that an export mode imported the file at `path`, a foreign
// `style`, instead.
void note_imported_instead(FileReport& report, const char* path, int style);

// Notes that the file at `path`, converted under its own name, had
// `count` other hard links, which name the original still.
void note_other_names(FileReport& report, const char* path, long count);

// Notes that an export wrote stand-ins into the file at `path`,
// converted; `what` says how many and the first one.
// `count` goes with it (as the note's style, at most INT32_MAX).
void note_stand_ins(FileReport& report, const char* path, const char* what, int64_t count);

// Notes that the file at `path`, a script, was converted without the
// stamp.
void note_script(FileReport& report, const char* path);

// Notes that `count` characters of the UTF-16 file at `path` were no
// UTF-16 (unpaired surrogates, an odd last byte) and became U+FFFD.
void note_replaced(FileReport& report, const char* path, long count);

// Notes that the file at `path` was UTF-8 with `count` stray bytes of
// an 8-bit set, read as that set; `what` says which and the first one's line.
void note_stray_bytes(FileReport& report, const char* path, const char* what, long count);

// Notes that the temporary file at `path`, left by a run that no longer
// exists, was removed.
void note_removed_temporary(FileReport& report, const char* path);

// Notes that the file at `path` is passed over: a kNoteBinary or
// kNoteStamped `kind` (umx_pass_over), or kNoteNoSource, with its `text`.
void note_passed_over(FileReport& report, const char* path, int kind, const char* text);
