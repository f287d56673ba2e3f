// JSON text for the machine-readable forms of --detect and --survey.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "Utf8.h"

// `text` as a JSON string, quoted.  A byte that is not part of
// well-formed UTF-8 (file names may hold any byte) is written as the
// code point of the same value, \u0080 to \u00FF, so the output stays
// valid JSON; control characters are escaped.
inline std::string json_string(const std::string& text) {
    std::string out = "\"";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        const size_t n = umx::decode_utf8(bytes + i, text.size() - i, &code);
        const unsigned char c = bytes[i];
        char escaped[8];
        if (n == 0 || (n == 1 && c < 0x20)) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
            out += escaped;
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out.append(text, i, n);
        i += n;
    }
    return out + "\"";
}
