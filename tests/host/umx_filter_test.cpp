// umx as a filter: standard input converted to standard output, as
// `cat old.txt | umx - > new.txt` is used, with no file touched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support.h"

using umxtest::list_dir;
using umxtest::read_file;
using umxtest::RunResult;
using umxtest::ScratchDir;
using umxtest::write_file;

namespace {

const std::string kPc = "Gr\x94\xE1" "e aus K\x94ln\r\n";
const std::string kUtf8 = "Gr\xC3\xB6\xC3\x9F" "e aus K\xC3\xB6ln\n";

enum class Input { kDash, kPipe, kRedirect };

// umx with `args`, standard input from `input` the way `how` says: a
// pipe and "-", a pipe and no FILE, or the file itself.  Its temporary
// folder goes under `tmp`.
RunResult filter(Input how, const std::string& input, std::vector<std::string> args,
                 const std::string& tmp) {
    const char* script = how == Input::kRedirect ? "exec \"$0\" \"$@\" < \"$IN\""
                                                 : "cat \"$IN\" | \"$0\" \"$@\"";
    if (how == Input::kDash) args.push_back("-");
    std::vector<std::string> argv = {"/bin/sh", "-c", script, umxtest::bin_dir() + "/umx"};
    argv.insert(argv.end(), args.begin(), args.end());
    return umxtest::run(argv, {"IN=" + input, "TMPDIR=" + tmp, "TZ=UTC"});
}

}  // namespace

// The text alone comes out, converted as the file would be (the same
// detection and settings, no stamp), whichever way standard input comes;
// the folder around it and the temporary folder are as they were.
TEST(Filter, StandardInputToStandardOutput) {
    ScratchDir dir;
    ScratchDir tmp;
    const struct {
        const char* what;
        std::vector<std::string> opts;
        std::string input;
        std::string output;
    } cases[] = {
        {"PC import", {}, kPc, kUtf8},
        {"export to PC", {"-m", "pc"}, kUtf8, kPc},
        {"hex dump", {"-m", "hex"}, "\xC3\xBC\r\n", "[xC3][xBC]\r\n"},
        {"LaTeX, tabs", {"-m", "latex", "-t", "2"}, "M\"uller\tx\n", "M\xC3\xBCller  x\n"},
        {"the naming is no matter", {"-o", "inplace", "-q"}, kPc, kUtf8},
        {"empty", {}, "", ""},
        // LF, CR LF and a lone CR are each a line end, wherever they stand;
        // an export writes its own for each.
        {"lone CR beside LF", {}, "K\x84se\rx\ny\r\nz\r", "K\xC3\xA4se\nx\ny\nz\n"},
        {"CR lines to PC", {"-m", "pc"}, "\xC3\xA4\rb\r", "\x84\r\nb\r\n"},
        {"CR lines to Mac", {"-m", "mac"}, "\xC3\xA4\rb\r", "\x8A\rb\r"},
        {"the Atari's arrows, stated", {"--from", "tos"}, "\x01\x02 Pfeile\r\n",
         "\xE2\x86\x91\xE2\x86\x93 Pfeile\n"},
        {"the Atari's arrows, stated, in a dump", {"--from", "tos", "-m", "hex"}, "\x01\x02 P\r\n",
         "[x 1][x 2] P\r\n"},
        {"every line end to Windows", {"-m", "win"}, "\xC3\xA4\rb\nc\r\n", "\xE4\r\nb\r\nc\r\n"},
    };
    for (const auto& c : cases) {
        write_file(dir / "in", c.input);
        for (Input how : {Input::kDash, Input::kPipe, Input::kRedirect}) {
            SCOPED_TRACE(std::string(c.what) + ", way " + std::to_string(int(how)));
            RunResult r = filter(how, dir / "in", c.opts, tmp.path());
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(umxtest::escaped(r.out), umxtest::escaped(c.output));
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"in"});
            EXPECT_EQ(list_dir(tmp.path()), std::vector<std::string>{});
        }
    }
    // A large input (mapped, not read, as a file of its size is) comes out
    // as the conversion of the same file beside it.
    std::string big;
    while (big.size() < (3 << 20)) big += kPc;
    write_file(dir / "big", big);
    RunResult r = filter(Input::kDash, dir / "big", {}, tmp.path());
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(umxtest::run({umxtest::bin_dir() + "/umx", "-o", "beside", "--no-stamp", dir / "big"})
                  .status,
              0);
    EXPECT_TRUE(r.out == read_file(dir / "big-N"));
    EXPECT_EQ(list_dir(tmp.path()), std::vector<std::string>{});
}

// What cannot be converted leaves standard output empty and says why on
// standard error, with status 1; "-" stands alone.
TEST(Filter, FailuresAndUsage) {
    ScratchDir dir;
    ScratchDir tmp;
    write_file(dir / "logo.png", "\x89PNG\r\n\x1A\n" + kPc);
    RunResult r = filter(Input::kPipe, dir / "logo.png", {}, tmp.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "umx: standard input is a binary file (PNG image; use --force), nothing written\n");
    r = filter(Input::kDash, dir / "logo.png", {"--force"}, tmp.path());
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_GT(r.out.size(), kUtf8.size());
    EXPECT_EQ(r.out.substr(r.out.size() - kUtf8.size()), kUtf8);

    // No room for the copy of standard input.
    write_file(dir / "in", kPc);
    r = filter(Input::kDash, dir / "in", {}, dir / "none");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "umx: cannot hold standard input in '" + dir / "none" +
                         "' (No such file or directory)\n");

    write_file(dir / "in", kPc);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-", "-"}, std::vector<std::string>{"-", dir / "in"}}) {
        r = filter(Input::kRedirect, dir / "in", args, tmp.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("'-' (standard input) stands alone"), std::string::npos) << r.err;
    }
    EXPECT_EQ(read_file(dir / "in"), kPc);
    EXPECT_EQ(list_dir(tmp.path()), std::vector<std::string>{});

    // --detect reads standard input too.
    r = filter(Input::kDash, dir / "in", {"--detect"}, tmp.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "-\tpc\t3\n");
}

// Standard input is converted by umx itself, held or streamed (with
// --from on a pipe): an image named with --addon whose process_refs
// converts nothing cannot make it an empty success.  An empty result (a
// text of one control character, which every mode drops) is still a
// conversion.
TEST(Filter, AnAddonThatConvertsNothingPlaysNoPart) {
    ScratchDir dir;
    ScratchDir tmp;
    write_file(dir / "in", kPc);
    write_file(dir / "control", "\x01");
    const std::string nothing = std::string(UMX_PARTIAL_ADDONS) + "/without_nothing.so";
    const struct {
        std::vector<std::string> args;
        Input how;
        const char* input;
        int status;
        std::string out;
    } cases[] = {
        {{"--addon", nothing}, Input::kDash, "in", 0, kUtf8},
        {{"--addon", nothing}, Input::kRedirect, "in", 0, kUtf8},
        {{"--addon", nothing, "--from", "pc"}, Input::kPipe, "in", 0, kUtf8},
        {{}, Input::kDash, "control", 0, ""},
        {{"--from", "pc"}, Input::kPipe, "in", 0, kUtf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? c.input : c.args.back());
        RunResult r = filter(c.how, dir / c.input, c.args, tmp.path());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out);
    }
}

// Standard input the conversion refuses is told once, in one line that
// gives its one cause, whichever path (held, or streamed with --from)
// refused it; nothing comes out.
TEST(Filter, RefusalIsOneLineForOneCause) {
    ScratchDir dir;
    ScratchDir tmp;
    const std::string png = "\x89PNG\r\n\x1A\n" + kPc;
    const struct {
        const char* what;
        std::string input;
        std::vector<std::string> opts;
        Input how;
        std::string said;
    } cases[] = {
        {"no German letter", "abc \xFF def\n", {}, Input::kDash,
         "umx: standard input: no German letter tells its source; name it with --from, nothing "
         "written\n"},
        {"strict export", "a\xE2\x80\x9E b\n", {"-m", "pc", "--strict"}, Input::kDash,
         "umx: standard input: not converted: 1 character not in code page 437 (first: \xE2\x80\x9E "
         "in line 1), nothing written\n"},
        {"strict, from a file", "x\n\xE2\x80\x9E\n", {"-m", "pc", "--strict"}, Input::kRedirect,
         "umx: standard input: not converted: 1 character not in code page 437 (first: \xE2\x80\x9E "
         "in line 2), nothing written\n"},
        {"stray byte, strict", "Gr\xC3\xBC\xC3\x9F" "e und K\xE4se\n", {"--strict"}, Input::kDash,
         "umx: standard input: not converted: UTF-8 with 1 byte of code page 1252 (line 1), "
         "nothing written\n"},
        {"binary", png, {}, Input::kPipe,
         "umx: standard input is a binary file (PNG image; use --force), nothing written\n"},
        {"binary, streamed", png, {"--from", "pc"}, Input::kPipe,
         "umx: standard input is a binary file (PNG image; use --force), nothing written\n"},
    };
    for (const auto& c : cases) {
        write_file(dir / "in", c.input);
        const RunResult r = filter(c.how, dir / "in", c.opts, tmp.path());
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, c.said) << c.what;
    }
    EXPECT_EQ(list_dir(tmp.path()), std::vector<std::string>{});
}

// Text with LaTeX spellings is converted as asked, and the filter says, as
// a run on the file does, that -m latex reads them; only where it would.
TEST(Filter, HintsThatLatexReadsItsSpellings) {
    ScratchDir dir;
    ScratchDir tmp;
    const std::string hint = "LaTeX spellings (\"a \"o \"s), which -m latex reads as umlauts\n";
    const struct {
        const char* what;
        std::string input;
        std::vector<std::string> opts;
        bool hinted;
    } cases[] = {
        {"spellings", "Gr\"u\"se\n", {}, true},
        {"spellings, quiet", "Gr\"u\"se\n", {"-q"}, false},
        {"spellings read by -m latex", "Gr\"u\"se\n", {"-m", "latex"}, false},
        {"a quotation", "msgid \"Auth\"\n", {}, false},
        {"code page 437", kPc, {}, false},
    };
    for (const auto& c : cases) {
        write_file(dir / "in", c.input);
        const RunResult r = filter(Input::kDash, dir / "in", c.opts, tmp.path());
        EXPECT_EQ(r.status, 0) << c.what << r.err;
        EXPECT_EQ(r.err, c.hinted ? "umx: hint: standard input holds " + hint : "") << c.what;
        // A run on the file says the same of it.
        if (c.opts.empty()) {
            const RunResult told = umxtest::umx({"-o", "beside", dir / "in"});
            EXPECT_EQ(told.err.find("umx: hint: 1 file holds " + hint) != std::string::npos, c.hinted)
                << c.what << told.err;
            ::unlink((dir / "in-N").c_str());
        }
    }
}

// Standard input without an end: /dev/zero is refused by its first block,
// before anything is held; endless text is held in an unnamed file, and a
// limit on the space ends the run cleanly with the reason; a run killed
// while it copies (slowly, from a pipe) leaves nothing in $TMPDIR.
TEST(Filter, EndlessInputIsBoundedAndLeavesNothing) {
    ScratchDir tmp;
    const std::string umx = umxtest::bin_dir() + "/umx";
    RunResult r = umxtest::run({"/bin/sh", "-c", "exec \"$0\" - < /dev/zero", umx},
                               {"TMPDIR=" + tmp.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "umx: standard input is a binary file (NUL bytes; use --force), nothing "
                     "written\n");
    // 4 MiB of file size (ulimit -f counts KiB).
    r = umxtest::run({"/bin/sh", "-c", "ulimit -f 4096; yes 'Gr\\224\\341e' | \"$0\" -", umx},
                     {"TMPDIR=" + tmp.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "umx: cannot hold standard input (File too large)\n");
    EXPECT_EQ(list_dir(tmp.path()), std::vector<std::string>{});

    r = umxtest::run({"/bin/sh", "-c",
                      "for i in $(seq 80); do yes Gruesse | head -c 65536; sleep 0.01; done | \"$0\" - & "
                      "pid=$!; sleep 0.3; kill -9 $pid; wait $pid; echo $?",
                      umx},
                     {"TMPDIR=" + tmp.path()});
    EXPECT_EQ(r.out, "137\n") << "umx was no longer copying when it was killed";
    EXPECT_EQ(list_dir(tmp.path()), std::vector<std::string>{});
}

// With a stated 8-bit source standard input is translated as it comes:
// nothing is held (a TMPDIR that does not exist is no matter), the text
// comes out as the staged conversion gives it, CR line ends are found in
// the first piece, and an endless NUL stream is refused at once.
TEST(Filter, StatedSourceStreams) {
    ScratchDir dir;
    std::string big;
    while (big.size() < (3 << 20)) big += kPc;  // more than one piece
    write_file(dir / "big", big);
    RunResult staged = filter(Input::kPipe, dir / "big", {"--from", "pc"}, dir.path());
    ASSERT_EQ(staged.status, 0) << staged.err;
    RunResult streamed = filter(Input::kPipe, dir / "big", {"--from", "pc"}, dir / "none");
    EXPECT_EQ(streamed.status, 0) << streamed.err;
    EXPECT_TRUE(streamed.out == staged.out);
    std::string utf8;
    while (utf8.size() < streamed.out.size()) utf8 += kUtf8;
    EXPECT_TRUE(streamed.out == utf8);
    // A CR that ends the first piece, its LF the next one's first byte:
    // one line end, as a lone CR is one.
    const std::string half(size_t(1 << 20) - 1, 'a');
    write_file(dir / "crlf", half + "\r\nb\rc\r\n");
    RunResult crlf = filter(Input::kPipe, dir / "crlf", {"--from", "pc"}, dir / "none");
    EXPECT_EQ(crlf.status, 0) << crlf.err;
    EXPECT_TRUE(crlf.out == half + "\nb\nc\n");
    write_file(dir / "mac", "Gr\x9A\xA7" "e\rzwei\r");
    RunResult mac = filter(Input::kDash, dir / "mac", {"--from", "mac"}, dir / "none");
    EXPECT_EQ(mac.status, 0) << mac.err;
    EXPECT_EQ(mac.out, "Gr\xC3\xB6\xC3\x9F" "e\nzwei\n");
    RunResult zeros = umxtest::run(
        {"/bin/sh", "-c", "exec \"$0\" --from pc - < /dev/zero", umxtest::bin_dir() + "/umx"},
        {"TMPDIR=" + dir / "none"});
    EXPECT_EQ(zeros.status, 1);
    EXPECT_EQ(zeros.out, "");
    EXPECT_EQ(zeros.err, "umx: standard input is a binary file (NUL bytes; use --force), nothing "
                         "written\n");
}


// A stream is looked at piece by piece as it comes: binary data in a later
// piece (a NUL, control bytes whose run starts at the end of one piece
// and ends in the next) fails the run as it would in the first, with the
// output cut short before it; NULs that pad the end, --nul and --force
// convert.
TEST(Filter, BinaryDataInALaterPieceFailsTheStream) {
    ScratchDir dir;
    std::string big;
    while (big.size() < (3 << 20)) big += kPc;  // four pieces
    const std::string seam = std::string((1 << 20) - 4, 'a') + "\x01\x02\x03\x04";
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> options;
        long at;  // where binary data begins; -1: converts
    } cases[] = {
        {"a NUL in the fourth piece", big + std::string(1, '\0') + kPc, {}, long(big.size())},
        {"control bytes across two pieces", seam + "\x05\x06\x07\x0E" + big, {}, (1 << 20) - 4},
        {"NUL padding to the end", big + std::string(5000, '\0'), {}, -1},
        {"--nul: NULs are meant", big + std::string(1, '\0') + kPc, {"--nul", "drop"}, -1},
        {"--force converts", big + std::string(1, '\0') + kPc, {"--force"}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "in", c.bytes);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--from", "pc"});
        const RunResult streamed = filter(Input::kDash, dir / "in", args, dir / "none");
        if (c.at < 0) {
            // As the file itself converts, read whole.
            const RunResult whole = filter(Input::kRedirect, dir / "in", args, dir.path());
            EXPECT_EQ(streamed.status, 0) << streamed.err;
            EXPECT_EQ(whole.status, 0) << whole.err;
            EXPECT_TRUE(streamed.out == whole.out);
            continue;
        }
        EXPECT_EQ(streamed.status, 1);
        EXPECT_EQ(streamed.err, "umx: standard input: binary data at byte " + std::to_string(c.at) +
                                    ", not converted, standard output cut short before it\n");
        // What went out is the start of the text before the binary data.
        write_file(dir / "before", c.bytes.substr(0, size_t(c.at)));
        const RunResult before = filter(Input::kRedirect, dir / "before", {"--from", "pc"}, dir.path());
        ASSERT_EQ(before.status, 0) << before.err;
        EXPECT_LE(streamed.out.size(), before.out.size());
        EXPECT_TRUE(before.out.compare(0, streamed.out.size(), streamed.out) == 0);
    }
}
