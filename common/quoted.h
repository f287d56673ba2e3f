// A name as umx's messages quote it.
#pragma once


#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "Utf8.h"

// Whether `name` is well-formed UTF-8 without a control character (C0,
// DEL, C1, the bidirectional controls): what a line shows as it is.
inline bool printable_name(std::string_view name) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    for (size_t i = 0; i < name.size();) {
        uint32_t code = 0;
        const size_t n = umx::decode_utf8(bytes + i, name.size() - i, &code);
        if (n == 0 || umx::is_control(code)) return false;
        i += n;
    }
    return true;
}

// `name` for a message, quoted: 'a.txt'; control characters (C0, DEL,
// C1, the bidirectional controls) and malformed UTF-8 as the shell and
// coreutils write them, 'a'$'\n''b.txt', and a quote as \' between
// quoted parts, 'it'\''s.txt', so that no name breaks a line, reaches a
// terminal as an escape sequence or ends its quotes early.
inline std::string quoted(std::string_view name) {
    // Each control character and each byte of malformed UTF-8, as the
    // shell's $'...' writes it; a run of them in one $'...' between the
    // quoted parts.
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
    if (printable_name(name) && name.find('\'') == std::string_view::npos)
        return "'" + std::string(name) + "'";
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

// `name` as the conversion's messages on standard output show it between
// their own quotes ('%s'), whether standard output is a terminal, a pipe
// or a file: byte for byte where it is printable_name, else so that the
// message's quotes around it make it the shell's form that quoted()
// writes ('a'$'\n''b.txt'), and a name cannot forge a line, send an
// escape sequence or turn the line around.
inline std::string shown_on_stdout(std::string_view name) {
    if (printable_name(name)) return std::string(name);
    std::string word = quoted(name);
    // Its first quote is the message's; where it opens with $'...', an
    // empty '' goes before.
    word = word[0] == '\'' ? word.substr(1) : "'" + word;
    // Its last quote is the message's too, unless it ends with an escaped
    // quote (\'), after which the message's closing quote ends an empty ''.
    if (name.back() == '\'')
        word += '\'';
    else
        word.pop_back();
    return word;
}

// `name` alone on a line of standard output (--detect): byte for byte
// where it is printable_name, else quoted().
inline std::string name_on_stdout(std::string_view name) {
    return printable_name(name) ? std::string(name) : quoted(name);
}
