// Decoding UTF-8 in the platform layer: the message dump, the terminal's
// status line and the X11 font all take well-formed sequences as one
// character and everything else byte by byte, by this one rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace umx {

// Decodes the UTF-8 sequence at `p` (at most `left` bytes, at least one);
// returns its length and sets *code, or returns 0 when it is malformed: a
// stray continuation byte, a lead byte no sequence starts with, a cut
// sequence, an overlong form, a surrogate (U+D800..DFFF) or a value past
// U+10FFFF.
inline size_t decode_utf8(const unsigned char* p, size_t left, uint32_t* code) {
    const unsigned char c = p[0];
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || n > left) return 0;
    uint32_t v = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (p[k] & 0x3F);
    }
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < kSmallest[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *code = v;
    return n;
}

// C0 controls, DEL, the C1 controls, every bidirectional control
// (Unicode's Bidi_Control: the Arabic letter mark U+061C, the marks
// U+200E and U+200F, the embeddings and overrides U+202A to U+202E, the
// isolates U+2066 to U+2069), and the line and paragraph separators
// U+2028 and U+2029: shown as they are, the bidirectional ones turn the
// text after them around, so that a name reads as another ("txt.exe" for
// "exe.txt"), and the separators break a line where a viewer honours them.
constexpr bool is_control(uint32_t code) {
    return code < 0x20 || (code >= 0x7F && code < 0xA0) || code == 0x061C || code == 0x200E ||
           code == 0x200F || (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// `text` as a terminal may show it, in at most `columns` characters:
// control characters (C0, DEL, C1) and malformed UTF-8 become '?', so a
// file name cannot break the line or send escape sequences.  A control
// character is one '?', each byte of a malformed sequence is one.
inline std::string terminal_safe(std::string_view text, size_t columns = SIZE_MAX) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::string out;
    size_t shown = 0;
    for (size_t i = 0; i < text.size() && shown < columns; ++shown) {
        uint32_t code = 0;
        const size_t n = decode_utf8(bytes + i, text.size() - i, &code);
        if (n == 0 || is_control(code))
            out += '?';
        else
            out.append(text, i, n);
        i += n ? n : 1;
    }
    return out;
}

}  // namespace umx
