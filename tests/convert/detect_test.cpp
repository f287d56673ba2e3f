// Detection: umlaut masks, ranking, line-end flags, and the LaTeX remap.
#include <gtest/gtest.h>

#include <string>

#include "detect.h"
#include "german_reading.h"
#include "latex.h"
#include "support.h"

using umxtest::escaped;

namespace {

ScanResult scan(const std::string& bytes) {
    std::string buf = bytes + '\0';  // the reader's look-ahead NUL
    return scan_data(reinterpret_cast<const unsigned char*>(buf.data()), long(bytes.size()));
}

}  // namespace

// The masks as the scan builds them, what the data is as UTF-8, and the
// style and rule the ranking gives.  In well-formed UTF-8 only native (and
// LaTeX) count; in data that is not, native does not.
TEST(Detect, MasksAndStyle) {
    constexpr TextKind A = kTextAscii, U = kTextUtf8, N = kTextNotUtf8;
    struct {
        const char* what;
        std::string bytes;
        int mode;
        // none, native, TOS, PC, Mac, ANSI, LaTeX, win
        uint8_t masks[kStyleCount];
        TextKind text;
        int style;
        DetectRule rule;
    } cases[] = {
        {"empty", "", kModeImport, {}, A, kStyleNone, kRuleRanking},
        {"plain ASCII", "Hello, world.\n", kModeImport, {}, A, kStyleNone, kRuleRanking},
        {"cp437 Groesse", "Gr\x94\xE1" "e", kModeImport, {0, 0, 0x04, 0x44}, N, kStylePc, kRuleRanking},
        {"cp437 Uebung: tie goes to TOS", "\x9A" "bung", kModeImport, {0, 0, 0x10, 0x10, 0x04}, N, kStyleTos, kRuleTie},
        {"Mac Groesse", "Gr\x9A\xA7" "e", kModeImport, {0, 0, 0x10, 0x10, 0x44}, N, kStyleMac, kRuleRanking},
        {"Mac schoen alone", "sch\x9A" "n", kModeImport, {0, 0, 0x10, 0x10, 0x04}, N, kStyleTos, kRuleTie},
        {"ISO 8859-1", "Gr\xF6\xDF" "e", kModeImport, {0, 0, 0, 0, 0, 0x44}, N, kStyleAnsi, kRuleRanking},
        {"UTF-8 Groesse", "Gr\xC3\xB6\xC3\x9F" "e", kModeImport, {0, 0x42, 0, 0, 0x02}, U, kStyleNative, kRuleUtf8},
        {"UTF-8 Ae", "\xC3\x84", kModeImport, {0, 0x08, 0x01, 0x01}, U, kStyleNative, kRuleUtf8},
        // A continuation byte of a dash (80) is Mac's Ä, of a euro sign
        // (82) TOS's ß: more than native's one letter.
        {"UTF-8 dash", "Die Ger\xC3\xA4te \xE2\x80\x93 gut\n", kModeImport, {0, 0x01, 0, 0, 0x08}, U, kStyleNative, kRuleUtf8},
        {"UTF-8 euro", "5 \xE2\x82\xAC f\xC3\xBCr", kModeImport, {0, 0x04, 0x40}, U, kStyleNative, kRuleUtf8},
        {"UTF-8 quotes, no letter", "\xE2\x80\x9Eja\xE2\x80\x9C", kModeImport, {0, 0, 0x40, 0, 0x08}, U, kStyleNone, kRuleUtf8},
        {"UTF-8 degree sign", "5 \xC2\xB0" "C", kModeImport, {0, 0x7F}, U, kStyleNative, kRuleUtf8},
        // C2 (a UTF-8 lead) in text that is not UTF-8.
        {"cp437 box corner and Pruefen", "\xC2 Pr\x81" "fen Sie die Gr\x94\xE1" "e", kModeImport, {0, 0x7F, 0x06, 0x46}, N, kStylePc, kRuleNotUtf8},
        {"ISO 8859-1 A circumflex", "\xC2" "gypten, Gr\xF6\xDF" "e", kModeImport, {0, 0x7F, 0, 0, 0, 0x44}, N, kStyleAnsi, kRuleNotUtf8},
        {"Latin-1 letters and C2", "\xE4\xF6\xFC\xDF\xC2", kModeImport, {0, 0x7F, 0, 0, 0, 0x47}, N, kStyleAnsi, kRuleNotUtf8},
        {"E6 gives TOS all bits", "\xE4\xF6\xE6", kModeImport, {0, 0, 0x7F, 0, 0, 0x05}, N, kStyleTos, kRuleRanking},
        {"C2 and E6: TOS", "\xC2\xE6", kModeImport, {0, 0x7F, 0x7F}, N, kStyleTos, kRuleNotUtf8},
        {"lone B4: nothing counts", "\xB4", kModeImport, {0, 0x02}, N, kStyleNone, kRuleNotUtf8},
        {"LaTeX ignored in mode 0", "Gr\"o\"se", kModeImport, {0, 0, 0, 0, 0, 0, 0x44}, A, kStyleNone, kRuleRanking},
        {"LaTeX in mode 3", "Gr\"o\"se", kModeLatex, {0, 0, 0, 0, 0, 0, 0x44}, A, kStyleLatex, kRuleLatex},
        {"LaTeX must beat native", "\"a\xC3\xA4", kModeLatex, {0, 0x01, 0, 0, 0, 0, 0x01}, U, kStyleNative, kRuleUtf8},
        {"LaTeX read on top of more ISO 8859-1", "\"u\xDF", kModeLatex, {0, 0, 0, 0, 0, 0x40, 0x02}, N, kStyleLatex, kRuleLatex},
        {"LaTeX beats native", "\"a\"o\xC3\xA4", kModeLatex, {0, 0x01, 0, 0, 0, 0, 0x05}, U, kStyleLatex, kRuleLatex},
        {"C3 then other byte", "\xC3\x41\"x", kModeLatex, {}, N, kStyleNone, kRuleRanking},
    };
    for (const auto& c : cases) {
        ScanResult r = scan(c.bytes);
        for (int s = 0; s < kStyleCount; ++s)
            EXPECT_EQ(int(r.mask[s]), int(c.masks[s])) << c.what << ": " << source_word(s);
        EXPECT_EQ(int(r.text), int(c.text)) << c.what;
        const Detection d = decide_style(r, c.mode);
        EXPECT_EQ(d.style, c.style) << c.what;
        EXPECT_EQ(rule_words(d.rule), std::string(rule_words(c.rule))) << c.what;
    }
}

// Whether data is well-formed UTF-8: each kind of ill-formed sequence, at
// the start, the end and inside a block of the fast scan (64 bytes), and
// the forms just inside the limits.  Checked against the plain scan and
// the test support's own check.
TEST(Detect, Utf8Verdict) {
    struct {
        const char* what;
        std::string bytes;
        bool well_formed;
    } cases[] = {
        {"two, three, four bytes", "\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"smallest and greatest", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},
        {"next to the surrogates", "\xED\x9F\xBF\xEE\x80\x80", true},
        {"lone continuation", "a\x80", false},
        {"continuation after a complete sequence", "\xC3\xA4\xA4", false},
        {"lead followed by ASCII", "\xC3" "a", false},
        {"lead followed by lead", "\xC3\xC3\xA4", false},
        {"overlong two bytes (C0)", "\xC0\xAF", false},
        {"overlong two bytes (C1)", "\xC1\xBF", false},
        {"overlong three bytes", "\xE0\x9F\xBF", false},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"last surrogate", "\xED\xBF\xBF", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5 lead", "\xF5\x80\x80\x80", false},
        {"FF", "\xFF", false},
        {"three bytes, one missing inside", "\xE2\x82 x", false},
        {"four bytes, two missing inside", "\xF0\x9F x", false},
        {"cut: two-byte lead at the end", "ab\xC3", false},
        {"cut: three bytes, one missing at the end", "ab\xE2\x82", false},
        {"cut: four bytes, one missing at the end", "ab\xF0\x9F\x98", false},
        {"five continuations", "\xF0\x9F\x98\x80\x80", false},
    };
    for (const auto& c : cases) {
        // Alone, and at each place in a 64-byte block and across two.
        for (size_t before : {0, 1, 61, 62, 63, 64, 127}) {
            for (bool at_end : {false, true}) {
                std::string bytes = std::string(before, 'x') + c.bytes;
                if (!at_end) bytes += std::string(70, 'y');
                // A cut sequence with more text behind it is still ill-formed.
                const bool want = c.well_formed;
                std::string buf = bytes + '\0';
                const auto* data = reinterpret_cast<const unsigned char*>(buf.data());
                const ScanResult fast = scan_data(data, long(bytes.size()));
                const ScanResult plain = scan_data_plain(data, long(bytes.size()));
                const bool support_says = umxtest::first_invalid_utf8(bytes) == std::string::npos;
                const std::string where = std::string(c.what) + ", " + std::to_string(before) +
                                          " bytes before" + (at_end ? ", at the end" : "");
                EXPECT_EQ(support_says, want) << where;
                EXPECT_EQ(plain.text, want ? kTextUtf8 : kTextNotUtf8) << where;
                EXPECT_EQ(fast.text, plain.text) << where;
            }
        }
    }
}

TEST(Detect, EveryLetterOfEverySet) {
    // Each set's seven letters alone give its mask 0x7F (native's ü and ö
    // bits are swapped, which still makes all seven).
    struct {
        SourceStyle style;
        std::string letters;
    } sets[] = {
        {kStyleNative, "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F"},
        {kStyleTos, "\x84\x94\x81\x8E\x99\x9A\x9E"},
        {kStylePc, "\x84\x94\x81\x8E\x99\x9A\xE1"},
        {kStyleMac, "\x8A\x9A\x9F\x80\x85\x86\xA7"},
        {kStyleAnsi, "\xE4\xF6\xFC\xC4\xD6\xDC\xDF"},
        {kStyleLatex, "\"a\"o\"u\"A\"O\"U\"s"},
    };
    for (const auto& s : sets)
        EXPECT_EQ(int(scan(s.letters).mask[s.style]), 0x7F) << source_word(s.style);
}

TEST(Detect, LineEndFlags) {
    struct {
        std::string bytes;
        int flags;
    } cases[] = {
        {"a\nb\n", kHasLF},          {"a\r\nb\r\n", kHasLF | kHasCR},
        {"a\rb\r", kHasCR},          {"ab", 0},
        {"a\nb\rc\n", kHasLF | kHasCR}, {"ab\r", kHasCR},
    };
    for (const auto& c : cases) EXPECT_EQ(scan(c.bytes).flags, c.flags) << escaped(c.bytes);
}

// The bytes the later checks look for, which the scan notes so that a
// check whose bytes a text lacks is not walked: control bytes text does
// not hold (NUL among them; BS, TAB, LF, FF, CR, ^Z, ESC, 14 and 15 it
// does), a backslash that may begin a LaTeX spelling, babel's "z, code
// page 437's box drawing, and a lead before a continuation.
TEST(Detect, Marks) {
    using namespace std::string_literals;
    constexpr int B = kMarkBinaryControl, S = kMarkBackslash, Z = kMarkQuoteZ, P = kMarkPcBox,
                  Q = kMarkSequence, G = kMarkSignLead;
    struct {
        std::string bytes;
        int marks;
    } cases[] = {
        {"Text\r\n\t\f\b\x1A\x1B\x14\x15 \x7F", 0},
        {"a\x01" "b", B}, {"a\0b"s, B}, {"\x1F", B}, {"\x0B\x0E", B}, {"\x10", B},
        {"M\\\"archen", S}, {"{\\ss}", S}, {"Stra\\ss e", S},
        {"C:\\DOS\\, \\n, \\S", 0}, {"ends in \\", 0},
        {"Gr\"o\"ze", Z}, {"\"Z", 0}, {"z\"", 0}, {"\"\"z", Z},
        {"\xB0", P}, {"\xDF", P}, {"\xDA\xC4\xCD", P}, {"\xAF\xE0\xFE\x84", 0},
        {"Gr\xE1" "e", 0}, {"\xE1\x84", Q}, {"\xF4\x8F", Q}, {"\xC3\xA4", P | Q}, {"\xC2\x80", P | Q | G},
        {"\xF5\x80\xC1\xBF", P}, {"\xE1\xE1", 0}, {"ends in \xE4", 0},
        {"\xE2\x80\x9E", Q | G}, {"\xC5\xC6\xCB", P | G}, {"\xE2", G}, {"\xC4\xE3", P},
        {"\x01\\ss\"z\xC9", B | S | Z | P},
    };
    for (const auto& c : cases) EXPECT_EQ(scan(c.bytes).marks, c.marks) << escaped(c.bytes);
}

TEST(Detect, Labels) {
    struct {
        int style;
        const char* label;
    } cases[] = {
        {kStyleNone, " OOPSS- no german 'Umlauts'!"},
        {kStyleNative, " Be"},
        {kStyleTos, " TOS"},
        {kStylePc, " PC"},
        {kStyleMac, " MAC"},
        {kStyleAnsi, " ANSI"},
        {kStyleLatex, " LATEX"},
        {-1, " OOPSS- no german 'Umlauts'!"},  // no style: as none
        {kStyleCount, " OOPSS- no german 'Umlauts'!"},
    };
    for (const auto& c : cases) EXPECT_STREQ(source_label(c.style), c.label) << c.style;
}

// The spellings of German LaTeX and babel: each read into UTF-8, a
// backslash or brace that belongs to it going with it, all others
// staying; and the letters detection counts.
TEST(LatexRemap, Spellings) {
    struct {
        std::string in, out;
        uint8_t letters;
    } cases[] = {
        {"Gr\"o\"se", "Gr\xC3\xB6\xC3\x9F" "e", kBitOe | kBitSz},
        {"\"A\"O\"U\"a\"o\"u\"s", "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", kBitAll},
        {"M\\\"uller, M\\\"{u}ller, M{\\\"u}ller", "M\xC3\xBCller, M\xC3\xBCller, M\xC3\xBCller", kBitUe},
        {"\\\"A\\\"{O}{\\\"U}", "\xC3\x84\xC3\x96\xC3\x9C", kBitAE | kBitOE | kBitUE},
        // A control word eats the blanks after it, as TeX does.
        {"Stra\\ss e, gro\\ss{}e, Fu{\\ss}, hei\"zen, \\ss\tx", "Stra\xC3\x9F" "e, gro\xC3\x9F" "e, Fu\xC3\x9F, hei\xC3\x9F" "en, \xC3\x9Fx", kBitSz},
        {"\\ssfoo stays", "\\ssfoo stays", 0},
        // babel's shorthands in a LaTeX source, and the same pairs elsewhere.
        {"\\begin{document}\"`ja\"' \"<nein\"> Bet\"-t \"\"und\"|so U\"~Bahn", "\\begin{document}\xE2\x80\x9Eja\xE2\x80\x9C \xC2\xABnein\xC2\xBB Bett undso U-Bahn", 0},
        {"\"`ja\"' \"<nein\"> Bet\"-t \"\"und\"|so U\"~Bahn", "\"`ja\"' \"<nein\"> Bet\"-t \"\"und\"|so U\"~Bahn", 0},
        {"\\usepackage{ngerman}\"\"a", "\\usepackage{ngerman}a", 0},  // "" is nothing, then a
        {"\"\"a", "\"\"a", 0},               // no LaTeX source: "" is a quote, then a
        {"\"\"\"a", "\"\"\xC3\xA4", kBitAe},
        // A quotation closed on its line is no spelling.
        {"msgid \"Auth\"\nmsgstr \"ab\" (\"Ost\")", "msgid \"Auth\"\nmsgstr \"ab\" (\"Ost\")", 0},
        {"\"Ubung \"uber \"Anderungen", "\xC3\x9C" "bung \xC3\xBC" "ber \xC3\x84nderungen", kBitUE | kBitUe | kBitAE},
        {"Gr\"o\"se \"Auth\"\n\"Ubung", "Gr\xC3\xB6\xC3\x9F" "e \"Auth\"\n\xC3\x9C" "bung", kBitOe | kBitSz | kBitUE},
        {"\"x\"a", "\"x\xC3\xA4", kBitAe},     // the byte after a quote starts nothing
        {"end\"", "end\"", 0},                 // a quote as the last byte stays
        {"\"\xB7", "\xC2\xB0", 0},
        {"\\section{x} {a} \\\"x \\\\", "\\section{x} {a} \\\"x \\\\", 0},  // other backslashes and braces stay
        {"\\\"", "\\\"", 0},
    };
    for (const auto& c : cases) {
        std::string buf = c.in + '\0';
        const auto* data = reinterpret_cast<const unsigned char*>(buf.data());
        EXPECT_EQ(escaped(remap_latex(data, long(c.in.size()))), escaped(c.out)) << escaped(c.in);
        EXPECT_EQ(int(latex_letters(data, long(c.in.size()))), int(c.letters)) << escaped(c.in);
    }
}

// Each rule of reading a text as German, alone: a byte of 0x80 and up in
// one set beside its neighbours, its gain (+1), loss (-1) or nothing.
TEST(Detect, ReadingAsGerman) {
    struct {
        const char* what;
        std::string bytes;
        int style;
        int score;
    } cases[] = {
        {"a letter in a word", "K\x84se", kStylePc, 1},
        {"a letter before a shortcut mark", " \x94_ffnen", kStylePc, 1},
        {"a small umlaut before a capital", "\x84K", kStylePc, -1},
        {"a capital umlaut after a small letter", "sch\x9An", kStylePc, -1},
        {"a capital umlaut starting a word", " \x8Erger", kStylePc, 1},
        {"ss starting a word", " \xE1" "en", kStylePc, -1},
        {"ss alone", " \xE1 ", kStylePc, 0},
        {"a sign inside a word", "K\xE4se", kStyleTos, -1},
        {"a letter doubled that is not ASCII", " \xC4\xC4 ", kStyleAnsi, -2},
        {"box drawing beside box drawing", " \xC4\xC4 ", kStylePc, 2},
        {"a quote at a word's edge", " \x84" "ab", kStyleAnsi, 1},
        {"a quote between blank and sign", " \x84-", kStyleAnsi, 1},
        {"a quote inside a word", "a\x92" "b", kStyleAnsi, 0},
        {"a dash between blanks", " \x96 ", kStyleAnsi, 1},
        {"an ellipsis after a word", "ab\x85 ", kStyleAnsi, 1},
        {"a control code", " \x81 ", kStyleAnsi, -1},
    };
    for (const auto& c : cases) {
        const auto* data = reinterpret_cast<const unsigned char*>(c.bytes.data());
        const GermanReading r = read_as_german(data, long(c.bytes.size()), 1u << c.style);
        EXPECT_EQ(r.score[c.style], c.score) << c.what;
        EXPECT_EQ(r.misread[c.style], c.score < 0 ? -c.score : 0) << c.what;
    }
}
