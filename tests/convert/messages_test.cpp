// The conversion's messages: held in the file's report, never written to
// standard output by the conversion itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "addon_abi.h"
#include "messages.h"
#include "support.h"

using umxtest::captured_stdout;

TEST(Messages, GoIntoTheReportNotToStandardOutput) {
    FileReport report;
    const std::string out = captured_stdout([&] {
        report.printf(" Read error (%s), '%s'\n", "short read", "a.txt");
        // Longer than any small stack buffer the formatting may use.
        report.printf("%s|", std::string(1000, 'x').c_str());
        // 28 is ENOSPC on Linux, which is where the "No space left on device" in the expected
        // texts comes from.
        fail(report, "Write error", "b.txt", 28);
    });
    EXPECT_EQ(out, "");
    // The first message is 34 characters long with its newline, so the 35th must be the first x of
    // the next one: nothing comes between two calls.
    EXPECT_EQ(report.lines.substr(0, 35), " Read error (short read), 'a.txt'\n" + std::string(1, 'x'));
    EXPECT_NE(report.lines.find(std::string(1000, 'x') + "|"), std::string::npos);
    EXPECT_NE(report.lines.find(" Write error (No space left on device), 'b.txt' left as it is\n"),
              std::string::npos)
        << report.lines;
    // Only the failure leaves a note, the two printf calls none; an assertion, since notes[0] is
    // read next.
    ASSERT_EQ(report.notes.size(), 1u);
    EXPECT_EQ(report.notes[0].path, "b.txt");
    EXPECT_EQ(report.notes[0].kind, kNoteFailed);
    EXPECT_EQ(report.notes[0].text, "Write error (No space left on device), left as it is");
}

TEST(Messages, EachFileHasItsOwnReport) {
    FileReport reports[4];
    std::string out = captured_stdout([&] {
        std::thread threads[4];
        for (int k = 0; k < 4; ++k) {
            // k is copied because the loop goes on changing it while the thread runs; each thread
            // touches only its own report, so no lock is needed.
            threads[k] = std::thread([k, &reports] {
                for (int i = 0; i < 200; ++i) reports[k].printf("%d", k);
                note_script(reports[k], std::to_string(k).c_str());
            });
        }
        for (auto& t : threads) t.join();
    });
    EXPECT_EQ(out, "");
    for (int k = 0; k < 4; ++k) {
        // Exactly 200 digits, for k = 2 all '2': a character from another thread, or a line added
        // by note_script, would show.
        EXPECT_EQ(reports[k].lines, std::string(200, char('0' + k)));
        ASSERT_EQ(reports[k].notes.size(), 1u);
        EXPECT_EQ(reports[k].notes[0].path, std::to_string(k));
    }
}
