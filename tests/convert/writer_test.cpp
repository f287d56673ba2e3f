// The reader and the writer on real files: naming and backup, body and
// stamp trailer, standard output, file type, and every failure leaving the
// file as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "convert.h"
#include "storage/os.h"
#include "addon_abi.h"
#include "support.h"
#include "table_harness.h"

using umxtest::exists;
using umxtest::list_dir;
using umxtest::read_file;
using umxtest::ScratchDir;
using umxtest::Settings;
using umxtest::write_file;

namespace {

// Both the stamp handed to the converter and the start of the expected trailer. It opens with two
// newlines, which several tests use to see where the body ends.
const char kStamp[] = "\n\n/* --- converted with Umlautix :\n'f'   3 Bytes     9: 5    1/ 3/1999";

struct Result {
    std::string out;  // standard output of the conversion
    umx_stats stats;  // the file's outcome as the run counts it
};

// Runs one file through read_source. The report lines are read only after the call, when the
// conversion has filled them. An outcome that is neither kConverted nor kFailed leaves both
// counters at 0, so tests that care check both.
Result convert_file(const std::string& path, const Settings& settings) {
    FileReport report;
    FileWork work{report};
    const Outcome outcome = read_source(path.c_str(), settings.options, kStamp, work);
    return {report.lines,
            {outcome == Outcome::kConverted, outcome == Outcome::kFailed}};
}

// The label follows "from:" directly, so a caller supplies the leading blank itself: " Be" gives
// the line "from: Be".
std::string trailer(const char* label) {
    return std::string(kStamp) + "\nfrom:" + label + "\n--- */\n";
}

// The attribute is stored without a closing NUL, so the string is built from the returned length.
// A failure comes back as a text holding the errno message, which matches no real type and shows
// the reason in a failed comparison.
std::string file_type(const std::string& path) {
    char buf[256];
    ssize_t n = getxattr(path.c_str(), "user.mime_type", buf, sizeof buf);
    return n < 0 ? std::string("<none: ") + std::strerror(errno) + ">" : std::string(buf, size_t(n));
}

// User attributes depend on the file system, so this tries one on a throwaway file in the test's
// own folder. The probe is removed again, or it would turn up in later folder listings.
bool xattrs_supported(const std::string& dir) {
    std::string probe = dir + "/.probe";
    write_file(probe, "x");
    bool ok = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    unlink(probe.c_str());
    return ok;
}

}  // namespace

TEST(Writer, DefaultNamingKeepsTheOriginalAsBackup) {
    ScratchDir dir;
    Settings s(kModeImport);
    const std::string src = dir / "brief.txt";
    write_file(src, "K\xC3\xA4se\r\nline\r\n");
    Result r = convert_file(src, s);
    EXPECT_EQ(r.out, "\t\n rename: '" + src + "' \n \t to: '" + src + "-BAK'\n\n\n");
    EXPECT_EQ(read_file(src + "-BAK"), "K\xC3\xA4se\r\nline\r\n");
    // The result carries the original name. Its CRLF pairs have become single newlines, while the
    // backup still holds the source's bytes with CRLF.
    EXPECT_EQ(read_file(src), "K\xC3\xA4se\nline\n" + trailer(" Be"));
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"brief.txt", "brief.txt-BAK"}));
    EXPECT_EQ(r.stats.converted, 1);
    EXPECT_EQ(r.stats.failed, 0);
    if (xattrs_supported(dir.path())) {
        EXPECT_EQ(file_type(src), "text/plain");
    }
}

// The conversion must stop before touching either file: the contents of both are compared, and the
// listing shows that no third file stays behind.
TEST(Writer, ExistingBackupIsNeverReplaced) {
    ScratchDir dir;
    Settings s(kModeImport);
    const std::string src = dir / "f";
    write_file(src, "new \xC3\xA4\n");
    write_file(src + "-BAK", "older backup");
    Result r = convert_file(src, s);
    EXPECT_EQ(r.out, "\t Backup '" + src + "-BAK' exists, '" + src + "' left as it is\n");
    EXPECT_EQ(read_file(src), "new \xC3\xA4\n");
    EXPECT_EQ(read_file(src + "-BAK"), "older backup");
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"f", "f-BAK"}));
    EXPECT_EQ(r.stats.failed, 1);
}

TEST(Writer, BesideAndInPlaceNaming) {
    ScratchDir dir;
    const std::string src = dir / "n.txt";
    {
        Settings s(kModeImport, kNamingBeside);
        write_file(src, "plain\n");
        Result r = convert_file(src, s);
        EXPECT_EQ(r.out, "\t\n\n\n");
        EXPECT_EQ(read_file(src), "plain\n");
        EXPECT_EQ(read_file(src + "-N"), "plain\n" + trailer(" OOPSS- no german 'Umlauts'!"));
    }
    {
        // This block works on the source the beside run left unchanged. The unusual mode 0640 is
        // set first, so that a result created with default permissions would be noticed.
        Settings s(kModeImport, kNamingInPlace);
        ::chmod(src.c_str(), 0640);
        Result r = convert_file(src, s);
        EXPECT_EQ(r.out, "\t\n\n\n");
        EXPECT_EQ(read_file(src), "plain\n" + trailer(" OOPSS- no german 'Umlauts'!"));
        struct stat st;
        ASSERT_EQ(::stat(src.c_str(), &st), 0);
        // The mask drops the file type bits from st_mode and keeps the permission bits together
        // with setuid, setgid and sticky.
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_FALSE(exists(src + "-BAK"));
    }
}

TEST(Writer, NulHandlingInTheBody) {
    ScratchDir dir;
    struct {
        int nul;
        std::string body;
    } cases[] = {{kNulDrop, "AB"}, {kNulBlank, "A B"}, {kNulKeep, std::string("A\0B", 3)}};
    for (const auto& c : cases) {
        Settings s(kModeImport, kNamingBeside, c.nul);
        const std::string src = dir / ("nul" + std::to_string(c.nul));
        write_file(src, std::string("A\0B", 3));
        convert_file(src, s);
        // The body has no newline of its own, so the two compared after it are the stamp's first
        // ones. For kNulBlank the first five bytes must be "A B" and two newlines, which shows
        // that the body ends exactly there.
        EXPECT_EQ(read_file(src + "-N").substr(0, c.body.size() + 2), c.body + "\n\n")
            << "nul " << c.nul;
    }
}

TEST(Writer, LatexSourceInMode3) {
    ScratchDir dir;
    Settings s(kModeLatex, kNamingBeside);
    const std::string src = dir / "tex";
    write_file(src, "Gr\"o\"se\n");
    Result r = convert_file(src, s);
    EXPECT_EQ(r.out, "\t\n RAM wegen Latex gemapt..\n\n\n");
    // The quote pairs become letters: \"o turns into C3 B6 and \"s into C3 9F. The literal is
    // split before the e because a hex escape takes in every hex digit that follows it.
    EXPECT_EQ(read_file(src + "-N"), "Gr\xC3\xB6\xC3\x9F" "e\n" + trailer(" LATEX"));
}

// A trailer from an earlier run is ordinary text to the next one. It stays in the body and a
// second trailer follows, so the file grows with each in-place run.
TEST(Writer, ConvertingTwiceKeepsTheFirstTrailerInTheBody) {
    ScratchDir dir;
    Settings s(kModeImport, kNamingInPlace);
    const std::string src = dir / "twice";
    write_file(src, "x\n");
    convert_file(src, s);
    convert_file(src, s);
    const std::string once = "x\n" + trailer(" OOPSS- no german 'Umlauts'!");
    EXPECT_EQ(read_file(src), once + trailer(" OOPSS- no german 'Umlauts'!"));
}

TEST(Writer, EmptyFileGetsTheTrailerAlone) {
    ScratchDir dir;
    Settings s(kModeImport, kNamingBeside);
    const std::string src = dir / "empty";
    write_file(src, "");
    convert_file(src, s);
    EXPECT_EQ(read_file(src + "-N"), trailer(" OOPSS- no german 'Umlauts'!"));
}

TEST(Writer, UnreadableSourceIsLeftAlone) {
    ScratchDir dir;
    Settings s(kModeImport);
    // A folder cannot be opened as a file; nothing may be renamed or written.
    const std::string src = dir / "folder";
    ASSERT_EQ(::mkdir(src.c_str(), 0755), 0);
    Result r = convert_file(src, s);
    EXPECT_NE(r.out.find(" Read error ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("left as it is"), std::string::npos);
    // The exact listing rules out a backup, a target and a leftover temporary file at once.
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"folder"}));
    EXPECT_EQ(r.stats.failed, 1);
    EXPECT_EQ(r.stats.converted, 0);
}

TEST(Writer, TargetThatCannotBeReplacedLeavesNoTemporaryFile) {
    ScratchDir dir;
    Settings s(kModeImport, kNamingBeside);
    const std::string src = dir / "t";
    write_file(src, "text\n");
    // A rename cannot put a regular file over a folder, so the failure comes at the final step,
    // when the result is already written. The listing below then shows that the temporary file was
    // removed.
    ASSERT_EQ(::mkdir((src + "-N").c_str(), 0755), 0);  // the target is a folder
    s.options.force = true;  // asked to replace it, which a file cannot do
    Result r = convert_file(src, s);
    EXPECT_NE(r.out.find("Cannot put the target in place"), std::string::npos) << r.out;
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"t", "t-N"}));
    EXPECT_EQ(read_file(src), "text\n");
}

// The last look at the source before the result takes its name goes
// through the system call seam; where it fails, nothing is committed, in
// every naming, and nothing is left behind.  The look is the last status
// call on the source's inode before the conversion's first link or rename,
// found by counting them.
namespace fstat_fault {
// State shared by the replacement calls below. They are installed as plain functions and cannot
// carry data of their own, so watch() sets all of it anew before each run.
ino_t source = 0;
int calls = 0;
int fail_at = 0;  // 0: never
bool named = false;  // a link or rename was made: the looks after it are not counted
// The real call comes first because the inode is known only from its result. Failed calls, other
// files and looks after the first link or rename pass through uncounted.
int fake(int fd, struct stat* st) {
    const int r = umx::os::RealCalls().fstat(fd, st);
    if (r != 0 || st->st_ino != source || named) return r;
    // Counting starts at 1, so a fail_at of 0 never matches. With fail_at 3 the first two looks
    // succeed and the third reports EIO, although the real call went well.
    if (++calls == fail_at) {
        errno = EIO;
        return -1;
    }
    return r;
}
int link(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    // Set before the real call, so even a link that fails ends the counting. The two rename
    // replacements do the same.
    named = true;
    return umx::os::RealCalls().linkat(from_dir, from, to_dir, to, flags);
}
int rename(int from_dir, const char* from, int to_dir, const char* to) {
    named = true;
    return umx::os::RealCalls().renameat(from_dir, from, to_dir, to);
}
int rename2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    named = true;
    return umx::os::RealCalls().renameat2(from_dir, from, to_dir, to, flags);
}
// Counts the looks from here on.
void watch(ino_t inode, int fail) {
    source = inode;
    calls = 0;
    fail_at = fail;
    named = false;
    // The replacements stay in the shared call table until the test copies the real calls back.
    umx::os::calls().fstat = fake;
    umx::os::calls().linkat = link;
    umx::os::calls().renameat = rename;
    umx::os::calls().renameat2 = rename2;
}
}  // namespace fstat_fault

TEST(Writer, SourceThatCannotBeLookedAtAgainIsLeftAsItIs) {
    ScratchDir dir;
    const std::string f = dir / "f";
    for (int naming : {kNamingBackup, kNamingBeside, kNamingInPlace}) {
        SCOPED_TRACE(naming);
        write_file(f, "Gr\x81\xE1" "e\r\n");
        struct stat st;
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        fstat_fault::watch(st.st_ino, 0);
        // A conversion as usual, counting the looks; then the same one
        // with its last look failing.
        ASSERT_EQ(convert_file(f, Settings(kModeImport, naming)).stats.converted, 1);
        // Kept in a local because the next watch() resets the counter. The number of looks in the
        // good run is the number of the last one, which is the one to fail in the second run.
        const int looks = fstat_fault::calls;
        // The backup or the result beside the source must go, or the second run would meet an
        // existing name instead of the failing look.
        for (const std::string& name : list_dir(dir.path()))
            if (name != "f") ::unlink((dir / name).c_str());
        write_file(f, "Gr\x81\xE1" "e\r\n");
        // The first run may have put a new file under this name, so the inode is read again; with
        // the old number the looks would not be recognised.
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        fstat_fault::watch(st.st_ino, looks);
        const Result r = convert_file(f, Settings(kModeImport, naming));
        // Put back before the checks, so that the helpers below and the next naming use the real
        // calls.
        umx::os::calls() = umx::os::RealCalls();
        // With no look counted, fail_at would have been 0 and the second run would have had no
        // failure to meet.
        ASSERT_GT(looks, 0);
        EXPECT_EQ(r.stats.failed, 1) << r.out;
        EXPECT_NE(r.out.find("Cannot read the source again (Input/output error)"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(read_file(f), "Gr\x81\xE1" "e\r\n");
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"f"});
    }
}

TEST(Writer, NamesThatDoNotFitAreRefused) {
    ScratchDir dir;
    // 1020 bytes of path: the backup name would need 1025 with its NUL.
    std::string src = dir.path() + "/";
    std::string sub = src;
    // Each round adds 101 bytes and the loop ends between 820 and 920, so the last name has 100 to
    // 200 bytes. Every single name stays below the usual limit of 255, and only the length of the
    // whole path is tested.
    while (sub.size() < 1020 - 200) {
        sub += std::string(100, 'd') + "/";
        ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    }
    src = sub + std::string(1020 - sub.size(), 'f');
    ASSERT_EQ(src.size(), 1020u);
    write_file(src, "a\n");
    Settings s(kModeImport);
    Result r = convert_file(src, s);
    EXPECT_NE(r.out.find("Name too long for the backup"), std::string::npos);
    EXPECT_EQ(read_file(src), "a\n");
    EXPECT_FALSE(exists(src + "-BAK"));
}

// When the heap refuses the buffer, a file that fits the fixed buffer
// whole is converted through it; a larger one is refused untouched in
// every naming, since its first part under any name would be a truncated
// text.
TEST(Writer, FallbackBufferConvertsOnlyWholeFiles) {
    ScratchDir dir;
    // The allocation hook is global to the program, so it is saved here and put back at the end
    // for the tests that follow.
    auto saved = umx_buffer_alloc;
    umx_buffer_alloc = [](size_t) -> void* { return nullptr; };
    for (int naming : {kNamingBackup, kNamingBeside, kNamingInPlace}) {
        SCOPED_TRACE("naming " + std::to_string(naming));
        Settings s(kModeImport, naming);
        const std::string big = dir / ("big" + std::to_string(naming));
        // One byte over the fixed buffer: 10241 against 10240. The second file of each round has
        // exactly the buffer's size, so both sides of the limit are covered.
        const std::string text(kFallbackSize + 1, 'x');
        write_file(big, text);
        Result r = convert_file(big, s);
        EXPECT_NE(r.out.find(" Not enough memory for 10241 bytes, '" + big + "' left as it is"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(read_file(big), text);
        EXPECT_FALSE(exists(big + "-BAK"));
        EXPECT_FALSE(exists(big + "-N"));
        EXPECT_EQ(r.stats.failed, 1);
        EXPECT_EQ(r.stats.converted, 0);

        const std::string fits = dir / ("fits" + std::to_string(naming));
        write_file(fits, std::string(kFallbackSize, 'y'));
        r = convert_file(fits, s);
        // Thirteen characters are just the size note at the start; the rest of the output differs
        // with the naming.
        EXPECT_EQ(r.out.substr(0, 13), " Size:'10240'");
        // Only the beside naming puts the result under a new name; the other two leave it under
        // the source's own.
        const std::string target = naming == kNamingBeside ? fits + "-N" : fits;
        // The byte after the 10240 letters must be the stamp's first newline, so the body is
        // neither cut short nor followed by stray bytes.
        EXPECT_EQ(read_file(target).substr(0, kFallbackSize + 1),
                  std::string(kFallbackSize, 'y') + "\n");
        EXPECT_EQ(r.stats.converted, 1);
        EXPECT_EQ(r.stats.failed, 0);
    }
    umx_buffer_alloc = saved;
}

TEST(Writer, FileTypeByModeAndStyle) {
    ScratchDir dir;
    if (!xattrs_supported(dir.path())) GTEST_SKIP() << "no user xattrs on this file system";
    struct {
        int mode;
        std::string text;
        const char* ext;
        const char* type;
    } cases[] = {
        {kModeHtml, "\xC3\xA4\n", ".html", "text/html"},  // native source, HTML export
        {kModeHtml, "plain\n", ".html", "text/html"},     // plain ASCII is exported too
        {kModeImport, "\xC3\xA4\n", "-N", "text/plain"},
    };
    int n = 0;
    for (const auto& c : cases) {
        Settings s(c.mode, kNamingBeside);
        // A fresh name for each case, so no result or file type from an earlier one is in the way.
        const std::string src = dir / ("f" + std::to_string(n++));
        write_file(src, c.text);
        convert_file(src, s);
        EXPECT_EQ(file_type(src + c.ext), c.type) << src + c.ext;
    }
}

TEST(Writer, EqualTypeIsLeftAlone) {
    ScratchDir dir;
    if (!xattrs_supported(dir.path())) GTEST_SKIP() << "no user xattrs on this file system";
    const std::string f = dir / "typed";
    write_file(f, "x");
    // The length 10 covers "text/plain" without its NUL, the form in which the type is compared.
    ASSERT_EQ(setxattr(f.c_str(), "user.mime_type", "text/plain", 10, 0), 0);
    const int fd = ::open(f.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct stat before, after;
    ::stat(f.c_str(), &before);
    // File times advance in coarse steps of some milliseconds. Without the pause, a rewritten
    // attribute could get the same change time and go unnoticed.
    usleep(20000);
    FileReport report;
    set_file_type(fd, "text/plain", "text/plain", report);
    ::stat(f.c_str(), &after);
    EXPECT_EQ(file_type(f), "text/plain");
    // Setting an attribute changes the inode's change time; leaving it does not.
    EXPECT_EQ(before.st_ctim.tv_nsec, after.st_ctim.tv_nsec);
    set_file_type(fd, "text/html", "text/plain", report);
    EXPECT_EQ(file_type(f), "text/html");
    // Neither the call that kept the type nor the one that changed it adds a line. The report is
    // therefore still empty, and the next check can compare the whole text.
    EXPECT_EQ(report.lines, "");
    // A string without the form of a MIME type is refused, and the refusal shows up as a line in
    // the report.
    set_file_type(fd, "not a type", nullptr, report);
    EXPECT_EQ(report.lines, "[Mimetyp ist nicht moeglich]");
    ::close(fd);
}
