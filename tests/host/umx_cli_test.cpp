// The umx command as a user runs it: golden output, standard streams,
// options and exit status.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <regex>
#include <string>

#include "faults_support.h"
#include "support.h"

using umxtest::exists;
using umxtest::list_dir;
using umxtest::read_file;
using umxtest::RunResult;
using umxtest::ScratchDir;
using umxtest::umx;
using umxtest::write_file;

namespace {

// Stamps the file with 3 January 1999, 09:05:00 UTC. tm_year counts from 1900, so 99 is 1999, and
// tm_mon left at zero is January. timegm reads the fields as UTC, so the result does not depend on
// the time zone of the machine. A failed ASSERT here leaves only this helper: the calling test
// runs on.
void set_mtime_1999(const std::string& path) {
    struct tm t = {};
    t.tm_year = 99;
    t.tm_mday = 3;
    t.tm_hour = 9;
    t.tm_min = 5;
    // The first value is the access time, the second the modification time.
    utimbuf times = {timegm(&t), timegm(&t)};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

// The path starts at the source tree, so the test may be run from any working directory.
std::string golden(const std::string& name) {
    return read_file(umxtest::source_dir() + "/tests/host/golden/" + name);
}

}  // namespace

TEST(UmxCli, GoldenConversion) {
    ScratchDir dir;
    const std::string file = dir / "brief.dos";
    write_file(file, golden("brief.dos"));
    set_mtime_1999(file);
    RunResult r = umx({"-v", file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(file), golden("brief.dos.expected"));
    EXPECT_EQ(read_file(file + "-BAK"), golden("brief.dos"));
    // Standard output holds the conversion's own lines and nothing else.
    EXPECT_EQ(r.out, "\t\n rename: '" + file + "' \n \t to: '" + file + "-BAK'\n\n\n");
    EXPECT_EQ(r.err, "umx: 1 converted, 0 skipped, 0 failed\n");
}

TEST(UmxCli, ExitStatus) {
    ScratchDir dir;
    write_file(dir / "ok", "Gr\xC3\xBC\xC3\x9F" "e\n");
    write_file(dir / "again", "x\n");
    write_file(dir / "again-BAK", "kept");
    write_file(dir / "empty", "");
    write_file(dir / "late", "late\n");
    struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* err_part;
    } cases[] = {
        {"converted", {"--naming", "beside", dir / "ok"}, 0, "1 converted, 0 skipped, 0 failed"},
        {"skipped is no failure", {dir / "empty", dir.path()}, 0, "0 converted, 2 skipped"},
        {"backup exists", {dir / "again"}, 0, "0 converted, 1 skipped (1 already converted), 0 failed"},
        {"missing file", {dir / "nope"}, 1, "cannot access"},
        {"unknown option", {"--frobnicate", dir / "ok"}, 2, "unknown option '--frobnicate'"},
        {"bad mode", {"--mode", "fancy", dir / "ok"}, 2, "invalid mode 'fancy'"},
        // A naming number the writer does not know would overwrite in place.
        {"naming typo", {"-o", "3", dir / "ok"}, 2, "invalid naming '3'"},
        {"naming below", {"--naming=-1", dir / "ok"}, 2, "invalid naming '-1'"},
        {"value missing", {"-m"}, 2, "option '-m' needs a value"},
        {"naming after the FILE", {dir / "late", "-o", "beside"}, 0, "1 converted"},
        {"options after a FILE", {dir / "ok", "-m"}, 2, "option '-m' needs a value"},
        {"only missing files: no alert", {dir / "nope", dir / "nix"}, 1, "0 converted, 0 skipped, 2 failed"},
        {"no FILE", {}, 2, "no FILE given"},
        {"no add-on", {"--addon", dir / "none.so", dir / "ok"}, 2, "cannot load the add-on"},
        // The options that change nothing, and -O, with what they do not go with.
        {"-O and -", {"-O", dir / "out", "-"}, 2, "umx: -O takes FILEs, not standard input (-)\n"},
        {"-O and --restore", {"-O", dir / "out", "--restore", dir / "ok"}, 2,
         "umx: -O does not go with --restore\n"},
        {"-O and --detect", {"-O", dir / "out", "--detect", dir / "ok"}, 2,
         "umx: -O does not go with --detect\n"},
        {"-O and a naming", {"-O", dir / "out", "-o", "beside", dir / "ok"}, 2,
         "umx: -O does not go with --naming: the result takes the FILE's name in DIR\n"},
        {"-O without a folder", {"-O", "", dir / "ok"}, 2, "umx: option '-O' needs a folder\n"},
        {"--survey alone", {"--survey"}, 2, "umx: --survey needs a FILE\n"},
        {"--dry-run and -", {"--dry-run", "-"}, 2,
         "umx: --dry-run takes FILEs, not standard input (-)\n"},
        {"--survey and --dry-run", {"--survey", "--dry-run", dir / "ok"}, 2,
         "umx: --survey and --dry-run do not go together\n"},
        {"--survey and --detect", {"--survey", "--detect", dir / "ok"}, 2,
         "umx: --survey does not go with --detect\n"},
        {"--dry-run and --restore", {"--dry-run", "--restore", dir / "ok"}, 2,
         "umx: --dry-run does not go with --restore\n"},
        {"--json alone", {"--json", dir / "ok"}, 2, "umx: --json goes with --detect or --survey\n"},
        {"-q and -v", {"-q", "-v", dir / "ok"}, 2, "umx: -q and -v do not go together\n"},
    };
    for (const auto& c : cases) {
        RunResult r = umx(c.args);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err_part), std::string::npos) << c.what << ": " << r.err;
    }
    EXPECT_EQ(read_file(dir / "again"), "x\n");
    EXPECT_EQ(read_file(dir / "again-BAK"), "kept");
    EXPECT_EQ(read_file(dir / "late"), "late\n");
    EXPECT_EQ(read_file(dir / "ok"), "Gr\xC3\xBC\xC3\x9F" "e\n");
    EXPECT_TRUE(exists(dir / "late-N"));
    EXPECT_FALSE(exists(dir / "out"));
    EXPECT_EQ(umx({dir / "nope"}).err.find("No files selected"), std::string::npos);
}

// A run of an image without process_refs would convert nothing, and a
// setting umx cannot set would be ignored.
TEST(UmxCli, RefusesAnAddonThatLacksASymbol) {
    ScratchDir dir;
    const std::string file = dir / "brief";
    write_file(file, "Gr\x94\xE1" "e\n");
    const std::string addons = UMX_PARTIAL_ADDONS;
    // One with every symbol, whose process_refs converts nothing: the file
    // it was given and said nothing of is a failure.
    RunResult whole = umx({"--addon", addons + "/without_nothing.so", file});
    EXPECT_EQ(whole.status, 1) << whole.err;
    EXPECT_EQ(whole.err,
              "umx: the add-on neither converted nor passed over 1 file\n"
              "umx: 0 converted, 0 skipped, 1 failed\n");
    for (const std::string symbol :
         {"process_refs", "pop_ind", "anz_tab", "von_stil"}) {
        const std::string addon = addons + "/without_" + symbol + ".so";
        RunResult r = umx({"--addon", addon, file});
        EXPECT_EQ(r.status, 2) << symbol << "\n" << r.err;
        EXPECT_EQ(r.err, "umx: '" + addon + "' has no " + symbol + "\n");
        EXPECT_EQ(r.out, "") << symbol;
    }
    EXPECT_EQ(read_file(file), "Gr\x94\xE1" "e\n");
    EXPECT_EQ(list_dir(dir.path()).size(), 1u);
}

// The alert arrives on standard error as well, so the two positions in that one text give their
// order.
TEST(UmxCli, NoFileShowsTheAlertThenUsage) {
    RunResult r = umx({});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    size_t alert = r.err.find("No files selected..");
    size_t usage = r.err.find("no FILE given");
    ASSERT_NE(alert, std::string::npos) << r.err;
    EXPECT_LT(alert, usage);
}

// Names and numbers must mean the same: 'beside' and 1 both write FILE-N, 'hex' and 52 both write
// FILEh with the tab, byte 9, shown as [x 9]. With -t 4 the tab becomes four blanks, not the three
// that would reach column 4; with --tabs=3 it stays a tab.
TEST(UmxCli, SettingValuesByNameAndNumber) {
    ScratchDir dir;
    const std::string text = "a\tb\n";
    struct {
        std::vector<std::string> opts;
        // Appended to the name of FILE to find the output; empty when FILE itself is rewritten.
        const char* target;
        std::string body;
    } cases[] = {
        {{"-o", "beside", "-t", "4"}, "-N", "a    b\n"},
        {{"--naming=1", "--tabs=3"}, "-N", "a\tb\n"},
        {{"-o", "1", "-m", "hex"}, "h", "a[x 9]b\n"},
        {{"-o", "1", "-m", "52"}, "h", "a[x 9]b\n"},
        {{"-o", "1", "-m", "-7"}, "-N", "a\tb\n"},  // any other value: base table
        {{"-o", "inplace", "--nul", "blank"}, "", "a\tb\n"},
    };
    // Gives each case a file of its own (s0, s1, ...), so no output or backup of an earlier case
    // gets in its way.
    int n = 0;
    for (const auto& c : cases) {
        const std::string file = dir / ("s" + std::to_string(n++));
        write_file(file, text);
        std::vector<std::string> args = c.opts;
        args.push_back("--");
        args.push_back(file);
        RunResult r = umx(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string out = read_file(file + c.target);
        EXPECT_EQ(out.substr(0, c.body.size()), c.body) << file + c.target;
        // The stamp must follow the body at once: for "a\tb\n", 4 bytes long, these are bytes 4 to
        // 7. An output shorter than the body makes substr throw, which fails the test too.
        EXPECT_EQ(out.substr(c.body.size(), 4), "\n\n/*");
    }
}

// --no-stamp writes the body alone in every naming, the export's CR LF
// line ends to the last byte; -q leaves both outputs empty and changes
// nothing else.
TEST(UmxCli, NoStampAndQuiet) {
    ScratchDir dir;
    const std::string pc = "Gr\x94\xE1" "e\r\n";
    const std::string utf8 = "Gr\xC3\xB6\xC3\x9F" "e\n";
    struct {
        const char* what;
        std::vector<std::string> opts;
        std::string input;
        const char* target;  // beside FILE, "" for FILE itself
        std::string body;
        bool stamped;
    } cases[] = {
        {"backup", {"--no-stamp"}, pc, "", utf8, false},
        {"beside, exported to PC", {"--no-stamp", "-m", "pc", "-o", "beside"}, utf8, "P", pc, false},
        {"in place", {"--no-stamp", "-o", "inplace"}, pc, "", utf8, false},
        {"quiet, stamped", {"-q"}, pc, "", utf8, true},
        {"quiet, no stamp, beside", {"-q", "--no-stamp", "-o", "beside"}, pc, "-N", utf8, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string file = dir / ("f" + std::to_string(n++));
        write_file(file, c.input);
        std::vector<std::string> args = c.opts;
        args.push_back(file);
        RunResult r = umx(args);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        const bool quiet = c.opts[0] == "-q";
        // Quiet, a run that goes well says nothing at all.
        EXPECT_EQ(r.err, quiet ? "" : "umx: 1 converted, 0 skipped, 0 failed\n") << c.what;
        // Without -v, quiet or not, standard output stays empty.
        EXPECT_EQ(r.out, "") << c.what;
        const std::string out = read_file(file + c.target);
        if (c.stamped) {
            EXPECT_EQ(out.substr(0, c.body.size() + 4), c.body + "\n\n/*") << c.what;
        } else {
            EXPECT_EQ(umxtest::escaped(out), umxtest::escaped(c.body)) << c.what;
        }
    }
}

// Each FILE gives one line on standard output: its path, a mode name and a number, separated by
// tabs. No file is written.
TEST(UmxCli, DetectChangesNothing) {
    ScratchDir dir;
    write_file(dir / "pc", "Gr\x94\xE1" "e\r\n");
    write_file(dir / "mac", "Gr\x9A\xA7" "e\r");
    write_file(dir / "tex", "Gr\"o\"se\n");
    RunResult r = umx({"--detect", dir / "pc", dir / "mac", dir / "tex"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dir / "pc" + "\tpc\t3\n" + dir / "mac" + "\tmac\t2\n" + dir / "tex" + "\tnone\t1\n");
    // The same file gave 'none' above; the mode given here is what the line reports. The missing
    // name makes the status 1 but does not suppress the line of the other file.
    r = umx({"--detect", "--mode", "latex", dir / "tex", dir / "missing"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, dir / "tex" + "\tlatex\t1\n");
    // A file large enough to be mapped, as the conversion maps it, with
    // its telling bytes at the very end.
    const std::string big = std::string(2 << 20, 'x') + "Gr\x94\xE1" "e\r\n";
    write_file(dir / "big", big);
    r = umx({"--detect", dir / "big"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dir / "big" + "\tpc\t3\n");
    // EXPECT_TRUE on the comparison instead of EXPECT_EQ, which would print both strings of over 2
    // MiB on a failure.
    EXPECT_TRUE(read_file(dir / "big") == big);
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"big", "mac", "pc", "tex"}));
}

// --detect finds a file as a conversion does: not through another user's
// symbolic link in its path (who could point it at any file of root's at
// any moment), nor a FILE that is itself a link; through root's own link
// it is read.
TEST(UmxCli, DetectFollowsOnlyTrustedLinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    ScratchDir dir;
    const std::string secret = dir / "secret";
    ASSERT_EQ(::mkdir(secret.c_str(), 0700), 0);
    write_file(secret + "/letter.txt", "Gr\x94\xE1" "e\r\n");
    ASSERT_EQ(::chmod((secret + "/letter.txt").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(secret.c_str(), (dir / "theirs").c_str()), 0);
    ASSERT_EQ(::lchown((dir / "theirs").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::symlink(secret.c_str(), (dir / "mine").c_str()), 0);
    ASSERT_EQ(::symlink((secret + "/letter.txt").c_str(), (dir / "link.txt").c_str()), 0);
    for (const char* path : {"theirs/letter.txt", "link.txt"}) {
        SCOPED_TRACE(path);
        RunResult r = umx({"--detect", "--why", dir / path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("umx: cannot read '" + dir / path + "': ", 0), 0u) << r.err;
    }
    RunResult r = umx({"--detect", dir / "mine/letter.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dir / "mine/letter.txt" + "\tpc\t3\n");
}

namespace {

// What umx with `args` writes to standard output when that is a terminal
// (the pseudo-terminal's master side, read to its end); standard error
// goes to /dev/null.
std::string stdout_on_terminal(const std::vector<std::string>& args) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return "";
    }
    const std::string slave = ::ptsname(master);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int tty = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        struct termios raw;
        ::tcgetattr(tty, &raw);
        ::cfmakeraw(&raw);  // no LF to CR LF
        ::tcsetattr(tty, TCSANOW, &raw);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(tty, 1);
        ::dup2(null, 2);
        std::vector<char*> argv;
        const std::string umx = umxtest::bin_dir() + "/umx";
        argv.push_back(const_cast<char*>(umx.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the last writer has gone
        out.append(buf, size_t(n));
    }
    ::waitpid(pid, nullptr, 0);
    ::close(master);
    return out;
}

}  // namespace

// A name with a line end or an escape sequence in it cannot forge a line
// of umx's or reach the terminal as a sequence: on standard error, and on
// standard output whether that is a terminal or a pipe, it is quoted as
// the shell and coreutils quote it; a quote in a name is escaped.
TEST(UmxCli, NamesAreQuotedAndCannotForgeLines) {
    ScratchDir dir;
    const std::string forged = "x\numx: 0 converted, 0 skipped, 0 failed";
    const std::string coloured = "brief\x1B[31m\x1B]0;title\x07.txt";
    write_file(dir / forged, std::string("\x89PNG\r\n\x1A\n", 8));
    RunResult r = umx({"-v", dir / forged});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "umx: '" + dir.path() + "/x'$'\\n''umx: 0 converted, 0 skipped, 0 failed' "
                     "is a binary file (PNG image; use --force), skipped\n"
                     "umx: 0 converted, 1 skipped (1 binary file), 0 failed\n");
    ASSERT_EQ(::mkdir((dir / coloured).c_str(), 0755), 0);
    r = umx({"-v", dir / coloured, dir / "it's"});
    EXPECT_EQ(r.err, "umx: '" + dir.path() + "/brief'$'\\033''[31m'$'\\033'']0;title'$'\\a''.txt' "
                     "is a folder (use -r), skipped\n"
                     "umx: cannot access '" + dir.path() + "/it'\\''s': No such file or directory\n"
                     "umx: 0 converted, 1 skipped (1 folder), 1 failed\n");
    ASSERT_EQ(::rmdir((dir / coloured).c_str()), 0);

    write_file(dir / coloured, "Gr\x94\xE1" "e\r\n");
    const std::string out = stdout_on_terminal({"-v", dir / coloured});
    EXPECT_TRUE(exists(dir / coloured + "-BAK"));
    const std::string shown = dir.path() + "/brief'$'\\033''[31m'$'\\033'']0;title'$'\\a''.txt";
    EXPECT_NE(out.find("\n rename: '" + shown + "' "), std::string::npos) << umxtest::escaped(out);
    EXPECT_EQ(out.find('\x1B'), std::string::npos) << umxtest::escaped(out);
    const std::string detected = stdout_on_terminal({"--detect", dir / coloured + "-BAK"});
    EXPECT_EQ(detected, "'" + shown + "-BAK'\tpc\t3\n") << umxtest::escaped(detected);
    ASSERT_EQ(::rename((dir / coloured + "-BAK").c_str(), (dir / coloured).c_str()), 0);
    r = umx({"-v", dir / coloured});
    EXPECT_NE(r.out.find("\n rename: '" + shown + "' "), std::string::npos)
        << umxtest::escaped(r.out);
}

// Into a pipe or a file, names with a line end, an escape sequence or a
// bidirectional control (U+202E turns the line around, U+2066 isolates)
// cannot forge a line (here the "left as it is" line users grep for) or
// turn one around: --detect, the conversion's messages and --dry-run
// quote them as the shell does, and a name without them keeps its exact
// form in the messages; --dry-run escapes a quote.
TEST(UmxCli, NamesCannotForgeLinesOnAPipeOrInAFile) {
    ScratchDir dir;
    const std::string pc = "Gr\x94\xE1" "e\r\n";
    const struct {
        std::string leaf;
        std::string quoted;  // as the shell quotes it
    } names[] = {
        {"x\n Read error, 'secret' left as it is\n",
         "'x'$'\\n'' Read error, '\\''secret'\\'' left as it is'$'\\n'"},
        {"bill\xE2\x80\xAEtxt.exe", "'bill'$'\\342\\200\\256''txt.exe'"},
        {"iso\xE2\x81\xA6late.txt", "'iso'$'\\342\\201\\246''late.txt'"},
        {"esc\x1B[2Jape.txt", "'esc'$'\\033''[2Jape.txt'"},
        {"rlm\xE2\x80\x8Fmark.txt", "'rlm'$'\\342\\200\\217''mark.txt'"},
        {"line\xE2\x80\xA8sep.txt", "'line'$'\\342\\200\\250''sep.txt'"},
        {"it's.txt", "'it'\\''s.txt'"},
    };
    ASSERT_EQ(::mkdir((dir / "d").c_str(), 0755), 0);
    const std::string d = dir / "d";
    for (const auto& n : names) write_file(d + "/" + n.leaf, pc);
    auto lines_of = [](const std::string& text) {
        std::vector<std::string> lines;
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    };
    auto raw_controls = [](const std::string& text) {
        return text.find('\x1B') != std::string::npos ||
               text.find("\xE2\x80\xAE") != std::string::npos ||
               text.find("\xE2\x80\x8F") != std::string::npos ||
               text.find("\xE2\x80\xA8") != std::string::npos ||
               text.find("\xE2\x81\xA6") != std::string::npos;
    };

    RunResult r = umx({"--detect", "-r", d});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(raw_controls(r.out)) << umxtest::escaped(r.out);
    std::vector<std::string> detected = lines_of(r.out);
    std::vector<std::string> expected;
    for (const auto& n : names) {
        const bool plain = n.leaf == "it's.txt";
        expected.push_back(plain ? d + "/it's.txt\tpc\t3"
                                 : "'" + d + "/" + n.quoted.substr(1) + "\tpc\t3");
    }
    std::sort(detected.begin(), detected.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(detected, expected);

    r = umx({"--detect", "--json", "-r", d});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(raw_controls(r.out)) << umxtest::escaped(r.out);
    EXPECT_NE(r.out.find("bill\\u202etxt.exe"), std::string::npos) << umxtest::escaped(r.out);
    EXPECT_EQ(lines_of(r.out).size(), std::size(names)) << umxtest::escaped(r.out);

    r = umx({"--dry-run", "-r", d});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(raw_controls(r.out)) << umxtest::escaped(r.out);
    EXPECT_EQ(lines_of(r.out).size(), std::size(names)) << umxtest::escaped(r.out);
    for (const auto& n : names)
        EXPECT_NE(r.out.find("'" + d + "/" + n.quoted.substr(1) + " (pc): converted, the original kept as "),
                  std::string::npos)
            << umxtest::escaped(r.out);

    // umx -v -r d > log
    const std::string command = "'" + umxtest::bin_dir() + "/umx' -v -r '" + d + "' > log 2> errors";
    ASSERT_EQ(std::system(("cd '" + dir.path() + "' && " + command).c_str()), 0);
    const std::string log = read_file(dir / "log");
    EXPECT_FALSE(raw_controls(log)) << umxtest::escaped(log);
    int renames = 0;
    for (const std::string& line : lines_of(log)) {
        EXPECT_NE(line.rfind(" Read error", 0), 0u) << umxtest::escaped(line);
        if (line.rfind(" rename: '", 0) == 0) ++renames;
    }
    EXPECT_EQ(renames, int(std::size(names))) << umxtest::escaped(log);
    for (const auto& n : names) {
        const std::string shown =
            n.leaf == "it's.txt" ? "'" + d + "/it's.txt'" : "'" + d + "/" + n.quoted.substr(1);
        EXPECT_NE(log.find(" rename: " + shown + " \n"), std::string::npos)
            << umxtest::escaped(log);
    }
}

// A value given as an argument that umx refuses is quoted as names are:
// no control character reaches standard error raw, none forges a line.
TEST(UmxCli, RefusedValuesCannotForgeLines) {
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"-m", "bad\nmode\x1B[1m", "x"}, "umx: invalid mode 'bad'$'\\n''mode'$'\\033''[1m'\n"},
        {{"--from", "x\x1B]0;t\a", "x"}, "umx: invalid source 'x'$'\\033'']0;t'$'\\a'\n"},
        {{"-j", "1\xE2\x80\xAE", "x"}, "umx: invalid job count '1'$'\\342\\200\\256'\n"},
        {{"--addon", "/x\nforged.so", "-"},
         "umx: cannot load the add-on: '/x'$'\\n''forged.so: cannot open shared object file: No "
         "such file or directory'\n"},
        // Plain values as before.
        {{"-m", "bad", "x"}, "umx: invalid mode 'bad'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(umxtest::escaped(c.args[1]));
        const RunResult r = umx(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.said) << umxtest::escaped(r.err);
    }
}

// A byte of a name that is no UTF-8 and the character of the same value
// are two names in JSON too: the byte as its surrogate (os.fsencode reads
// it back), the character by its code point.
TEST(UmxCli, JsonTellsAStrayByteFromTheCharacterOfItsValue) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "d").c_str(), 0755), 0);
    write_file(dir / "d" + "/x\x9B.txt", "M\x81ller\r\n");
    write_file(dir / "d" + "/x\xC2\x9B.txt", "M\x81ller\r\n");
    const RunResult r = umx({"--detect", "--json", "-r", dir / "d"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("/x\\udc9b.txt\""), std::string::npos) << umxtest::escaped(r.out);
    EXPECT_NE(r.out.find("/x\\u009b.txt\""), std::string::npos) << umxtest::escaped(r.out);
}

TEST(UmxCli, HelpAndVersion) {
    RunResult r = umx({"--version"});
    EXPECT_EQ(r.status, 0);
    // As coreutils' programs say it: the name and version line, then the
    // copyright and the licence (the number itself: tests/install).
    EXPECT_TRUE(std::regex_match(r.out, std::regex("umx \\(Umlautix\\) [0-9]+\\.[0-9]+\\.[0-9]+\n"
                                                   "Copyright \\(C\\) [^\n]+\n[^\n]*licen[cs]e[^\n]*\n")))
        << r.out;
    r = umx({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: umx [OPTIONS] [--] FILE..."), std::string::npos);
}

// umx alone at a terminal: the usage on standard error and status 2, no
// alert waiting for Enter; with --gui (no display here: the terminal's
// form) the alert, answered with Enter.
TEST(UmxCli, NoFileAtATerminalShowsTheUsage) {
    using namespace umxtest;
    const unsigned all = kTerminalStdin | kTerminalStdout | kTerminalStderr;
    const struct {
        std::vector<std::string> args;
        unsigned on_terminal;
        bool alert;
    } cases[] = {
        {{}, all, false},
        {{}, kTerminalStdin | kTerminalStderr, false},
        {{"--gui"}, all, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alert ? "--gui" : "alone");
        Launch how{c.args};
        how.env = {"DISPLAY="};
        how.timeout = 10;
        TerminalRun r = run_umx_on_terminal(how, c.on_terminal, "\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.tty.find("umx: no FILE given\r\n"), std::string::npos) << escaped(r.tty);
        EXPECT_EQ(r.tty.find("umx: no FILE given\r\nUsage: umx [OPTIONS] [--] FILE...\r\n") !=
                      std::string::npos,
                  !c.alert)
            << escaped(r.tty);
        EXPECT_EQ(r.tty.find("No files selected") != std::string::npos, c.alert) << escaped(r.tty);
    }
}
