#include "german_reading.h"

#include <cstring>

#include "Utf8.h"
#include "byte_runs.h"
#include "profile_rows.h"

namespace {

// What a byte is in a set's reading, as far as reading German needs.
enum Kind : uint8_t {
    kSpace,    // blank, line end, the text's edge
    kPunct,    // ASCII punctuation
    kDigit,
    kSign,     // any other sign: ∑ ⁿ ₧ ° ...
    kLowerDe,  // ä ö ü
    kUpperDe,  // Ä Ö Ü
    kSz,       // ß
    kLower,    // any other small letter
    kUpper,    // any other capital
    kLetter,   // a letter without case (the Atari's Hebrew)
    kBox,      // box drawing and blocks
    kQuote,    // „ “ ” ‚ ‘ ’ « » ‹ ›
    kDash,     // – —
    kEllipsis, // …
    kControl,  // U+0080..U+009F, which no text holds
};

constexpr bool is_letter(Kind k) { return k >= kLowerDe && k <= kLetter; }
constexpr bool is_small(Kind k) { return k == kLowerDe || k == kSz || k == kLower; }
constexpr bool is_capital(Kind k) { return k == kUpperDe || k == kUpper; }
constexpr bool is_word(Kind k) { return is_letter(k) || k == kDigit; }

Kind kind_of(char32_t cp) {
    switch (cp) {
        case U'ä': case U'ö': case U'ü': return kLowerDe;
        case U'Ä': case U'Ö': case U'Ü': return kUpperDe;
        case U'ß': return kSz;
        case U'×': case U'÷': case U'ª': case U'º': case U'µ': return kSign;
        case U'„': case U'“': case U'”': case U'‚': case U'‘': case U'’': case U'‟': case U'‛':
        case U'«': case U'»': case U'‹': case U'›': return kQuote;
        case U'–': case U'—': return kDash;
        case U'…': return kEllipsis;
        case U'ƒ': case U'ĳ': case U'ﬁ': case U'ﬂ': return kLower;
        case U'Ĳ': return kUpper;
        default: break;
    }
    if (cp < 0x80) {
        // _ marks a menu's shortcut letter inside a word (Ö_ffnen), as
        // message catalogs write them: a letter to its neighbours.
        if ((cp >= 'a' && cp <= 'z') || cp == '_') return kLower;
        if ((cp >= 'A' && cp <= 'Z')) return kUpper;
        if (cp >= '0' && cp <= '9') return kDigit;
        if (cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == 0) return kSpace;
        return cp < 0x20 ? kControl : kPunct;
    }
    if (cp < 0xA0) return kControl;
    if (cp == 0xA0) return kSpace;
    if (cp >= 0xC0 && cp <= 0xDE) return kUpper;
    if (cp >= 0xDF && cp <= 0xFF) return kLower;
    if (cp >= 0x100 && cp <= 0x17F) return cp % 2 ? kLower : kUpper;  // Latin Extended-A, nearly
    if (cp >= 0x391 && cp <= 0x3A9) return kUpper;                    // Greek
    if (cp >= 0x3B1 && cp <= 0x3C9) return kLower;
    if (cp >= 0x5D0 && cp <= 0x5EA) return kLetter;                   // Hebrew
    if (cp >= 0x2500 && cp <= 0x259F) return kBox;
    return kSign;
}

// The sets taking part, and the import whose reading each has.
struct ReadSet {
    SourceStyle style;
    const umx_profiles::ImportCells* cells;
};

const ReadSet kReadSets[] = {
    {kStyleTos, &umx_profiles::kTosImport},
    {kStylePc, &umx_profiles::kPcImport},
    {kStyleMac, &umx_profiles::kMacImport},
    // ANSI text with the bytes 80..9F is Windows text: read it so.
    {kStyleAnsi, &umx_profiles::kWinImport},
};
constexpr int kReadSetCount = sizeof kReadSets / sizeof kReadSets[0];

struct Kinds {
    Kind of[kReadSetCount][256];
};

Kinds make_kinds() {
    Kinds k{};
    for (int s = 0; s < kReadSetCount; ++s) {
        for (int b = 0; b < 0x80; ++b) k.of[s][b] = kind_of(char32_t(b));
        for (int b = 0x80; b < 0x100; ++b) {
            const auto* text = reinterpret_cast<const unsigned char*>(kReadSets[s].cells->upper[size_t(b - 0x80)]);
            uint32_t cp = 0;
            const size_t n = umx::decode_utf8(text, std::strlen(reinterpret_cast<const char*>(text)), &cp);
            k.of[s][b] = n ? kind_of(cp) : kSign;
        }
    }
    return k;
}

// The bytes of 0x80 and up read at most, from the start.
constexpr int kMostRead = 4096;

// +1, 0 or -1: how the byte at i reads in set s beside its neighbours.
int reading(const Kinds& kinds, int s, const unsigned char* data, long count, long i) {
    const Kind k = kinds.of[s][data[i]];
    const Kind before = i > 0 ? kinds.of[s][data[i - 1]] : kSpace;
    const Kind after = i + 1 < count ? kinds.of[s][data[i + 1]] : kSpace;
    const bool doubled = (i > 0 && data[i - 1] == data[i]) || (i + 1 < count && data[i + 1] == data[i]);
    // No German word doubles a letter that is not ASCII (ÄÄ, גג): such
    // runs are box lines read as letters.
    if (doubled && is_letter(k)) return -1;
    switch (k) {
        case kLowerDe:
            if (is_capital(after) && !is_capital(before)) return -1;  // äK
            return is_letter(before) || is_small(after) ? 1 : 0;
        case kSz:
            // No word starts with ß (a quoted »ß« is no word either).
            if (!is_letter(before)) return is_letter(after) ? -1 : 0;
            if (is_capital(after) && !is_capital(before)) return -1;
            return 1;
        case kUpperDe:
            if (is_small(before)) return -1;  // KÄse
            return is_letter(after) || is_capital(before) ? 1 : 0;
        case kUpper:
            return is_small(before) ? -1 : 0;
        case kBox:
            if (before == kBox || after == kBox) return 1;  // a line, a frame
            return is_letter(before) && is_letter(after) ? -1 : 0;
        case kQuote:
            // At a word's edge („Wort, Wort“), or between a blank and a
            // sign („-h“, „nicht.“).
            if (is_word(before) != is_word(after) || (before == kSpace) != (after == kSpace))
                return 1;
            return 0;
        case kDash:
            return before == kSpace && after == kSpace ? 1 : 0;
        case kEllipsis:
            return is_letter(after) ? 0 : 1;  // after a word, before a blank
        case kSign:
            return is_letter(before) && is_letter(after) ? -1 : 0;  // K∑se
        case kControl: return -1;
        default: return 0;
    }
}

}  // namespace

GermanReading read_as_german(const unsigned char* data, long count, unsigned styles) {
    static const Kinds kinds = make_kinds();
    GermanReading r{};
    int read = 0;
    for (long i = 0; read < kMostRead; ++i) {
        i = byte_runs::next_non_ascii(data, i, count);
        if (i >= count) break;
        ++read;
        for (int s = 0; s < kReadSetCount; ++s) {
            const SourceStyle style = kReadSets[s].style;
            if (!(styles & (1u << style))) continue;
            const int v = reading(kinds, s, data, count, i);
            r.score[style] += v;
            r.misread[style] += v < 0;
        }
    }
    return r;
}
