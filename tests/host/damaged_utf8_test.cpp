// UTF-8 as archives damage it, through umx as a user runs it: a few
// stray bytes of an 8-bit set among UTF-8, and UTF-8 encoded twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

using umxtest::body_of;
using umxtest::stamp_source;
using umxtest::escaped;
using umxtest::read_file;
using umxtest::RunResult;
using umxtest::ScratchDir;
using umxtest::umx;
using umxtest::write_file;

namespace {

// Written as bytes, with the literal broken before the "e": a hex escape takes in each hex digit
// that follows, so \x9F and "e" in one piece would be read as a single escape. The stray-byte case
// and the pure ISO 8859-1 case both have to end in exactly this text.
const std::string kGruesse = "Gr\xC3\xBC\xC3\x9F" "e und K\xC3\xA4se\n";
// Grüße, „Zitat“ encoded twice through code page 1252.
const std::string kTwice = "Gr\xC3\x83\xC2\xBC\xC3\x83\xC5\xB8" "e, \xC3\xA2\xE2\x82\xAC\xC5\xBE"
                           "Zitat\xC3\xA2\xE2\x82\xAC\xC5\x93\n";
// What kTwice reads back to, one layer of UTF-8 removed. Its C3 83 C2 BC decodes to U+00C3 U+00BC;
// as bytes of code page 1252 these are C3 BC, the UTF-8 of ü. The opening quote works the same
// way: C3 A2, E2 82 AC, C5 BE give the bytes E2 80 9E.
const std::string kTwiceRead = "Gr\xC3\xBC\xC3\x9F" "e, \xE2\x80\x9EZitat\xE2\x80\x9C\n";


}  // namespace

// Each case converted beside the file and through the filter: the body,
// the stamp's source, and what standard error says.
TEST(DamagedUtf8, ReadBack) {
    ScratchDir dir;
    // `options` go to both runs. `ending` is what the mode appends to the source's name, and
    // `source` is compared with the stamp of the file written beside it, so it plays no part in
    // the filter run.
    struct {
        const char* what;
        std::string in;
        std::vector<std::string> options;
        const char* ending;
        std::string body;
        const char* source;
        std::string said;  // on standard error, after "umx: 'FILE': "; "" for nothing
    } cases[] = {
        {"one stray byte of 1252", "Gr\xC3\xBC\xC3\x9F" "e und K\xE4se\n", {}, "-N", kGruesse, " Be",
         "UTF-8 with 1 byte of code page 1252 (line 1), read as such"},
        {"its line, and two bytes", "a\nb\n\xC3\xA4\xC3\xB6\xC3\xBC \x84ja\x93\n", {}, "-N",
         "a\nb\n\xC3\xA4\xC3\xB6\xC3\xBC \xE2\x80\x9Eja\xE2\x80\x9C\n", " Be",
         "UTF-8 with 2 bytes of code page 1252 (line 3), read as such"},
        {"437's letters", "Gr\xC3\xBC\xC3\x9F" "e, K\x81" "che\r\n", {}, "-N",
         "Gr\xC3\xBC\xC3\x9F" "e, K\xC3\xBC" "che\n", " Be",
         "UTF-8 with 1 byte of code page 437 (line 1), read as such"},
        {"exported as UTF-8, not imported as Mac", "Gr\xC3\xBC\xC3\x9F" "e und K\xE4se\n",
         {"-m", "pc"}, "P", "Gr\x81\xE1" "e und K\x84se\r\n", " Be",
         "UTF-8 with 1 byte of code page 1252 (line 1), read as such"},
        {"ISO 8859-1 stays ISO 8859-1", "Gr\xFC\xDF" "e und K\xE4se\n", {}, "-N", kGruesse, " ANSI", ""},
        {"encoded twice", kTwice, {}, "-N", kTwiceRead, " UTF-8 TWICE", ""},
        {"encoded twice, beside correct UTF-8", "K\xC3\xA4se " + kTwice, {}, "-N",
         "K\xC3\xA4se " + kTwiceRead, " UTF-8 TWICE", ""},
        {"encoded twice, exported", kTwice, {"-m", "win"}, "W",
         "Gr\xFC\xDF" "e, \x84Zitat\x93\r\n", " UTF-8 TWICE", ""},
        {"one sequence that does not read back: left as it is", "Gr\xC3\x83\xC2\xBC" "e caf\xC3\xA9\xC2\xBB\n",
         {}, "-N", "Gr\xC3\x83\xC2\xBC" "e caf\xC3\xA9\xC2\xBB\n", " Be", ""},
        {"named: each that reads back", "Gr\xC3\x83\xC2\xBC" "e caf\xC3\xA9\xC2\xBB\n",
         {"--from", "utf8-twice"}, "-N", "Gr\xC3\xBC" "e caf\xC3\xA9\xC2\xBB\n", " UTF-8 TWICE", ""},
    };
    // Numbers the sources f0, f1 and so on: the cases share one folder and many share an ending,
    // so under a single name a result left by an earlier case could be taken for this one's.
    int n = 0;
    for (const auto& c : cases) {
        const std::string file = dir / ("f" + std::to_string(n++));
        write_file(file, c.in);
        // A copy, since the filter run below starts again from the bare options.
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-o", "beside", file});
        RunResult r = umx(args);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        // The fourth case, exported with "-m pc", is read from f3P, for example.
        const std::string out = read_file(file + c.ending);
        EXPECT_EQ(escaped(body_of(out)), escaped(c.body)) << c.what;
        EXPECT_EQ(stamp_source(out), c.source) << c.what;
        // With its line end, so that further words after the expected ones fail the case too.
        const std::string told = "umx: '" + file + "': " + c.said + "\n";
        if (c.said.empty())
            EXPECT_EQ(r.err.find(": UTF-8 with"), std::string::npos) << c.what << "\n" << r.err;
        else
            EXPECT_NE(r.err.find(told), std::string::npos) << c.what << "\n" << r.err;
        // Holds for each case: stray bytes or double encoding must not make an export fall back to
        // an import.
        EXPECT_EQ(r.err.find("imported instead"), std::string::npos) << c.what << "\n" << r.err;
        // The filter gives the same body.
        std::vector<std::string> filter = c.options;
        // The shell takes the path of umx as $0 and the options as "$@", so {"-m", "pc"} runs as
        // umx -m pc - with the file as standard input.
        filter.insert(filter.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" - < \"$IN\"",
                                       umxtest::bin_dir() + "/umx"});
        r = umxtest::run(filter, {"IN=" + file, "TZ=UTC"});
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        // Compared whole, without body_of: a stamp in the filter's output would fail here.
        EXPECT_EQ(escaped(r.out), escaped(c.body)) << c.what << " (filter)";
    }
}

// With --strict a guess at the stray bytes' set is no conversion: the
// file fails and stays as it was; the filter writes nothing.
TEST(DamagedUtf8, StrictFailsStrayBytes) {
    ScratchDir dir;
    const std::string file = dir / "f";
    const std::string bytes = "Gr\xC3\xBC\xC3\x9F" "e und K\xE4se\n";
    write_file(file, bytes);
    RunResult r = umx({"--strict", file});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(read_file(file), bytes);
    // A backup would show that the conversion had begun to replace the file.
    EXPECT_FALSE(umxtest::exists(file + "-BAK"));
    EXPECT_NE(r.err.find("not converted: UTF-8 with 1 byte of code page 1252 (line 1)"),
              std::string::npos) << r.err;
    r = umxtest::run({"/bin/sh", "-c", "exec \"$0\" --strict - < \"$IN\"", umxtest::bin_dir() + "/umx"},
                     {"IN=" + file});
    EXPECT_EQ(r.status, 1) << r.err;
    // The refusal has to come before the first byte of output, as a pipe cannot take anything
    // back.
    EXPECT_EQ(r.out, "");
}

// --detect names what it found and --why the rule.
TEST(DamagedUtf8, Detect) {
    ScratchDir dir;
    const struct {
        std::string in;
        const char* line;
        const char* rule;
    } cases[] = {
        {"Gr\xC3\xBC\xC3\x9F" "e und K\xE4se\n", "\tnative\t1\n", "  rule:  UTF-8 with stray bytes\n"},
        {kTwice, "\tutf8-twice\t1\n", "  rule:  UTF-8 encoded twice\n"},
    };
    for (const auto& c : cases) {
        const std::string file = dir / "probe";
        write_file(file, c.in);
        const RunResult r = umx({"--detect", "--why", file});
        EXPECT_EQ(r.status, 0) << r.err;
        // The first line with its line end. Without any line end in the output, npos + 1 wraps to
        // 0 and the empty string fails the comparison.
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), file + c.line);
        EXPECT_NE(r.out.find(c.rule), std::string::npos) << r.out;
    }
}
