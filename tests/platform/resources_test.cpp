// The resource reader: its answers to files that hold no resource block,
// and to blocks damaged in one field at a time.  A real executable with
// resources, umlautix, serves as the file to cut.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Resources.h"
#include "support.h"

using umxtest::ScratchDir;

namespace {

std::string umlautix() { return umxtest::bin_dir() + "/umlautix"; }


TEST(ReadResources, FilesWithoutABlockAreToldApart) {
    ScratchDir dir("read");
    std::string exe = umxtest::read_file(umlautix());
    umxtest::write_file(dir / "text", "plain text, long enough to hold an ELF header....................");
    umxtest::write_file(dir / "short", exe.substr(0, 40));
    // The section headers sit at the end of the file: cut them off.
    umxtest::write_file(dir / "cut", exe.substr(0, exe.size() - 100));
    // Without a writer, opening a FIFO for reading would wait for one.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink((umxtest::bin_dir() + "/libumx_platform.so").c_str(), (dir / "link").c_str()), 0);
    struct {
        std::string path;
        status_t status;
    } cases[] = {
        {dir / "missing", B_FROM_ERRNO(ENOENT)},
        {dir.path(), B_BAD_TYPE},       // a folder
        {dir / "text", B_BAD_TYPE},
        {dir / "short", B_BAD_TYPE},    // not even a whole ELF header
        {dir / "cut", B_BAD_VALUE},
        {dir / "fifo", B_BAD_TYPE},
        {umxtest::bin_dir() + "/libumx_platform.so", B_NAME_NOT_FOUND},
        {dir / "link", B_NAME_NOT_FOUND},  // followed to the library
    };
    for (const auto& c : cases) {
        std::vector<resource_entry> out{{1, 1, "stale", {}}};
        EXPECT_EQ(read_resources(c.path.c_str(), &out), c.status) << c.path;
        EXPECT_TRUE(out.empty()) << c.path;
    }
}

// A two-entry block, then the same block damaged in one field at a time.
TEST(ParseResources, RefusesBlocksWithFieldsOutsideTheBlock) {
    const uint8 data[] = {1, 2, 3};
    const resource_def defs[] = {{0x41424344, 7, "first", data, 3}, {0x45464748, -1, "", data, 0}};
    constexpr size_t size = 16 + 2 * 24 + 6 + 3 + 1;
    ASSERT_EQ(resource_block_size(defs, 2), size);
    const auto good = make_resource_block<size>(defs, 2);

    std::vector<resource_entry> out;
    ASSERT_EQ(parse_resources(good.data(), good.size(), &out), B_OK);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].type, 0x41424344u);
    EXPECT_EQ(out[0].id, 7);
    EXPECT_EQ(out[0].name, "first");
    EXPECT_EQ(out[0].data, (std::vector<uint8>{1, 2, 3}));
    EXPECT_EQ(out[1].id, -1);
    EXPECT_EQ(out[1].name, "");
    EXPECT_TRUE(out[1].data.empty());
    // Padding behind the block is allowed.
    std::vector<uint8> padded(good.begin(), good.end());
    padded.resize(size + 8, 0);
    EXPECT_EQ(parse_resources(padded.data(), padded.size(), &out), B_OK);

    struct {
        const char* what;
        size_t at;
        uint32 value;
    } damage[] = {
        {"magic", 0, 0x52584D56},
        {"version", 4, 2},
        {"count beyond the block", 8, 1000},
        {"block size beyond the data", 12, uint32(size + 1)},
        {"name offset beyond the block", 16 + 8, uint32(size)},
        {"name length past the end", 16 + 12, 0xFFFFFFFF},
        {"name without its NUL", 16 + 12, 4},
        {"data offset beyond the block", 16 + 16, uint32(size - 1)},
        {"data size past the end", 16 + 20, 0xFFFFFFFE},
    };
    for (const auto& d : damage) {
        std::vector<uint8> bad(good.begin(), good.end());
        umxtest::put_le32(&bad, d.at, d.value);
        out = {{1, 1, "stale", {}}};
        EXPECT_EQ(parse_resources(bad.data(), bad.size(), &out), B_BAD_VALUE) << d.what;
        EXPECT_TRUE(out.empty()) << d.what;
    }
    EXPECT_EQ(parse_resources(good.data(), 10, &out), B_BAD_VALUE) << "cut inside the header";
}

}  // namespace
