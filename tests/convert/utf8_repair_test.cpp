// Damaged UTF-8 read back: stray bytes of an 8-bit set among UTF-8, and
// UTF-8 encoded twice; and the texts that only look like either and must
// be left to the ordinary detection.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "detect.h"
#include "utf8_repair.h"
#include "support.h"

using umxtest::escaped;

namespace {

const unsigned char* bytes_of(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.c_str());
}

// As a conversion asks: whether the text is UTF-8 by the test support's
// own check, where sequences begin by the scan's.
Utf8Repair repair(const std::string& s, int32_t stated = kStyleNone) {
    const bool not_utf8 = umxtest::first_invalid_utf8(s) != std::string::npos;
    const bool sequences = scan_data(bytes_of(s), long(s.size())).marks & kMarkSequence;
    return repair_utf8(bytes_of(s), long(s.size()), not_utf8, sequences, stated);
}

// The UTF-8 of `text` read as Windows 1252 and saved as UTF-8 again,
// computed by Python's codecs, an independent reference.
std::string encoded_twice(const std::string& text, const char* as = "cp1252") {
    std::string hex;
    for (unsigned char c : text) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    const std::string script = std::string("import sys; d = bytes.fromhex(sys.argv[1]); ") +
                               "sys.stdout.buffer.write(d.decode('utf-8').encode('utf-8')"
                               ".decode('" + as + "').encode('utf-8'))";
    const umxtest::RunResult r = umxtest::run({"/usr/bin/python3", "-c", script, hex});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

}  // namespace

// What is read back, as what, and what is left alone.
TEST(Utf8Repair, Cases) {
    using K = Utf8Repair;
    const std::string gruesse = "Gr\xC3\xBC\xC3\x9F" "e und K\xC3\xA4" "se, \xE2\x80\x9EZitat\xE2\x80\x9C\n";
    const std::string twice = encoded_twice(gruesse);
    const std::string latin1_twice = encoded_twice(gruesse.substr(0, 16), "latin-1");
    struct {
        const char* what;
        std::string in;
        int32_t stated;
        Utf8Repair::Kind kind;
        long count;
        int32_t set;
        std::string out;  // the repaired text, where kind is not kNone
    } cases[] = {
        {"one stray 1252 byte", "Gr\xC3\xBC\xC3\x9F" "e und K\xE4" "se\n", kStyleNone, K::kStrayBytes, 1,
         kStyleWin, "Gr\xC3\xBC\xC3\x9F" "e und K\xC3\xA4" "se\n"},
        {"stray 1252 quotes", "\xC3\xBC" "ber \xC3\xA4 \x84ja\x93", kStyleNone, K::kStrayBytes, 2,
         kStyleWin, "\xC3\xBC" "ber \xC3\xA4 \xE2\x80\x9Eja\xE2\x80\x9C"},
        {"stray 437 letters: 81 is none of 1252's", "Gr\xC3\xBC\xC3\x9F" "e, K\x81" "che", kStyleNone,
         K::kStrayBytes, 1, kStylePc, "Gr\xC3\xBC\xC3\x9F" "e, K\xC3\xBC" "che"},
        {"a 1252 sign between letters is 437's letter", "\xC3\xA4\xC3\xB6 M\x84rz", kStyleNone,
         K::kStrayBytes, 1, kStylePc, "\xC3\xA4\xC3\xB6 M\xC3\xA4rz"},
        {"ISO 8859-1 text: its letters are all stray", "Gr\xFC\xDF" "e und K\xE4se\n", kStyleNone,
         K::kNone, 0, kStyleNone, ""},
        {"ISO 8859-1 with \xC2\xBBSpa\xC3\x9F\xC2\xAB (DF AB is NKo by chance)",
         "\xBBSpa\xDF\xAB und K\xE4se", kStyleNone, K::kNone, 0, kStyleNone, ""},
        {"437 frame: C4 BF is U+013F by chance", "\xDA\xC4\xC4\xBF Men\x81\r\n\xB3 \x84 \xB3\r\n",
         kStyleNone, K::kNone, 0, kStyleNone, ""},
        {"more stray bytes than UTF-8 letters", "\xC3\xA4 \xE4\xF6\xFC", kStyleNone, K::kNone, 0,
         kStyleNone, ""},
        {"stated as encoded twice: every stray byte read", "\xE4\xF6\xFC", kStyleTwice,
         K::kStrayBytes, 3, kStyleWin, "\xC3\xA4\xC3\xB6\xC3\xBC"},
        {"stated native: taken as it is", "Gr\xC3\xBC\xC3\x9F" "e und K\xE4se", kStyleNative,
         K::kNone, 0, kStyleNone, ""},
        {"stated 8-bit set: nothing", "Gr\xC3\xBC\xC3\x9F" "e und K\xE4se", kStylePc, K::kNone, 0,
         kStyleNone, ""},
        {"encoded twice through 1252", twice, kStyleNone, K::kTwice, 5, kStyleNone, gruesse},
        {"encoded twice through ISO 8859-1", latin1_twice, kStyleNone, K::kTwice, 3, kStyleNone,
         gruesse.substr(0, 16)},
        {"three times", encoded_twice(twice), kStyleNone, K::kTwice, 5, kStyleNone, gruesse},
        {"beside correct UTF-8", "K\xC3\xA4se, " + twice, kStyleNone, K::kTwice, 5, kStyleNone,
         "K\xC3\xA4se, " + gruesse},
        {"one that does not read back: nothing changes", "Gr\xC3\x83\xC2\xBC" "e, caf\xC3\xA9\xC2\xBB.",
         kStyleNone, K::kNone, 0, kStyleNone, ""},
        {"stated: each that reads back", "Gr\xC3\x83\xC2\xBC" "e, caf\xC3\xA9\xC2\xBB.", kStyleTwice,
         K::kTwice, 1, kStyleNone, "Gr\xC3\xBC" "e, caf\xC3\xA9\xC2\xBB."},
        {"correct UTF-8 with \xC3\x83 and \xC3\xA4 before plain text", "S\xC3\xA3o Paulo, \xC3\x83rger, K\xC3\xA4se",
         kStyleNone, K::kNone, 0, kStyleNone, ""},
        {"correct \xC2\xBBSpa\xC3\x9F\xC2\xAB: \xC3\x9F\xC2\xAB is no character German text holds",
         "\xC2\xBBSpa\xC3\x9F\xC2\xAB", kStyleNone, K::kNone, 0, kStyleNone, ""},
        // Met in Debian's German manual pages, correct UTF-8 all: a letter
        // before a sign that reads back outside 1252 (Ä« is U+012B), and one
        // that reads back into a letter that tells no German text.
        {"correct \xC3\x84\xC2\xAB", "U+012B \xC3\x84\xC2\xAB, Gr\xC3\xB6\xC3\x9F" "e", kStyleNone, K::kNone, 0,
         kStyleNone, ""},
        {"\xC3\x83\xC2\xA9 alone: no German letter or sign", "caf\xC3\x83\xC2\xA9", kStyleNone, K::kNone, 0,
         kStyleNone, ""},
        {"stray bytes and twice in one", "K\x81se " + twice, kStyleNone, K::kStrayBytes, 1, kStylePc,
         "K\xC3\xBCse " + gruesse},
    };
    for (const auto& c : cases) {
        const Utf8Repair r = repair(c.in, c.stated);
        EXPECT_EQ(r.kind, c.kind) << c.what << ": " << escaped(c.in);
        if (r.kind != c.kind) continue;
        EXPECT_EQ(r.count, c.count) << c.what;
        if (c.kind == K::kNone) continue;
        if (c.kind == K::kStrayBytes) EXPECT_EQ(r.set, c.set) << c.what;
        EXPECT_EQ(escaped(r.text), escaped(c.out)) << c.what;
    }
}

// Every byte of 80..FF read as each set comes out as the character the
// set's import gives it, as valid UTF-8; the first stray byte's place.
TEST(Utf8Repair, StrayBytesReadAsTheirSet) {
    for (int32_t set : {kStyleWin, kStyleAnsi, kStylePc, kStyleTos, kStyleMac}) {
        for (int b = 0x80; b <= 0xFF; ++b) {
            const std::string in = std::string("\xC3\xA4x") + char(b) + "y";
            std::string out;
            read_stray_bytes(bytes_of(in), long(in.size()), set, out);
            if (umxtest::first_invalid_utf8(in) == std::string::npos) continue;  // b makes a sequence
            EXPECT_EQ(umxtest::first_invalid_utf8(out), std::string::npos)
                << stray_set_name(set) << " " << b;
            EXPECT_EQ(out.substr(0, 3), "\xC3\xA4x");
            EXPECT_EQ(out.back(), 'y');
        }
    }
    const std::string text = "ab\n\xC3\xA4\n\xE4 \xF6";
    const StrayBytes s = find_stray_bytes(bytes_of(text), long(text.size()));
    EXPECT_EQ(s.count, 2);
    EXPECT_EQ(s.first_at, 6);
    EXPECT_EQ(s.letters, 1);
}
