// The import profiles, cell by cell, against the published mappings they
// follow (reference_tables.inc, generated from Python's codecs and GNU
// recode).  Each profile may differ from its mapping only in the cells
// listed here; and whatever bytes a file holds, each gives valid UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support.h"
#include "table_harness.h"
#include "passed_over.h"
#include "profile_rows.h"

namespace {

#include "reference_tables.inc"

using umxtest::escaped;
using umxtest::first_invalid_utf8;
using umxtest::Profile;
using umxtest::Table;

// UTF-8 of one code point, written out here so that the expected cells do
// not depend on how the profiles spell their strings.
std::string utf8(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
    return s;
}

struct Cell {
    int byte;
    char32_t cp;
};

std::string hex(int byte) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", byte);
    return buf;
}

struct ProfileCase {
    const char* name;
    Profile profile;
    const char* const* reference;  // 128 cells, bytes 0x80-0xFF
    std::vector<Cell> differences;  // every cell that differs from it
};

// Windows text is code page 1252 exactly; ANSI is 1252 but for the euro
// and the two closing quotes; TOS keeps a few cells of its own where the
// Atari's glyph was read otherwise.
std::vector<ProfileCase> profile_cases() {
    return {
        {"ImportAnsi", &TableEntry::ImportAnsi, kCp1252, {{0x80, 0x0080}, {0x92, 0x00B4}, {0x94, 0x0022}}},
        {"ImportWin", &TableEntry::ImportWin, kCp1252, {}},
        {"ImportPc", &TableEntry::ImportPc, kCp437,
         {{0xA9, 0x00AE}, {0xB7, 0x00B7}, {0xB8, 0x00A9}, {0xE6, 0x03BC}, {0xE8, 0x03BE},
          {0xE9, 0x03B8}, {0xED, 0x00D8}, {0xF9, 0x02D9}, {0xFF, 0x02C9}}},
        {"ImportMac", &TableEntry::ImportMac, kMacRoman,
         {{0xFB, 0x00B0}}},
        {"ImportTos", &TableEntry::ImportTos, kAtariSt,
         {{0xDE, 0x005E}, {0xE1, 0x00DF}, {0xE4, 0x2211}, {0xE9, 0x0398},
          {0xEA, 0x03A9}, {0xED, 0x00D8}}},
    };
}

TEST(ImportTables, UpperHalfIsThePublishedMappingExceptTheListedCells) {
    for (const ProfileCase& pc : profile_cases()) {
        SCOPED_TRACE(pc.name);
        std::map<int, std::string> diff;
        for (const Cell& c : pc.differences) {
            ASSERT_TRUE(diff.emplace(c.byte, utf8(c.cp)).second) << "listed twice: " << hex(c.byte);
            // A listed cell must really differ, or the list claims too much.
            EXPECT_NE(diff[c.byte], pc.reference[c.byte - 0x80]) << hex(c.byte);
        }
        Table t(pc.profile);
        for (int b = 0x80; b <= 0xFF; ++b) {
            auto it = diff.find(b);
            std::string want = it != diff.end() ? it->second : pc.reference[b - 0x80];
            EXPECT_EQ(escaped(t.str(b)), escaped(want)) << hex(b);
        }
    }
}

// German Mac text holds † ‹ › ﬁ ﬂ ‡ and €, never the Icelandic letters
// Apple's Icelandic variant has at those bytes.
TEST(ImportTables, MacSignsAreRomansNotIcelandicLetters) {
    Table t(&TableEntry::ImportMac);
    for (int b : {0xA0, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0})
        EXPECT_EQ(escaped(t.str(b)), escaped(kMacRoman[b - 0x80])) << hex(b);
    for (int b : {0xA0, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0})
        EXPECT_NE(escaped(t.str(b)), escaped(kMacIceland[b - 0x80])) << hex(b);
}

// TOS against code page 437, whose rows the Atari set follows in part: its
// first three rows are 437's but for ß at 0x9E, its E_ and F_ rows are
// compared with 437's cell by cell, and the rest is named here.
TEST(ImportTables, TosUpperHalf) {
    Table t(&TableEntry::ImportTos);
    for (int b = 0x80; b <= 0xAF; ++b) {
        std::string want = b == 0x9E ? utf8(0x00DF) : kCp437[b - 0x80];
        EXPECT_EQ(escaped(t.str(b)), escaped(want)) << hex(b);
    }

    const std::vector<Cell> differFrom437InE0toFF = {
        {0xE4, 0x2211}, {0xEC, 0x222E}, {0xED, 0x00D8}, {0xEE, 0x2208},
        {0xEF, 0x220F}, {0xF9, 0x2022}, {0xFE, 0x00B3}, {0xFF, 0x00AF}};
    std::map<int, std::string> diff;
    for (const Cell& c : differFrom437InE0toFF) diff[c.byte] = utf8(c.cp);
    for (int b = 0xE0; b <= 0xFF; ++b) {
        auto it = diff.find(b);
        std::string want = it != diff.end() ? it->second : kCp437[b - 0x80];
        EXPECT_NE(it != diff.end(), want == kCp437[b - 0x80]) << hex(b);
        EXPECT_EQ(escaped(t.str(b)), escaped(want)) << hex(b);
    }
    // Cells to take exactly: ß twice, micro sign, Ω, δ, middle dot, ⁿ.
    EXPECT_EQ(t.str(0xE1), utf8(0x00DF));
    EXPECT_EQ(t.str(0xE6), utf8(0x00B5));
    EXPECT_EQ(t.str(0xEA), utf8(0x03A9));
    EXPECT_EQ(t.str(0xEB), utf8(0x03B4));
    EXPECT_EQ(t.str(0xFA), utf8(0x00B7));
    EXPECT_EQ(t.str(0xFC), utf8(0x207F));

    const std::vector<Cell> b0toDF = {
        {0xB0, 0x00E3}, {0xB1, 0x00F5}, {0xB2, 0x00D8}, {0xB3, 0x00F8}, {0xB4, 0x0153}, {0xB5, 0x0152},
        {0xB6, 0x00C0}, {0xB7, 0x00C3}, {0xB8, 0x00D5}, {0xB9, 0x00A8},
        {0xBA, 0x00B4}, {0xBB, 0x2020}, {0xBC, 0x00B6}, {0xBD, 0x00A9},
        {0xBE, 0x00AE}, {0xBF, 0x2122}, {0xC0, 0x0133}, {0xC1, 0x0132},
        {0xDD, 0x00A7}, {0xDE, 0x005E}, {0xDF, 0x221E}};
    for (const Cell& c : b0toDF) EXPECT_EQ(escaped(t.str(c.byte)), escaped(utf8(c.cp))) << hex(c.byte);

    // C2-DC: the 22 Hebrew letters in alphabetical order without the final
    // forms, then the finals of nun, kaf, mem, pe and tsadi.  Unicode's
    // order interleaves the finals, so a run U+05D0-U+05EA would be wrong
    // from C2+10 on.
    const char32_t hebrew[27] = {
        0x05D0, 0x05D1, 0x05D2, 0x05D3, 0x05D4, 0x05D5, 0x05D6, 0x05D7, 0x05D8, 0x05D9, 0x05DB,
        0x05DC, 0x05DE, 0x05E0, 0x05E1, 0x05E2, 0x05E4, 0x05E6, 0x05E7, 0x05E8, 0x05E9, 0x05EA,
        0x05DF, 0x05DA, 0x05DD, 0x05E3, 0x05E5};
    for (int b = 0xC2; b <= 0xDC; ++b) EXPECT_EQ(escaped(t.str(b)), escaped(utf8(hebrew[b - 0xC2]))) << hex(b);
}

// The entries below 0x80 that TOS and PC set: the Atari's arrows, note
// and ∆, code page 437's ¶ and §.
TEST(ImportTables, LowEntries) {
    const std::vector<std::pair<Profile, std::vector<Cell>>> profiles = {
        {&TableEntry::ImportTos, {{0x01, 0x2191}, {0x02, 0x2193}, {0x03, 0x2192}, {0x04, 0x2190},
                       {0x0B, 0x266A}, {0x7F, 0x2206}}},
        {&TableEntry::ImportPc, {{0x14, 0x00B6}, {0x15, 0x00A7}}},
    };
    for (const auto& [profile, low] : profiles) {
        Table t(profile);
        for (const Cell& c : low) EXPECT_EQ(escaped(t.str(c.byte)), escaped(utf8(c.cp))) << hex(c.byte);
    }
}

// What a profile may not touch: entries below 0x80 (TOS: all but its six,
// PC: all but ¶ and §),
// skip counts, the extension text and entry 256; and a second application
// changes nothing.  Checked under settings and line-end flags that change
// the base table's NUL, TAB, LF and CR entries.
TEST(ImportTables, ProfilesChangeOnlyTheirCells) {
    const std::vector<std::pair<const char*, Profile>> profiles = {
        {"ImportAnsi", &TableEntry::ImportAnsi}, {"ImportWin", &TableEntry::ImportWin}, {"ImportPc", &TableEntry::ImportPc},
        {"ImportMac", &TableEntry::ImportMac}, {"ImportTos", &TableEntry::ImportTos}};
    const std::vector<int> tosLow = {0x01, 0x02, 0x03, 0x04, 0x0B, 0x7F}, pcLow = {0x14, 0x15};
    struct Setup { int nul, tabs, flags; };
    for (Setup s : {Setup{kNulDrop, 0, kHasLF}, Setup{kNulBlank, 4, kHasCR},
                       Setup{kNulKeep, 8, kHasLF | kHasCR}}) {
        Table base(nullptr, s.flags, s.tabs, s.nul);
        for (auto [name, profile] : profiles) {
            SCOPED_TRACE(std::string(name) + " flags " + std::to_string(s.flags));
            Table once(profile, s.flags, s.tabs, s.nul);
            Table twice(profile, s.flags, s.tabs, s.nul);
            (twice.e[0].*profile)();
            for (int i = 0; i < kTableSize; ++i) {
                const std::vector<int> none;
                const std::vector<int>& low = profile == &TableEntry::ImportTos  ? tosLow
                                              : profile == &TableEntry::ImportPc ? pcLow
                                                                      : none;
                const bool named = std::find(low.begin(), low.end(), i) != low.end();
                if (i < 0x80 && !named) {
                    EXPECT_EQ(escaped(once.str(i)), escaped(base.str(i))) << hex(i);
                }
                EXPECT_EQ(once.skip(i), 0) << hex(i);
                EXPECT_EQ(once.str(i), twice.str(i)) << hex(i);
                EXPECT_EQ(twice.skip(i), 0) << hex(i);
            }
            EXPECT_EQ(once.str(256), "s-");
            EXPECT_EQ(once.ext(), "-N");
            EXPECT_EQ(twice.ext(), "-N");
        }
    }
}

// Whole texts through base table and profile: the German letters of each
// set, and line ends as each machine wrote them.
TEST(ImportTables, Conversions) {
    struct Case {
        const char* name;
        Profile profile;
        int flags;  // line-end flags as detection finds them
        std::string in, out;
    };
    const std::string grusse = "Gr\xC3\xBC\xC3\x9F" "e";
    const std::vector<Case> cases = {
        {"ANSI Gruesse", &TableEntry::ImportAnsi, 1, "Gr\xFC\xDF" "e", grusse},
        {"PC Gruesse", &TableEntry::ImportPc, 1, "Gr\x81\xE1" "e", grusse},
        {"Mac Gruesse", &TableEntry::ImportMac, 1, "Gr\x9F\xA7" "e", grusse},
        {"TOS Gruesse", &TableEntry::ImportTos, 1, "Gr\x81\x9E" "e", grusse},
        {"TOS Gruesse with E1", &TableEntry::ImportTos, 1, "Gr\x81\xE1" "e", grusse},
        {"ANSI all letters, CR LF", &TableEntry::ImportAnsi, 3, "\xE4\xF6\xFC\xC4\xD6\xDC\xDF\r\n",
         "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F\n"},
        {"PC all letters, CR LF", &TableEntry::ImportPc, 3, "\x84\x94\x81\x8E\x99\x9A\xE1\r\n",
         "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F\n"},
        {"Mac all letters, CR", &TableEntry::ImportMac, 2, "\x8A\x9A\x9F\x80\x85\x86\xA7\r",
         "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F\n"},
        {"TOS all letters, CR LF", &TableEntry::ImportTos, 3, "\x84\x94\x81\x8E\x99\x9A\x9E\r\n",
         "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F\n"},
        {"Mac CR lines", &TableEntry::ImportMac, 2, "sch\x9An\rGr\x9A\xA7" "e\r", "sch\xC3\xB6n\nGr\xC3\xB6\xC3\x9F" "e\n"},
        {"ANSI LF lines", &TableEntry::ImportAnsi, 1, "a\nb\n", "a\nb\n"},
        {"ANSI 0x92, 0x94, 0x85 and 0x80", &TableEntry::ImportAnsi, 1, "\x92\x94\x85\x80", "\xC2\xB4\"\xE2\x80\xA6\xC2\x80"},
        {"ANSI German quotes of Windows text", &TableEntry::ImportAnsi, 3, "\x84Gr\xFC\xDF" "e\x93\r\n",
         "\xE2\x80\x9E" + grusse + "\xE2\x80\x9C\n"},
        {"Windows text: quotes, euro, apostrophe, dash", &TableEntry::ImportWin, 3,
         "\x84Gr\xFC\xDF" "e\x93 f\xFCr 5 \x80, it\x92s \x96 \x94ok\x94\r\n",
         "\xE2\x80\x9E" + grusse + "\xE2\x80\x9C f\xC3\xBCr 5 \xE2\x82\xAC, it\xE2\x80\x99s \xE2\x80\x93 "
         "\xE2\x80\x9Dok\xE2\x80\x9D\n"},
        {"PC EE among letters", &TableEntry::ImportPc, 1, "\x84\xEE\x84", "\xC3\xA4\xCE\xB5\xC3\xA4"},
        {"TOS control glyphs; ESC and 05 dropped", &TableEntry::ImportTos, 3, "\x01\x05\x1B\x0B\x7F\r\n",
         "\xE2\x86\x91\xE2\x99\xAA\xE2\x88\x86\n"},
        {"TOS ^, Ø, Hebrew dalet and final tsadi, ⁿ", &TableEntry::ImportTos, 1, "\xDE\xB2\xC5\xDC\xFC",
         "^\xC3\x98\xD7\x93\xD7\xA5\xE2\x81\xBF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(escaped(umxtest::convert(c.profile, c.in, c.flags)), escaped(c.out)) << c.name;
}

TEST(ImportTables, StrictDecoderRefusesWhatIsNotUtf8) {
    const std::vector<std::pair<std::string, size_t>> cases = {
        {"a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", std::string::npos},
        {std::string("\0\x7F", 2), std::string::npos},
        {"a\x80", 1},              // stray continuation byte
        {"\xC0\x80", 0},           // overlong NUL
        {"\xC1\xBF", 0},           // overlong
        {"\xE0\x9F\xBF", 0},       // overlong three-byte form
        {"\xF0\x8F\xBF\xBF", 0},   // overlong four-byte form
        {"\xED\xA0\x80", 0},       // surrogate
        {"\xF4\x90\x80\x80", 0},   // past U+10FFFF
        {"\xF5\x80\x80\x80", 0},
        {"\xFF", 0},
        {"ab\xE2\x82", 2},         // cut off at the end
        {"\xC3\x41", 0},           // continuation missing
        {"\xE2\x82\x41", 0},
    };
    for (const auto& [text, at] : cases) EXPECT_EQ(first_invalid_utf8(text), at) << escaped(text);
}

// Whatever a file holds, an import leaves valid UTF-8: each byte value by
// itself, and all 256 in one run, under settings and line-end flags that
// change the base table's NUL, TAB, LF and CR.  (LaTeX is not among them:
// its text is UTF-8 already and its table passes the bytes on as they are.)
TEST(ImportTables, EveryByteValueGivesValidUtf8) {
    const std::vector<std::pair<const char*, Profile>> profiles = {
        {"ImportAnsi", &TableEntry::ImportAnsi}, {"ImportWin", &TableEntry::ImportWin}, {"ImportPc", &TableEntry::ImportPc},
        {"ImportMac", &TableEntry::ImportMac}, {"ImportTos", &TableEntry::ImportTos}};
    std::string all;
    for (int b = 0; b < 256; ++b) all += char(b);
    struct Setup { int nul, tabs, flags; };
    for (Setup s : {Setup{kNulDrop, 0, kHasLF}, Setup{kNulBlank, 4, kHasCR},
                       Setup{kNulKeep, 8, kHasLF | kHasCR}}) {
        const bool keepNul = s.nul == kNulKeep;
        for (auto [name, profile] : profiles) {
            SCOPED_TRACE(std::string(name) + " flags " + std::to_string(s.flags));
            Table t(profile, s.flags, s.tabs, s.nul);
            for (int b = 0; b < 256; ++b) {
                std::string out = umxtest::translate(t, std::string(1, char(b)), keepNul);
                EXPECT_EQ(first_invalid_utf8(out), std::string::npos) << hex(b) << " gives " << escaped(out);
            }
            std::string out = umxtest::translate(t, all, keepNul);
            EXPECT_EQ(first_invalid_utf8(out), std::string::npos) << escaped(out);
            EXPECT_GE(out.size(), size_t(128 * 2)) << "the upper half writes a character for every byte";
        }
    }
}

}  // namespace

// The bytes below 0x20 a stated set reads as signs are text to the binary
// check, which keeps its own list of them (common/passed_over.h).
TEST(ImportTables, SignsBelowBlankAreTextToTheBinaryCheck) {
    struct {
        int32_t style;
        const umx_profiles::ImportCells& cells;
    } sets[] = {{kStyleTos, umx_profiles::kTosImport}, {kStylePc, umx_profiles::kPcImport}};
    for (const auto& set : sets)
        for (const umx_profiles::ByteCell& c : set.cells.low)
            if (c.byte < 0x20)
                EXPECT_TRUE(passed_over_detail::is_text_control(c.byte, set.style))
                    << source_word(set.style) << " " << hex(c.byte);
    EXPECT_FALSE(passed_over_detail::is_text_control(0x01));  // only where stated
}
