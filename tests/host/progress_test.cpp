// The progress line of a run on a terminal: drawn in place on standard
// error once the run has gone on for a second, cleared before the
// summary, never with -q, --no-progress or when standard error is no
// terminal; the conversion's own messages come through whole, and the
// files are converted as without it.  umx runs on a pseudo-terminal, its
// opens slowed down by a preloaded library so that a run of a few small
// files lasts long enough.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "faults_support.h"
#include "progress_figure.h"

using namespace umxtest;

namespace {

constexpr int kFiles = 16;


}  // namespace

TEST(Progress, LineOnATerminalOnly) {
    const unsigned all = kTerminalStdin | kTerminalStdout | kTerminalStderr;
    // Each file's opens take 50 ms, 100 ms with two jobs: every run lasts
    // more than a second and a half.
    const struct {
        const char* what;
        std::vector<std::string> options;
        unsigned on_terminal;
        bool line;
        const char* slow = "UMX_SLOW_OPEN_MS=50";
    } cases[] = {
        {"all on the terminal", {}, all, true},
        {"standard output to a pipe", {}, kTerminalStdin | kTerminalStderr, true},
        {"two jobs", {"-j", "2"}, all, true, "UMX_SLOW_OPEN_MS=100"},
        {"--no-progress", {"--no-progress"}, all, false},
        {"-q", {"-q"}, all, false},
        {"standard error to a pipe", {}, kTerminalStdin | kTerminalStdout, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir("progress");
        for (int k = 0; k < kFiles; ++k) write_file(dir / ("f" + std::to_string(k) + ".txt"), pc_text_block());
        std::vector<std::string> args = {"-j", "1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("-r");
        args.push_back(dir.path());
        Launch how{args};
        how.env = {"LD_PRELOAD=" UMX_FAULT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0",
                   c.slow};
        TerminalRun r = run_umx_on_terminal(how, c.on_terminal);
        EXPECT_EQ(r.status, 0) << escaped(r.tty) << r.err;
        const std::string err = c.on_terminal & kTerminalStderr ? r.tty : r.err;
        const std::string out = c.on_terminal & kTerminalStdout ? r.tty : r.out;
        const std::string line = "\rumx: ";
        EXPECT_EQ(err.find(" of " + std::to_string(kFiles) + " files, ") != std::string::npos,
                  c.line)
            << escaped(err);
        // The conversion's messages, every one of them.
        const bool quiet = !c.options.empty() && c.options[0] == "-q";
        if (quiet)
            EXPECT_EQ(occurrences(out, "rename: '"), 0u);
        else
            EXPECT_EQ(occurrences(out, "rename: '"), size_t(kFiles)) << escaped(out);
        EXPECT_EQ(err.find("Umlautix-Addon"), std::string::npos) << escaped(err);
        const size_t summary = err.find("umx: " + std::to_string(kFiles) + " converted");
        if (!quiet) {
            ASSERT_NE(summary, std::string::npos) << escaped(err);
            // The line is gone before the summary: nothing of it after the
            // last erase, and the summary at the start of a line.
            if (c.line) {
                const size_t last_line = err.rfind(line);
                EXPECT_LT(last_line, summary);
                EXPECT_NE(err.find("\r\x1b[K", last_line), std::string::npos) << escaped(err);
            }
        }
        for (int k = 0; k < kFiles; ++k)
            EXPECT_EQ(body_of(read_file(dir / ("f" + std::to_string(k) + ".txt"))),
                      pc_text_block_converted());
    }
}

// A large file moves the line while it is written, before it is done:
// its bytes count as the output goes.  Each write of the result (pieces
// of about a megabyte) takes a quarter of a second, about two seconds for
// the whole file.
TEST(Progress, LargeFileCountsWhileItIsWritten) {
    ScratchDir dir("progress-large");
    const std::string file = dir / "big.txt";
    make_pc_file(file, 8LL << 20);
    const Digest converted = reference_conversion(file);
    Launch how{{"-o", "beside", file}};
    how.env = {"LD_PRELOAD=" UMX_FAULT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0",
               "UMX_SLOW_WRITE_MS=250"};
    TerminalRun r = run_umx_on_terminal(how, kTerminalStdin | kTerminalStderr);
    EXPECT_EQ(r.status, 0) << escaped(r.tty);
    // "umx: 0 of 1 files, 3.1 of 8.4 MB, 0:01 left": part of the file, not
    // yet done, in one of the lines drawn (the first ones may come before
    // the first write, where reading and detection took the first second).
    const std::regex figure("umx: 0 of 1 files, ([0-9.]+) of ([0-9.]+) MB");
    int lines = 0;
    bool part_of_the_file = false;
    for (auto it = std::sregex_iterator(r.tty.begin(), r.tty.end(), figure);
         it != std::sregex_iterator(); ++it, ++lines) {
        const double done = std::stod((*it)[1]), whole = std::stod((*it)[2]);
        part_of_the_file = part_of_the_file || (done > 0.0 && done < whole);
    }
    EXPECT_GT(lines, 0) << escaped(r.tty);
    EXPECT_TRUE(part_of_the_file) << escaped(r.tty);
    EXPECT_EQ(digest_file(file + "-N"), converted);
}

// A signal that ends the run while the line is up leaves the terminal's
// line clean: after the last line drawn comes its erase.  Standard
// output goes to a pipe, so that no message passing through the line
// clears it instead.
TEST(Progress, LineIsClearedWhenASignalEndsTheRun) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        ScratchDir dir("progress-signal");
        for (int k = 0; k < kFiles; ++k) write_file(dir / ("f" + std::to_string(k) + ".txt"), pc_text_block());
        Launch how{{"-j", "1", "-r", dir.path()}};
        // Long enough a run for the line to come up well before its end.
        how.env = {"LD_PRELOAD=" UMX_FAULT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0",
                   "UMX_SLOW_OPEN_MS=200"};
        const std::string drawn = " of " + std::to_string(kFiles) + " files, ";
        TerminalRun r = run_umx_on_terminal(
            how, kTerminalStdin | kTerminalStderr, "", 80,
            [&](const std::string& tty) { return tty.find(drawn) != std::string::npos; }, signal);
        ASSERT_TRUE(r.signalled) << escaped(r.tty);
        EXPECT_EQ(r.status, 128 + signal) << escaped(r.tty);
        const size_t last_line = r.tty.rfind("\rumx: ");
        ASSERT_NE(last_line, std::string::npos) << escaped(r.tty);
        EXPECT_NE(r.tty.find("\r\x1b[K", last_line), std::string::npos) << escaped(r.tty);
    }
}

// The progress figure writes its counts as the summary does, in plain
// digits: the line of a run that is cut short reads as its summary.
TEST(Progress, CountsAreWrittenAsTheSummaryWritesThem) {
    const struct {
        long long done, files, done_bytes, bytes;
        const char* figure;
    } cases[] = {
        {14121, 35280, 512, 900, "14121 of 35280 files, 512 of 900 bytes"},
        {0, 1000000, 0, 2500000000LL, "0 of 1000000 files, 0.0 of 2.5 GB"},
        {7, 9, 1500, 4200, "7 of 9 files, 1.5 of 4.2 kB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(progress_figure(c.done, c.files, c.done_bytes, c.bytes, 0), c.figure);
}
