// The batch run: the conversion rule, the stamp header, and process_refs
// over a selection of mixed entries.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "process_refs.h"
#include "stamp.h"
#include "support.h"

using umxtest::list_dir;
using umxtest::read_file;
using umxtest::ScratchDir;
using umxtest::write_file;

namespace {

// Every field but mode and size stays zero, so the rule can be checked on modes such as a FIFO's
// without creating one on disk.
struct stat make_stat(mode_t mode, off_t size) {
    struct stat st = {};
    st.st_mode = mode;
    st.st_size = size;
    return st;
}

// The stamp prints local time. Fixing the zone to UTC makes the expected hours hold on any
// machine; tzset makes the C library take up the changed TZ.
class LocalTimeUtc : public testing::Environment {
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};
// Registered during static initialization, before the tests run; googletest owns the object and
// deletes it.
const auto* const kUtc = testing::AddGlobalTestEnvironment(new LocalTimeUtc);

// struct tm counts years from 1900 and months from 0, so 1999, 1 becomes 99, 0. timegm reads the
// fields as UTC whatever TZ says.
time_t utc(int year, int month, int day, int hour, int minute) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return timegm(&t);
}

BMessage selection(const std::vector<std::string>& paths) {
    BMessage m(B_REFS_RECEIVED);
    for (const auto& p : paths) {
        entry_ref ref;
        EXPECT_EQ(get_ref_for_path(p.c_str(), &ref), B_OK) << p;
        m.AddRef("refs", &ref);
    }
    return m;
}

struct Captured {
    std::string out, err;
    umx_stats stats;  // what the run counted into umx's hooks
    std::vector<int32_t> notes;  // the kinds of the notes it handed them
};

// process_refs as umx drives it, with hooks in `reserved`.
Captured run_batch(BMessage& message) {
    Captured c{};
    umx_progress progress{};
    umx_run_hooks hooks{sizeof(umx_run_hooks), &c.notes,
                        [](void* notes, const char*, int32_t kind, int32_t, const char*) {
                            static_cast<std::vector<int32_t>*>(notes)->push_back(kind);
                        },
                        &c.stats, &progress};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    process_refs(entry_ref(), &message, &hooks);
    std::fflush(stdout);
    c.out = testing::internal::GetCapturedStdout();
    c.err = testing::internal::GetCapturedStderr();
    int32 entries = 0;
    for (entry_ref ref; message.FindRef("refs", entries, &ref) == B_OK;) ++entries;
    EXPECT_EQ(progress.files, entries) << "every entry is counted done";
    return c;
}

}  // namespace

TEST(ConversionRule, ModeAndSize) {
    // The sticky bit passes, and so does octal 2000 exactly, while 2644 and 4644 do not. A link is
    // refused by its own type, whatever it points to.
    struct {
        mode_t mode;
        off_t size;
        bool converted;
    } cases[] = {
        {S_IFREG | 0644, 10, true},    {S_IFREG | 0644, 0, false},
        {S_IFREG | 01777, 10, true},   {S_IFREG | 02000, 10, true},
        {S_IFREG | 02644, 10, false},  {S_IFREG | 04644, 10, false},
        {S_IFDIR | 0755, 4096, false}, {S_IFLNK | 0777, 10, false},
        {S_IFIFO | 0644, 10, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_convertible(make_stat(c.mode, c.size)), c.converted) << std::oct << c.mode;
}

TEST(StampHeader, Layout) {
    EXPECT_EQ(stamp_header("brief.txt", 1234, utc(1999, 1, 3, 9, 5)),
              "\n\n/* --- converted with Umlautix :\n'brief.txt'   1234 Bytes     9: 5    1/ 3/1999");
    EXPECT_EQ(stamp_header("100%s%n.txt", 1, utc(2026, 12, 22, 23, 59)),
              "\n\n/* --- converted with Umlautix :\n'100%s%n.txt'   1 Bytes    23:59   12/22/2026");

    // The longest header: a 255-byte name and a 20-digit size.
    std::string leaf(255, 'n');
    const std::string out = stamp_header(leaf, 18446744073709551615ull, 0);
    EXPECT_EQ(out.size(), 343u);
    EXPECT_NE(out.find("'" + leaf + "'   18446744073709551615 Bytes"), std::string::npos);
}

// A file manager passes nothing in `reserved`, and hooks of a size this
// image does not know are not read: the run converts all the same and
// says what it did on standard output alone.
TEST(BatchRun, RunsWithoutHooksAndIgnoresUnknownOnes) {
    for (bool unknown_size : {false, true}) {
        SCOPED_TRACE(unknown_size);
        ScratchDir dir;
        write_file(dir / "a.txt", "Gr\x81\xE1" "e\r\n");
        BMessage m = selection({dir / "a.txt"});
        umx_stats stats{0, 0};
        int noted = 0;
        umx_run_hooks hooks{uint32_t(offsetof(umx_run_hooks, stats)), &noted,
                            [](void* n, const char*, int32_t, int32_t, const char*) {
                                ++*static_cast<int*>(n);
                            },
                            &stats, nullptr};
        testing::internal::CaptureStdout();
        process_refs(entry_ref(), &m, unknown_size ? &hooks : nullptr);
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(" rename: '" + (dir / "a.txt") + "'"), std::string::npos) << out;
        EXPECT_EQ(read_file(dir / "a.txt").substr(0, 8), "Gr\xC3\xBC\xC3\x9F" "e\n");
        EXPECT_EQ(stats.converted, 0);
        EXPECT_EQ(noted, 0);
    }
}

TEST(BatchRun, ConvertsOnlyRegularFilesWithContent) {
    ScratchDir dir;
    write_file(dir / "a.txt", "Gr\x81\xE1" "e\r\n");  // code page 437
    write_file(dir / "empty", "");
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("a.txt", (dir / "link").c_str()), 0);
    write_file(dir / "b.txt", "b\n");

    BMessage m = selection({dir / "folder", dir / "link", dir / "empty", dir / "a.txt", dir / "b.txt"});
    Captured c = run_batch(m);

    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"a.txt", "a.txt-BAK", "b.txt",
                                                                "b.txt-BAK", "empty", "folder",
                                                                "link"}));
    EXPECT_EQ(c.out, "\t\n rename: '" + (dir / "a.txt") + "' \n \t to: '" + (dir / "a.txt") +
                         "-BAK'\n\n\n\t\n rename: '" + (dir / "b.txt") + "' \n \t to: '" +
                         (dir / "b.txt") + "-BAK'\n\n\n");
    EXPECT_EQ(c.stats.converted, 2);
    EXPECT_EQ(c.stats.failed, 0);

    // Each file has a stamp of its own.
    const std::string a = read_file(dir / "a.txt");
    const std::string b = read_file(dir / "b.txt");
    EXPECT_EQ(a.substr(0, 8), "Gr\xC3\xBC\xC3\x9F" "e\n");
    EXPECT_NE(a.find("'a.txt'   7 Bytes"), std::string::npos) << a;
    EXPECT_NE(a.find("\nfrom: PC\n--- */\n"), std::string::npos);
    EXPECT_EQ(b.find("a.txt"), std::string::npos) << b;
    EXPECT_NE(b.find("'b.txt'   2 Bytes"), std::string::npos) << b;
    EXPECT_EQ(read_file(dir / "empty"), "");
}

TEST(BatchRun, EmptySelectionShowsTheAlert) {
    BMessage m(B_REFS_RECEIVED);
    Captured c = run_batch(m);
    EXPECT_EQ(c.out, "");
    EXPECT_NE(c.err.find("Umlautix-AddOn\n\tNo files selected.."), std::string::npos) << c.err;
    EXPECT_NE(c.err.find(" OK "), std::string::npos) << c.err;
}

// Gone before its turn, in a folder and directly under the root, whose
// path is named with one slash as any other.  Under the root nothing is
// made: a selection may name an entry that is not there.
TEST(BatchRun, VanishedEntryIsPassedOverAndCounted) {
    ScratchDir dir;
    const std::string in_root = "/.umx-gone-" + std::to_string(::getpid());
    ASSERT_FALSE(umxtest::exists(in_root));
    for (const auto& path : {dir / "gone", in_root}) {
        SCOPED_TRACE(path);
        if (path != in_root) write_file(path, "x\n");
        BMessage m = selection({path});
        if (path != in_root) ::unlink(path.c_str());
        Captured c = run_batch(m);
        EXPECT_EQ(c.out, " Cannot read the entry '" + path + "', passed over\n");
        EXPECT_EQ(c.stats.failed, 1);
        EXPECT_EQ(c.notes, std::vector<int32_t>{kNoteFailed});
    }
    EXPECT_TRUE(list_dir(dir.path()).empty());
}
