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
#include "elf_image.h"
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
    umxtest::write_file(dir / "damaged block", umxtest::elf_with_section(kResourceSection, "UMXR", 4));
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
        {dir / "cut", B_BAD_DATA},
        {dir / "damaged block", B_BAD_VALUE},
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

// A two-entry block, then the same block changed in one or two fields at a
// time: fields that lead outside the block, and names and data that are
// out of entry order or share bytes, are refused; gaps and empty data
// anywhere are let pass.
TEST(ParseResources, RefusesBlocksWithFieldsOutsideTheBlockOrSharingBytes) {
    const uint8 data[] = {1, 2, 3};
    const resource_def defs[] = {{0x41424344, 7, "first", data, 3}, {0x45464748, -1, "", data, 0}};
    // The table ends at 64; "first" and its NUL at 64, its data at 70,
    // the empty name at 73, the empty data at 74.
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

    // The block is placed in a section with 8 bytes of padding behind it,
    // which a larger block size takes in.
    constexpr size_t first = 16, second = 16 + 24;  // the two records
    constexpr uint32 whole = uint32(size + 8);
    struct Field {
        size_t at;
        uint32 value;
    };
    struct {
        const char* what;
        std::vector<Field> fields;
        status_t status;
    } cases[] = {
        {"as built", {}, B_OK},
        {"the padding in the block", {{12, whole}}, B_OK},
        {"a gap before the second data", {{12, whole}, {second + 16, 76}, {second + 20, 6}}, B_OK},
        {"empty data at offset 0", {{second + 16, 0}}, B_OK},
        {"empty data at the block's end", {{second + 16, uint32(size)}}, B_OK},
        {"magic", {{0, 0x52584D56}}, B_BAD_VALUE},
        {"version", {{4, 2}}, B_BAD_VALUE},
        {"count beyond the block", {{8, 1000}}, B_BAD_VALUE},
        {"block size beyond the section", {{12, whole + 1}}, B_BAD_VALUE},
        {"name offset beyond the block", {{first + 8, uint32(size)}}, B_BAD_VALUE},
        {"name length past the end", {{first + 12, 0xFFFFFFFF}}, B_BAD_VALUE},
        {"name without its NUL", {{first + 12, 4}}, B_BAD_VALUE},
        {"data offset beyond the block", {{first + 16, uint32(size - 1)}}, B_BAD_VALUE},
        {"data size past the end", {{first + 20, 0xFFFFFFFE}}, B_BAD_VALUE},
        {"empty data beyond the block", {{second + 16, uint32(size + 1)}}, B_BAD_VALUE},
        {"data past the end into the padding", {{first + 20, 40}}, B_BAD_VALUE},
        // The second name, length 0, on a 0 byte of the first record.
        {"name inside the entry table", {{second + 8, first + 5}}, B_BAD_VALUE},
        {"second name the first's NUL", {{second + 8, 69}}, B_BAD_VALUE},
        {"data inside its own name", {{first + 16, 66}}, B_BAD_VALUE},
        {"data shared by both entries", {{12, whole}, {second + 16, 70}, {second + 20, 3}}, B_BAD_VALUE},
        {"data inside the entry table", {{12, whole}, {second + 16, 16}, {second + 20, 8}}, B_BAD_VALUE},
        {"names out of entry order", {{first + 8, 73}, {first + 12, 0}, {second + 8, 64}, {second + 12, 5}},
         B_BAD_VALUE},
    };
    for (const auto& c : cases) {
        std::vector<uint8> block(good.begin(), good.end());
        block.resize(whole, 0);
        for (const Field& f : c.fields) umxtest::put_le32(&block, f.at, f.value);
        out = {{1, 1, "stale", {}}};
        EXPECT_EQ(parse_resources(block.data(), block.size(), &out), c.status) << c.what;
        EXPECT_EQ(out.size(), c.status == B_OK ? 2u : 0u) << c.what;
    }
    EXPECT_EQ(parse_resources(good.data(), 10, &out), B_BAD_VALUE) << "cut inside the header";
}

}  // namespace
