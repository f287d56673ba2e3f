// A name as umx's messages quote it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "Utf8.h"

// `name` for a message, quoted: 'a.txt'; control characters (C0, DEL,
// C1) and malformed UTF-8 as the shell and coreutils write them,
// 'a'$'\n''b.txt', so that no name breaks a line or reaches a terminal
// as an escape sequence.
inline std::string quoted(std::string_view name) {
    // Each control character (C0, DEL, C1) and each byte of malformed
    // UTF-8, as the shell's $'...' writes it; a run of them in one $'...'
    // between the quoted parts.
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    std::string out;
    bool quoting = false, escaping = false;
    auto open = [&](bool escape) {
        if (quoting && escaping == escape) return;
        if (quoting) out += '\'';
        out += escape ? "$'" : "'";
        quoting = true;
        escaping = escape;
    };
    bool plain = true;
    for (size_t i = 0; i < name.size() && plain;) {
        uint32_t code = 0;
        const size_t n = umx::decode_utf8(bytes + i, name.size() - i, &code);
        plain = n != 0 && !umx::is_control(code);
        i += n ? n : 1;
    }
    if (plain) return "'" + std::string(name) + "'";
    for (size_t i = 0; i < name.size();) {
        uint32_t code = 0;
        const size_t n = umx::decode_utf8(bytes + i, name.size() - i, &code);
        if (n != 0 && !umx::is_control(code)) {
            if (bytes[i] == '\'') {
                if (quoting) out += '\'';
                quoting = false;
                out += "\\'";
            } else {
                open(false);
                out.append(name, i, n);
            }
            i += n;
            continue;
        }
        open(true);
        static constexpr char kLetters[] = "abtnvfr";  // 7 to 13
        for (size_t k = 0; k < (n ? n : 1); ++k, ++i) {
            const unsigned char c = bytes[i];
            char escape[5];
            if (c >= 7 && c <= 13)
                std::snprintf(escape, sizeof escape, "\\%c", kLetters[c - 7]);
            else
                std::snprintf(escape, sizeof escape, "\\%03o", c);
            out += escape;
        }
    }
    if (quoting) out += '\'';
    return out;
}

// `name` as a line on standard output shows it: when standard output is a
// terminal, with control characters and malformed UTF-8 as '?', so that a
// name cannot forge a line or send escape sequences; into a pipe or a
// file, byte for byte.
inline std::string shown_on_stdout(std::string_view name) {
    // Where standard output goes is the process's, not a file's.
    static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    return terminal ? umx::terminal_safe(name) : std::string(name);
}
