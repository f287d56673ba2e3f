// The storage code through its system call seam: interrupts, short
// transfers and failures injected where a real file system rarely shows
// them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <gtest/gtest.h>

#include "storage/os.h"
#include "Storage.h"
#include "support.h"

namespace {

namespace os = umx::os;

// What the fakes do; reset for every test.
struct Script {
    // Counted down by interrupt; fake_read and fake_write set it to 1 again after each real call.
    int interrupts = 0;     // calls that fail with EINTR before the real one
    size_t chunk = 0;       // at most this many bytes per read/write (0: no limit)
    ssize_t failAfter = -1; // bytes after which read/write fail with EIO
    // Bytes read and written together, which fail_now compares with failAfter.
    size_t moved = 0;
    int closes = 0;
} gScript;

// Uses up one scripted interrupt per call, so a caller that retries gets through in the end.
bool interrupt() {
    if (gScript.interrupts <= 0) return false;
    --gScript.interrupts;
    errno = EINTR;
    return true;
}

size_t limit(size_t size) {
    if (gScript.chunk && size > gScript.chunk) size = gScript.chunk;
    return size;
}

// Looks at bytes already moved: with chunk 4 and failAfter 8, two transfers succeed and the third
// fails. The negative value is ruled out before the cast, which would make it huge.
bool fail_now() {
    if (gScript.failAfter < 0 || gScript.moved < size_t(gScript.failAfter)) return false;
    errno = EIO;
    return true;
}

int fake_open(const char* path, int flags, mode_t mode) {
    return interrupt() ? -1 : os::RealCalls().open(path, flags, mode);
}

ssize_t fake_read(int fd, void* buffer, size_t size) {
    if (interrupt() || fail_now()) return -1;
    ssize_t n = os::RealCalls().read(fd, buffer, limit(size));
    if (n > 0) gScript.moved += size_t(n);
    gScript.interrupts = 1;  // every read is interrupted once more
    return n;
}

ssize_t fake_write(int fd, const void* buffer, size_t size) {
    if (interrupt() || fail_now()) return -1;
    ssize_t n = os::RealCalls().write(fd, buffer, limit(size));
    if (n > 0) gScript.moved += size_t(n);
    gScript.interrupts = 1;
    return n;
}

int failing_fstat(int, struct stat*) {
    errno = EIO;
    return -1;
}

int counting_close(int fd) {
    ++gScript.closes;
    return os::RealCalls().close(fd);
}

class OsSeamTest : public ::testing::Test {
protected:
    void SetUp() override {
        gScript = Script();
        os::calls().open = fake_open;
        os::calls().read = fake_read;
        os::calls().write = fake_write;
        os::calls().close = counting_close;
        umxtest::write_file(path, "0123456789abcdefghij");
    }
    // Puts back the whole table, including fstat, which one test replaces by itself.
    void TearDown() override { os::calls() = os::RealCalls(); }

    umxtest::ScratchDir dir{"os"};
    // Built from dir, so it must be declared after it.
    std::string path = dir / "data";
};

TEST_F(OsSeamTest, OpenIsRetriedAfterInterrupts) {
    gScript.interrupts = 3;
    BFile file(path.c_str(), B_READ_ONLY);
    EXPECT_EQ(file.InitCheck(), B_OK);
}

TEST_F(OsSeamTest, ReadCollectsShortAndInterruptedReads) {
    BFile file(path.c_str(), B_READ_ONLY);
    ASSERT_EQ(file.InitCheck(), B_OK);
    gScript.chunk = 3;
    gScript.interrupts = 1;
    char buffer[64] = {};
    // Chunks of 3 bring the 20 bytes in seven reads, six full ones and one of 2, before the end of
    // the file shows. The zeroed buffer supplies the NUL for the comparison.
    ASSERT_EQ(file.Read(buffer, sizeof buffer), 20);
    EXPECT_STREQ(buffer, "0123456789abcdefghij");
}

TEST_F(OsSeamTest, ReadFailingPartWayIsAFailedRead) {
    BFile file(path.c_str(), B_READ_ONLY);
    gScript.chunk = 4;
    gScript.failAfter = 8;
    char buffer[64];
    // Eight bytes have arrived by then, but the error is returned instead of the partial count.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), B_FROM_ERRNO(EIO));
}

TEST_F(OsSeamTest, WriteCompletesShortAndInterruptedWrites) {
    {
        BFile file(path.c_str(), B_WRITE_ONLY | B_ERASE_FILE);
        gScript.chunk = 5;
        gScript.interrupts = 1;
        // Written as 5, 5, 5 and 2 bytes, with an interrupt before each.
        EXPECT_EQ(file.Write("abcdefghijklmnopq", 17), 17);
    }
    EXPECT_EQ(umxtest::read_file(path), "abcdefghijklmnopq");
    BFile file(path.c_str(), B_WRITE_ONLY);
    // The limit is the count already reached, so the next write fails before a byte moves.
    gScript.failAfter = int(gScript.moved);
    EXPECT_EQ(file.Write("x", 1), B_FROM_ERRNO(EIO));
}

TEST_F(OsSeamTest, FailedStatAfterOpenClosesTheDescriptor) {
    os::calls().fstat = failing_fstat;
    BFile file(path.c_str(), B_READ_ONLY);
    EXPECT_EQ(file.InitCheck(), B_FROM_ERRNO(EIO));
    EXPECT_LT(file.FD(), 0);
    // Checked while the file object still exists, so this close comes from the failed open and not
    // from the destructor.
    EXPECT_EQ(gScript.closes, 1);
}

}  // namespace

namespace {

int no_noreplace(int, const char*, int, const char*, unsigned) {
    errno = EINVAL;  // as FUSE (bindfs) and some network file systems answer
    return -1;
}

int busy_unlink_of_data(int dir, const char* name, int flags) {
    if (std::string(name) == "data") {
        errno = EBUSY;
        return -1;
    }
    return os::RealCalls().unlinkat(dir, name, flags);
}

}  // namespace

// Where the file system refuses RENAME_NOREPLACE, the move is a link and
// an unlink: the file changes its name, a taken name is never replaced,
// and an unlink that fails takes the link away again, so the file keeps
// its one name.
TEST_F(OsSeamTest, MoveWithoutNoReplaceLinksAndUnlinks) {
    os::calls().renameat2 = no_noreplace;
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    umxtest::write_file(dir / "taken", "someone else's\n");
    EXPECT_EQ(os::rename_noreplace(folder, "data", "taken"), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(umxtest::read_file(dir / "taken"), "someone else's\n");
    EXPECT_EQ(umxtest::read_file(path), "0123456789abcdefghij");

    os::calls().unlinkat = busy_unlink_of_data;
    EXPECT_EQ(os::rename_noreplace(folder, "data", "moved"), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_FALSE(umxtest::exists(dir / "moved"));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);

    os::calls().unlinkat = os::RealCalls().unlinkat;
    EXPECT_EQ(os::rename_noreplace(folder, "data", "moved"), 0);
    EXPECT_FALSE(umxtest::exists(path));
    EXPECT_EQ(umxtest::read_file(dir / "moved"), "0123456789abcdefghij");
    ::close(folder);
}
