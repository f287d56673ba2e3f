// libumlautix through its public header alone, as a program that uses it
// sees it: buffers, streams and files, two threads with options of their
// own at once, and what the calls refuse.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/mman.h>
#include <unistd.h>

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <mutex>
#include <set>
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
    umx_detection found = UMX_DETECTION_INIT;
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
    umx_result result = UMX_RESULT_INIT;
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
    umx_result result = UMX_RESULT_INIT;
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
    umx_result result = UMX_RESULT_INIT;
    std::string out;
    ASSERT_EQ(umx_convert_buffer(native.data(), native.size(), &pc, append, &out, &result), UMX_OK);
    EXPECT_EQ(result.stand_ins, 2);
    EXPECT_NE(out.find("f\x81r"), std::string::npos) << escaped(out);

    EXPECT_EQ(result.first_stand_in_offset, int64_t(native.find("\xE2\x82\xAC")));
    EXPECT_EQ(result.first_stand_in_line, 1);

    pc.strict = 1;
    out.clear();
    EXPECT_EQ(umx_convert_buffer(native.data(), native.size(), &pc, append, &out, &result),
              UMX_ERROR_STAND_INS);
    EXPECT_EQ(out, "");
    // Said as umx says it.
    EXPECT_STREQ(result.reason, "not converted: 2 characters not in code page 437 (first: "
                                "\xE2\x82\xAC in line 1)");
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
    umx_detection found = UMX_DETECTION_INIT;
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

// A value no enum of the header names is refused by every call, before
// anything is read or written: taken as one it does know, the core would
// overwrite a file without a backup (naming 7) or hand back the bytes
// unconverted (mode 1000), both as a success.
TEST_F(Library, RefusesValuesTheHeaderDoesNotName) {
    struct Case {
        const char* what;
        void (*set)(umx_options&);
        const char* reason;
    };
    const Case cases[] = {
        {"naming 7", [](umx_options& o) { o.naming = 7; }, "unknown naming 7"},
        {"naming -1", [](umx_options& o) { o.naming = -1; }, "unknown naming -1"},
        {"mode 1000", [](umx_options& o) { o.mode = 1000; }, "unknown mode 1000"},
        {"mode 53", [](umx_options& o) { o.mode = 53; }, "unknown mode 53"},
        {"mode -1", [](umx_options& o) { o.mode = -1; }, "unknown mode -1"},
        {"nul 3", [](umx_options& o) { o.nul = 3; }, "unknown nul 3"},
        {"source 14", [](umx_options& o) { o.source = UMX_STYLE_COUNT; }, "unknown source 14"},
        {"source -2", [](umx_options& o) { o.source = -2; }, "unknown source -2"},
    };
    umxtest::ScratchDir dir;
    const std::string src = dir / "brief.txt";
    umxtest::write_file(src, kDosText);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        umx_options o = defaults();
        c.set(o);
        umx_result result = UMX_RESULT_INIT;
        std::string out;
        EXPECT_EQ(umx_convert_file(src.c_str(), &o, &result), UMX_ERROR_ARGUMENT);
        EXPECT_STREQ(result.reason, c.reason);
        EXPECT_EQ(umxtest::read_file(src), kDosText);
        EXPECT_FALSE(umxtest::exists(src + "-BAK"));
        EXPECT_EQ(umx_convert_buffer(kDosText.data(), kDosText.size(), &o, append, &out, &result),
                  UMX_ERROR_ARGUMENT);
        EXPECT_EQ(out, "") << "nothing reaches the sink";
        EXPECT_EQ(umx_convert_units(kDosText.c_str(), kDosText.size(), &o,
                                    [](void*, const void*, size_t, int32_t) { return 0; }, nullptr,
                                    &result),
                  UMX_ERROR_ARGUMENT);
        umx_detection found = UMX_DETECTION_INIT;
        EXPECT_EQ(umx_detect_buffer(kDosText.data(), kDosText.size(), &o, &found),
                  UMX_ERROR_ARGUMENT);
    }
    // Every import mode below 50 is one, as the header says.
    umx_options o = defaults();
    o.mode = 49;
    o.stamp = 0;
    int status = -99;
    EXPECT_EQ(escaped(convert(kDosText, o, &status)), escaped("Gr\xC3\xBC\xC3\x9F" "e\tx\n"));
    EXPECT_EQ(status, UMX_OK);
}

TEST_F(Library, ConvertsAFileByItsNamingOrIntoAnotherFolder) {
    umxtest::ScratchDir dir;
    const std::string src = dir / "brief.txt";
    umxtest::write_file(src, kDosText);
    umx_options o = defaults();
    o.stamp = 0;
    umx_result result = UMX_RESULT_INIT;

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

namespace {

struct Units {
    std::string units;
    int32_t kind = -1;
    int calls = 0;
};

int take_units(void* context, const void* units, size_t count, int32_t kind) {
    auto* got = static_cast<Units*>(context);
    if (count) got->units.assign(static_cast<const char*>(units), count);
    got->kind = kind;
    ++got->calls;
    return 0;
}

// Whether the buffer refused `result`'s text as bytes named UTF-8 that are
// none, which the calls for a decoder hand out as they are.
bool refused_as_no_utf8(int status, const umx_result& result) {
    return status == UMX_ERROR_NO_SOURCE &&
           std::string(result.reason).rfind("not converted: the result would not", 0) == 0;
}

// The plain reading the units are held against: UTF-8 of characters below
// U+0100 alone, one byte each; anything else gives no Latin-1.
bool plain_latin1(const std::string& utf8, std::string& latin1) {
    latin1.clear();
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            latin1 += char(c);
            continue;
        }
        if ((c != 0xC2 && c != 0xC3) || i + 1 == utf8.size()) return false;
        const auto next = static_cast<unsigned char>(utf8[i + 1]);
        if ((next & 0xC0) != 0x80) return false;
        latin1 += char(((c & 0x03) << 6) | (next & 0x3F));
        ++i;
    }
    return true;
}

// Seeded text of the bytes `alphabet` draws from.
std::string random_text(unsigned seed, size_t size, const std::string& alphabet) {
    std::string text(size, ' ');
    unsigned state = seed;
    for (char& c : text) {
        state = state * 1103515245u + 12345u;
        c = alphabet[(state >> 16) % alphabet.size()];
    }
    return text;
}

std::string repeated(const std::string& piece, size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// The bytes from 0x80 on, in order: what an import that takes bytes as
// UTF-8 writes as they are.
std::string high_bytes(const std::string& bytes) {
    std::string high;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) high += c;
    return high;
}

}  // namespace

namespace {

// Seeded text of the characters (their UTF-8) `pieces` draws from.
std::string random_characters(unsigned seed, size_t count, const std::vector<std::string>& pieces) {
    std::string text;
    unsigned state = seed;
    for (size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        text += pieces[(state >> 16) % pieces.size()];
    }
    return text;
}

// The texts the calls that hand out units are held against the buffer's
// bytes on: every byte value, seeded random text (large enough to be read
// in parts on several threads), characters of every size, the cuts that
// split a character, and bytes that are no UTF-8 (each kind Python's UTF-8
// codec refuses) at the start, inside and at the end.
std::vector<std::pair<std::string, std::string>> units_texts() {
    std::string every_byte;
    for (int b = 0; b < 256; ++b) every_byte += char(b);
    const std::string letters = "aeiou nrst\r\n\x81\x84\x8E\x94\x99\x9A\xE1\xC4\xD6\xDC\xE4\xF6\xFC\xDF";
    return {
        {"empty", ""},
        {"ASCII", "plain text\n"},
        {"every byte", every_byte},
        {"every byte twice, reversed", std::string(every_byte.rbegin(), every_byte.rend()) + every_byte},
        {"UTF-8 below U+0100", "Gr\xC3\xBC\xC3\x9F" "e \xC2\xA7 \xC3\xBF\n"},
        {"UTF-8 above U+00FF", "Stra\xC3\x9F" "e \xE2\x80\x9E" "a\xE2\x80\x9C \xC5\x93\n"},
        {"UTF-8 ending in a lead byte", "Gr\xC3\xBC\xC3"},
        {"UTF-8 lead byte before ASCII", "x\xC3" "a"},
        {"random German, 40 KB", random_text(7, 40000, letters)},
        {"random German, 3 MB", random_text(11, 3 << 20, letters)},
        {"random bytes, 3 MB", random_text(13, 3 << 20, every_byte)},
        // Only two-byte characters, with and without one byte before
        // them: a cut between the parts lands inside a character in one.
        {"\xC3\xA4 alone, 3 MB", repeated("\xC3\xA4", 3 << 19)},
        {"x, then \xC3\xA4 alone, 3 MB", "x" + repeated("\xC3\xA4", 3 << 19)},
        {"3 MB of UTF-8, one euro sign at its end",
         random_text(17, 3 << 20, "abc \n") + "\xC3\xA4\xE2\x82\xAC"},
        {"UTF-8 at the bounds of the units",
         "\x7F \xC2\x80 \xC3\xBF \xC4\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 "
         "\xEF\xBF\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF\n"},
        {"UTF-8 up to U+FFFF, 6 MB",
         random_characters(19, 3 << 20, {"a", "\n", "\xC3\xA4", "\xE2\x82\xAC", "\xEF\xBF\xBF"})},
        {"UTF-8 up to U+10FFFF, 9 MB",
         random_characters(23, 3 << 20, {"a", "\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                         "\xF4\x8F\xBF\xBF"})},
        {"a surrogate's form", "a\xED\xA0\x80" "b"},
        {"overlong forms", "\xC0\x80 \xC1\xBF \xE0\x80\x80 \xF0\x80\x80\x80"},
        {"above U+10FFFF", "a\xF4\x90\x80\x80 \xF5\x80\x80\x80"},
        {"a continuation byte first", "\x80" "abc"},
        {"a character cut short at the end", "ab\xE2\x82"},
        {"2 MB of UTF-8 up to U+FFFF, then a surrogate's form",
         random_characters(29, 1 << 20, {"a", "\xC3\xA4", "\xE2\x82\xAC"}) + "\xED\xB0\x80"},
    };
}

}  // namespace

// umx_convert_units against umx_convert_buffer: the same conversion, as
// Latin-1 exactly when the bytes are UTF-8 below U+0100 (the plain reading
// above), else the bytes themselves; over every byte value in every
// source, seeded random text (large enough to be read in parts on several
// threads), the cuts that split a character, and text with no NUL behind it.
TEST_F(Library, UnitsAreTheBuffersBytesOrTheirLatin1) {
    const std::vector<std::pair<std::string, std::string>> texts = units_texts();
    struct Setting {
        const char* name;
        int32_t mode, source, nul;
    };
    std::vector<Setting> settings;
    for (int32_t source = UMX_STYLE_NONE; source < UMX_STYLE_COUNT; ++source)
        settings.push_back({"import", UMX_MODE_IMPORT, source, UMX_NUL_DROP});
    settings.push_back({"import, NUL kept", UMX_MODE_IMPORT, UMX_STYLE_PC, UMX_NUL_KEEP});
    settings.push_back({"latex", UMX_MODE_LATEX, UMX_STYLE_NONE, UMX_NUL_DROP});
    settings.push_back({"pc export", UMX_MODE_PC, UMX_STYLE_NATIVE, UMX_NUL_DROP});
    settings.push_back({"hex dump", UMX_MODE_HEX, UMX_STYLE_NONE, UMX_NUL_DROP});
    int latin1_seen = 0, bytes_seen = 0;
    for (const auto& [text_name, text] : texts) {
        for (const Setting& s : settings) {
            // The texts large enough to be read in parts go through the
            // import of UTF-8 and of code page 437 alone: the thread
            // sanitizer's run stays short.
            if (text.size() > (1 << 20) && !(s.mode == UMX_MODE_IMPORT && s.nul == UMX_NUL_DROP &&
                                             (s.source == UMX_STYLE_NATIVE || s.source == UMX_STYLE_PC)))
                continue;
            SCOPED_TRACE(std::string(text_name) + ", " + s.name + ", source " +
                         umx_style_word(s.source));
            umx_options o = defaults();
            o.stamp = 0;
            o.mode = s.mode;
            o.source = s.source;
            o.nul = s.nul;
            std::string bytes;
            umx_result by_buffer = UMX_RESULT_INIT;
            const int status =
                umx_convert_buffer(text.data(), text.size(), &o, append, &bytes, &by_buffer);
            // Bytes named UTF-8 that are none: the buffer refuses them, the
            // units hand them out as they are, for the caller's decoder.
            const bool for_decoder = refused_as_no_utf8(status, by_buffer);
            // Once read where it lies (its NUL behind it), once copied.
            for (const std::string& held : {text, text + "x"}) {
                o.terminated = held.size() == text.size();
                Units got;
                umx_result result = UMX_RESULT_INIT;
                // What the buffer refuses otherwise (no source found) is
                // refused here.
                ASSERT_EQ(umx_convert_units(held.data(), text.size(), &o, take_units, &got, &result),
                          for_decoder ? UMX_OK : status);
                if (for_decoder) {
                    ASSERT_EQ(got.calls, 1);
                    EXPECT_EQ(got.kind, UMX_UNITS_BYTES);
                    EXPECT_TRUE(high_bytes(got.units) == high_bytes(text));
                    continue;
                }
                if (status != UMX_OK) {
                    EXPECT_EQ(got.calls, 0);
                    continue;
                }
                ASSERT_EQ(got.calls, 1);
                std::string latin1;
                if (plain_latin1(bytes, latin1)) {
                    EXPECT_EQ(got.kind, UMX_UNITS_LATIN1);
                    EXPECT_TRUE(got.units == latin1) << escaped(got.units.substr(0, 200));
                } else {
                    EXPECT_EQ(got.kind, UMX_UNITS_BYTES);
                    EXPECT_TRUE(got.units == bytes) << escaped(got.units.substr(0, 200));
                }
                EXPECT_EQ(result.bytes_out, got.units.size());
                ++(got.kind == UMX_UNITS_LATIN1 ? latin1_seen : bytes_seen);
            }
        }
    }
    // Both ways out were taken.
    EXPECT_GT(latin1_seen, 0);
    EXPECT_GT(bytes_seen, 0);
}

namespace {

// What a caller's room got from umx_convert_chars.
struct Chars {
    std::string room;
    size_t count = 0;
    uint32_t bound = 0;
    int calls = 0;
};

size_t chars_width(uint32_t bound) {
    return bound == UMX_CHARS_NOT_UTF8 || bound <= 0xFF ? 1 : bound <= 0xFFFF ? 2 : 4;
}

void* chars_room(void* context, size_t count, uint32_t bound) {
    auto* got = static_cast<Chars*>(context);
    got->room.assign(count * chars_width(bound), '\xAA');  // no 0 that could pass for a unit
    got->count = count;
    got->bound = bound;
    ++got->calls;
    return got->room.data();
}

// `utf8` read by iconv into UTF-32 (the machine's order); false where
// iconv calls it no UTF-8.
bool iconv_utf32(const std::string& utf8, std::u32string& out) {
    iconv_t to = iconv_open("UTF-32LE", "UTF-8");
    if (to == iconv_t(-1)) throw std::runtime_error("no iconv from UTF-8 to UTF-32LE");
    std::string units(utf8.size() * 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    char* at = units.data();
    size_t left = utf8.size(), room = units.size();
    const bool read = iconv(to, &in, &left, &at, &room) != size_t(-1) && left == 0;
    iconv_close(to);
    out.assign(reinterpret_cast<const char32_t*>(units.data()), (units.size() - room) / 4);
    return read;
}

}  // namespace

// umx_convert_chars against umx_convert_buffer: the characters of its
// bytes (as iconv reads them), in units of the size the greatest needs,
// or the bytes themselves where they are no UTF-8.
TEST_F(Library, CharsAreTheBuffersTextInTheUnitsItNeeds) {
    int seen[5] = {};  // ASCII, one byte, two, four, no UTF-8
    for (const auto& [text_name, text] : units_texts()) {
        for (const int32_t source : {UMX_STYLE_NONE, UMX_STYLE_NATIVE, UMX_STYLE_PC}) {
            // The large texts with a stated source alone: the thread
            // sanitizer's run stays short.
            if (text.size() > (1 << 20) && source == UMX_STYLE_NONE) continue;
            SCOPED_TRACE(std::string(text_name) + ", source " + umx_style_word(source));
            umx_options o = defaults();
            o.stamp = 0;
            o.source = source;
            o.terminated = 1;
            std::string bytes;
            umx_result by_buffer = UMX_RESULT_INIT;
            int status =
                umx_convert_buffer(text.data(), text.size(), &o, append, &bytes, &by_buffer);
            if (refused_as_no_utf8(status, by_buffer)) {
                // Bytes named UTF-8 that are none: for a decoder, as the
                // units hand them out.
                Units units;
                status = umx_convert_units(text.data(), text.size(), &o, take_units, &units, nullptr);
                ASSERT_EQ(units.kind, UMX_UNITS_BYTES);
                bytes = units.units;
            }
            Chars got;
            umx_result result = UMX_RESULT_INIT;
            ASSERT_EQ(umx_convert_chars(text.data(), text.size(), &o, chars_room, &got, &result),
                      status);
            if (status != UMX_OK) {
                EXPECT_EQ(got.calls, 0);
                continue;
            }
            std::u32string chars;
            if (!iconv_utf32(bytes, chars)) {
                EXPECT_EQ(got.bound, UMX_CHARS_NOT_UTF8);
                EXPECT_TRUE(got.room == bytes) << escaped(got.room.substr(0, 200));
                ++seen[4];
            } else if (chars.empty()) {
                EXPECT_EQ(got.calls, 0);
                continue;
            } else {
                const char32_t greatest = *std::max_element(chars.begin(), chars.end());
                const uint32_t bound = greatest <= 0x7F     ? 0x7F
                                       : greatest <= 0xFF   ? 0xFF
                                       : greatest <= 0xFFFF ? 0xFFFF
                                                            : 0x10FFFF;
                ASSERT_EQ(got.bound, bound);
                ASSERT_EQ(got.count, chars.size());
                const size_t width = chars_width(bound);
                std::string units;
                for (const char32_t c : chars) units.append(reinterpret_cast<const char*>(&c), width);
                EXPECT_TRUE(got.room == units) << escaped(got.room.substr(0, 200));
                ++seen[bound == 0x7F ? 0 : width == 1 ? 1 : width == 2 ? 2 : 3];
            }
            EXPECT_EQ(got.calls, 1);
            EXPECT_EQ(result.bytes_out, got.room.size());
        }
    }
    for (const int n : seen) EXPECT_GT(n, 0);  // every way out was taken
}

TEST_F(Library, CharsRefuseWhatTheBufferRefuses) {
    umx_options o = defaults();
    Chars got;
    EXPECT_EQ(umx_convert_chars(nullptr, 1, &o, chars_room, &got, nullptr), UMX_ERROR_ARGUMENT);
    EXPECT_EQ(umx_convert_chars("a", 1, &o, nullptr, nullptr, nullptr), UMX_ERROR_ARGUMENT);
    o.mode = 1000;
    EXPECT_EQ(umx_convert_chars("a", 1, &o, chars_room, &got, nullptr), UMX_ERROR_ARGUMENT);
    EXPECT_EQ(got.calls, 0);
    // A room refused is reported, in either way out; a strict export that
    // needs stand-ins asks for none.
    o = defaults();
    o.source = UMX_STYLE_NATIVE;
    const auto refuse = [](void*, size_t, uint32_t) -> void* { return nullptr; };
    for (const std::string& text : {std::string("Gr\xC3\xBC\xC3\x9F" "e"), std::string("a\xFF")})
        EXPECT_EQ(umx_convert_chars(text.data(), text.size(), &o, refuse, nullptr, nullptr),
                  UMX_ERROR_SINK);
    o.mode = UMX_MODE_PC;
    o.strict = 1;
    const std::string needs_one = "\xE2\x82\xAC";
    EXPECT_EQ(umx_convert_chars(needs_one.c_str(), needs_one.size(), &o, chars_room, &got, nullptr),
              UMX_ERROR_STAND_INS);
    EXPECT_EQ(got.calls, 0);
}

TEST_F(Library, UnitsRefuseWhatTheBufferRefuses) {
    umx_options o = defaults();
    Units got;
    EXPECT_EQ(umx_convert_units(nullptr, 1, &o, take_units, &got, nullptr), UMX_ERROR_ARGUMENT);
    EXPECT_EQ(umx_convert_units("a", 1, &o, nullptr, nullptr, nullptr), UMX_ERROR_ARGUMENT);
    o.size = 8;
    EXPECT_EQ(umx_convert_units("a", 1, &o, take_units, &got, nullptr), UMX_ERROR_ARGUMENT);
    EXPECT_EQ(got.calls, 0);
    // A sink that fails is reported; a strict export that needs stand-ins
    // hands out nothing.
    o = defaults();
    EXPECT_EQ(umx_convert_units("a", 1, &o, [](void*, const void*, size_t, int32_t) { return 1; },
                                nullptr, nullptr),
              UMX_ERROR_SINK);
    o.mode = UMX_MODE_PC;
    o.source = UMX_STYLE_NATIVE;
    o.strict = 1;
    const std::string needs_one = "\xE2\x82\xAC";
    EXPECT_EQ(umx_convert_units(needs_one.c_str(), needs_one.size(), &o, take_units, &got, nullptr),
              UMX_ERROR_STAND_INS);
    EXPECT_EQ(got.calls, 0);
}

namespace {

// A stream's source that gives its text 64 KiB at a time.
long in_pieces(void* context, char* buffer, size_t size) {
    auto* t = static_cast<Trickle*>(context);
    const size_t n = std::min({size, t->text.size() - t->at, size_t(1) << 16});
    std::memcpy(buffer, t->text.data() + t->at, n);
    t->at += n;
    return long(n);
}

int count_calls(void* context, const char*, size_t) {
    ++*static_cast<int*>(context);
    return 0;
}

}  // namespace

// Bytes named UTF-8 (native) that are none would come out as they went
// in: the buffer and the stream refuse them with umx's words and hand
// nothing to the sink, not even where the first such byte ends 3 MB of
// UTF-8 that the translation's threads write before it is seen; the
// units hand them to the caller's decoder as they are.
TEST_F(Library, RefusesBytesNamedUtf8ThatAreNone) {
    const std::string utf8 = repeated("Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln\n", 3 << 17);
    const struct {
        const char* what;
        std::string text;
        long bad;  // the first byte that is no UTF-8; -1: converted
    } cases[] = {
        {"ISO 8859-1", "Gr\xF6\xDF" "e\n", 2},
        {"a cut sequence at the end", "ab\xE2\x80", 2},
        {"3 MB of UTF-8, then ISO 8859-1", utf8 + "K\xF6ln\n", long(utf8.size()) + 1},
        {"UTF-8", "Gr\xC3\xB6\xC3\x9F" "e\n", -1},
    };
    for (const auto& c : cases) {
        for (int32_t mode : {UMX_MODE_IMPORT, UMX_MODE_LATEX}) {
            for (int32_t on_caller_thread : {0, 1}) {
                SCOPED_TRACE(std::string(c.what) + ", mode " + std::to_string(mode) +
                             (on_caller_thread ? ", sink on the caller's thread" : ""));
                umx_options o = defaults();
                o.mode = mode;
                o.source = UMX_STYLE_NATIVE;
                o.stamp = 0;
                o.sink_on_caller_thread = on_caller_thread;
                const std::string reason = "not converted: the result would not be valid UTF-8 (byte " +
                                           std::to_string(c.bad) + ")";
                const int expected = c.bad < 0 ? UMX_OK : UMX_ERROR_NO_SOURCE;
                int calls = 0;
                umx_result result = UMX_RESULT_INIT;
                EXPECT_EQ(umx_convert_buffer(c.text.data(), c.text.size(), &o, count_calls, &calls,
                                             &result),
                          expected);
                Trickle source{c.text};
                umx_result by_stream = UMX_RESULT_INIT;
                EXPECT_EQ(umx_convert_stream(in_pieces, &source, &o, count_calls, &calls, &by_stream),
                          expected);
                Units got;
                ASSERT_EQ(umx_convert_units(c.text.data(), c.text.size(), &o, take_units, &got,
                                            nullptr),
                          UMX_OK);
                if (c.bad < 0) {
                    EXPECT_GT(calls, 0);
                    continue;
                }
                EXPECT_EQ(calls, 0) << "a refused text reached the sink";
                EXPECT_EQ(result.bytes_out, 0u);
                EXPECT_EQ(std::string(result.reason), reason);
                EXPECT_EQ(std::string(by_stream.reason), reason);
                EXPECT_EQ(got.kind, UMX_UNITS_BYTES);
                EXPECT_TRUE(got.units == c.text) << "the units, as they are";
            }
        }
    }
}

namespace {

// Where the first stand-in is: its byte offset and line, also where a
// strict export is refused, with every kind of line end; none, -1 and 0.
TEST_F(Library, StandInsCarryThePlaceOfTheFirst) {
    struct Case {
        const char* what;
        std::string text;
        int64_t line;  // of the first euro sign, 0: none
    };
    const Case cases[] = {
        {"none", "f\xC3\xBCr\n", 0},
        {"first line", "\xE2\x82\xAC 5\n", 1},
        {"LF, third line", "a\nb\xC3\xA4\nc \xE2\x82\xAC \xE2\x82\xAC\n", 3},
        {"CR LF, second line", "a\r\nb \xE2\x82\xAC\r\n", 2},
        {"CR alone, second line", "a\rb \xE2\x82\xAC\r", 2},
    };
    for (const Case& c : cases) {
        for (int strict : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (strict ? ", strict" : ""));
            umx_options o = defaults();
            o.mode = UMX_MODE_PC;
            o.stamp = 0;
            o.strict = strict;
            umx_result result = UMX_RESULT_INIT;
            std::string out;
            const int status =
                umx_convert_buffer(c.text.data(), c.text.size(), &o, append, &out, &result);
            EXPECT_EQ(status, c.line && strict ? UMX_ERROR_STAND_INS : UMX_OK);
            const size_t euro = c.text.find("\xE2\x82\xAC");
            EXPECT_EQ(result.first_stand_in_offset,
                      euro == std::string::npos ? int64_t(-1) : int64_t(euro));
            EXPECT_EQ(result.first_stand_in_line, c.line);
        }
    }
}

// `size` first in both result structs: a size the library does not know
// is refused, and nothing is written past the caller's size (a caller
// built with a later header has room the library leaves alone).
TEST_F(Library, WritesNoResultPastItsSize) {
    struct Guarded {
        umx_result result;
        unsigned char after[64];
    };
    struct GuardedDetection {
        umx_detection found;
        unsigned char after[64];
    };
    umx_options o = defaults();
    std::string out;
    for (size_t extra : {size_t(0), size_t(16)}) {
        SCOPED_TRACE(extra);
        Guarded g;
        std::memset(&g, 0xA5, sizeof g);
        g.result.size = uint32_t(sizeof g.result + extra);
        ASSERT_EQ(umx_convert_buffer(kDosText.data(), kDosText.size(), &o, append, &out, &g.result),
                  UMX_OK);
        EXPECT_EQ(g.result.size, sizeof g.result + extra) << "the caller's size stays";
        EXPECT_EQ(g.result.style, UMX_STYLE_PC);
        for (unsigned char b : g.after) ASSERT_EQ(b, 0xA5);
        GuardedDetection d;
        std::memset(&d, 0xA5, sizeof d);
        d.found.size = uint32_t(sizeof d.found + extra);
        ASSERT_EQ(umx_detect_buffer(kDosText.data(), kDosText.size(), &o, &d.found), UMX_OK);
        EXPECT_EQ(d.found.style, UMX_STYLE_PC);
        for (unsigned char b : d.after) ASSERT_EQ(b, 0xA5);
    }
    umx_result small = UMX_RESULT_INIT;
    small.size = sizeof small - 1;
    small.style = 99;
    EXPECT_EQ(umx_convert_buffer(kDosText.data(), kDosText.size(), &o, append, &out, &small),
              UMX_ERROR_ARGUMENT);
    EXPECT_EQ(small.style, 99) << "a result refused is not written";
    umx_detection unsized = UMX_DETECTION_INIT;
    unsized.size = 0;
    EXPECT_EQ(umx_detect_buffer(kDosText.data(), kDosText.size(), &o, &unsized), UMX_ERROR_ARGUMENT);
}

// No call reads a byte past `size`: the text ends where a page the
// process may not read begins (without `terminated`, the units call used
// to look at data[size]).
TEST_F(Library, ReadsNoBytePastTheText) {
    const long page = sysconf(_SC_PAGESIZE);
    void* area = mmap(nullptr, size_t(2 * page), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<char*>(area) + page, size_t(page), PROT_NONE), 0);
    char* text = static_cast<char*>(area) + page - kDosText.size();
    std::memcpy(text, kDosText.data(), kDosText.size());
    umx_options o = defaults();
    o.stamp = 0;
    const std::string want = "Gr\xC3\xBC\xC3\x9F" "e\tx\n";
    std::string out;
    EXPECT_EQ(umx_convert_buffer(text, kDosText.size(), &o, append, &out, nullptr), UMX_OK);
    EXPECT_EQ(escaped(out), escaped(want));
    umx_detection found = UMX_DETECTION_INIT;
    EXPECT_EQ(umx_detect_buffer(text, kDosText.size(), &o, &found), UMX_OK);
    Units got;
    EXPECT_EQ(umx_convert_units(text, kDosText.size(), &o, take_units, &got, nullptr), UMX_OK);
    std::string latin1;
    ASSERT_TRUE(plain_latin1(want, latin1));
    EXPECT_EQ(escaped(got.units), escaped(latin1));
    munmap(area, size_t(2 * page));
}

struct Calls {
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::string out;
};

int note_thread(void* context, const char* bytes, size_t count) {
    auto* calls = static_cast<Calls*>(context);
    std::lock_guard<std::mutex> hold(calls->lock);
    calls->threads.insert(std::this_thread::get_id());
    calls->out.append(bytes, count);
    return 0;
}

// With sink_on_caller_thread every piece comes from the calling thread,
// in order, where a large text is otherwise translated and written by
// several.
TEST_F(Library, KeepsTheSinkOnTheCallersThreadWhenAsked) {
    const std::string text = repeated("Gr\x81\xE1" "e aus M\x81nchen\r\n", (24 << 20) / 21);
    umx_options o = defaults();
    o.stamp = 0;
    Calls anywhere;
    ASSERT_EQ(umx_convert_buffer(text.data(), text.size(), &o, note_thread, &anywhere, nullptr),
              UMX_OK);
    if (anywhere.threads.size() < 2)
        GTEST_SKIP() << "one thread translated the text: nothing to keep on the caller's";
    o.sink_on_caller_thread = 1;
    Calls here;
    ASSERT_EQ(umx_convert_buffer(text.data(), text.size(), &o, note_thread, &here, nullptr), UMX_OK);
    EXPECT_EQ(here.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_TRUE(here.out == anywhere.out) << "the same bytes, in the same order";
}

}  // namespace

namespace {

// One table of words: each value of a kind has one word and each word one
// value, both ways; every mode, naming, NUL handling, style and rule of
// the header has its word, and a style's is umx_style_word's.
TEST_F(Library, WordsNameEveryValueOnceBothWays) {
    struct Kind {
        int kind;
        std::vector<int32_t> values;  // each must have a word
    };
    std::vector<int32_t> styles, rules;
    for (int32_t s = 0; s < UMX_STYLE_COUNT; ++s) styles.push_back(s);
    for (int32_t r = UMX_RULE_UTF8; r <= UMX_RULE_EURO; ++r) rules.push_back(r);
    std::vector<int32_t> reasons;
    for (int32_t r = UMX_REASON_FOLDER; r < UMX_REASON_COUNT; ++r) reasons.push_back(r);
    const Kind kinds[] = {
        {UMX_WORDS_MODE,
         {UMX_MODE_IMPORT, UMX_MODE_HTML, UMX_MODE_7BIT, UMX_MODE_LATEX, UMX_MODE_TOS, UMX_MODE_MAC,
          UMX_MODE_UPPER, UMX_MODE_PC, UMX_MODE_ANSI, UMX_MODE_WIN, UMX_MODE_ADD_NL,
          UMX_MODE_DECIMAL, UMX_MODE_HEX}},
        {UMX_WORDS_NAMING, {UMX_NAMING_BACKUP, UMX_NAMING_BESIDE, UMX_NAMING_IN_PLACE}},
        {UMX_WORDS_NUL, {UMX_NUL_DROP, UMX_NUL_BLANK, UMX_NUL_KEEP}},
        {UMX_WORDS_SOURCE, styles},
        {UMX_WORDS_RULE, rules},
        {UMX_WORDS_REASON, reasons},
        {UMX_WORDS_REASON_ONE, reasons},
        {UMX_WORDS_REASON_MANY, reasons},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.kind);
        std::set<std::string> words;
        std::set<int32_t> values;
        int32_t value = -1;
        int i = 0;
        for (; const char* word = umx_word_at(k.kind, i, &value); ++i) {
            EXPECT_TRUE(words.insert(word).second) << word << " twice";
            EXPECT_TRUE(values.insert(value).second) << value << " twice";
            EXPECT_STREQ(umx_word(k.kind, value), word);
            int32_t back = -1;
            EXPECT_EQ(umx_value(k.kind, word, &back), UMX_OK) << word;
            EXPECT_EQ(back, value) << word;
        }
        EXPECT_EQ(size_t(i), k.values.size()) << "words for no value of the header";
        for (int32_t v : k.values) EXPECT_NE(umx_word(k.kind, v), nullptr) << v << " has no word";
        int32_t untouched = 7;
        EXPECT_EQ(umx_value(k.kind, "sideways", &untouched), UMX_ERROR_ARGUMENT);
        EXPECT_EQ(untouched, 7);
    }
    for (int32_t s : styles) EXPECT_STREQ(umx_word(UMX_WORDS_SOURCE, s), umx_style_word(s));
    EXPECT_EQ(umx_word(UMX_WORDS_MODE, 4), nullptr) << "an import mode without a name";
    EXPECT_EQ(umx_word(UMX_WORDS_REASON, UMX_REASON_NONE), nullptr);
    EXPECT_STREQ(umx_word(UMX_WORDS_REASON_MANY, UMX_REASON_OTHER_FS),
                 "folders on other file systems");
    EXPECT_EQ(umx_word_at(UMX_WORDS_KINDS, 0, nullptr), nullptr);
    EXPECT_EQ(umx_word_at(UMX_WORDS_MODE, -1, nullptr), nullptr);
    EXPECT_EQ(umx_value(UMX_WORDS_MODE, nullptr, nullptr), UMX_ERROR_ARGUMENT);
}

}  // namespace

namespace {

// Into another folder as umx -O: made where it is missing, and a file of
// the result's name there passed over (with why) unless forced, the
// source and that file untouched either way.
TEST_F(Library, IntoAFolderMakesItAndPassesOverWhatIsThere) {
    umxtest::ScratchDir dir;
    const std::string src = dir / "brief.txt";
    umxtest::write_file(src, kDosText);
    const std::string converted = "Gr\xC3\xBC\xC3\x9F" "e\tx\n";
    umx_options o = defaults();
    o.stamp = 0;
    const std::string made = dir / "neu";
    o.output_dir = made.c_str();
    umx_result result = UMX_RESULT_INIT;
    ASSERT_EQ(umx_convert_file(src.c_str(), &o, &result), UMX_OK) << result.reason;
    EXPECT_EQ(escaped(umxtest::read_file(made + "/brief.txt")), escaped(converted));

    umxtest::write_file(made + "/brief.txt", "mine");
    EXPECT_EQ(umx_convert_file(src.c_str(), &o, &result), UMX_PASSED_OVER);
    EXPECT_EQ(result.passed_over, UMX_PASSED_TARGET);
    EXPECT_EQ(std::string(result.reason), "'" + made + "/brief.txt' exists");
    EXPECT_EQ(umxtest::read_file(made + "/brief.txt"), "mine");
    EXPECT_EQ(umxtest::read_file(src), kDosText);

    o.force = 1;
    ASSERT_EQ(umx_convert_file(src.c_str(), &o, &result), UMX_OK) << result.reason;
    EXPECT_EQ(result.passed_over, 0);
    EXPECT_EQ(escaped(umxtest::read_file(made + "/brief.txt")), escaped(converted));

    // Only the folder itself is made: its parent must be there.
    const std::string deeper = dir / "nicht/da";
    o.output_dir = deeper.c_str();
    EXPECT_EQ(umx_convert_file(src.c_str(), &o, &result), UMX_ERROR_FILE);
    // umx -O's words.
    EXPECT_NE(std::string(result.reason).find("cannot open the folder"), std::string::npos)
        << result.reason;
    EXPECT_FALSE(umxtest::exists(dir / "nicht"));
    EXPECT_EQ(umxtest::read_file(src), kDosText);
}

}  // namespace

namespace {

// A file's result says what a buffer's says of the same text (source,
// line ends, stand-ins and the first one's place), and bytes_out is the
// result's size, in every naming; strict refused, the place too.
TEST_F(Library, AFilesResultIsTheBuffersOfItsText) {
    struct Case {
        const char* what;
        std::string text;
        int32_t mode;
    };
    const Case cases[] = {
        {"code page 437, CR LF", kDosText, UMX_MODE_IMPORT},
        {"Mac, CR alone", "M\x9Fller\rK\x9Aln\r", UMX_MODE_IMPORT},
        {"an export with stand-ins", "a\nf\xC3\xBCr 5 \xE2\x82\xAC\n", UMX_MODE_PC},
    };
    umxtest::ScratchDir dir;
    const std::string out_dir = dir / "out";
    for (const Case& c : cases) {
        for (int32_t naming : {int32_t(UMX_NAMING_BACKUP), int32_t(UMX_NAMING_BESIDE),
                               int32_t(UMX_NAMING_IN_PLACE), int32_t(-1)}) {
            SCOPED_TRACE(std::string(c.what) + ", naming " + std::to_string(naming));
            umx_options o = defaults();
            o.mode = c.mode;
            o.stamp = 0;
            o.force = 1;
            o.naming = naming < 0 ? UMX_NAMING_BACKUP : naming;
            o.output_dir = naming < 0 ? out_dir.c_str() : nullptr;
            umx_result by_buffer = UMX_RESULT_INIT;
            std::string out;
            ASSERT_EQ(umx_convert_buffer(c.text.data(), c.text.size(), &o, append, &out,
                                         &by_buffer),
                      UMX_OK);
            const std::string src = dir / "text.txt";
            ::unlink((src + "-BAK").c_str());
            umxtest::write_file(src, c.text);
            umx_result by_file = UMX_RESULT_INIT;
            ASSERT_EQ(umx_convert_file(src.c_str(), &o, &by_file), UMX_OK) << by_file.reason;
            EXPECT_EQ(by_file.style, by_buffer.style);
            EXPECT_EQ(by_file.flags, by_buffer.flags);
            EXPECT_EQ(by_file.stand_ins, by_buffer.stand_ins);
            EXPECT_EQ(by_file.first_stand_in_offset, by_buffer.first_stand_in_offset);
            EXPECT_EQ(by_file.first_stand_in_line, by_buffer.first_stand_in_line);
            EXPECT_EQ(by_file.bytes_out, out.size());
        }
    }
    umx_options strict = defaults();
    strict.mode = UMX_MODE_PC;
    strict.strict = 1;
    const std::string src = dir / "preise.txt";
    umxtest::write_file(src, cases[2].text);
    umx_result refused = UMX_RESULT_INIT;
    EXPECT_EQ(umx_convert_file(src.c_str(), &strict, &refused), UMX_ERROR_FILE);
    EXPECT_EQ(refused.first_stand_in_offset, int64_t(cases[2].text.find("\xE2\x82\xAC")));
    EXPECT_EQ(refused.first_stand_in_line, 2);
    EXPECT_EQ(refused.bytes_out, 0u) << "nothing was written under a name";
    EXPECT_EQ(umxtest::read_file(src), cases[2].text);
}

}  // namespace
