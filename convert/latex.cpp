#include "latex.h"

#include <algorithm>
#include <cstring>

#include "addon_abi.h"

namespace {

using namespace std::string_view_literals;

// Longest first where one spelling begins another.  \ss stands alone
// only before a byte that is no letter (\ssfoo is another command).
constexpr LatexSpelling kSpellings[] = {
    {"{\\\"a}"sv, "ä"sv, kBitAe}, {"{\\\"o}"sv, "ö"sv, kBitOe}, {"{\\\"u}"sv, "ü"sv, kBitUe},
    {"{\\\"A}"sv, "Ä"sv, kBitAE}, {"{\\\"O}"sv, "Ö"sv, kBitOE}, {"{\\\"U}"sv, "Ü"sv, kBitUE},
    {"{\\ss}"sv, "ß"sv, kBitSz},
    {"\\\"{a}"sv, "ä"sv, kBitAe}, {"\\\"{o}"sv, "ö"sv, kBitOe}, {"\\\"{u}"sv, "ü"sv, kBitUe},
    {"\\\"{A}"sv, "Ä"sv, kBitAE}, {"\\\"{O}"sv, "Ö"sv, kBitOE}, {"\\\"{U}"sv, "Ü"sv, kBitUE},
    {"\\\"a"sv, "ä"sv, kBitAe}, {"\\\"o"sv, "ö"sv, kBitOe}, {"\\\"u"sv, "ü"sv, kBitUe},
    {"\\\"A"sv, "Ä"sv, kBitAE}, {"\\\"O"sv, "Ö"sv, kBitOE}, {"\\\"U"sv, "Ü"sv, kBitUE},
    {"\\ss{}"sv, "ß"sv, kBitSz}, {"\\ss"sv, "ß"sv, kBitSz},
    {"\"a"sv, "ä"sv, kBitAe}, {"\"o"sv, "ö"sv, kBitOe}, {"\"u"sv, "ü"sv, kBitUe},
    {"\"A"sv, "Ä"sv, kBitAE}, {"\"O"sv, "Ö"sv, kBitOE}, {"\"U"sv, "Ü"sv, kBitUE},
    {"\"s"sv, "ß"sv, kBitSz}, {"\"z"sv, "ß"sv, kBitSz},
    {"\"`"sv, "„"sv, 0}, {"\"'"sv, "“"sv, 0}, {"\"<"sv, "«"sv, 0}, {"\">"sv, "»"sv, 0},
    {"\"-"sv, ""sv, 0}, {"\"\""sv, ""sv, 0}, {"\"|"sv, ""sv, 0}, {"\"~"sv, "-"sv, 0},
    {"\"\xB7"sv, "°"sv, 0},  // the degree sign of old German TeX texts
};

bool is_ascii_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }
bool is_line_end(unsigned char c) { return c == '\n' || c == '\r'; }

// A double quote and a letter ("a, "U), babel's spelling of a letter.
bool is_quote_letter(const LatexSpelling& s) { return s.spelled[0] == '"' && s.letter != 0; }

// babel's shorthands that are no letters: a double quote and a sign.  The
// degree sign of old TeX texts ("\xB7) is none of them.
bool is_shorthand(const LatexSpelling& s) {
    return s.spelled[0] == '"' && s.letter == 0 && s.spelled != "\"\xB7"sv;
}

// How far a quotation's closing quote is looked for on its line.
constexpr long kQuoteReach = 512;

// Whether the double quote at data[at] opens a quotation: it starts a
// word (nothing, or no letter, before it), and a later double quote on
// its line ends one (no blank before it, no letter after it).
bool opens_quotation(const unsigned char* data, long count, long at) {
    if (at > 0 && (is_ascii_letter(data[at - 1]) || data[at - 1] >= 0x80)) return false;
    const long end = std::min(count, at + kQuoteReach);
    for (long i = at + 2; i < end && !is_line_end(data[i]); ++i) {
        if (data[i] != '"' || is_blank(data[i - 1])) continue;
        if (i + 1 >= count || !is_ascii_letter(data[i + 1])) return true;
    }
    return false;
}

}  // namespace

bool is_latex_source(const unsigned char* data, long count) {
    const std::string_view text(reinterpret_cast<const char*>(data), size_t(std::max(count, 0L)));
    // One pass from backslash to backslash for all three marks.
    for (size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at + 1)) {
        const std::string_view rest = text.substr(at);
        for (std::string_view mark : {"\\documentclass"sv, "\\usepackage"sv, "\\begin{"sv})
            if (rest.starts_with(mark)) return true;
    }
    return false;
}

LatexReading latex_reading_of(const unsigned char* data, long count) {
    return {is_latex_source(data, count)};
}

LatexMatch latex_spelling_at(const unsigned char* data, long count, long at,
                             const LatexReading& reading) {
    const long left = count - at;
    for (const LatexSpelling& s : kSpellings) {
        const long n = long(s.spelled.size());
        // The first two bytes turn most away before the whole is compared.
        if (n > left || data[at] != static_cast<unsigned char>(s.spelled[0]) ||
            (n > 1 && data[at + 1] != static_cast<unsigned char>(s.spelled[1])) ||
            std::memcmp(data + at, s.spelled.data(), size_t(n)) != 0)
            continue;
        if (is_shorthand(s) && !reading.shorthands) return {nullptr, 0};
        if (is_quote_letter(s) && opens_quotation(data, count, at)) return {nullptr, 0};
        if (s.spelled == "\\ss"sv) {
            if (n < left && is_ascii_letter(data[at + n])) continue;
            // A control word ends at the blanks after it, which TeX drops.
            long length = n;
            while (length < left && is_blank(data[at + length])) ++length;
            return {&s, length};
        }
        return {&s, n};
    }
    return {nullptr, 0};
}

uint8_t latex_letters(const unsigned char* data, long count) {
    return latex_letters_until(data, count, [](uint8_t letters) { return letters == kBitAll; });
}

std::string remap_latex(const unsigned char* data, long count) {
    std::string out;
    walk_latex(
        data, count, latex_reading_of(data, count),
        [&](long from, long to) { out.append(reinterpret_cast<const char*>(data + from), size_t(to - from)); },
        [&](const LatexSpelling& s) { out += s.text; });
    return out;
}
