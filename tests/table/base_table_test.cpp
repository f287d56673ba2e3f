// The entry primitives, the base set-up and the translation loop.
#include <gtest/gtest.h>

#include <random>

#include "support.h"
#include "table_harness.h"

using umxtest::escaped;
using umxtest::Table;

TEST(EntryPrimitives, FormatsAndEmptyStrings) {
    TableEntry e;
    EXPECT_STREQ(e.str, "s-");
    EXPECT_EQ(e.skip_count(), 0);
    struct {
        void (*apply)(TableEntry&);
        const char* expected;
    } cases[] = {
        {[](TableEntry& m) { m.set_bytes(0); }, ""},
        {[](TableEntry& m) { m.set_bytes(65, 0); }, "A"},
        {[](TableEntry& m) { m.set_bytes(256 + 66); }, "B"},  // taken modulo 256
        {[](TableEntry& m) { m.set_bytes(0xC3, 0xA4); }, "\xC3\xA4"},
        {[](TableEntry& m) { m.set_bytes(0xE2, 0x84, 0xA2); }, "\xE2\x84\xA2"},
        {[](TableEntry& m) { m.set_hex(10); }, "[x A]"},
        {[](TableEntry& m) { m.set_hex(200); }, "[xC8]"},
        {[](TableEntry& m) { m.set_hex(256); }, "[x100]"},
        {[](TableEntry& m) { m.set_decimal(0); }, "[0]"},
        {[](TableEntry& m) { m.set_decimal(200); }, "[200]"},
        {[](TableEntry& m) { m.set_text("        "); }, "        "},
        {[](TableEntry& m) { m.set_text("0123456789abcdef"); }, "0123456789a"},  // bounded
    };
    for (const auto& c : cases) {
        TableEntry m;
        c.apply(m);
        EXPECT_EQ(std::string(m.str), c.expected);
    }
    e.set_skip(2);
    EXPECT_EQ(e.skip_count(), 2);
    e.reset_ext();
    EXPECT_STREQ(e.ext, "-N");
}

TEST(BaseTable, EntriesAfterClearAndNewline) {
    for (int flags : {0, 1, 2, 3}) {
        Table t(nullptr, flags);
        for (int i = 0; i < 256; ++i) {
            std::string expected;
            if (i >= 32) expected = std::string(1, char(i));
            if (i == 9) expected = "\t";
            if (i == 10 || i == 13) expected = "\n";  // CR LF: see Conversions
            EXPECT_EQ(t.str(i), expected) << "entry " << i << " flags " << flags;
            EXPECT_EQ(t.skip(i), 0);
        }
        EXPECT_EQ(t.str(256), "s-");
        EXPECT_EQ(t.ext(), "-N");
    }
}

TEST(BaseTable, TabAndNulSettings) {
    struct {
        int tabs;
        const char* tab;
    } tab_cases[] = {{0, "\t"}, {1, " "}, {2, "  "}, {3, "\t"}, {4, "    "},
                     {8, "        "}, {16, "\t"}, {-4, "\t"}};
    for (const auto& c : tab_cases) {
        EXPECT_EQ(Table(nullptr, 1, c.tabs).str(9), c.tab) << "tabs " << c.tabs;
    }
    struct {
        int nul;
        const char* entry0;
    } nul_cases[] = {{kNulDrop, ""}, {kNulBlank, " "}, {kNulKeep, ""}, {7, ""}};
    for (const auto& c : nul_cases) {
        EXPECT_EQ(Table(nullptr, 1, 0, c.nul).str(0), c.entry0) << "nul " << c.nul;
    }
}

TEST(BaseTable, Conversions) {
    struct {
        int flags, tabs, nul;
        std::string in, out;
    } cases[] = {
        {3, 0, 0, std::string("A\t\0\fB\r\n", 7), "A\tB\n"},
        {2, 0, 0, "a\rb\r", "a\nb\n"},
        // LF, CR LF and a lone CR are each one line end, wherever they stand.
        {3, 0, 0, "one\r\ntw\ro\r\n", "one\ntw\no\n"},
        {3, 0, 0, "abc\rx\ny", "abc\nx\ny"},
        {3, 0, 0, "a\r\r\nb\n\rc\r", "a\n\nb\n\nc\n"},
        {0, 0, 0, "no line end\r", "no line end\n"},
        {1, 4, 1, std::string("x\ty\0", 4), "x    y "},
        {1, 0, 0, "\x7F\x80\xFF\x1B", "\x7F\x80\xFF"},
    };
    for (const auto& c : cases) {
        Table t(nullptr, c.flags, c.tabs, c.nul);
        EXPECT_EQ(umxtest::translate(t, c.in), c.out) << escaped(c.in);
    }
}

TEST(Translation, KeptNulIsWrittenBeforeEntryZero) {
    Table t(nullptr, 1, 0, kNulKeep);
    EXPECT_EQ(umxtest::translate(t, std::string("A\0B", 3), true), std::string("A\0B", 3));
}

TEST(Translation, SkipCountsAtTheEndOfTheData) {
    Table t;
    t.e[0xE2].set_text("<3>");
    t.e[0xE2].set_skip(2);
    t.e[0xCE].set_text("<2>");
    t.e[0xCE].set_skip(1);
    struct {
        std::string in, out;
    } cases[] = {
        {"a\xE2\x84\xA2z", "a<3>z"},
        {"a\xE2\x84", "a<3>"},  // lead byte second-to-last
        {"a\xE2", "a<3>"},      // lead byte last
        {"\xCE\xA9\xCE", "<2><2>"},
    };
    for (const auto& c : cases) EXPECT_EQ(umxtest::translate(t, c.in), c.out) << escaped(c.in);
}

TEST(Translation, NeverWritesEntry256) {
    Table t;
    std::string all;
    for (int i = 0; i < 256; ++i) all += char(i);
    // "s-" is the text a fresh entry holds, so it would betray entry 256. The data cannot produce
    // it by itself, as s is followed by t in the ascending bytes.
    EXPECT_EQ(umxtest::translate(t, all).find("s-"), std::string::npos);
}

// The fast loop against the plain one, on random data through random
// tables with random skip counts.
TEST(Translation, FastLoopMatchesPlainLoop) {
    std::mt19937 rng(20261222);
    for (int trial = 0; trial < 300; ++trial) {
        Table t(nullptr, int(rng() % 4));
        for (int k = 0; k < 20; ++k) {
            int i = int(rng() % 256);
            switch (rng() % 4) {
                case 0: t.e[i].set_bytes(0); break;
                case 1: t.e[i].set_text("0123456789a"); break;
                case 2: t.e[i].set_bytes(int(rng() % 256), int(rng() % 256)); break;
                case 3: t.e[i].set_skip(int(rng() % 3)); break;
            }
        }
        std::string data(rng() % 3000, '\0');
        for (char& c : data) c = char(rng() % 4 ? 'a' + rng() % 26 : rng() % 256);
        bool keep = rng() % 2;
        EXPECT_NE(umxtest::translate(t, data, keep), "<fast and plain loops differ>")
            << "trial " << trial;
    }
}
