// The one conversion of a text (convert_text): what every face is told
// of a text comes from its value, and a refused text reaches no sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "convert_text.h"
#include "table_harness.h"

using umxtest::Settings;

namespace {

// Collects what the conversion writes; counts its begin() calls and can
// refuse them.
class Collected : public ConversionSink {
public:
    explicit Collected(bool refuse = false) : fRefuse(refuse) {}
    bool begin(const Conversion&) override {
        ++begun;
        return !fRefuse;
    }
    void write(const char* bytes, size_t count) override { text.append(bytes, count); }
    std::string text;
    int begun = 0;

private:
    bool fRefuse;
};

Conversion convert(const std::string& bytes, const ConvertOptions& options, Collected& sink,
                   const std::string& stamp = "") {
    // data[count] must be readable: a std::string has its NUL there.
    return convert_text(TextIn{reinterpret_cast<const unsigned char*>(bytes.c_str()),
                               long(bytes.size())},
                        options, stamp, sink);
}

ConvertOptions with(int mode, int pass_over = kPassOverNone, bool strict = false,
                    int source = kStyleNone) {
    ConvertOptions o = Settings(mode).options;
    o.pass_over = pass_over;
    o.strict = strict;
    o.source = source;
    o.stamp = false;
    return o;
}

// 5000 bytes of code page 437 text, more than the first block.
const std::string kText5000 = [] {
    std::string t;
    while (t.size() < 5000) t += "Gr\x94\xE1" "e\r\n";
    return t.substr(0, 5000);
}();
const std::string kPng = "\x89PNG\r\n\x1A\n" "Gr\x94\xE1" "e\r\n";
const std::string kUtf16StandIn = std::string("\xFF\xFEx\0\n\0\x1E\x20", 8);

// The value says what became of the text; a text that is refused is
// neither begun nor written.
TEST(Core, StatusAndFacts) {
    const struct {
        const char* what;
        std::string bytes;
        ConvertOptions options;
        TextStatus status;
        int32_t style;
        bool begun;
    } cases[] = {
        {"PC text", "Gr\x94\xE1" "e\r\n", with(kModeImport), TextStatus::kConverted, kStylePc, true},
        {"binary, passed over", kPng, with(kModeImport, kPassOver), TextStatus::kBinary, kStyleNone,
         false},
        {"binary, converted as asked", kPng, with(kModeImport), TextStatus::kConverted, kStylePc,
         true},
        {"no German letter, not UTF-8", "abc \xFF def\n", with(kModeImport), TextStatus::kNoSource,
         kStyleNone, false},
        {"the same, dumped", "abc \xFF def\n", with(kModeHex), TextStatus::kConverted, kStyleNone,
         true},
        {"the same, its source stated", "abc \xFF def\n",
         with(kModeImport, kPassOverNone, false, kStyleAnsi), TextStatus::kConverted, kStyleAnsi,
         true},
        {"strict export with a stand-in", "a\n\xE2\x80\x9E\n", with(kModePc, kPassOverNone, true),
         TextStatus::kStandIns, kStyleNone, true},
        {"strict export without one", "\xC3\xB6\n", with(kModePc, kPassOverNone, true),
         TextStatus::kConverted, kStyleNative, true},
        {"a stray byte, read as its set", "Gr\xC3\xBC\xC3\x9F" "e und K\xE4se\n",
         with(kModeImport), TextStatus::kConverted, kStyleNative, true},
        {"a stray byte, strict", "Gr\xC3\xBC\xC3\x9F" "e und K\xE4se\n",
         with(kModeImport, kPassOverNone, true), TextStatus::kStrayBytes, kStyleNative, false},
        {"binary data behind text", kText5000 + std::string(1, '\0') + "x", with(kModeImport, kPassOver),
         TextStatus::kBinaryData, kStyleNone, false},
        {"the same, converted as asked", kText5000 + std::string(1, '\0') + "x", with(kModeImport),
         TextStatus::kConverted, kStylePc, true},
    };
    for (const auto& c : cases) {
        Collected sink;
        const Conversion text = convert(c.bytes, c.options, sink);
        EXPECT_EQ(int(text.status), int(c.status)) << c.what;
        EXPECT_EQ(text.style, c.style) << c.what;
        EXPECT_EQ(sink.begun, c.begun ? 1 : 0) << c.what;
        if (!c.begun) EXPECT_EQ(sink.text, "") << c.what;
    }
    Collected sink;
    EXPECT_STREQ(convert(kPng, with(kModeImport, kPassOver), sink).binary, "PNG image");
    EXPECT_EQ(convert(kText5000 + std::string(1, '\0'), with(kModeImport, kPassOver), sink).status,
              TextStatus::kConverted) << "NULs that pad the text";
    EXPECT_EQ(convert(kText5000 + std::string(1, '\0') + "x", with(kModeImport, kPassOver), sink)
                  .binary_at, 5000);
    Collected stray;
    const Conversion read = convert("a\nb\n\xC3\xA4\xC3\xB6\xC3\xBC \x84ja\x93\n", with(kModeImport), stray);
    EXPECT_EQ(read.stray.count, 2);
    EXPECT_EQ(read.stray.first_line, 3);
    EXPECT_EQ(read.rule, kRuleStrayBytes);
    EXPECT_NE(stray_byte_words(read.stray).find("2 bytes of"), std::string::npos);
}

// The first stand-in's place: its byte offset in the text converted (the
// UTF-8 reading of UTF-16) and its line there, which every face tells.
TEST(Core, FirstStandInsPlace) {
    const struct {
        const char* what;
        std::string bytes;
        int64_t count;
        int64_t first_at;
        long first_line;
    } cases[] = {
        {"first line", "\xE2\x80\x9E" "a\xE2\x80\x9C\n", 2, 0, 1},
        {"third line", "a\nb\nc \xE2\x80\x9E\n", 1, 6, 3},
        {"CR line ends", "a\rb \xE2\x80\x9E\r", 1, 4, 2},
        {"UTF-16", kUtf16StandIn, 1, 2, 2},
    };
    for (const auto& c : cases) {
        Collected sink;
        const Conversion text = convert(c.bytes, with(kModePc), sink);
        EXPECT_EQ(int(text.status), int(TextStatus::kConverted)) << c.what;
        EXPECT_EQ(text.stand_ins.count, c.count) << c.what;
        EXPECT_EQ(text.stand_ins.first, U'\u201E') << c.what;
        EXPECT_EQ(text.stand_ins.first_at, c.first_at) << c.what;
        EXPECT_EQ(text.stand_ins.first_line, c.first_line) << c.what;
        const StandInWords words = stand_in_words(text.stand_ins);
        EXPECT_EQ(words.first, "\xE2\x80\x9E in line " + std::to_string(c.first_line)) << c.what;
        EXPECT_NE(words.count.find("not in code page 437"), std::string::npos) << words.count;
    }
}

// The notes a face gives come from the value: an export that imported a
// foreign text, a script converted without its stamp, UTF-16 repaired,
// the ending and file type of the result.
TEST(Core, Notes) {
    Collected sink;
    Conversion text = convert("Gr\x94\xE1" "e\r\n", with(kModeHtml), sink);
    EXPECT_EQ(text.imported_instead, kStylePc);
    EXPECT_FALSE(text.html) << "imported, not exported to HTML";

    ConvertOptions stamped = with(kModeImport);
    stamped.stamp = true;
    Collected script;
    text = convert("#!/bin/sh\necho \xC3\xB6\n", stamped, script, "\n/* header");
    EXPECT_TRUE(text.script);
    EXPECT_EQ(script.text, "#!/bin/sh\necho \xC3\xB6\n");
    Collected plain;
    text = convert("echo \xC3\xB6\n", stamped, plain, "\n/* header");
    EXPECT_FALSE(text.script);
    EXPECT_EQ(plain.text.find("\n/* header"), std::string("echo \xC3\xB6\n").size());

    Collected odd;
    text = convert(std::string("\xFF\xFEx\0y", 5), with(kModeImport), odd);
    EXPECT_EQ(text.style, kStyleUtf16le);
    EXPECT_EQ(text.rule, kRuleUtf16Mark);
    EXPECT_EQ(text.replaced, 1);

    Collected html;
    text = convert("\xC3\xB6\n", with(kModeHtml), html);
    EXPECT_TRUE(text.html);
    EXPECT_STREQ(text.ending, ".html");
    EXPECT_EQ(text.rule, kRuleUtf8);
    Collected stated;
    EXPECT_EQ(convert("x\n", with(kModeImport, kPassOverNone, false, kStylePc), stated).rule, -1);
}

// A sink that refuses to begin gets nothing, and the value says so.
TEST(Core, RefusedSinkGetsNothing) {
    Collected sink(true);
    const Conversion text = convert("Gr\x94\xE1" "e\r\n", with(kModeImport), sink);
    EXPECT_EQ(int(text.status), int(TextStatus::kRefused));
    EXPECT_EQ(sink.begun, 1);
    EXPECT_EQ(sink.text, "");
}

// Pieces after the first (a stream) go through the table the first set
// up, and come out as the whole text would.
class Pieces : public PieceSource {
public:
    explicit Pieces(std::vector<std::string> pieces) : fPieces(std::move(pieces)) {}
    long next(const unsigned char** data) override {
        if (fNext == fPieces.size()) return fFailAtEnd ? -1 : 0;
        const std::string& p = fPieces[fNext++];
        *data = reinterpret_cast<const unsigned char*>(p.c_str());
        return long(p.size());
    }
    bool fFailAtEnd = false;

private:
    std::vector<std::string> fPieces;
    size_t fNext = 0;
};

TEST(Core, PiecesComeOutAsTheWhole) {
    const ConvertOptions pc = with(kModeImport, kPassOver, false, kStylePc);
    ASSERT_TRUE(converts_in_pieces(pc));
    EXPECT_FALSE(converts_in_pieces(with(kModeImport)));
    EXPECT_FALSE(converts_in_pieces(with(kModeImport, kPassOver, false, kStyleLatex)));
    const std::string first = "Gr\x94\xE1" "e\r\n", second = "K\x94ln\r\n";
    Collected whole;
    ASSERT_EQ(int(convert(first + second, pc, whole).status), int(TextStatus::kConverted));
    Pieces more({second});
    Collected streamed;
    const auto* data = reinterpret_cast<const unsigned char*>(first.c_str());
    Conversion text = convert_text(TextIn{data, long(first.size()), &more}, pc, "", streamed);
    EXPECT_EQ(int(text.status), int(TextStatus::kConverted));
    EXPECT_EQ(streamed.text, whole.text);

    // A piece that cannot be read ends the text as unreadable.
    Pieces failing({second});
    failing.fFailAtEnd = true;
    Collected part;
    text = convert_text(TextIn{data, long(first.size()), &failing}, pc, "", part);
    EXPECT_EQ(int(text.status), int(TextStatus::kUnreadable));

    // NULs to a first piece's end are padding only where nothing follows.
    const std::string padded = std::string("abc\n") + std::string(8, '\0');
    const auto* p = reinterpret_cast<const unsigned char*>(padded.c_str());
    Collected a, b;
    EXPECT_EQ(int(convert_text(TextIn{p, long(padded.size())}, pc, "", a).status),
              int(TextStatus::kConverted));
    EXPECT_EQ(int(convert_text(TextIn{p, long(padded.size()), nullptr, true}, pc, "", b).status),
              int(TextStatus::kBinary));
}

}  // namespace

// A run outside -m latex is told which texts -m latex would read as
// LaTeX: spellings that beat every other set's letters, quotations not.
TEST(Core, LatexSpellingsOutsideTheirMode) {
    const struct {
        const char* what;
        std::string bytes;
        int mode;
        bool spellings;
    } cases[] = {
        {"LaTeX", "Gr\"o\"se und \\\"Ubung\n", kModeImport, true},
        {"a quotation", "msgid \"Auth\"\n", kModeImport, false},
        {"fewer spellings than code page 437's letters", "\"a K\x84se Gr\x94\xE1" "e\r\n", kModeImport,
         false},
        {"in -m latex itself: read, not hinted", "Gr\"o\"se\n", kModeLatex, false},
        {"an export", "Gr\"o\"se\n", kModePc, true},
    };
    for (const auto& c : cases) {
        Collected sink;
        EXPECT_EQ(convert(c.bytes, with(c.mode), sink).latex_spellings, c.spellings) << c.what;
    }
}
