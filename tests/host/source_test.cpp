// Which source a file is taken as, through umx as a user runs it: what
// detection decides for UTF-8 and for text that only looks like it,
// `--detect --why`, and `--from SOURCE`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

using umxtest::body_of;
using umxtest::read_file;
using umxtest::RunResult;
using umxtest::ScratchDir;
using umxtest::umx;
using umxtest::write_file;

namespace {

// The source line of the (last) stamp.
std::string stamp_source(const std::string& converted) {
    const size_t from = converted.rfind("\nfrom:");
    if (from == std::string::npos) return "(none)";
    return converted.substr(from + 6, converted.find('\n', from + 1) - from - 6);
}

// Converts `bytes` beside the file with `options`; the target's text.
std::string convert(const ScratchDir& dir, const std::string& bytes,
                    std::vector<std::string> options, const std::string& ending = "-N") {
    static int n = 0;
    const std::string file = dir / ("f" + std::to_string(n++));
    write_file(file, bytes);
    options.insert(options.end(), {"-o", "beside", "--", file});
    const RunResult r = umx(options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(file), bytes) << "the source was changed";
    return read_file(file + ending);
}

}  // namespace

// Text that is valid UTF-8 stays as it is, whatever its bytes are in the
// 8-bit sets; a C2 byte in text that is not UTF-8 no longer makes it UTF-8.
TEST(Source, DetectedAndConverted) {
    ScratchDir dir;
    struct {
        const char* what;
        std::string bytes;
        const char* detected;
        std::string body;
    } cases[] = {
        {"UTF-8 with a dash (80 is Mac's Ä)", "Die Ger\xC3\xA4te \xE2\x80\x93 gut\n", "native",
         "Die Ger\xC3\xA4te \xE2\x80\x93 gut\n"},
        {"UTF-8 with a euro sign (82 is TOS's ß)", "Das kostet 5 \xE2\x82\xAC f\xC3\xBCr Kinder\n",
         "native", "Das kostet 5 \xE2\x82\xAC f\xC3\xBCr Kinder\n"},
        {"DOS box corner C2 and Pruefen", "\xC2 Pr\x81" "fen Sie die Gr\x94\xE1" "e\r\n", "pc",
         "\xE2\x94\xAC Pr\xC3\xBC" "fen Sie die Gr\xC3\xB6\xC3\x9F" "e\n"},
        {"ISO 8859-1 with A circumflex", "Gr\xF6\xDF" "e \xC2\n", "ansi",
         "Gr\xC3\xB6\xC3\x9F" "e \xC3\x82\n"},
        {"Windows quotes", "\x84Gr\xFC\xDF" "e\x93\r\n", "ansi",
         "\xE2\x80\x9EGr\xC3\xBC\xC3\x9F" "e\xE2\x80\x9C\n"},
        // Only UTF-8 is judged by its form: among the 8-bit sets the ranking
        // decides, and a DOS line ─ (C4) is ANSI's Ä, which beats PC's ü.
        {"DOS line C4 and Pruefen", "\xC4\xC4 Pr\x81" "fen\r\n", "ansi",
         "\xC3\x84\xC3\x84 Pr\xC2\x81" "fen\n"},
    };
    for (const auto& c : cases) {
        const std::string file = dir / "probe";
        write_file(file, c.bytes);
        const RunResult d = umx({"--detect", file});
        EXPECT_EQ(d.out.substr(0, d.out.rfind('\t')), file + "\t" + c.detected) << c.what;
        const std::string out = convert(dir, c.bytes, {});
        EXPECT_EQ(body_of(out), c.body) << c.what;
        EXPECT_EQ(umxtest::first_invalid_utf8(body_of(out)), std::string::npos) << c.what;
    }
}

// --why: the usual line as it was, then each candidate's letters and the
// rule that decided.
TEST(Source, DetectWhy) {
    ScratchDir dir;
    struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> options;
        std::string why;
    } cases[] = {
        {"valid UTF-8", "Die Ger\xC3\xA4te \xE2\x80\x93 gut\n", {},
         "\tnative\t1\n"
         "  native \xC3\xA4\n  tos    -\n  pc     -\n  mac    \xC3\x84\n  ansi   -\n"
         "  rule:  valid UTF-8\n"},
        {"not UTF-8", "\xC2 Pr\x81" "fen Sie die Gr\x94\xE1" "e\r\n", {},
         "\tpc\t3\n"
         "  native \xC3\xA4 \xC3\xB6 \xC3\xBC \xC3\x84 \xC3\x96 \xC3\x9C \xC3\x9F\n"
         "  tos    \xC3\xB6 \xC3\xBC\n  pc     \xC3\xB6 \xC3\xBC \xC3\x9F\n  mac    -\n"
         "  ansi   -\n  rule:  not UTF-8\n"},
        {"ranking", "Gr\x9A\xA7" "e\r", {},
         "\tmac\t2\n"
         "  native -\n  tos    \xC3\x9C\n  pc     \xC3\x9C\n  mac    \xC3\xB6 \xC3\x9F\n"
         "  ansi   -\n  rule:  ranking\n"},
        {"tie", "sch\x9An\n", {},
         "\ttos\t1\n"
         "  native -\n  tos    \xC3\x9C\n  pc     \xC3\x9C\n  mac    \xC3\xB6\n  ansi   -\n"
         "  rule:  tie: earlier candidate\n"},
        {"LaTeX, a candidate in its mode", "Gr\"o\"se\n", {"--mode", "latex"},
         "\tlatex\t1\n"
         "  native -\n  tos    -\n  pc     -\n  mac    -\n  ansi   -\n"
         "  latex  \xC3\xB6 \xC3\x9F\n  rule:  LaTeX beat native\n"},
        {"plain ASCII, and --from plays no part", "Hello\n", {"--from", "mac"},
         "\tnone\t1\n"
         "  native -\n  tos    -\n  pc     -\n  mac    -\n  ansi   -\n  rule:  ranking\n"},
    };
    for (const auto& c : cases) {
        const std::string file = dir / "probe";
        write_file(file, c.bytes);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--detect", "--why", file});
        RunResult r = umx(args);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(r.out, file + c.why) << c.what;
        // Without --why, the line alone.
        args.erase(args.end() - 2);
        r = umx(args);
        EXPECT_EQ(r.out, file + c.why.substr(0, c.why.find('\n') + 1)) << c.what;
    }
    const RunResult alone = umx({"--why", dir / "probe"});
    EXPECT_EQ(alone.status, 2);
    EXPECT_NE(alone.err.find("--why goes with --detect"), std::string::npos) << alone.err;
}

// --from: no detection; the line ends are still found, the stamp names
// the source, and it works with every mode.
TEST(Source, FromSource) {
    ScratchDir dir;
    const std::string windows = "\x84Gr\xFC\xDF" "e\x93 \x80 5 f\xFCr\x92s Kind\r\n";
    struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> options;
        const char* ending;
        std::string body;
        const char* source;
    } cases[] = {
        {"win: the euro sign and the apostrophe too", windows, {"--from", "win"}, "-N",
         "\xE2\x80\x9EGr\xC3\xBC\xC3\x9F" "e\xE2\x80\x9C \xE2\x82\xAC 5 f\xC3\xBCr\xE2\x80\x99s Kind\n",
         " WIN"},
        {"ansi reads them as ISO 8859-1 with its own 92", windows, {"--from", "ansi"}, "-N",
         "\xE2\x80\x9EGr\xC3\xBC\xC3\x9F" "e\xE2\x80\x9C \xC2\x80 5 f\xC3\xBCr\xC2\xB4s Kind\n",
         " ANSI"},
        {"mac: an oe-only Mac text, CR line ends", "sch\x9An\rzwei\r", {"--from", "mac"}, "-N",
         "sch\xC3\xB6n\nzwei\n", " MAC"},
        {"by number", "sch\x9An\r", {"--from", "4"}, "-N", "sch\xC3\xB6n\n", " MAC"},
        {"tos, though it looks like PC", "Gr\x94\xE1" "e\n", {"--from", "tos"}, "-N",
         "Gr\xC3\xB6\xC3\x9F" "e\n", " TOS"},
        {"native: a C2 text left as it is", "Gr\xF6\xDF" "e \xC2\n", {"--from", "native"}, "-N",
         "Gr\xF6\xDF" "e \xC2\n", " Be"},
        {"native with an export mode", "Gr\xC3\xB6\xC3\x9F" "e\n", {"--from", "native", "-m", "html"},
         ".html", "Gr&ouml;&szlig;e\n", " Be"},
        {"an export mode imports a foreign source", "sch\x9An\n", {"--from", "mac", "-m", "html"},
         "-N", "sch\xC3\xB6n\n", " MAC"},
        {"dumps act on every source", "\x9A\n", {"--from", "mac", "-m", "hex"}, "h", "[x9A]\n",
         " MAC"},
        {"latex outside its mode", "Gr\"o\"se\n", {"--from", "latex"}, "-N",
         "Gr\xC3\xB6\xC3\x9F" "e\n", " LATEX"},
    };
    for (const auto& c : cases) {
        const std::string out = convert(dir, c.bytes, c.options, c.ending);
        EXPECT_EQ(body_of(out), c.body) << c.what;
        EXPECT_EQ(stamp_source(out), c.source) << c.what;
    }
    // In place and with a backup as well.
    for (const char* naming : {"inplace", "backup"}) {
        const std::string file = dir / naming;
        write_file(file, "sch\x9An\n");
        const RunResult r = umx({"--from", "mac", "-o", naming, file});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(body_of(read_file(file)), "sch\xC3\xB6n\n") << naming;
    }
    for (const char* word : {"none", "ebcdic", "0", "8", "-1", "MAC", ""}) {
        const RunResult r = umx({"--from", word, dir / "inplace"});
        EXPECT_EQ(r.status, 2) << word;
        EXPECT_NE(r.err.find(std::string("invalid source '") + word + "'"), std::string::npos)
            << r.err;
    }
}

// Whatever bytes a file holds, each stated 8-bit source turns them into
// valid UTF-8: every byte value in one file (binary, hence --force),
// every source word.
TEST(Source, EveryByteOfAStatedSourceGivesValidUtf8) {
    ScratchDir dir;
    std::string all;
    for (int b = 0; b < 256; ++b) all += char(b);
    for (const char* source : {"tos", "pc", "mac", "ansi", "win"}) {
        const std::string out = convert(dir, all, {"--force", "--from", source});
        const std::string body = body_of(out);
        EXPECT_EQ(umxtest::first_invalid_utf8(body), std::string::npos)
            << source << ": " << umxtest::escaped(body);
        EXPECT_GE(body.size(), size_t(128 * 2)) << source << ": a character for every upper byte";
    }
}

// LaTeX text that is UTF-8 as well keeps its own characters with a B7 byte
// (· and ÷); LaTeX text that is not UTF-8 gets ° for a lone B7, as always.
TEST(Source, LatexInUtf8KeepsItsCharacters) {
    ScratchDir dir;
    struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> options;
        std::string body;
    } cases[] = {
        {"detected, with a division sign", "Gr\"o\"se 6 \xC3\xB7 2\n", {"-m", "latex"},
         "Gr\xC3\xB6\xC3\x9F" "e 6 \xC3\xB7 2\n"},
        {"stated, with a middle dot", "Gr\"o\"se \xC2\xB7 M\"uller\n", {"--from", "latex"},
         "Gr\xC3\xB6\xC3\x9F" "e \xC2\xB7 M\xC3\xBCller\n"},
        {"not UTF-8: a lone B7 is the degree sign", "Gr\"o\"se 20\xB7\n", {"-m", "latex"},
         "Gr\xC3\xB6\xC3\x9F" "e 20\xC2\xB0\n"},
    };
    for (const auto& c : cases) {
        const std::string out = convert(dir, c.bytes, c.options);
        EXPECT_EQ(body_of(out), c.body) << c.what;
        EXPECT_EQ(stamp_source(out), " LATEX") << c.what;
    }
}
