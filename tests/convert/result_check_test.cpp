// The last look at a result: UTF-8 fed in pieces that cut its sequences
// anywhere, the bytes of each export's set, and the tables that prove
// their result without a look.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "convert_text.h"
#include "export_maps.h"
#include "result_check.h"
#include "support.h"
#include "table_harness.h"
#include "translate.h"

using umxtest::escaped;

namespace {

ConvertOptions mode(int m, bool unchecked_result = false) {
    ConvertOptions o;
    o.mode = m;
    o.pass_over = kPassOver;
    o.unchecked_result = unchecked_result;
    return o;
}

// Where `check` finds the first byte of `bytes` fed `piece` bytes at a time.
int64_t first_bad(ResultCheck check, const std::string& bytes, size_t piece) {
    for (size_t at = 0; at < bytes.size(); at += piece)
        check.add(bytes.data() + at, std::min(piece, bytes.size() - at));
    return check.finish();
}

}  // namespace

TEST(ResultCheck, FirstByteTheTargetLacks) {
    std::array<TableEntry, kTableSize> base;
    base[0].SetBase(0, kNulDrop);
    const struct {
        const char* what;
        int mode;
        const CharacterMap* chars;
        std::string bytes;
        int64_t bad;
    } cases[] = {
        {"UTF-8", kModeImport, nullptr, "Gr\xC3\xB6\xC3\x9F" "e \xE2\x80\x9E\xF0\x9F\x98\x80", -1},
        {"a stray byte", kModeImport, nullptr, "Gr\xC3\xB6\xF6", 4},
        {"a cut sequence at the end", kModeImport, nullptr, "ab\xE2\x80", 2},
        {"a lead without its continuation", kModeImport, nullptr, "ab\xC3" "cd", 2},
        {"an overlong form", kModeImport, nullptr, "ab\xC0\xAF", 2},
        {"a surrogate", kModeImport, nullptr, "ab\xED\xA0\x80", 2},
        {"code page 1252 as Windows reads it", kModeWin, &umx_profiles::export_characters(umx_profiles::kExportWin),
         "K\xFCse \x84ja\x93 \x81", -1},
        {"code page 437 has every byte", kModePc, &umx_profiles::export_characters(umx_profiles::kExportPc),
         "\x81\x84\xFF\xEE", -1},
        {"ASCII", kMode7bit, &umx_profiles::export_characters(umx_profiles::kExport7bit), "Kaese \xE4", 6},
        {"upper case is UTF-8", kModeUpper, &umx_profiles::export_characters(umx_profiles::kExport7bit),
         "GR\xC3\x96\xC3\x9F" "E \xD6", 8},
    };
    for (const auto& c : cases) {
        // The exports' tables here prove their result (looks() is false):
        // what is fed is looked at all the same.
        const ResultCheck check(mode(c.mode), base.data(), c.chars, false);
        for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), c.bytes.size()})
            EXPECT_EQ(first_bad(check, c.bytes, piece), c.bad) << c.what << ", pieces of " << piece;
    }
}

// Tables that cannot make anything but UTF-8 need no look: every import of
// an 8-bit set, and UTF-8 known well-formed through the base table; UTF-8
// not known to be, the base table of text that is no UTF-8, and the modes
// that keep the bytes as they are need one or none.
TEST(ResultCheck, TablesThatProveTheirResult) {
    const struct {
        const char* what;
        int mode;
        int32_t style;
        bool utf8_text;
        bool looks;
    } cases[] = {
        {"code page 437", kModeImport, kStylePc, false, false},
        {"Mac", kModeImport, kStyleMac, false, false},
        {"Atari", kModeImport, kStyleTos, false, false},
        {"ISO 8859-1", kModeImport, kStyleAnsi, false, false},
        {"1252", kModeImport, kStyleWin, false, false},
        {"UTF-8, well-formed", kModeImport, kStyleNative, true, false},
        {"UTF-8 not known to be", kModeImport, kStyleNative, false, true},
        {"LaTeX in ISO 8859-1", kModeLatex, kStyleLatex, false, false},
        {"the blank before line ends keeps any bytes", kModeAddNL, kStyleNone, false, false},
        {"a dump", kModeHex, kStyleNone, false, false},
        {"HTML", kModeHtml, kStyleNative, true, false},
        {"upper case", kModeUpper, kStyleNative, true, false},
        {"7-bit", kMode7bit, kStyleNative, true, false},
        {"code page 437", kModePc, kStyleNative, true, false},
        {"Atari", kModeTos, kStyleNative, true, false},
        {"Mac", kModeMac, kStyleNative, true, false},
        {"ISO 8859-1", kModeAnsi, kStyleNative, true, false},
        {"code page 1252", kModeWin, kStyleNative, true, false},
        {"code page 437, UTF-8 not known to be", kModePc, kStyleNative, false, false},
    };
    std::array<TableEntry, kTableSize> base;
    base[0].SetBase(0, kNulDrop);
    EXPECT_FALSE(ResultCheck(mode(kModeImport, true), base.data(), nullptr, false).looks())
        << "a decoder's error handler takes what is no UTF-8";
    for (const auto& c : cases) {
        std::array<TableEntry, kTableSize> table;
        const ConvertOptions o = mode(c.mode);
        const CharacterMap* chars =
            setup_table(table.data(), o, c.style, kHasLF, c.utf8_text, kStyleAnsi);
        EXPECT_EQ(ResultCheck(o, table.data(), chars, c.utf8_text).looks(), c.looks) << c.what;
    }
}

// Where an export's table proves its result, the look finds nothing in
// what it writes: every export, each NUL handling and TAB width, on all
// 256 byte values and seeded random bytes and UTF-8 (stand-ins, bytes
// that are no UTF-8, sequences cut at the end).
TEST(ResultCheck, ProvenExportsWriteOnlyWhatTheirTargetHolds) {
    std::mt19937 rng(20270104);
    std::vector<std::string> inputs;
    std::string all(256, '\0');
    for (int b = 0; b < 256; ++b) all[size_t(b)] = char(b);
    inputs.push_back(all);
    for (int k = 0; k < 8; ++k) {
        std::string noise(997, '\0'), text;
        for (char& c : noise) c = char(rng());
        for (int n = 0; n < 400; ++n) {
            char utf8[4];
            const char32_t cp = rng() % 3 ? char32_t(rng() % 0x800) : char32_t(rng() % 0x110000);
            if (cp < 0xD800 || cp > 0xDFFF) text.append(utf8, size_t(encode_utf8(cp, utf8)));
        }
        inputs.push_back(noise);
        inputs.push_back(text);
        inputs.push_back(text.substr(0, text.size() - 1));
    }
    for (int m : {kModeHtml, kModeUpper, kMode7bit, kModePc, kModeTos, kModeMac, kModeAnsi, kModeWin})
        for (int nul : {kNulDrop, kNulBlank, kNulKeep})
            for (int tabs : {0, 4}) {
                ConvertOptions o = mode(m);
                o.nul = nul;
                o.tabs = tabs;
                std::array<TableEntry, kTableSize> table;
                const CharacterMap* chars = setup_table(table.data(), o, kStyleNative, kHasLF, true);
                ASSERT_NE(chars, nullptr) << m;
                const CompiledTable compiled(table.data(), nul == kNulKeep, chars);
                for (const std::string& in : inputs) {
                    umxtest::StringSink out;
                    compiled.translate(reinterpret_cast<const unsigned char*>(in.data()),
                                       long(in.size()), out);
                    ResultCheck check(o, table.data(), chars, true);
                    EXPECT_FALSE(check.looks()) << "mode " << m;
                    check.add(out.s.data(), out.s.size());
                    EXPECT_EQ(check.finish(), -1) << "mode " << m << ": " << escaped(out.s);
                }
            }
}

// A row below 0x80 or an output of the map that the target lacks, or a
// map that copies characters into an 8-bit set: the result is looked at.
TEST(ResultCheck, ExportsThatCouldWriteWhatTheTargetLacksAreLookedAt) {
    CharacterMap latin1_letter(CharacterMap::kFallbackStandIn, "ASCII");
    latin1_letter.add(U'\u00E4', "\xE4", false);
    CharacterMap cut_sequence(CharacterMap::kFallbackReference, "HTML");
    cut_sequence.add(U'\u00E4', "\xC3", false);
    const CharacterMap copies(CharacterMap::kFallbackCopy, "code page 437");
    const CharacterMap fine(CharacterMap::kFallbackStandIn, "ASCII");
    const struct {
        const char* what;
        int mode;
        const CharacterMap* chars;
        const char* row_a;  // what 'A' writes, or null for itself
        bool looks;
    } cases[] = {
        {"ASCII, and a map that writes ISO 8859-1", kMode7bit, &latin1_letter, nullptr, true},
        {"HTML, and a map that writes half a character", kModeHtml, &cut_sequence, nullptr, true},
        {"code page 437, and a map that copies UTF-8", kModePc, &copies, nullptr, true},
        {"ASCII, and a row that writes a byte from 0x80 on", kMode7bit, &fine, "\xC4", true},
        {"HTML, and a row that writes half a character", kModeHtml, &fine, "\xC3", true},
        {"HTML, and a row that writes a whole one", kModeHtml, &fine, "\xC3\x84", false},
        {"ASCII, and rows and map of ASCII alone", kMode7bit, &fine, "Ae", false},
    };
    for (const auto& c : cases) {
        std::array<TableEntry, kTableSize> table;
        table[0].SetBase(0, kNulDrop);
        if (c.row_a) table['A'].set_text(c.row_a);
        EXPECT_EQ(ResultCheck(mode(c.mode), table.data(), c.chars, true).looks(), c.looks) << c.what;
    }
}
