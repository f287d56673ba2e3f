// JSON text for the machine-readable forms of --detect and --survey.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "Utf8.h"

// `text` as a JSON string, quoted.  A byte that is not part of
// well-formed UTF-8 (file names may hold any byte) is written as the
// code point of the same value, \u0080 to \u00FF, so the output stays
// valid JSON; control characters (umx::is_control) are escaped.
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
            // byte by its value.
            std::snprintf(escaped, sizeof escaped, "\\u%04x", n == 0 ? unsigned(c) : unsigned(code));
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
