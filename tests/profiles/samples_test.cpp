// The German sample texts in examples/ (written by examples/make_samples.py):
// each, as its machine stored it, is detected as its character set and
// converts to the UTF-8 original with LF line ends; first through detection
// and table set-up in the process, then through the real umx binary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert.h"
#include "detect.h"
#include "state.h"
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
    Imported r{rank_styles(scan, 0), scan.flags, {}};
    umxtest::Table table;
    setup_table(table.e.data(), 0, r.style, r.flags);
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
    EXPECT_EQ(escaped(umxtest::convert(&mt::SetPc, pc, got.flags)), escaped(utf8));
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
            umxtest::RunResult r = umxtest::run({umx, file});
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

}  // namespace
