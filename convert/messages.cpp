/*
 * Turns the outcome of one file's conversion into text lines and typed notes appended to the
 * caller's FileReport; nothing is printed here. Failures funnel through failed(), which adds one
 * line and one kNoteFailed note: fail() adds errno text and hands on to report_left_as_it_is(),
 * which words the line and the reason. Success goes through report_converted(), which adds the
 * lines first and then the notes that apply. The only state is the report passed in, so the order
 * of calls is the order of the messages.
 */
#include "messages.h"

#include "addon_abi.h"
#include "quoted.h"

#include <cstdarg>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Appends the formatted text to `out`; false, with `out` as it was, when
// memory for it is refused.
bool append_formatted(std::string& out, const char* format, va_list args) {
    va_list again;
    // The first vsnprintf uses up `args`, so a second formatting pass needs its own copy, taken
    // before that call.
    va_copy(again, args);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, format, args);
    bool ok = true;
    const size_t used = out.size();
    try {
        // A negative n is a formatting error and is treated like empty output: nothing is appended
        // and the result is still true.
        if (n <= 0) {
            // nothing to add
        } else if (size_t(n) < sizeof small) {
            // n leaves out the terminating zero, so 255 characters fit in `small`, while 256 take
            // the branch below.
            out.append(small, size_t(n));
        } else {
            // One byte more than the text, because vsnprintf also writes a terminating zero; the
            // last resize cuts it off again.
            out.resize(used + size_t(n) + 1);
            std::vsnprintf(out.data() + used, size_t(n) + 1, format, again);
            out.resize(used + size_t(n));
        }
    } catch (const std::bad_alloc&) {
        // Shrinking to the old length needs no memory, so this cannot throw in turn.
        out.resize(used);
        ok = false;
    }
    va_end(again);
    return ok;
}

}  // namespace

void FileReport::printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Where memory for a line is refused the line is lost; the notes,
    // which say what became of the file, are kept.
    append_formatted(lines, format, args);
    va_end(args);
}

void FileReport::note(const char* path, int32_t kind, int32_t style, const char* text) {
    // `text` becomes a std::string, so it must not be null; notes without text pass "".
    notes.push_back({path, kind, style, text});
}

std::string formatted(const char* format, ...) {
    std::string out;
    va_list args;
    va_start(args, format);
    append_formatted(out, format, args);
    va_end(args);
    return out;
}

Outcome failed(FileReport& report, const char* path, const std::string& line,
               const std::string& reason) {
    // The line goes in as an argument, not as the format, since a path in it may hold a percent
    // sign.
    report.printf("%s", line.c_str());
    report.note(path, kNoteFailed, 0, reason.c_str());
    return Outcome::kFailed;
}

Outcome report_left_as_it_is(FileReport& report, const char* path, const char* format, ...) {
    char reason[512];
    va_list args;
    va_start(args, format);
    // A reason longer than 511 bytes is cut here, and the line and the note both carry the cut
    // text.
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    return failed(report, path,
                  formatted(" %s, '%s' left as it is\n", shown_on_stdout(reason).c_str(),
                            shown_on_stdout(path).c_str()),
                  std::string(reason) + ", left as it is");
}

Outcome report_converted(FileReport& report, const char* path, const char* backup,
                         int imported_style, const struct stat* replaced, bool script,
                         const StandInsWritten& stand_ins) {
    if (backup)
        report.printf("\n rename: '%s' \n \t to: '%s'", shown_on_stdout(path).c_str(),
                    shown_on_stdout(backup).c_str());
    report.printf("\n");  // target opened
    report.printf("\n");  // body written
    report.printf("\n");  // trailer written
    if (imported_style) note_imported_instead(report, path, imported_style);
    // st_nlink counts the replaced name too: with 3 links, 2 other names are noted.
    if (replaced && replaced->st_nlink > 1) note_other_names(report, path, long(replaced->st_nlink - 1));
    if (script) note_script(report, path);
    if (stand_ins.count > 0) note_stand_ins(report, path, stand_ins.words.c_str(), stand_ins.count);
    return Outcome::kConverted;
}

Outcome report_changed_in_place(FileReport& report, const char* path, const char* kept_as,
                                const std::string& result_kept_as) {
    if (!kept_as && !result_kept_as.empty())
        return report_left_as_it_is(report, path,
                                    "Changed while being converted (the result, which another "
                                    "program wrote to meanwhile, is kept as %s)",
                                    quoted(result_kept_as).c_str());
    // No system call failed here, so err is 0 and no errno text is added.
    if (!kept_as) return fail(report, "Changed while being converted", path, 0);
    // The outcome is kFailed although `path` now holds a converted result, because the changed
    // source went to another name.
    return failed(report, path,
                  formatted(" Changed while being converted, '%s' is converted and the file as "
                            "it was changed is kept as '%s'\n",
                            shown_on_stdout(path).c_str(), shown_on_stdout(kept_as).c_str()),
                  formatted("changed while being converted; converted, and the file as it was "
                            "changed is kept as %s",
                            quoted(kept_as).c_str()));
}

Outcome fail(FileReport& report, const char* what, const char* path, int err) {
    if (err) return report_left_as_it_is(report, path, "%s (%s)", what, std::strerror(err));
    return report_left_as_it_is(report, path, "%s", what);
}

void note_imported_instead(FileReport& report, const char* path, int style) {
    report.note(path, kNoteImportedInstead, style, "");
}

void note_passed_over(FileReport& report, const char* path, int kind, const char* text) {
    report.note(path, kind, 0, text);
}


void note_removed_temporary(FileReport& report, const char* path) {
    report.note(path, kNoteRemovedTemporary, 0, "");
}

void note_other_names(FileReport& report, const char* path, long count) {
    report.note(path, kNoteOtherNames, int32_t(count > INT32_MAX ? INT32_MAX : count), "");
}

void note_script(FileReport& report, const char* path) { report.note(path, kNoteScript, 0, ""); }

void note_stand_ins(FileReport& report, const char* path, const char* what, int64_t count) {
    // The limit is applied in 64 bits before narrowing, so 3000000000 is noted as 2147483647
    // instead of turning negative.
    report.note(path, kNoteStandIns, int32_t(std::min<int64_t>(count, INT32_MAX)), what);
}

void note_replaced(FileReport& report, const char* path, long count) {
    report.note(path, kNoteReplaced, int32_t(count > INT32_MAX ? INT32_MAX : count), "");
}

void note_stray_bytes(FileReport& report, const char* path, const char* what, long count) {
    report.note(path, kNoteStrayBytes, int32_t(count > INT32_MAX ? INT32_MAX : count), what);
}
