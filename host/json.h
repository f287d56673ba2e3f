// JSON text for the machine-readable forms of --detect and --survey.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "Utf8.h"

// `text` as a JSON string, quoted.  A byte that is not part of
// well-formed UTF-8 (file names may hold any byte) is written as the lone
// surrogate \uDC80 to \uDCFF, as Python's surrogateescape reads such a
// byte: os.fsencode() of the string read back gives the name's bytes, and
// no two names look alike (as \u0080 to \u00FF, the byte 9B and the
// character U+009B were one).  Control characters (umx::is_control) are
// escaped by their code point.
inline std::string json_string(const std::string& text) {
    std::string out = "\"";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        const size_t n = umx::decode_utf8(bytes + i, text.size() - i, &code);
        const unsigned char c = bytes[i];
        char escaped[8];
        if (n == 0 || umx::is_control(code)) {
            // A control character (the bidirectional ones too, which would
            // turn a terminal's line around) by its code point, a stray
            // byte as its surrogate.
            std::snprintf(escaped, sizeof escaped, "\\u%04x", n == 0 ? 0xDC00u | c : unsigned(code));
            out += escaped;
            i += n ? n : 1;
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out.append(text, i, n);
        i += n;
    }
    return out + "\"";
}
