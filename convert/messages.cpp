#include "messages.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <utility>

namespace {

thread_local std::string* t_held = nullptr;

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

FileMessages::FileMessages() : fOuter(t_held) { t_held = &fText; }

FileMessages::~FileMessages() { t_held = fOuter; }

std::string FileMessages::take() { return std::exchange(fText, std::string()); }
