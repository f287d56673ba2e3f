// The export, transform and dump modes end to end, as a user runs them:
// `umx --mode NAME --naming beside FILE` leaves FILE untouched and writes
// the result beside it, named FILE plus the mode's ending, with the file
// type in the attribute user.mime_type.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support.h"

namespace {

using umxtest::escaped;

std::string U(const char8_t* s) { return std::string(reinterpret_cast<const char*>(s)); }

// Native text: German letters, a tab, markup characters, LF line ends.
const std::string kNative = U(u8"Grüße aus Köln,\tÄpfel & <b>\n");

struct ModeCase {
    const char* mode;
    std::string source;
    const char* ending;  // appended to the source name
    std::string body;    // what precedes the stamp trailer
    const char* type;
};

// clang-format off
const std::vector<ModeCase> kModes = {
    {"html",  kNative, ".html", "Gr&uuml;&szlig;e aus K&ouml;ln,\t&Auml;pfel & <b>\n", "text/html"},
    {"7bit",  kNative, "7", "Gruesse aus Koeln,\tAepfel & <b>\n", "text/plain"},
    {"tos",   kNative, "T", "Gr\x81\x9E" "e aus K\x94ln,\t\x8Epfel & <b>\r\n", "text/plain"},
    {"mac",   kNative, "M", "Gr\x9F\xA7" "e aus K\x9Aln,\t\x80pfel & <b>\r", "text/plain"},
    {"upper", kNative, "U", U(u8"GRÜSSE AUS KÖLN,\tÄPFEL & <B>\n"), "text/plain"},
    {"pc",    kNative, "P", "Gr\x81\xE1" "e aus K\x94ln,\t\x8Epfel & <b>\r\n", "text/plain"},
    {"ansi",  kNative, "A", "Gr\xFC\xDF" "e aus K\xF6ln,\t\xC4pfel & <b>\r\n", "text/plain"},
    {"win",   kNative, "W", "Gr\xFC\xDF" "e aus K\xF6ln,\t\xC4pfel & <b>\r\n", "text/plain"},
    {"addnl", kNative, "a", U(u8"Grüße aus Köln,\tÄpfel & <b> \n"), "text/plain"},
    {"dec",   kNative, "d", "Gr[195][188][195][159]e aus K[195][182]ln,[9][195][132]pfel & <b>\n",
              "text/plain"},
    {"hex",   kNative, "h", "Gr[xC3][xBC][xC3][x9F]e aus K[xC3][xB6]ln,[x 9][xC3][x84]pfel & <b>\n",
              "text/plain"},
    // An export mode on text without German letters exports it all the
    // same, plain ASCII included.
    {"ansi",  "plain ASCII\r\n", "A", "plain ASCII\r\n", "text/plain"},
    {"pc",    U(u8"café\n"), "P", "caf\x82\r\n", "text/plain"},
    {"upper", U(u8"café\n"), "U", U(u8"CAFÉ\n"), "text/plain"},
    // The dumps act on every source and replace the import: ANSI bytes
    // are dumped as they are, not converted first.
    {"hex",   "Gr\xFC\xDF" "e\n", "h", "Gr[xFC][xDF]e\n", "text/plain"},
    // An export mode on a foreign source imports it instead.
    {"pc",    "Gr\xFC\xDF" "e\n", "-N", U(u8"Grüße\n"), "text/plain"},
};
// clang-format on

constexpr const char kStampOpening[] = "\n\n/* --- converted with Umlautix :\n";

bool has_user_xattrs(const std::string& probe) {
    umxtest::write_file(probe, "x");
    return ::setxattr(probe.c_str(), "user.umx_probe", "1", 1, 0) == 0 || errno != ENOTSUP;
}

std::string file_type(const std::string& path) {
    char value[256];
    ssize_t n = ::getxattr(path.c_str(), "user.mime_type", value, sizeof value);
    return n < 0 ? "<no user.mime_type>" : std::string(value, size_t(n));
}

TEST(ExportModes, BesideTheSourceWithTheModesEnding) {
    const std::string umx = umxtest::bin_dir() + "/umx";
    umxtest::ScratchDir probe("probe");
    const bool xattrs = has_user_xattrs(probe / "p");

    for (const ModeCase& c : kModes) {
        SCOPED_TRACE(std::string("--mode ") + c.mode + " on " + escaped(c.source));
        umxtest::ScratchDir dir("mode");
        const std::string source = dir / "sample.txt";
        const std::string target = source + c.ending;
        umxtest::write_file(source, c.source);

        auto r = umxtest::run({umx, "--mode", c.mode, "--naming", "beside", source});
        ASSERT_EQ(r.status, 0) << r.err;

        EXPECT_EQ(umxtest::list_dir(dir.path()),
                  (std::vector<std::string>{"sample.txt", std::string("sample.txt") + c.ending}));
        EXPECT_EQ(umxtest::read_file(source), c.source) << "the source must stay as it was";

        std::string written = umxtest::read_file(target);
        size_t stamp = written.find(kStampOpening);
        ASSERT_NE(stamp, std::string::npos) << escaped(written);
        EXPECT_EQ(escaped(written.substr(0, stamp)), escaped(c.body));
        EXPECT_TRUE(written.ends_with("\n--- */\n")) << escaped(written);

        if (xattrs) {
            EXPECT_EQ(file_type(target), c.type);
        }
    }
    if (!xattrs) GTEST_SKIP() << "file types not checked: this file system has no user xattrs";
}

// A character the target lacks: the file is converted, its stand-ins are
// counted on standard error with the first one and its line, and the
// summary counts the file.  With --strict it fails and stays as it was,
// also as standard input.
TEST(ExportModes, StandInsAreToldAndStrictRefuses) {
    const std::string umx = umxtest::bin_dir() + "/umx";
    const std::string brief = U(u8"Sehr geehrte Frau Müller,\n„Grüße“ aus Köln – 5 €\n");
    const std::string plain = U(u8"Grüße\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // standard error, the summary included
        bool converted;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {{"-m", "pc"}, 0,
         "umx: 'brief.txt': 4 characters not in code page 437, written as stand-ins "
         "(first: \xE2\x80\x9E in line 2)\n"
         "umx: 2 converted (1 with stand-ins), 0 skipped, 0 failed\n", true},
        {{"-m", "7bit"}, 0,
         "umx: 'brief.txt': 4 characters not in ASCII, written as stand-ins "
         "(first: \xE2\x80\x9E in line 2)\n"
         "umx: 2 converted (1 with stand-ins), 0 skipped, 0 failed\n", true},
        {{"-m", "win"}, 0, "umx: 2 converted, 0 skipped, 0 failed\n", true},
        {{"-m", "pc", "--strict"}, 1,
         "umx: 'brief.txt': not converted: 4 characters not in code page 437 "
         "(first: \xE2\x80\x9E in line 2), left as it is\n"
         "umx: 1 converted, 0 skipped, 1 failed\n", false},
        {{"-m", "html", "--strict"}, 0, "umx: 2 converted, 0 skipped, 0 failed\n", true},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        umxtest::ScratchDir dir("standins");
        umxtest::write_file(dir / "brief.txt", brief);
        umxtest::write_file(dir / "plain.txt", plain);
        std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"",
                                         dir.path(), umx, "-j", "1"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.insert(argv.end(), {"brief.txt", "plain.txt"});
        const auto r = umxtest::run(argv);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(escaped(r.err), escaped(c.err));
        EXPECT_EQ(umxtest::exists(dir / "brief.txt-BAK"), c.converted);
        if (!c.converted) {
            EXPECT_EQ(umxtest::list_dir(dir.path()),
                      (std::vector<std::string>{"brief.txt", "plain.txt", "plain.txt-BAK"}));
            EXPECT_EQ(umxtest::read_file(dir / "brief.txt"), brief) << "left exactly as it was";
        }
    }

    // Standard input: the same words, and with --strict nothing written.
    umxtest::ScratchDir dir("stdin");
    umxtest::write_file(dir / "in", brief);
    for (bool strict : {false, true}) {
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" < \"$IN\"", umx,
                                         "-m", "pc", "-"};
        if (strict) argv.push_back("--strict");
        const auto r = umxtest::run(argv, {"IN=" + (dir / "in"), "TMPDIR=" + dir.path()});
        EXPECT_EQ(r.status, strict ? 1 : 0) << r.err;
        EXPECT_NE(r.err.find(strict ? "umx: standard input: not converted: 4 characters"
                                    : "umx: standard input: 4 characters not in code page 437"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out.empty(), strict) << escaped(r.out);
    }
}

}  // namespace
