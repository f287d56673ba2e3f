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

thread_local std::string* t_held = nullptr;
thread_local std::vector<HeldNote>* t_held_notes = nullptr;

// Held with the file's messages while they are held, for umx (when it
// listens) or for libumlautix, which tells its caller why a file failed.
void note(const char* path, int32_t kind, int32_t style, const char* text) {
    if (t_held_notes) {
        try {
            t_held_notes->push_back({path, kind, style, text});
            return;
        } catch (const std::bad_alloc&) {
            // Told at once: out of order is better than lost.
        }
    }
    if (umx_note) umx_note(path, kind, style, text);
}

// Appends the formatted text to `out`; false, with `out` as it was, when
// memory for it is refused.
bool append_formatted(std::string& out, const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, format, args);
    bool ok = true;
    const size_t used = out.size();
    try {
        if (n <= 0) {
            // nothing to add
        } else if (size_t(n) < sizeof small) {
            out.append(small, size_t(n));
        } else {
            out.resize(used + size_t(n) + 1);
            std::vsnprintf(out.data() + used, size_t(n) + 1, format, again);
            out.resize(used + size_t(n));
        }
    } catch (const std::bad_alloc&) {
        out.resize(used);
        ok = false;
    }
    va_end(again);
    return ok;
}

}  // namespace

void conv_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    bool held = false;
    if (t_held) {
        va_list copy;
        va_copy(copy, args);
        held = append_formatted(*t_held, format, copy);
        va_end(copy);
    }
    // Without a buffer, or when the buffer cannot grow, the message goes
    // out at once: out of order is better than lost.
    if (!held) std::vprintf(format, args);
    va_end(args);
}

FileMessages::FileMessages() : fOuter(t_held), fOuterNotes(t_held_notes) {
    t_held = &fText;
    t_held_notes = &fNotes;
}

FileMessages::~FileMessages() {
    t_held = fOuter;
    t_held_notes = fOuterNotes;
}

std::string FileMessages::take() { return std::exchange(fText, std::string()); }

std::vector<HeldNote> FileMessages::take_notes() {
    return std::exchange(fNotes, std::vector<HeldNote>());
}

void tell_notes(const std::vector<HeldNote>& notes) {
    if (!umx_note) return;
    for (const HeldNote& n : notes) umx_note(n.path.c_str(), n.kind, n.style, n.text.c_str());
}

std::string formatted(const char* format, ...) {
    std::string out;
    va_list args;
    va_start(args, format);
    append_formatted(out, format, args);
    va_end(args);
    return out;
}

Outcome failed(const char* path, const std::string& line, const std::string& reason) {
    conv_printf("%s", line.c_str());
    note(path, kNoteFailed, 0, reason.c_str());
    return Outcome::kFailed;
}

Outcome report_left_as_it_is(const char* path, const char* format, ...) {
    char reason[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    return failed(path,
                  formatted(" %s, '%s' left as it is\n", shown_on_stdout(reason).c_str(),
                            shown_on_stdout(path).c_str()),
                  std::string(reason) + ", left as it is");
}

Outcome report_converted(const char* path, const char* backup, int imported_style,
                         const struct stat* replaced, bool script,
                         const StandInsWritten& stand_ins) {
    if (backup)
        conv_printf("\n rename: '%s' \n \t to: '%s'", shown_on_stdout(path).c_str(),
                    shown_on_stdout(backup).c_str());
    conv_printf("\n");  // target opened
    conv_printf("\n");  // body written
    conv_printf("\n");  // trailer written
    if (imported_style) note_imported_instead(path, imported_style);
    if (replaced && replaced->st_nlink > 1) note_other_names(path, long(replaced->st_nlink - 1));
    if (script) note_script(path);
    if (stand_ins.count > 0) note_stand_ins(path, stand_ins.words.c_str(), stand_ins.count);
    return Outcome::kConverted;
}

Outcome report_changed_in_place(const char* path, const char* kept_as) {
    if (!kept_as) return fail("Changed while being converted", path, 0);
    return failed(path,
                  formatted(" Changed while being converted, '%s' is converted and the file as "
                            "it was changed is kept as '%s'\n",
                            shown_on_stdout(path).c_str(), shown_on_stdout(kept_as).c_str()),
                  formatted("changed while being converted; converted, and the file as it was "
                            "changed is kept as %s",
                            quoted(kept_as).c_str()));
}

Outcome fail(const char* what, const char* path, int err) {
    if (err) return report_left_as_it_is(path, "%s (%s)", what, std::strerror(err));
    return report_left_as_it_is(path, "%s", what);
}

void note_imported_instead(const char* path, int style) {
    note(path, kNoteImportedInstead, style, "");
}

void note_passed_over(const char* path, int kind, const char* text) { note(path, kind, 0, text); }


void note_other_names(const char* path, long count) {
    note(path, kNoteOtherNames, int32_t(count > INT32_MAX ? INT32_MAX : count), "");
}

void note_script(const char* path) { note(path, kNoteScript, 0, ""); }

void note_removed_temporary(const char* path) { note(path, kNoteRemovedTemporary, 0, ""); }

void note_stand_ins(const char* path, const char* what, int64_t count) {
    note(path, kNoteStandIns, int32_t(std::min<int64_t>(count, INT32_MAX)), what);
}

void note_replaced(const char* path, long count) {
    note(path, kNoteReplaced, int32_t(count > INT32_MAX ? INT32_MAX : count), "");
}

void note_stray_bytes(const char* path, const char* what, long count) {
    note(path, kNoteStrayBytes, int32_t(count > INT32_MAX ? INT32_MAX : count), what);
}
