// Files of any size are converted, in bounded memory: the real umx under
// a limit of 64 MB on its private writable memory (RLIMIT_DATA: the heap,
// anonymous memory and private copies of file pages, but not the pages of
// a file it only reads), which a buffer of the file's size, or a private
// copy of its pages, would pass.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "faults_support.h"

using namespace umxtest;

namespace {

constexpr long long kMemoryLimit = 64LL << 20;

}  // namespace

// A sparse file of more than 2 GiB (a 32-bit count would be negative),
// with code page 437 text at its start and past the 2 GiB mark: converted
// whole, both texts imported, the stamp giving the true size.  Its holes
// are NUL bytes, which --nul drop, given, says are meant (without it the
// file would be binary) and drops.
TEST(LargeFiles, FileOfMoreThan2GiBIsConvertedInBoundedMemory) {
    ScratchDir dir("sparse");
    const std::string file = dir / "export.csv";
    const long long size = (2LL << 30) + 5000;
    const std::string head = "Gr\x94\xe1" "e\r\n", end = "Ende \x84\x81\r\n";
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), ssize_t(head.size()));
        ASSERT_EQ(::pwrite(fd, end.data(), end.size(), size - 1000), ssize_t(end.size()));
        ::close(fd);
    }
    Launch how{{"--naming", "beside", "--nul", "drop", file}};
    how.data_limit = kMemoryLimit;
    RunResult r = run_umx(how);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string converted = read_file(file + "-N");
    EXPECT_EQ(body_of(converted), "Gr\xc3\xb6\xc3\x9f" "e\nEnde \xc3\xa4\xc3\xbc\n");
    EXPECT_NE(converted.find("'export.csv'   2147488648 Bytes"), std::string::npos)
        << escaped(converted);
    EXPECT_NE(converted.find("\nfrom: PC\n--- */\n"), std::string::npos) << escaped(converted);
    ::unlink(file.c_str());
}

// LaTeX text of 96 MB, a pair in every few bytes: the remap rewrites
// nearly every page, and does it a piece at a time, so neither a buffer
// of the file nor a private copy of its pages is made.  Pieces end
// between a quote and its letter, after a doubled quote and so on (the
// line's length is prime), and the text reads as its one-line conversion
// repeated.
TEST(LargeFiles, LatexRemapOfALargeFileStaysInBoundedMemory) {
    ScratchDir dir("latex");
    const std::string line = "G\"o\"se \"\"a \"x\"A \"Ubel\n";  // 23 bytes
    const std::string small = dir / "line.tex";
    write_file(small, line);
    ASSERT_EQ(run_umx({{"--mode", "latex", "--naming", "beside", small}}).status, 0);
    const std::string line_converted = body_of(read_file(small + "-N"));
    ASSERT_NE(line_converted, line);

    const std::string file = dir / "big.tex";
    const long long lines = (96LL << 20) / long(line.size());
    write_repeated(file, line, lines * long(line.size()));
    Launch how{{"--mode", "latex", "--naming", "beside", file}};
    how.data_limit = kMemoryLimit;
    RunResult r = run_umx(how);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string body = body_of(read_file(file + "-N"));
    ASSERT_EQ(body.size(), size_t(lines) * line_converted.size());
    for (long long k = 0; k < lines; ++k) {
        if (body.compare(size_t(k) * line_converted.size(), line_converted.size(),
                         line_converted) != 0) {
            ADD_FAILURE() << "line " << k << " differs";
            break;
        }
    }
}
