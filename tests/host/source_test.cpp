// Which source a file is taken as, through umx as a user runs it: what
// detection decides for UTF-8 and for text that only looks like it,
// `--detect --why`, and `--from SOURCE`.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support.h"

using umxtest::body_of;
using umxtest::escaped;
using umxtest::stamp_source;
using umxtest::read_file;
using umxtest::RunResult;
using umxtest::ScratchDir;
using umxtest::umx;
using umxtest::write_file;

namespace {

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
        {"Windows quotes", "\x84Gr\xFC\xDF" "e\x93\r\n", "win",
         "\xE2\x80\x9EGr\xC3\xBC\xC3\x9F" "e\xE2\x80\x9C\n"},
        // Two DOS lines ─ (C4) are ANSI's Ä, which beats PC's ü (81) by
        // the letters, but no German word has ÄÄ: a box line, as three are.
        {"DOS line C4 C4 and Pruefen", "\xC4\xC4 Pr\x81" "fen\r\n", "pc",
         "\xE2\x94\x80\xE2\x94\x80 Pr\xC3\xBC" "fen\n"},
        {"DOS line of three C4 and Pruefen", "\xC4\xC4\xC4 Pr\x81" "fen\r\n", "pc",
         "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80 Pr\xC3\xBC" "fen\n"},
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
        {"tie", "\x9A" "bung\n", {},
         "\ttos\t1\n"
         "  native -\n  tos    \xC3\x9C\n  pc     \xC3\x9C\n  mac    \xC3\xB6\n  ansi   -\n"
         "  rule:  tie: earlier candidate\n"},
        {"reads as German", "sch\x9An\n", {},
         "\tmac\t1\n"
         "  native -\n  tos    \xC3\x9C\n  pc     \xC3\x9C\n  mac    \xC3\xB6\n  ansi   -\n"
         "  rule:  reads as German\n"},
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

// What the file shows beside its letters: line ends, DOS box drawing, ¶
// and §, the Atari's signs, the bytes 80..9F of Windows text, box lines
// that ISO 8859-1 reads as letters.  Each case: what --detect says, the
// rule --why names, the body of the conversion.
TEST(Source, WhatTheFileShows) {
    ScratchDir dir;
    struct {
        const char* what;
        std::string bytes;
        const char* detected;
        const char* rule;
        std::string body;
    } cases[] = {
        // ö (9A) is TOS's and PC's Ü: they tie, above Mac's ö.
        {"Mac text with CR line ends", "Sie ist sch\x9An\rund m\x9Agen\r", "mac",
         "tie: line ends", "Sie ist sch\xC3\xB6n\nund m\xC3\xB6gen\n"},
        // With LF: TOS and PC read schÜn, a capital after a small letter;
        // Mac reads schön.
        {"the same bytes with LF: Mac reads as German", "sch\x9An\n", "mac",
         "reads as German", "sch\xC3\xB6n\n"},
        {"a DOS box around ue", "\xDA\xC4\xC4\xC4\xBF\r\n\xB3 Pr\x81" "fen \xB3\r\n\xC0\xC4\xC4\xC4\xD9\r\n",
         "pc", "tie: box drawing",
         "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x90\n\xE2\x94\x82 Pr\xC3\xBC" "fen "
         "\xE2\x94\x82\n\xE2\x94\x94\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x98\n"},
        {"a DOS paragraph sign", "\x15 823 BGB: sch\x94n\r\n", "pc", "tie: box drawing",
         "\xC2\xA7 823 BGB: sch\xC3\xB6n\n"},
        {"the Atari's paragraph sign", "\xDD 5 ist sch\x94n\r\n", "tos", "tie: Atari signs",
         "\xC2\xA7 5 ist sch\xC3\xB6n\n"},
        // B3 is the Atari's ø and 437's │: it tells nothing.
        {"an Atari o slash", "Bj\xB3rn ist sch\x94n\r\n", "tos", "tie: earlier candidate",
         "Bj\xC3\xB8rn ist sch\xC3\xB6n\n"},
        {"Windows text with an ellipsis (85, Mac's Oe) and CR LF", "F\xFCr M\xFCller \x85 sch\xF6n\r\n",
         "win", "bytes 80-9F: Windows", "F\xC3\xBCr M\xC3\xBCller \xE2\x80\xA6 sch\xC3\xB6n\n"},
        {"Windows apostrophe and euro", "Geht\x92s f\xFCr 5 \x80?\r\n", "win", "bytes 80-9F: Windows",
         "Geht\xE2\x80\x99s f\xC3\xBCr 5 \xE2\x82\xAC?\n"},
        {"ISO 8859-1 without 80..9F stays ANSI", "F\xFCr M\xFCller\r\n", "ansi", "ranking",
         "F\xC3\xBCr M\xC3\xBCller\n"},
        {"Mac's letters in CR LF text, where no other set found one", "Gr\xA7" "e\r\n", "mac",
         "ranking", "Gr\xC3\x9F" "e\n"},
        {"a yen sign (A5, Mac's bullet) in CR LF text", "5 \xA5 f\xFCr M\xFCller\r\n", "ansi",
         "line ends: CR LF, not Mac", "5 \xC2\xA5 f\xC3\xBCr M\xC3\xBCller\n"},
        {"a DOS tree (ISO 8859-1: ÃÄ) beside Pruefen", "\xC3\xC4 Pr\x81" "fen\r\n", "pc", "tie: box drawing",
         "\xE2\x94\x9C\xE2\x94\x80 Pr\xC3\xBC" "fen\n"},
        {"GRUESSE in ISO 8859-1 capitals", "GR\xDC\xDF" "E\r\n", "ansi", "ranking", "GR\xC3\x9C\xC3\x9F" "E\n"},
        // ─ (C4) and ▀ (DF) are ISO 8859-1's Ä and ß; in runs they are lines.
        {"DOS box lines in runs are no ANSI letters", "\xC4\xC4\xC4 Pr\x81" "fen \xDF\xDF\xDF\r\n", "pc",
         "tie: box drawing",
         "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80 Pr\xC3\xBC" "fen \xE2\x96\x80\xE2\x96\x80\xE2\x96\x80\n"},
        // Where the letters' bytes are quotes, dashes or box lines in one
        // set and letters in words in another, the text is the other's.
        {"Windows quotes around Kaese (TOS: ä before K, ∑ in the word)", "\x84K\xE4se\x93\r\n",
         "win", "reads as German", "\xE2\x80\x9EK\xC3\xA4se\xE2\x80\x9C\n"},
        {"Windows single quotes (TOS: ß for the quote, ⁿ in Kueche)",
         "Die K\xFC" "che \x82klein\x91, gr\xFCn.\r\n", "win", "reads as German",
         "Die K\xC3\xBC" "che \xE2\x80\x9Aklein\xE2\x80\x98, gr\xC3\xBCn.\n"},
        {"Windows quotes and a dash, no letter", "\x84Zitat\x93 \x96 gut\r\n", "win",
         "reads as German", "\xE2\x80\x9EZitat\xE2\x80\x9C \xE2\x80\x93 gut\n"},
        // ─ (C4) in a run of two or beside another box byte is no letter.
        {"a DOS frame line beside Kaese (ISO 8859-1: ÚÄÄ¿, „ in the word)",
         "\xDA\xC4\xC4\xBF K\x84se\r\n", "pc", "tie: box drawing",
         "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x90 K\xC3\xA4se\n"},
        {"a DOS double frame round Menue (TOS: Hebrew runs; ISO 8859-1: ÖÄÄÄ)",
         "\xD6\xC4\xC4\xC4\xB7\r\n\xBA Men\x81 \xBA\r\n\xD3\xC4\xC4\xC4\xBD\r\n", "pc",
         "reads as German",
         "\xE2\x95\x93\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x95\x96\n\xE2\x95\x91 Men\xC3\xBC "
         "\xE2\x95\x91\n\xE2\x95\x99\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x95\x9C\n"},
        {"a Windows ellipsis, no letter (Mac: Ö between blanks)", "Aufruf: [OPTION] \x85 {Skript}\r\n",
         "win", "reads as German", "Aufruf: [OPTION] \xE2\x80\xA6 {Skript}\n"},
        // 82 counts as TOS's ß, above ANSI's Ü; Windows reads its quotes.
        {"Windows single quotes round signs", "\xDC" "BERSICHT\r\n dash (\x82-\x91), space: \x82 \x91, line \x82\\n\x91\r\n",
         "win", "reads as German",
         "\xC3\x9C" "BERSICHT\n dash (\xE2\x80\x9A-\xE2\x80\x98), space: \xE2\x80\x9A \xE2\x80\x98, line "
         "\xE2\x80\x9A\\n\xE2\x80\x98\n"},
        {"an Atari text with a quoted ss (PC: Pts sign)", "Deutsch (\x99sterreich)\r\nGerman (Bone, \xAF\x9E\xAE unten)\r\n",
         "tos", "ranking", "Deutsch (\xC3\x96sterreich)\nGerman (Bone, \xC2\xBB\xC3\x9F\xC2\xAB unten)\n"},
        // B8 B7 A9 are 437's ╕ ╖ ⌐ beside its box drawing, · © ® elsewhere.
        {"box corners and the signs outside boxes", "\xD5\xCD\xCD\xB8 Men\x81 \xA9 1990 \xB8 \xB7\r\n",
         "pc", "tie: box drawing",
         "\xE2\x95\x92\xE2\x95\x90\xE2\x95\x90\xE2\x95\x95 Men\xC3\xBC \xC2\xAE 1990 \xC2\xA9 \xC2\xB7\n"},
        // Two § (15) in a short DOS text are no control bytes.
        {"DOS paragraph signs twice", "\x15\x15 823 BGB: Gr\x81\xE1" "e\r\n", "pc", "ranking",
         "\xC2\xA7\xC2\xA7 823 BGB: Gr\xC3\xBC\xC3\x9F" "e\n"},
        // Mac OS Roman's signs: ANSI reads ‹ › ﬂ as Ü Ý ß, all out of place.
        {"Mac signs and ligatures", "Gr\x9F\xA7" "e, Goethe \xA0 1832, \xDCZitat\xDD, Ein\xDF" "u\xA7\r",
         "mac", "reads as German",
         "Gr\xC3\xBC\xC3\x9F" "e, Goethe \xE2\x80\xA0 1832, \xE2\x80\xB9Zitat\xE2\x80\xBA, "
         "Ein\xEF\xAC\x82u\xC3\x9F\n"},
        // ¤ (A4) beside a number is ISO 8859-15's €.
        {"an amount with A4: ISO 8859-15", "Das kostet 5 \xA4 f\xFCr Kinder\n", "latin9",
         "euro beside a number: ISO 8859-15", "Das kostet 5 \xE2\x82\xAC f\xC3\xBCr Kinder\n"},
        {"A4 beside no number stays ISO 8859-1", "Gr\xFC\xDF" "e \xA4\n", "ansi", "ranking",
         "Gr\xC3\xBC\xC3\x9F" "e \xC2\xA4\n"},
        {"an ISO 8859-1 ss alone is a letter", "Stra\xDF" "e \xFC\xDF\xDF\xDF\r\n", "ansi", "ranking",
         "Stra\xC3\x9F" "e \xC3\xBC\xC3\x9F\xC3\x9F\xC3\x9F\n"},
    };
    for (const auto& c : cases) {
        const std::string file = dir / "probe";
        write_file(file, c.bytes);
        const RunResult d = umx({"--detect", "--why", file});
        EXPECT_EQ(d.out.substr(0, d.out.find('\n') - 1), file + "\t" + c.detected + "\t")
            << c.what << "\n" << d.out;
        EXPECT_NE(d.out.find(std::string("  rule:  ") + c.rule + "\n"), std::string::npos)
            << c.what << "\n" << d.out;
        const std::string out = convert(dir, c.bytes, {});
        EXPECT_EQ(body_of(out), c.body) << c.what;
    }
}

// Nothing is written that is not UTF-8: a file that is not UTF-8 and holds
// no German letter is left as it was, with the reason, and counted as
// skipped; plain ASCII and UTF-8 without a letter are converted.
TEST(Source, NoLetterNotUtf8IsPassedOver) {
    ScratchDir dir;
    struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> options;
        bool converted;
    } cases[] = {
        {"DOS box art", "\xDA\xC4\xC4\xC4\xBF\r\n\xC0\xC4\xC4\xC4\xD9\r\n", {}, false},
        {"a French letter in ISO 8859-1", "caf\xE9 cr\xE8me\n", {}, false},
        {"also in mode latex", "caf\xE9\n", {"-m", "latex"}, false},
        {"and with --force", "caf\xE9\n", {"--force"}, false},
        {"plain ASCII", "Hello\n", {}, true},
        {"UTF-8 without a German letter", "caf\xC3\xA9\n", {}, true},
        {"named with --from", "caf\xE9\n", {"--from", "ansi"}, true},
        {"a dump is no import", "caf\xE9\n", {"-m", "hex"}, true},
    };
    for (const auto& c : cases) {
        const std::string file = dir / "probe";
        write_file(file, c.bytes);
        std::vector<std::string> args = c.options;
        args.push_back(file);
        const RunResult r = umx(args);
        EXPECT_EQ(r.status, 0) << c.what << r.err;
        EXPECT_EQ(r.err.find("no German letter tells its source; name it with --from, skipped") !=
                      std::string::npos,
                  !c.converted)
            << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.converted ? "1 converted, 0 skipped"
                                         : "0 converted, 1 skipped (1 without a German letter)"),
                  std::string::npos)
            << c.what << ": " << r.err;
        if (!c.converted) {
            EXPECT_EQ(read_file(file), c.bytes) << c.what;
            EXPECT_FALSE(umxtest::exists(file + "-BAK")) << c.what;
        }
        std::remove(file.c_str());
        std::remove((file + "-BAK").c_str());
        std::remove((file + "h").c_str());
    }
}

// A script (#! on its first line) is converted without the stamp, which
// would break it, and says so; its backup marks it as converted.
TEST(Source, ScriptsGetNoStamp) {
    ScratchDir dir;
    const std::string file = dir / "x.sh";
    write_file(file, "#!/bin/sh\r\necho Gr\x81\xE1" "e\r\n");
    RunResult r = umx({file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(file), "#!/bin/sh\necho Gr\xC3\xBC\xC3\x9F" "e\n");
    EXPECT_NE(r.err.find("umx: '" + file + "': a script: converted without the stamp\n"), std::string::npos)
        << r.err;
    r = umx({file});
    EXPECT_NE(r.err.find("0 converted, 1 skipped (1 already converted)"), std::string::npos) << r.err;
    // A file that only starts with # keeps its stamp.
    write_file(dir / "y", "# Gr\x81\xE1" "e\r\n");
    r = umx({dir / "y"});
    EXPECT_EQ(r.err.find("a script"), std::string::npos) << r.err;
    EXPECT_NE(read_file(dir / "y").find("\n--- */\n"), std::string::npos);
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
        {"native with an export mode", "Gr\xC3\xB6\xC3\x9F" "e\n", {"--from", "native", "-m", "html"},
         ".html", "Gr&ouml;&szlig;e\n", " Be"},
        {"an export mode imports a foreign source", "sch\x9An\n", {"--from", "mac", "-m", "html"},
         "-N", "sch\xC3\xB6n\n", " MAC"},
        {"dumps act on every source", "\x9A\n", {"--from", "mac", "-m", "hex"}, "h", "[x9A]\n",
         " MAC"},
        {"latin9: the euro sign at A4", "5 \xA4 f\xFCr \xA6\r\n", {"--from", "latin9"}, "-N",
         "5 \xE2\x82\xAC f\xC3\xBCr \xC5\xA0\n", " LATIN9"},
        {"cp850: \xC2\xA7 at F5, \xC3\xB8 at 9B", "Gr\x81\xE1" "e \xF5 5 \x9B\r\n", {"--from", "cp850"}, "-N",
         "Gr\xC3\xBC\xC3\x9F" "e \xC2\xA7 5 \xC3\xB8\n", " CP850"},
        {"din66003: the German letters in ASCII's brackets", "Gr}~e, [rger |l @ 5 \xE4\r\n",
         {"--from", "din66003"}, "-N",
         "Gr\xC3\xBC\xC3\x9F" "e, \xC3\x84rger \xC3\xB6l \xC2\xA7 5 \xEF\xBF\xBD\n", " DIN66003"},
        // What the stated set reads as signs are no control bytes.
        {"tos: the Atari's arrows are signs, not binary", "\x01\x02\x03 Pfeile \x04\r\n",
         {"--from", "tos"}, "-N", "\xE2\x86\x91\xE2\x86\x93\xE2\x86\x92 Pfeile \xE2\x86\x90\n", " TOS"},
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
    for (const char* word : {"none", "ebcdic", "0", "14", "-1", "MAC", "utf-16", ""}) {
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

// UTF-16 with its byte order mark, as Notepad saves "Unicode", becomes
// UTF-8: the mark left out, pairs joined, what is no UTF-16 written as
// U+FFFD and told; --detect names the form.  Without a mark it stays
// binary, unless named with --from.
TEST(Source, Utf16WithItsMark) {
    ScratchDir dir;
    auto le = [](const std::u16string& text) {
        std::string out;
        for (char16_t c : text) out += {char(c & 0xFF), char(c >> 8)};
        return out;
    };
    auto be = [](const std::u16string& text) {
        std::string out;
        for (char16_t c : text) out += {char(c >> 8), char(c & 0xFF)};
        return out;
    };
    const std::u16string text = u"\uFEFFGr\u00FC\u00DFe \U0001F600\r\nzwei\r\n";
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80\nzwei\n";
    struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> options;
        const char* detected;  // by --detect
        std::string body;
        const char* told;  // on standard error, or ""
    } cases[] = {
        {"little-endian", le(text), {}, "utf-16le", utf8, ""},
        {"big-endian", be(text), {}, "utf-16be", utf8, ""},
        {"an unpaired surrogate and an odd last byte", le(u"\uFEFFa\xD800" u"b") + "x", {},
         "utf-16le", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD", "2 characters were no UTF-16, written as U+FFFD"},
        {"a low surrogate alone", be(u"\uFEFF\xDC00!"), {}, "utf-16be", "\xEF\xBF\xBD!",
         "1 character was no UTF-16, written as U+FFFD"},
        {"no mark, named", le(u"Gr\u00FC\u00DFe\r\n"), {"--force", "--from", "utf-16le"}, "binary",
         "Gr\xC3\xBC\xC3\x9F" "e\n", ""},
        {"with an export mode", le(u"\uFEFFGr\u00FC\u00DFe\r\n"), {"-m", "html"}, "utf-16le",
         "Gr&uuml;&szlig;e\n", ""},
    };
    for (const auto& c : cases) {
        const std::string file = dir / "probe";
        write_file(file, c.bytes);
        const RunResult d = umx({"--detect", file});
        EXPECT_EQ(d.out.substr(0, d.out.rfind('\t')), file + "\t" + c.detected) << c.what;
        const std::string target = dir / "t";
        write_file(target, c.bytes);
        std::vector<std::string> args = c.options;
        args.push_back(target);
        const RunResult r = umx(args);
        EXPECT_EQ(r.status, 0) << c.what << r.err;
        const std::string out = read_file(target);
        EXPECT_EQ(body_of(out), c.body) << c.what;
        EXPECT_EQ(stamp_source(out), " UTF-16") << c.what;
        EXPECT_EQ(read_file(target + "-BAK"), c.bytes) << c.what;
        if (*c.told) EXPECT_NE(r.err.find(c.told), std::string::npos) << c.what << r.err;
        std::remove((target + "-BAK").c_str());
    }
    // Without a mark: passed over as binary.
    const std::string nomark = dir / "nomark";
    write_file(nomark, le(u"Gr\u00FC\u00DFe\r\n"));
    const RunResult r = umx({nomark});
    EXPECT_NE(r.err.find("is a binary file"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(nomark), le(u"Gr\u00FC\u00DFe\r\n"));
}

// --detect -r walks a folder as -r does.
TEST(Source, DetectWalksAFolder) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "a").c_str(), 0755), 0);
    write_file(dir / "a/pc.txt", "Gr\x94\xE1" "e\r\n");
    write_file(dir / "a/utf8.txt", "Gr\xC3\xB6\xC3\x9F" "e\n");
    write_file(dir / "mac.txt", "Gr\x9A\xA7" "e\r");
    const RunResult r = umx({"--detect", "-r", dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dir / "a/pc.txt" + "\tpc\t3\n" + dir / "a/utf8.txt" + "\tnative\t1\n" +
                         dir / "mac.txt" + "\tmac\t2\n");
    // Without -r a folder is no readable file.
    EXPECT_EQ(umx({"--detect", dir.path()}).status, 1);
}

// German LaTeX's own spellings in mode latex: detected and read into
// UTF-8; other backslashes and braces stay.
TEST(Source, LatexSpellings) {
    ScratchDir dir;
    struct {
        const char* what;
        std::string bytes;
        std::string body;
    } cases[] = {
        {"accents with and without braces", "M\\\"uller, M\\\"{u}ller, {\\\"O}l\n",
         "M\xC3\xBCller, M\xC3\xBCller, \xC3\x96l\n"},
        {"sharp s alone tells LaTeX", "\\section{Fu{\\ss}ball} gro\\ss{}e\n",
         "\\section{Fu\xC3\x9F" "ball} gro\xC3\x9F" "e\n"},
        {"babel's quotes and hyphenation in a LaTeX source",
         "\\usepackage{ngerman}\n\"`Gr\"u\"se\"' an Bet\"-ty, hei\"zen\n",
         "\\usepackage{ngerman}\n\xE2\x80\x9EGr\xC3\xBC\xC3\x9F" "e\xE2\x80\x9C an Betty, hei\xC3\x9F" "en\n"},
    };
    for (const auto& c : cases) {
        const std::string file = dir / "probe";
        write_file(file, c.bytes);
        const RunResult d = umx({"-m", "latex", "--detect", file});
        EXPECT_EQ(d.out, file + "\tlatex\t1\n") << c.what;
        const std::string out = convert(dir, c.bytes, {"-m", "latex"});
        EXPECT_EQ(body_of(out), c.body) << c.what;
        EXPECT_EQ(stamp_source(out), " LATEX") << c.what;
    }
}

// -m latex on a tree of other files: a spelling is read only where it is
// one, on top of the text's own set, whose bytes are decoded and never
// copied raw; babel's other shorthands only in a LaTeX source.  Every
// result is UTF-8, through a file and the filter alike.
TEST(Source, LatexNeverHarms) {
    ScratchDir dir;
    const struct {
        const char* what;
        std::string bytes;
        std::string body;
    } cases[] = {
        {"a message catalogue in code page 437", "msgstr \"Ung\x81ltig\"\r\n",
         "msgstr \"Ung\xC3\xBCltig\"\n"},
        {"a quotation before a capital word", "msgid \"Auth\"\nmsgstr \"Anmeldung\"\n",
         "msgid \"Auth\"\nmsgstr \"Anmeldung\"\n"},
        {"ASCII art beside a spelling", "M\"uller: +--\"-\"--+ a\"\"b \"|\" \"~\" \"`x\"'\n",
         "M\xC3\xBCller: +--\"-\"--+ a\"\"b \"|\" \"~\" \"`x\"'\n"},
        {"LaTeX in code page 437", "Gr\"o\"se und K\x84se\r\n", "Gr\xC3\xB6\xC3\x9F" "e und K\xC3\xA4se\n"},
        {"LaTeX in ISO 8859-1", "\\\"Ubung f\xFCr \\\"Anderungen\n",
         "\xC3\x9C" "bung f\xC3\xBCr \xC3\x84nderungen\n"},
        {"LaTeX in no set found: ISO 8859-1, the old degree sign", "Gr\"o\"se \xB1 5 \xB7" "C\n",
         "Gr\xC3\xB6\xC3\x9F" "e \xC2\xB1 5 \xC2\xB0" "C\n"},
        {"a control word eats the blank", "Fu\\ss e, gro\\ss{}e\n", "Fu\xC3\x9F" "e, gro\xC3\x9F" "e\n"},
        {"a spelling beside more letters of ISO 8859-1", "Gr\"u\xDF" "e\n", "Gr\xC3\xBC\xC3\x9F" "e\n"},
        {"a spelling beside more letters of code page 437", "M\"adchen, Gr\x94\xE1" "e\r\n",
         "M\xC3\xA4" "dchen, Gr\xC3\xB6\xC3\x9F" "e\n"},
        {"a quote before a capital word beside code page 437", "-c \"OTHER=1 M\x81ller, Gr\x94\xE1" "e\r\n",
         "-c \"OTHER=1 M\xC3\xBCller, Gr\xC3\xB6\xC3\x9F" "e\n"},
        {"a spelling beside UTF-8", "M\"adchen, Gr\xC3\xB6\xC3\x9F" "e\n",
         "M\xC3\xA4" "dchen, Gr\xC3\xB6\xC3\x9F" "e\n"},
        {"shorthands in a LaTeX source", "\\documentclass{article}\n\"`Gr\"u\"se\"' Bet\"-ty\n",
         "\\documentclass{article}\n\xE2\x80\x9EGr\xC3\xBC\xC3\x9F" "e\xE2\x80\x9C Betty\n"},
    };
    for (const auto& c : cases) {
        const std::string out = convert(dir, c.bytes, {"-m", "latex"});
        EXPECT_EQ(escaped(body_of(out)), escaped(c.body)) << c.what;
        EXPECT_EQ(umxtest::first_invalid_utf8(out), std::string::npos) << c.what;
        const std::string in = dir / "in";
        write_file(in, c.bytes);
        const RunResult f = umxtest::run(
            {"/bin/sh", "-c", "exec \"$0\" -m latex - < \"$IN\"", umxtest::bin_dir() + "/umx"},
            {"IN=" + in});
        EXPECT_EQ(f.status, 0) << c.what << f.err;
        EXPECT_EQ(escaped(f.out), escaped(c.body)) << c.what << " (filter)";
    }
}
