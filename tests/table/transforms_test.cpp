// Upper case and the dumps as whole tables: upper case starts from the
// identity whatever the settings and line ends made of the base table, and
// the dumps write every byte by value except printable ASCII, DEL, LF, CR,
// through entry 256.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "support.h"
#include "table_harness.h"

namespace {

using umxtest::escaped;

// The table upper-cases ASCII alone; the characters from U+0080 on are
// the character map's (the export tests on umx check them).
TEST(UpperCase, WholeTableIsTheIdentityPlusTheLetterRows) {
    std::map<int, std::string> rows = {
        {0x00, ""}, {0x100, ""}};  // nothing to write for NUL and the unreached entry
    for (int c = 'a'; c <= 'z'; ++c) rows[c] = std::string(1, char(c - 'a' + 'A'));

    // Settings and line ends that make the base table differ from the
    // identity in every way they can.
    for (int flags : {1, 2}) {
        umxtest::Table t(&TableEntry::ToUpper, flags, 8, kNulBlank);
        for (int i = 0; i < kTableSize; ++i) {
            std::string want = rows.count(i) ? rows[i] : std::string(1, char(i));
            EXPECT_EQ(escaped(t.str(i)), escaped(want)) << "entry " << i << ", flags " << flags;
            EXPECT_EQ(t.skip(i), 0) << "entry " << i;
        }
    }
}

// What a dump shows for one byte, formatted independently of the table.
std::string dumped(int byte, bool hex) {
    if ((byte >= 0x20 && byte <= 0x7F) || byte == '\n' || byte == '\r')
        return std::string(1, char(byte));
    char text[16];
    if (hex)
        std::snprintf(text, sizeof text, "[x%s%X]", byte < 16 ? " " : "", unsigned(byte));
    else
        std::snprintf(text, sizeof text, "[%d]", byte);
    return text;
}

TEST(Dumps, EveryByteAndEntry256) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += char(i);
    for (bool hex : {false, true}) {
        // NUL and TAB shown by value
        umxtest::Table t(hex ? &TableEntry::HexDump : &TableEntry::DecimalDump, 3, 4, kNulBlank);
        std::string want;
        for (int i = 0; i < 256; ++i) want += dumped(i, hex);
        EXPECT_EQ(escaped(umxtest::translate(t, all)), escaped(want));
        EXPECT_EQ(t.str(256), hex ? "[x100]" : "[256]");
        for (int i = 0; i < kTableSize; ++i) EXPECT_EQ(t.skip(i), 0) << "entry " << i;
        EXPECT_EQ(t.ext(), hex ? "h" : "d");
    }
}

}  // namespace
