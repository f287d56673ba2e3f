// The write path's pieces: the sink that writes the temporary file (every
// byte arrives in order whatever the size of the pieces, and the space
// reserved ahead of a large output is given back at the end), and the
// unnamed temporary file, which takes a free name in one step and
// otherwise behaves as a named one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>
#include <thread>

#include "safe_write.h"
#include "support.h"

using umxtest::list_dir;
using umxtest::read_file;
using umxtest::ScratchDir;
using umxtest::write_file;

namespace {

// Seeded bytes, so that a piece written twice or out of order shows.
std::string pattern(size_t size, unsigned seed) {
    std::string s(size, '\0');
    uint32_t x = seed;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    return s;
}

// Hands `data` to the sink in pieces of the given sizes, in turn.
void write_in_pieces(FdSink& sink, const std::string& data, std::initializer_list<size_t> sizes) {
    size_t at = 0;
    for (auto it = sizes.begin(); at < data.size(); ++it) {
        if (it == sizes.end()) it = sizes.begin();
        const size_t n = std::min(*it, data.size() - at);
        sink.write(data.data() + at, n);
        at += n;
    }
}

off_t allocated_bytes(int fd) {
    struct stat st;
    EXPECT_EQ(fstat(fd, &st), 0);
    return off_t(st.st_blocks) * 512;
}

bool can_reserve(const std::string& dir) {
    const std::string probe = dir + "/.probe";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    const bool ok = fd >= 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 1 << 20) == 0;
    if (fd >= 0) close(fd);
    unlink(probe.c_str());
    return ok;
}

// Whether the folder's file system counts a file's blocks as it holds
// them, so that a bound on st_blocks says something: ext2/3/4 and tmpfs.
// Others allocate ahead by their own rules (XFS's speculative
// preallocation), compress (btrfs) or report no blocks (some FUSE ones).
bool counts_blocks_exactly(const std::string& dir) {
    struct statfs fs;
    if (statfs(dir.c_str(), &fs) != 0) return false;
    return fs.f_type == 0xEF53 /* ext2/3/4 */ || fs.f_type == 0x01021994 /* tmpfs */;
}

TEST(FdSink, LargeOutputIsCompleteAndKeepsNoReservedSpace) {
    ScratchDir dir;
    const bool fs_reserves = can_reserve(dir.path()) && counts_blocks_exactly(dir.path());
    const std::string path = dir / "out";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    const std::string data = pattern(21 << 20 | 12345, 7);
    {
        FdSink sink(fd);
        // The loop's pieces of 1 MiB, then small ones as the trailer's.
        write_in_pieces(sink, data.substr(0, 20 << 20), {1 << 20});
        const off_t written = 20 << 20;
        // Space beyond what is written shows that a step was reserved.
        if (fs_reserves) {
            EXPECT_GT(allocated_bytes(fd), written);
        }
        write_in_pieces(sink, data.substr(20 << 20), {100, 70000, 3});
        EXPECT_EQ(sink.finish(), 0);
        // Nothing reserved is left past the end: a step would be 8 MiB;
        // beyond the last block ext4 may count a block of its extent tree.
        if (fs_reserves) {
            EXPECT_LT(allocated_bytes(fd), off_t(data.size()) + (64 << 10));
        }
    }
    close(fd);
    EXPECT_TRUE(read_file(path) == data);
}

TEST(FdSink, WhereNoSpaceCanBeReservedTheWritesGoOn) {
    // A pipe has no space to reserve (fallocate is refused) and cannot be
    // cut to its size: neither may cost a byte or report a failure.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string data = pattern(12 << 20, 3);
    std::string got;
    std::thread reader([&] {
        char buf[1 << 16];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, size_t(n));
    });
    {
        FdSink sink(fds[1]);
        write_in_pieces(sink, data, {1 << 20, 5});
        EXPECT_EQ(sink.finish(), 0);
    }
    close(fds[1]);
    reader.join();
    close(fds[0]);
    EXPECT_TRUE(got == data);
}

// A folder's descriptor, as the writer works in it.
struct Folder {
    int fd;
    explicit Folder(const std::string& path) : fd(::open(path.c_str(), O_PATH | O_DIRECTORY)) {
        EXPECT_GE(fd, 0) << path;
    }
    ~Folder() { ::close(fd); }
};

// Writes `text` into a new unnamed temporary file in `folder`.  Where the
// folder's file system has no unnamed files it is a named one, and the
// test says so.
void write_unnamed(TempFile& tmp, const Folder& folder, const std::string& text) {
    ASSERT_EQ(tmp.create_in(folder.fd, 0666, true), 0);
    if (!tmp.unnamed()) std::printf("note: no unnamed files here; a named one stands in\n");
    ASSERT_EQ(write(tmp.fd(), text.data(), text.size()), ssize_t(text.size()));
    ASSERT_EQ(tmp.close_file(), 0);
}

TEST(UnnamedTempFile, TakesAFreeNameInOneStepAndLeavesNoOtherName) {
    ScratchDir dir;
    write_file(dir / "a.txt", "source");
    const std::string target = dir / "a.txt-N";
    const mode_t mask = umask(022);
    const Folder folder(dir.path());
    {
        TempFile tmp;
        write_unnamed(tmp, folder, "converted");
        if (tmp.unnamed()) {
            // Written and all but committed: still no name in the folder.
            EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"a.txt"});
        }
        ASSERT_EQ(commit_replace(tmp, "a.txt-N", false), 0);
    }
    umask(mask);
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"a.txt", "a.txt-N"}));
    EXPECT_EQ(read_file(target), "converted");
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "0666 less the umask";
    EXPECT_EQ(st.st_nlink, 1u);
}

// Without `replace`, whatever holds the name stays as it is.
TEST(UnnamedTempFile, ATakenNameIsReplacedOnlyWhenAskedTo) {
    ScratchDir dir;
    write_file(dir / "other", "elsewhere");
    struct Case {
        const char* what;
        void (*plant)(const std::string& target, const std::string& other);
        int result;  // with replace
    };
    const Case cases[] = {
        {"a file", [](const std::string& t, const std::string&) { write_file(t, "old"); }, 0},
        {"a link", [](const std::string& t, const std::string& o) { symlink(o.c_str(), t.c_str()); }, 0},
        {"a dangling link",
         [](const std::string& t, const std::string&) { symlink("/nonexistent/x", t.c_str()); }, 0},
        {"a folder", [](const std::string& t, const std::string&) { mkdir(t.c_str(), 0755); }, EISDIR},
    };
    const Folder folder(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = dir / "t-N";
        c.plant(target, dir / "other");
        struct stat planted;
        ASSERT_EQ(lstat(target.c_str(), &planted), 0);
        {
            TempFile tmp;
            write_unnamed(tmp, folder, "converted");
            EXPECT_EQ(commit_replace(tmp, "t-N", false), EEXIST);
        }
        struct stat kept;
        ASSERT_EQ(lstat(target.c_str(), &kept), 0);
        EXPECT_EQ(kept.st_ino, planted.st_ino);
        EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"other", "t-N"}));
        {
            TempFile tmp;
            write_unnamed(tmp, folder, "converted");
            EXPECT_EQ(commit_replace(tmp, "t-N", true), c.result);
        }
        // Nothing but the target and the file a link pointed to; that file
        // is never written through the link.
        EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"other", "t-N"}));
        EXPECT_EQ(read_file(dir / "other"), "elsewhere");
        if (c.result == 0) {
            struct stat st;
            ASSERT_EQ(lstat(target.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(read_file(target), "converted");
            unlink(target.c_str());
        } else {
            rmdir(target.c_str());
        }
    }
}

TEST(UnnamedTempFile, NotCommittedLeavesNothingAndBackupCommitLinksIt) {
    ScratchDir dir;
    const std::string source = dir / "s.txt";
    write_file(source, "original");
    const Folder folder(dir.path());
    {
        TempFile tmp;
        write_unnamed(tmp, folder, "never committed");
    }
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"s.txt"});
    {
        TempFile tmp;
        write_unnamed(tmp, folder, "converted");
        BackupFailure failure{true, true};
        ASSERT_EQ(commit_with_backup(tmp, "s.txt", "s.txt-BAK", &failure), 0);
        EXPECT_FALSE(failure.after_move);
        EXPECT_FALSE(failure.changed);
    }
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"s.txt", "s.txt-BAK"}));
    EXPECT_EQ(read_file(source), "converted");
    EXPECT_EQ(read_file(source + "-BAK"), "original");
}

}  // namespace
