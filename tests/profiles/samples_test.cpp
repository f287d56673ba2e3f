// The German sample texts in examples/ (written by examples/make_samples.py):
// each, as its machine stored it, is detected as its character set and
// converts to the UTF-8 original with LF line ends; first through detection
// and table set-up in the process, then through the real umx binary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert.h"
#include "detect.h"
#include "support.h"
#include "table_harness.h"

namespace {

using umxtest::escaped;
using umxtest::read_file;

struct Sample {
    const char* file;
    int style;
    int flags;          // line-end flags: CR LF gives LF|CR, CR alone gives CR
    const char* label;  // as the stamp names the source
};

const std::vector<Sample> kSamples = {
    {"brief-dos.txt", kStylePc, kHasLF | kHasCR, " PC"},
    {"notiz-atari.txt", kStyleTos, kHasLF | kHasCR, " TOS"},
    {"rezept-mac.txt", kStyleMac, kHasCR, " MAC"},
    {"gruss-ansi.txt", kStyleAnsi, kHasLF | kHasCR, " ANSI"},
};

std::string example(const std::string& leaf) {
    return umxtest::source_dir() + "/examples/" + leaf;
}

// Detection, then the table a conversion would set up for what was found.
struct Imported {
    int style;
    int flags;
    std::string text;
};

Imported import_bytes(const std::string& bytes) {
    // std::string keeps a NUL after its data: the scan's look-ahead.
    ScanResult scan = scan_data(reinterpret_cast<const unsigned char*>(bytes.c_str()), long(bytes.size()));
    Imported r{rank_styles(scan, reinterpret_cast<const unsigned char*>(bytes.c_str()),
                             long(bytes.size()), kModeImport), scan.flags, {}};
    umxtest::Table table;
    setup_table(table.e.data(), umxtest::Settings(kModeImport).options, r.style, r.flags,
                scan.text == kTextUtf8);
    r.text = umxtest::translate(table, bytes);
    return r;
}

TEST(Samples, DetectedAsTheirSetAndImportedToTheOriginal) {
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.file);
        Imported got = import_bytes(read_file(example(s.file)));
        EXPECT_EQ(got.style, s.style);
        EXPECT_EQ(got.flags, s.flags);
        EXPECT_EQ(escaped(got.text), escaped(read_file(example(std::string("expected/") + s.file))));
        EXPECT_EQ(std::string(source_label(got.style)), s.label);
    }
}

// PC text whose only telling bytes are the letters code page 437 shares
// with the Atari ST set (no ß at E1, no ° at F8) ties TOS and PC, and the
// tie goes to TOS.  Both sets give those letters alike, so the text still
// comes out right.
TEST(Samples, PcTextWithoutPcOnlyBytesIsTakenAsTosAndComesOutTheSame) {
    const std::string pc = "\x9A" "ber Br\x81" "cken geh\x94" "ren \x8E" "rger und \x99" "l, s\x84" "gt er.\r\n";
    const std::string utf8 =
        "\xC3\x9C" "ber Br\xC3\xBC" "cken geh\xC3\xB6" "ren \xC3\x84" "rger und \xC3\x96" "l, s\xC3\xA4" "gt er.\n";
    Imported got = import_bytes(pc);
    EXPECT_EQ(got.style, kStyleTos);
    EXPECT_EQ(escaped(got.text), escaped(utf8));
    EXPECT_EQ(escaped(umxtest::convert(&TableEntry::ImportPc, pc, got.flags)), escaped(utf8));
    // With one ß in PC code the same text is PC.
    EXPECT_EQ(import_bytes(pc + "Gr\x81\xE1" "e\r\n").style, kStylePc);
}

const std::string kTrailerStart = "\n\n/* --- converted with Umlautix :";

// The body before the stamp trailer, and the trailer.
std::pair<std::string, std::string> split_stamp(const std::string& out) {
    size_t at = out.rfind(kTrailerStart);
    if (at == std::string::npos) return {out, ""};
    return {out.substr(0, at), out.substr(at)};
}

TEST(Samples, UmxConvertsEachSample) {
    const std::string umx = umxtest::bin_dir() + "/umx";
    ASSERT_TRUE(umxtest::exists(umx)) << umx;
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.file);
        const std::string original = read_file(example(s.file));
        const std::string expected = read_file(example(std::string("expected/") + s.file));
        const std::string fromLine = std::string("\nfrom:") + s.label + "\n--- */\n";

        // Beside: the source stays, the result is FILE-N.
        {
            umxtest::ScratchDir dir("beside");
            const std::string file = dir / s.file;
            umxtest::write_file(file, original);
            umxtest::RunResult r = umxtest::run({umx, "--naming", "beside", file});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            auto [body, trailer] = split_stamp(read_file(file + "-N"));
            EXPECT_EQ(escaped(body), escaped(expected));
            EXPECT_NE(trailer.find(fromLine), std::string::npos) << escaped(trailer);
            EXPECT_EQ(read_file(file), original);
        }
        // Default: the original becomes FILE-BAK, FILE holds the result.
        {
            umxtest::ScratchDir dir("backup");
            const std::string file = dir / s.file;
            umxtest::write_file(file, original);
            umxtest::RunResult r = umxtest::run({umx, "-v", file});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_NE(r.out.find(" rename: '" + file + "' \n \t to: '" + file + "-BAK'\n"), std::string::npos)
                << escaped(r.out);
            EXPECT_EQ(read_file(file + "-BAK"), original);
            auto [body, trailer] = split_stamp(read_file(file));
            EXPECT_EQ(escaped(body), escaped(expected));
            EXPECT_NE(trailer.find(fromLine), std::string::npos) << escaped(trailer);
        }
    }
}

// Beside the German letters that make each set known, the bytes of each
// set's other characters (those that are easy to leave raw: PC ε; Mac's
// quotes, accents and Apple logo; the Atari's Ø ø, Hebrew and symbols;
// Windows' quotes, dashes and the bytes 1252 leaves undefined) come out of
// the real umx as their characters, and the body is valid UTF-8.  (Mac FA ˙
// is left out: the scan counts it for TOS.)
TEST(Samples, UmxWritesValidUtf8ForEverySetsOtherCharacters) {
    const std::string umx = umxtest::bin_dir() + "/umx";
    ASSERT_TRUE(umxtest::exists(umx)) << umx;
    struct Case {
        const char* name;
        const char* label;
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"pc", " PC", "Gr\x81\xE1" "e: \xEE = 0,5\r\n",  // Grüße: ε = 0,5
         "Gr\xC3\xBC\xC3\x9F" "e: \xCE\xB5 = 0,5\n"},
        // Grüße „so“, ∏ NBSP Ÿ ⁄ ‚ ‰ U+F8FF ı ˆ ˜ ˘ ˝ ˛ ˇ
        {"mac", " MAC", "Gr\x9F\xA7" "e \xE3so\xD2, \xB8\xCA\xD9\xDA\xE2\xE4\xF0\xF5\xF6\xF7\xF9\xFD\xFE\xFF\r",
         "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x9Eso\xE2\x80\x9C, \xE2\x88\x8F\xC2\xA0\xC5\xB8\xE2\x81\x84\xE2\x80\x9A"
         "\xE2\x80\xB0\xEF\xA3\xBF\xC4\xB1\xCB\x86\xCB\x9C\xCB\x98\xCB\x9D\xCB\x9B\xCB\x87\n"},
        // Grüße, Goethe † 1832, ‹Zitat› ‡ 5 €: Mac OS Roman's signs, no Icelandic letters
        {"mac signs", " MAC", "Gr\x9F\xA7" "e, Goethe \xA0 1832, \xDCZitat\xDD \xE0 5 \xDB\r",
         "Gr\xC3\xBC\xC3\x9F" "e, Goethe \xE2\x80\xA0 1832, \xE2\x80\xB9Zitat\xE2\x80\xBA "
         "\xE2\x80\xA1 5 \xE2\x82\xAC\n"},
        // Grüße Ø ø, dalet samekh final tsadi, δ ∮ ∈ ⁿ
        {"tos", " TOS", "Gr\x81\x9E" "e \xB2\xB3 \xC5\xD0\xDC \xEB\xEC\xEE\xFC\r\n",
         "Gr\xC3\xBC\xC3\x9F" "e \xC3\x98\xC3\xB8 \xD7\x93\xD7\xA1\xD7\xA5 \xCE\xB4\xE2\x88\xAE\xE2\x88\x88\xE2\x81\xBF\n"},
        // „Grüße“ – … €, U+0081 U+008D U+008F U+0090 U+009D, Š œ Ÿ: bytes of
        // 80..9F make it Windows text
        {"win", " WIN", "\x84Gr\xFC\xDF" "e\x93 \x96 \x85 \x80 \x81\x8D\x8F\x90\x9D \x8A\x9C\x9F\r\n",
         "\xE2\x80\x9EGr\xC3\xBC\xC3\x9F" "e\xE2\x80\x9C \xE2\x80\x93 \xE2\x80\xA6 \xE2\x82\xAC "
         "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D \xC5\xA0\xC5\x93\xC5\xB8\n"},
    };
    umxtest::ScratchDir dir("others");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir / c.name;
        umxtest::write_file(file, c.in);
        umxtest::RunResult r = umxtest::run({umx, "-v", file});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string converted = read_file(file);
        auto [body, trailer] = split_stamp(converted);
        EXPECT_EQ(escaped(body), escaped(c.out));
        EXPECT_NE(trailer.find(std::string("\nfrom:") + c.label + "\n"), std::string::npos) << escaped(trailer);
        EXPECT_EQ(umxtest::first_invalid_utf8(converted), std::string::npos) << escaped(converted);
    }
}

}  // namespace
