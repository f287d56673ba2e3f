// BMessage::PrintToStream: a readable dump of a message on standard output.
//
// The format is stable; tools and tests compare it byte for byte:
//
//   BMessage('DATA' 0x44415441) {
//       "refs" 'RREF' count 1
//           [0] directory "/home/x" name "brief.txt"
//   }
//
// - The first line holds the command code twice: as four characters in
//   single quotes, most significant byte first, and as eight hex digits.
// - One line per field, indented by four blanks: the field's name in double
//   quotes, its type code as four characters in single quotes and the
//   number of values in it.
// - One line per value, indented by eight blanks, with its index in
//   brackets.  A reference shows its folder and its leaf name, each in
//   double quotes.
// - The closing brace on a line of its own.  Every line ends with "\n".
//
// Inside quotes a byte stands as itself when it is printable ASCII or part
// of a well-formed UTF-8 sequence of a printable character, so file names
// with umlauts stay readable.  Everything else is escaped so that one dump
// has one reading: \\ for a backslash, \" or \' for the quote that
// delimits, \n \t \r, and \xHH (two upper-case hex digits) for any other
// control byte, for C1 controls and for bytes that are not well-formed
// UTF-8.
#include <cstdio>
#include <string>

#include "Utf8.h"
#include "Application.h"

namespace {

// Length of the well-formed UTF-8 sequence of a character other than a C1
// control at `p` (at most `left` bytes), or 0.
size_t printable_utf8_length(const uchar* p, size_t left) {
    uint32 code = 0;
    size_t n = umx::decode_utf8(p, left, &code);
    return n && !umx::is_control(code) ? n : 0;
}

void append_quoted(std::string* out, const std::string& bytes, char quote) {
    const uchar* p = reinterpret_cast<const uchar*>(bytes.data());
    size_t n = bytes.size();
    *out += quote;
    for (size_t i = 0; i < n;) {
        uchar c = p[i];
        if (c == '\\' || c == uchar(quote)) {
            *out += '\\';
            *out += char(c);
        } else if (c == '\n') {
            *out += "\\n";
        } else if (c == '\t') {
            *out += "\\t";
        } else if (c == '\r') {
            *out += "\\r";
        } else if (c >= 0x20 && c < 0x7F) {
            *out += char(c);
        } else if (size_t len = c >= 0x80 ? printable_utf8_length(p + i, n - i) : 0) {
            out->append(bytes, i, len);
            i += len;
            continue;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            *out += hex;
        }
        ++i;
    }
    *out += quote;
}

std::string four_chars(uint32 code) {
    return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

void append_code(std::string* out, uint32 code) {
    append_quoted(out, four_chars(code), '\'');
}

}  // namespace

void BMessage::PrintToStream() const {
    std::string out = "BMessage(";
    append_code(&out, what);
    char hex[16];
    std::snprintf(hex, sizeof hex, " 0x%08X", unsigned(what));
    out += hex;
    out += ") {\n";
    for (const Field& field : fFields) {
        out += "    ";
        append_quoted(&out, field.name, '"');
        out += ' ';
        append_code(&out, field.type);
        out += " count " + std::to_string(field.refs.size() + field.strings.size()) + "\n";
        for (size_t i = 0; i < field.strings.size(); ++i) {
            out += "        [" + std::to_string(i) + "] ";
            append_quoted(&out, field.strings[i], '"');
            out += '\n';
        }
        for (size_t i = 0; i < field.refs.size(); ++i) {
            out += "        [" + std::to_string(i) + "] directory ";
            append_quoted(&out, field.refs[i].directory, '"');
            out += " name ";
            append_quoted(&out, field.refs[i].name, '"');
            out += '\n';
        }
    }
    out += "}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}
