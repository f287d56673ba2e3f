// German text written in LaTeX: the umlauts and ß as LaTeX and babel's
// german package spell them, and babel's shorthands for quotes and
// hyphenation, read into UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A spelling and what it becomes: its UTF-8 text (empty: nothing) and the
// German letter it is, as a kBit* bit (0: none).
struct LatexSpelling {
    std::string_view spelled;
    std::string_view text;
    uint8_t letter;
};

// Calls `keep(from, to)` for each stretch of data[0, count) that is no
// spelling and `spelled(s)` for each spelling, in order.  A spelling
// starts with a double quote, a backslash or a brace; the byte after a
// double quote that starts none never starts one (""a is nothing, then
// ä; "x"a is "x, then ä).
template <class Keep, class Spelled>
void walk_latex(const unsigned char* data, long count, Keep keep, Spelled spelled);

// The German letters data[0, count) spells, as kBit* bits.
uint8_t latex_letters(const unsigned char* data, long count);

// data[0, count) with every spelling replaced by its text.
std::string remap_latex(const unsigned char* data, long count);

// The spelling at data[at] (data[0, count)), or null.
const LatexSpelling* latex_spelling_at(const unsigned char* data, long count, long at);

template <class Keep, class Spelled>
void walk_latex(const unsigned char* data, long count, Keep keep, Spelled spelled) {
    long kept = 0, at = 0;
    while (at < count) {
        const unsigned char c = data[at];
        if (c != '"' && c != '\\' && c != '{') {
            ++at;
            continue;
        }
        if (const LatexSpelling* s = latex_spelling_at(data, count, at)) {
            if (at > kept) keep(kept, at);
            spelled(*s);
            at += long(s->spelled.size());
            kept = at;
        } else {
            at += c == '"' ? 2 : 1;
        }
    }
    if (count > kept) keep(kept, count);
}
