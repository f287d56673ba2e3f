// libumlautix through its public header alone, as a program that uses it
// sees it: buffers, streams and files, two threads with options of their
// own at once, and what the calls refuse.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "support.h"
#include "umlautix.h"

using umxtest::escaped;

namespace {

// "Grüße" in code page 437, a TAB, a NUL, and a line ending in CR LF.
const std::string kDosText("Gr\x81\xE1" "e\t\0x\r\n", 10);

int append(void* context, const char* bytes, size_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
    return 0;
}

umx_options defaults() {
    umx_options o;
    umx_options_init(&o);
    return o;
}

std::string convert(const std::string& text, const umx_options& options, int* status = nullptr) {
    std::string out;
    const int s = umx_convert_buffer(text.data(), text.size(), &options, append, &out, nullptr);
    if (status) *status = s;
    return out;
}

// Options of two conversions that differ in every way a shared setting
// would show: the source detected or stated, TABs, NULs, the stamp.
struct TwoSets {
    umx_options detected = defaults(), stated = defaults();
    std::string detected_out, stated_out;
    TwoSets() {
        detected.tabs = 8;
        detected.nul = UMX_NUL_BLANK;
        detected.stamp = 0;
        // Code page 437: ü ß; TAB as eight blanks, NUL as one.
        detected_out = "Gr\xC3\xBC\xC3\x9F" "e         x\n";
        stated.source = UMX_STYLE_MAC;
        stated.nul = UMX_NUL_KEEP;
        stated.stamp_name = "b.txt";
        stated.stamp_time = 946729500;  // 2000-01-01 12:25 UTC
        // Mac Roman: 0x81 Å, 0xE1 ·; TAB and NUL kept.
        stated_out = std::string("Gr\xC3\x85\xC2\xB7" "e\t\0x\n", 11) +
                     "\n\n/* --- converted with Umlautix :\n'b.txt'   10 Bytes    12:25    1/ 1/2000"
                     "\nfrom: MAC\n--- */\n";
    }
};

class Library : public testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_F(Library, AbiVersionIsTheHeaders) { EXPECT_EQ(umx_abi_version(), UMX_ABI_VERSION); }

TEST_F(Library, DetectsCodePage437WithLettersAndRule) {
    umx_options o = defaults();
    umx_detection found;
    ASSERT_EQ(umx_detect_buffer(kDosText.data(), kDosText.size(), &o, &found), UMX_OK);
    EXPECT_EQ(found.style, UMX_STYLE_PC);
    EXPECT_STREQ(umx_style_word(found.style), "pc");
    EXPECT_EQ(found.flags, UMX_HAS_LF | UMX_HAS_CR);
    EXPECT_EQ(found.rule, UMX_RULE_RANKING);
    EXPECT_EQ(found.letters[UMX_STYLE_PC], UMX_LETTER_UE_SMALL | UMX_LETTER_SZ);
    EXPECT_TRUE(found.candidate[UMX_STYLE_PC]);
    EXPECT_FALSE(found.candidate[UMX_STYLE_LATEX]) << "LaTeX competes in its own mode only";
    EXPECT_EQ(found.binary, nullptr);

    o.pass_over = UMX_PASS_OVER;
    const std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
    ASSERT_EQ(umx_detect_buffer(png.data(), png.size(), &o, &found), UMX_OK);
    EXPECT_STREQ(found.binary, "PNG image");
}

TEST_F(Library, ConvertsABufferByItsOptions) {
    const TwoSets sets;
    EXPECT_EQ(escaped(convert(kDosText, sets.detected)), escaped(sets.detected_out));
    EXPECT_EQ(escaped(convert(kDosText, sets.stated)), escaped(sets.stated_out));

    umx_options html = defaults();
    html.mode = UMX_MODE_HTML;
    html.stamp = 0;
    umx_result result;
    std::string out;
    const std::string native = "Gr\xC3\xBC\xC3\x9F" "e\n";
    ASSERT_EQ(umx_convert_buffer(native.data(), native.size(), &html, append, &out, &result), UMX_OK);
    EXPECT_EQ(out, "Gr&uuml;&szlig;e\n");
    EXPECT_EQ(result.style, UMX_STYLE_NATIVE);
    EXPECT_EQ(result.imported_instead, 0);
    EXPECT_EQ(result.bytes_out, out.size());
    // An export mode meets a foreign text: it is imported, and says so.
    out.clear();
    ASSERT_EQ(umx_convert_buffer(kDosText.data(), kDosText.size(), &html, append, &out, &result),
              UMX_OK);
    EXPECT_EQ(result.imported_instead, UMX_STYLE_PC);
}

// Bytes that are not UTF-8 and in which no German letter tells the
// source are refused with the reason, nothing written; named, the source
// imports them.
TEST_F(Library, RefusesToImportBytesWhoseSourceNothingTells) {
    const std::string french = "caf\xE9 cr\xE8me\n";  // ISO 8859-1, no German letter
    umx_options o = defaults();
    o.stamp = 0;
    umx_result result;
    std::string out;
    EXPECT_EQ(umx_convert_buffer(french.data(), french.size(), &o, append, &out, &result),
              UMX_ERROR_NO_SOURCE);
    EXPECT_EQ(out, "");
    EXPECT_NE(std::string(result.reason).find("no German letter"), std::string::npos);
    o.source = UMX_STYLE_ANSI;
    ASSERT_EQ(umx_convert_buffer(french.data(), french.size(), &o, append, &out, &result), UMX_OK);
    EXPECT_EQ(out, "caf\xC3\xA9 cr\xC3\xA8me\n");
}

// An export counts the characters its set lacks; strict, it writes
// nothing where it would need one.
TEST_F(Library, CountsStandInsAndRefusesThemWhenStrict) {
    umx_options pc = defaults();
    pc.mode = UMX_MODE_PC;
    pc.stamp = 0;
    const std::string native = "5 \xE2\x82\xAC f\xC3\xBCr \xE2\x82\xAC\n";  // "5 € für €": code page 437 has no €
    umx_result result;
    std::string out;
    ASSERT_EQ(umx_convert_buffer(native.data(), native.size(), &pc, append, &out, &result), UMX_OK);
    EXPECT_EQ(result.stand_ins, 2);
    EXPECT_NE(out.find("f\x81r"), std::string::npos) << escaped(out);

    pc.strict = 1;
    out.clear();
    EXPECT_EQ(umx_convert_buffer(native.data(), native.size(), &pc, append, &out, &result),
              UMX_ERROR_STAND_INS);
    EXPECT_EQ(out, "");
    // A file counts them too, and strict leaves it as it was.
    umxtest::ScratchDir dir;
    const std::string src = dir / "preise.txt";
    umxtest::write_file(src, native);
    EXPECT_EQ(umx_convert_file(src.c_str(), &pc, &result), UMX_ERROR_FILE);
    EXPECT_EQ(umxtest::read_file(src), native);
    pc.strict = 0;
    pc.naming = UMX_NAMING_BESIDE;
    ASSERT_EQ(umx_convert_file(src.c_str(), &pc, &result), UMX_OK) << result.reason;
    EXPECT_EQ(result.stand_ins, 2);
    pc.strict = 1;

    const std::string fits = "f\xC3\xBCr\n";
    ASSERT_EQ(umx_convert_buffer(fits.data(), fits.size(), &pc, append, &out, &result), UMX_OK);
    EXPECT_EQ(out, "f\x81r\r\n") << "with the line ends of DOS";
    EXPECT_EQ(result.stand_ins, 0);
}

// Two threads convert at once, again and again, each with its own
// options: neither ever sees the other's.
TEST_F(Library, TwoThreadsWithTwoOptionSetsNeverMeet) {
    const TwoSets sets;
    int wrong[2] = {0, 0};
    std::atomic<int> ready{0};
    auto work = [&](const umx_options& options, const std::string& want, int& errors) {
        // Both begin together, so that their conversions overlap.
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        for (int k = 0; k < 5000; ++k)
            if (convert(kDosText, options) != want) ++errors;
    };
    std::thread a(work, std::cref(sets.detected), std::cref(sets.detected_out), std::ref(wrong[0]));
    std::thread b(work, std::cref(sets.stated), std::cref(sets.stated_out), std::ref(wrong[1]));
    a.join();
    b.join();
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);
}

struct Trickle {
    std::string text;
    size_t at = 0;
    bool fail_at_end = false;
};

// One byte per call, so that the whole text is gathered from many reads.
long trickle(void* context, char* buffer, size_t size) {
    auto* t = static_cast<Trickle*>(context);
    if (t->at == t->text.size()) return t->fail_at_end ? -1 : 0;
    if (size == 0) return 0;
    buffer[0] = t->text[t->at++];
    return 1;
}

int refuse(void*, const char*, size_t) { return 1; }

TEST_F(Library, ConvertsAStreamAndStopsWhereItsEndsSay) {
    const TwoSets sets;
    Trickle source{kDosText};
    std::string out;
    ASSERT_EQ(umx_convert_stream(trickle, &source, &sets.stated, append, &out, nullptr), UMX_OK);
    EXPECT_EQ(escaped(out), escaped(sets.stated_out)) << "the stream's stamp counts its bytes";

    Trickle failing{kDosText, 0, true};
    out.clear();
    EXPECT_EQ(umx_convert_stream(trickle, &failing, &sets.stated, append, &out, nullptr),
              UMX_ERROR_SOURCE);
    EXPECT_EQ(out, "") << "nothing comes out of a text that could not be read whole";

    Trickle again{kDosText};
    EXPECT_EQ(umx_convert_stream(trickle, &again, &sets.stated, refuse, nullptr, nullptr),
              UMX_ERROR_SINK);
}

TEST_F(Library, RefusesWhatItCannotUse) {
    umx_options o = defaults();
    std::string out;
    umx_detection found;
    EXPECT_EQ(umx_convert_buffer(nullptr, 3, &o, append, &out, nullptr), UMX_ERROR_ARGUMENT);
    EXPECT_EQ(umx_convert_buffer("x", 1, nullptr, append, &out, nullptr), UMX_ERROR_ARGUMENT);
    EXPECT_EQ(umx_convert_buffer("x", 1, &o, nullptr, nullptr, nullptr), UMX_ERROR_ARGUMENT);
    EXPECT_EQ(umx_detect_buffer("x", 1, &o, nullptr), UMX_ERROR_ARGUMENT);
    EXPECT_EQ(umx_convert_file(nullptr, &o, nullptr), UMX_ERROR_ARGUMENT);
    umx_options unknown = o;
    unknown.size = 8;  // from a caller that knows too little of the struct
    EXPECT_EQ(umx_detect_buffer("x", 1, &unknown, &found), UMX_ERROR_ARGUMENT);
    // An empty text is a text: it converts to its stamp alone.
    o.stamp = 0;
    int status = -99;
    EXPECT_EQ(convert("", o, &status), "");
    EXPECT_EQ(status, UMX_OK);
    EXPECT_STREQ(umx_status_text(UMX_ERROR_SINK), "the sink stopped the conversion");
}

TEST_F(Library, ConvertsAFileByItsNamingOrIntoAnotherFolder) {
    umxtest::ScratchDir dir;
    const std::string src = dir / "brief.txt";
    umxtest::write_file(src, kDosText);
    umx_options o = defaults();
    o.stamp = 0;
    umx_result result;

    ASSERT_EQ(umx_convert_file(src.c_str(), &o, &result), UMX_OK) << result.reason;
    EXPECT_EQ(umxtest::read_file(src + "-BAK"), kDosText);
    EXPECT_EQ(escaped(umxtest::read_file(src)), escaped("Gr\xC3\xBC\xC3\x9F" "e\tx\n"));

    // The backup exists now: the file is left as it is, and the result
    // says why.
    umxtest::write_file(src, kDosText);
    EXPECT_EQ(umx_convert_file(src.c_str(), &o, &result), UMX_ERROR_FILE);
    EXPECT_STREQ(result.reason, "Backup 'brief.txt-BAK' exists, left as it is");
    EXPECT_EQ(umxtest::read_file(src), kDosText);

    const std::string out_dir = dir / "out";
    ASSERT_EQ(::mkdir(out_dir.c_str(), 0755), 0);
    o.output_dir = out_dir.c_str();
    ASSERT_EQ(umx_convert_file(src.c_str(), &o, &result), UMX_OK) << result.reason;
    EXPECT_EQ(escaped(umxtest::read_file(out_dir + "/brief.txt")),
              escaped("Gr\xC3\xBC\xC3\x9F" "e\tx\n"));
    EXPECT_EQ(umxtest::read_file(src), kDosText) << "the file itself stays";

    // Passed over, not failed, where the options say so.
    o.output_dir = nullptr;
    o.naming = UMX_NAMING_BESIDE;
    o.pass_over = UMX_PASS_OVER;
    const std::string png = dir / "bild.png";
    umxtest::write_file(png, std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    EXPECT_EQ(umx_convert_file(png.c_str(), &o, &result), UMX_PASSED_OVER);
    EXPECT_STREQ(result.reason, "PNG image");
    EXPECT_FALSE(umxtest::exists(png + "-N"));
}

}  // namespace
