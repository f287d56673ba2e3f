// The sink that writes the temporary file: every byte arrives in order
// whatever the size of the pieces, and the space reserved ahead of a large
// output is given back at the end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "safe_write.h"
#include "support.h"

using umxtest::read_file;
using umxtest::ScratchDir;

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

TEST(FdSink, LargeOutputIsCompleteAndKeepsNoReservedSpace) {
    ScratchDir dir;
    const bool fs_reserves = can_reserve(dir.path());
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
        // Nothing reserved is left past the end: at most the last block.
        EXPECT_LT(allocated_bytes(fd), off_t(data.size()) + 4096);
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

}  // namespace
