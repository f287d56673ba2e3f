// German text written in LaTeX: the umlauts and ß as LaTeX and babel's
// german package spell them, and babel's shorthands for quotes and
// hyphenation, read into UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "byte_runs.h"

// A spelling and what it becomes: its UTF-8 text (empty: nothing) and the
// German letter it is, as a kBit* bit (0: none).
struct LatexSpelling {
    std::string_view spelled;
    std::string_view text;
    uint8_t letter;
};

// How a text's spellings are read.  babel's shorthands that are no
// letters ("` "' "< "> "- "" "| "~) only in a LaTeX source: elsewhere
// (a program's messages, ASCII art) the same pairs are a quote and what
// follows it.
struct LatexReading {
    bool shorthands = false;
};

// Whether data[0, count) is a LaTeX source: it holds \documentclass,
// \usepackage or \begin{.
bool is_latex_source(const unsigned char* data, long count);

// How data[0, count) is read as a whole: shorthands where it is a LaTeX
// source.
LatexReading latex_reading_of(const unsigned char* data, long count);

// A spelling found at a place: what it is, and how many bytes it takes
// (the spelling, and the blanks a control word eats: \ss e is ße).
struct LatexMatch {
    const LatexSpelling* spelling;
    long length;
};

// The spelling at data[at] (data[0, count)), or one with a null spelling.
// A double quote before a letter is no spelling where it opens a quotation
// closed on its line ("Auth" in msgid "Auth"): it stands at a word's start
// and a later double quote of the line ends a word.
LatexMatch latex_spelling_at(const unsigned char* data, long count, long at,
                             const LatexReading& reading);

// Calls `keep(from, to)` for each stretch of data[0, count) that is no
// spelling and `spelled(s)` for each spelling, in order; a `spelled` that
// returns a bool ends the walk by returning false.  A spelling starts
// with a double quote, a backslash or a brace; the byte after a double
// quote that starts none never starts one (""a is nothing, then ä; "x"a
// is "x, then ä).
template <class Keep, class Spelled>
void walk_latex(const unsigned char* data, long count, const LatexReading& reading, Keep keep,
                Spelled spelled);

// The German letters data[0, count) spells, as kBit* bits; with `enough`,
// the walk ends once enough(letters) holds for the letters found so far,
// asked each time they grow.
uint8_t latex_letters(const unsigned char* data, long count);
template <class Enough>
uint8_t latex_letters_until(const unsigned char* data, long count, Enough enough);

// data[0, count) with every spelling replaced by its text.
std::string remap_latex(const unsigned char* data, long count);

template <class Keep, class Spelled>
void walk_latex(const unsigned char* data, long count, const LatexReading& reading, Keep keep,
                Spelled spelled) {
    long kept = 0, at = 0;
    while (at < count) {
        // Only a quote, a backslash or a brace may begin a spelling.
        at = byte_runs::next_of(data, at, count, '"', '\\', '{');
        if (at >= count) break;
        const unsigned char c = data[at];
        if (const LatexMatch m = latex_spelling_at(data, count, at, reading); m.spelling) {
            if (at > kept) keep(kept, at);
            if constexpr (std::is_same_v<decltype(spelled(*m.spelling)), bool>) {
                if (!spelled(*m.spelling)) return;
            } else {
                spelled(*m.spelling);
            }
            at += m.length;
            kept = at;
        } else {
            at += c == '"' ? 2 : 1;
        }
    }
    if (count > kept) keep(kept, count);
}

template <class Enough>
uint8_t latex_letters_until(const unsigned char* data, long count, Enough enough) {
    uint8_t letters = 0;
    walk_latex(data, count, latex_reading_of(data, count), [](long, long) {},
               [&](const LatexSpelling& s) {
                   if ((letters | s.letter) == letters) return true;
                   letters |= s.letter;
                   return !enough(letters);
               });
    return letters;
}
