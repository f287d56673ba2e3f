// Detection: umlaut masks, ranking, line-end flags, and the LaTeX remap.
#include <gtest/gtest.h>

#include <string>

#include "detect.h"
#include "state.h"
#include "support.h"

using umxtest::escaped;

namespace {

ScanResult scan(const std::string& bytes) {
    std::string buf = bytes + '\0';  // the reader's look-ahead NUL
    return scan_data(reinterpret_cast<const unsigned char*>(buf.data()), long(bytes.size()));
}

}  // namespace

TEST(Detect, MasksAndStyle) {
    struct {
        const char* what;
        std::string bytes;
        int mode;
        // none, native, TOS, PC, Mac, ANSI, LaTeX
        uint8_t masks[kStyleCount];
        int style;
    } cases[] = {
        {"empty", "", kModeImport, {0, 0, 0, 0, 0, 0, 0}, kStyleNone},
        {"plain ASCII", "Hello, world.\n", kModeImport, {0, 0, 0, 0, 0, 0, 0}, kStyleNone},
        {"cp437 Groesse", "Gr\x94\xE1" "e", kModeImport, {0, 0, 0x04, 0x44, 0, 0, 0}, kStylePc},
        {"cp437 Uebung: tie goes to TOS", "\x9A" "bung", kModeImport, {0, 0, 0x10, 0x10, 0x04, 0, 0}, kStyleTos},
        {"Mac Groesse", "Gr\x9A\xA7" "e", kModeImport, {0, 0, 0x10, 0x10, 0x44, 0, 0}, kStyleMac},
        {"Mac schoen alone", "sch\x9A" "n", kModeImport, {0, 0, 0x10, 0x10, 0x04, 0, 0}, kStyleTos},
        {"ISO 8859-1", "Gr\xF6\xDF" "e", kModeImport, {0, 0, 0, 0, 0, 0x44, 0}, kStyleAnsi},
        {"UTF-8 Groesse", "Gr\xC3\xB6\xC3\x9F" "e", kModeImport, {0, 0x42, 0, 0, 0x02, 0, 0}, kStyleNative},
        {"UTF-8 Ae", "\xC3\x84", kModeImport, {0, 0x08, 0x01, 0x01, 0, 0, 0}, kStyleNative},
        {"C2 wins everything", "\xE4\xF6\xFC\xDF\xC2", kModeImport, {0, 0x7F, 0, 0, 0, 0x47, 0}, kStyleNative},
        {"E6 gives TOS all bits", "\xE4\xF6\xE6", kModeImport, {0, 0, 0x7F, 0, 0, 0x05, 0}, kStyleTos},
        {"C2 and E6 tie: native", "\xC2\xE6", kModeImport, {0, 0x7F, 0x7F, 0, 0, 0, 0}, kStyleNative},
        {"lone B4 is native ue", "\xB4", kModeImport, {0, 0x02, 0, 0, 0, 0, 0}, kStyleNative},
        {"LaTeX ignored in mode 0", "Gr\"o\"se", kModeImport, {0, 0, 0, 0, 0, 0, 0x44}, kStyleNone},
        {"LaTeX in mode 3", "Gr\"o\"se", kModeLatex, {0, 0, 0, 0, 0, 0, 0x44}, kStyleLatex},
        {"LaTeX must beat native", "\"a\xC3\xA4", kModeLatex, {0, 0x01, 0, 0, 0, 0, 0x01}, kStyleNative},
        {"C3 then other byte", "\xC3\x41\"x", kModeLatex, {0, 0, 0, 0, 0, 0, 0}, kStyleNone},
    };
    for (const auto& c : cases) {
        ScanResult r = scan(c.bytes);
        for (int s = 0; s < kStyleCount; ++s)
            EXPECT_EQ(int(r.mask[s]), int(c.masks[s])) << c.what << ": " << source_word(s);
        EXPECT_EQ(rank_styles(r, c.mode), c.style) << c.what;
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

TEST(LatexRemap, Pairs) {
    struct {
        std::string in, out;
    } cases[] = {
        {"Gr\"o\"se", "Gr\xC3\xB6\xC3\x9F" "e"},
        {"\"A\"O\"U\"a\"o\"u\"s", "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"},
        {"\"\"a", "\"\"a"},                 // the second quote is passed over
        {"\"x\"a", "\"x\xC3\xA4"},
        {"end\"", "end\""},                 // a quote as the last byte stays
        {"\"\xB7", "\xC2\xB0"},
    };
    for (const auto& c : cases) {
        std::string buf = c.in + '\0';
        remap_latex_pairs(reinterpret_cast<unsigned char*>(buf.data()), long(c.in.size()));
        EXPECT_EQ(buf.substr(0, c.in.size()), c.out) << escaped(c.in);
        EXPECT_EQ(buf[c.in.size()], '\0');
    }
}
