/*
 * Tells the byte order of UTF-16 text and rewrites its units as UTF-8. The style from utf16_form
 * steers utf16_to_utf8, which reads anything but kStyleUtf16be as little-endian, so kStyleNone
 * must be caught before. append_utf8 checks no range: surrogates are replaced before they reach
 * it.
 */
#include "utf16.h"

namespace {

void append_utf8(uint32_t c, std::string& out) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

constexpr uint32_t kReplacement = 0xFFFD;
bool is_high(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

int32_t utf16_form(const unsigned char* data, long count, int32_t stated) {
    if (stated == kStyleUtf16le || stated == kStyleUtf16be) return stated;
    // The count test also keeps the two mark bytes below inside the data.
    if (is_stated_source(stated) || count < 2) return kStyleNone;
    if (data[0] == 0xFF && data[1] == 0xFE) return kStyleUtf16le;
    if (data[0] == 0xFE && data[1] == 0xFF) return kStyleUtf16be;
    return kStyleNone;
}

long utf16_to_utf8(const unsigned char* data, long count, int32_t style, std::string& out) {
    const bool big = style == kStyleUtf16be;
    auto unit = [&](long at) -> uint32_t {
        return big ? uint32_t(data[at]) << 8 | data[at + 1] : uint32_t(data[at + 1]) << 8 | data[at];
    };
    long at = 0;
    if (count >= 2 && unit(0) == 0xFEFF) at = 2;
    // A unit of two bytes gives at most three, a pair's four give four; the last 3 is for an odd
    // byte's U+FFFD.
    out.reserve(out.size() + size_t(count - at) / 2 * 3 + 3);
    long replaced = 0;
    for (; at + 1 < count; at += 2) {
        uint32_t c = unit(at);
        if (is_high(c) && at + 3 < count && is_low(unit(at + 2))) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
            at += 2;
        } else if (is_high(c) || is_low(c)) {
            // Only this unit is replaced; the one after it is read afresh.
            c = kReplacement;
            ++replaced;
        }
        append_utf8(c, out);
    }
    if (at < count) {
        append_utf8(kReplacement, out);
        ++replaced;
    }
    return replaced;
}
