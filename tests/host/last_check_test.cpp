// The last look before a result is committed: nothing goes out under
// "converted" that its target does not hold, through umx as a user runs
// it; and the stamp names a file in UTF-8 whatever its name's bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

using umxtest::escaped;
using umxtest::exists;
using umxtest::list_dir;
using umxtest::read_file;
using umxtest::RunResult;
using umxtest::ScratchDir;
using umxtest::umx;
using umxtest::write_file;

// A text taken as UTF-8 that is none would be written as it is: it
// fails, untouched, in every naming, forced or not, and through the
// filter; what is UTF-8 converts.
TEST(LastCheck, NoResultThatIsNotUtf8) {
    ScratchDir dir;
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> options;
        long bad;  // where the result's first byte that is no UTF-8 stands; -1: converts
    } cases[] = {
        {"ISO 8859-1 named native", "Gr\xF6\xDF" "e \xC2\n", {"--from", "native"}, 2},
        {"a cut sequence at the end", "Gr\xC3\xB6\xC3\x9F" "e \xE2\x80", {"--from", "native"}, 8},
        {"UTF-8 named native", "Gr\xC3\xB6\xC3\x9F" "e\n", {"--from", "native"}, -1},
        {"the same, CR LF and control bytes dropped", "Gr\xC3\xB6\x01\xC3\x9F" "e\r\n",
         {"--from", "native"}, -1},
    };
    const std::vector<std::vector<std::string>> runs = {
        {"-o", "backup"}, {"-o", "beside"}, {"-o", "inplace"}, {"-o", "backup", "--force"}};
    for (const auto& run : runs) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + run[1] + (run.size() > 2 ? " --force" : ""));
            const std::string file = dir / "f.txt";
            write_file(file, c.bytes);
            std::vector<std::string> args = c.options;
            args.insert(args.end(), run.begin(), run.end());
            args.push_back(file);
            const RunResult r = umx(args);
            if (c.bad < 0) {
                EXPECT_EQ(r.status, 0) << r.err;
                ::unlink(file.c_str());
                ::unlink((file + "-BAK").c_str());
                ::unlink((file + "-N").c_str());
                continue;
            }
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("umx: '" + file + "': not converted: the result would not be valid "
                                 "UTF-8 (byte " + std::to_string(c.bad) + "), left as it is\n"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(escaped(read_file(file)), escaped(c.bytes));
            EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"f.txt"});
            ::unlink(file.c_str());
        }
    }
    write_file(dir / "in", cases[0].bytes);
    for (const char* forced : {"", "--force"}) {
        const RunResult f = umxtest::run(
            {"/bin/sh", "-c", "exec \"$0\" $1 --from native - < \"$IN\"",
             umxtest::bin_dir() + "/umx", forced},
            {"IN=" + dir / "in"});
        EXPECT_EQ(f.status, 1) << f.err;
        EXPECT_EQ(f.out, "");
        EXPECT_NE(f.err.find("the result would not be valid UTF-8 (byte 2)"), std::string::npos)
            << f.err;
    }
}

// A name from an old archive in ISO 8859-1: the result is UTF-8 from its
// first byte to its last, the stamp naming it in UTF-8; --restore still
// knows it.
TEST(LastCheck, StampNamesTheFileInUtf8) {
    ScratchDir dir;
    const std::string file = dir / "K\xE4se.txt";
    const std::string bytes = "Gr\x94\xE1" "e\r\n";
    write_file(file, bytes);
    RunResult r = umx({file});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string out = read_file(file);
    EXPECT_EQ(umxtest::first_invalid_utf8(out), std::string::npos) << escaped(out);
    EXPECT_NE(out.find("'K\xC3\xA4se.txt'"), std::string::npos) << escaped(out);
    r = umx({"--restore", file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(file), bytes);
    EXPECT_FALSE(exists(file + "-BAK"));
}
