// The last look at a result: UTF-8 fed in pieces that cut its sequences
// anywhere, the bytes of each export's set, and the tables that prove
// their result without a look.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "convert_text.h"
#include "export_maps.h"
#include "result_check.h"
#include "support.h"

using umxtest::escaped;

namespace {

ConvertOptions mode(int m, int32_t pass_over = kPassOver) {
    ConvertOptions o;
    o.mode = m;
    o.pass_over = pass_over;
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
        const ResultCheck check(mode(c.mode), base.data(), c.chars, false);
        ASSERT_TRUE(check.looks()) << c.what;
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
    };
    std::array<TableEntry, kTableSize> base;
    base[0].SetBase(0, kNulDrop);
    EXPECT_FALSE(ResultCheck(mode(kModeImport, kPassOverNone), base.data(), nullptr, false).looks())
        << "--force converts anything";
    for (const auto& c : cases) {
        std::array<TableEntry, kTableSize> table;
        const ConvertOptions o = mode(c.mode);
        const CharacterMap* chars =
            setup_table(table.data(), o, c.style, kHasLF, c.utf8_text, kStyleAnsi);
        EXPECT_EQ(ResultCheck(o, table.data(), chars, c.utf8_text).looks(), c.looks) << c.what;
    }
}
