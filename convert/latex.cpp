#include "latex.h"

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

}  // namespace

const LatexSpelling* latex_spelling_at(const unsigned char* data, long count, long at) {
    const long left = count - at;
    for (const LatexSpelling& s : kSpellings) {
        const long n = long(s.spelled.size());
        if (n > left || std::memcmp(data + at, s.spelled.data(), size_t(n)) != 0) continue;
        if (s.spelled == "\\ss"sv && n < left && is_ascii_letter(data[at + n])) continue;
        return &s;
    }
    return nullptr;
}

uint8_t latex_letters(const unsigned char* data, long count) {
    uint8_t letters = 0;
    walk_latex(data, count, [](long, long) {}, [&](const LatexSpelling& s) { letters |= s.letter; });
    return letters;
}

std::string remap_latex(const unsigned char* data, long count) {
    std::string out;
    walk_latex(
        data, count,
        [&](long from, long to) { out.append(reinterpret_cast<const char*>(data + from), size_t(to - from)); },
        [&](const LatexSpelling& s) { out += s.text; });
    return out;
}
