// The resources built into umlautix, read back from the executable, and
// umx-resources, which lists them, also on crafted files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Application.h"
#include "ColorMap.h"
#include "Resources.h"
#include "elf_image.h"
#include "icons.h"
#include "support.h"

using umxtest::ScratchDir;

namespace {

std::string umlautix() { return umxtest::bin_dir() + "/umlautix"; }

std::vector<uint8> bytes(const std::string& s) { return {s.begin(), s.end()}; }


// A version record written out field by field.
std::vector<uint8> version_record(uint32 major, uint32 middle, uint32 minor, uint32 variety,
                                  uint32 internal, const std::string& short_info,
                                  const std::string& long_info) {
    std::vector<uint8> r(340, 0);
    uint32 numbers[] = {major, middle, minor, variety, internal};
    for (int i = 0; i < 5; ++i) umxtest::put_le32(&r, 4 * size_t(i), numbers[i]);
    std::memcpy(&r[20], short_info.data(), short_info.size());
    std::memcpy(&r[84], long_info.data(), long_info.size());
    return r;
}

class UmlautixResources : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(read_resources(umlautix().c_str(), &entries), B_OK); }
    std::vector<resource_entry> entries;
};

TEST_F(UmlautixResources, EveryEntryHasItsTypeIdNameAndSize) {
    struct Expected {
        const char* type;
        int32 id;
        const char* name;
        size_t size;
    } expected[] = {
        {"ICON", 101, "BEOS:L:STD_ICON", 1024}, {"MICN", 101, "BEOS:M:STD_ICON", 256},
        {"MIMS", 1, "BEOS:APP_SIG", 29},        {"MIMS", 2, "BEOS:TYPE", 35},
        {"APPV", 1, "BEOS:APP_VERSION", 680},   {"APPF", 1, "BEOS:APP_FLAGS", 4},
    };
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        uint32 type = uint32(uchar(e.type[0])) << 24 | uint32(uchar(e.type[1])) << 16 |
                      uint32(uchar(e.type[2])) << 8 | uint32(uchar(e.type[3]));
        EXPECT_EQ(entries[i].type, type);
        EXPECT_EQ(entries[i].id, e.id);
        EXPECT_EQ(entries[i].name, e.name);
        EXPECT_EQ(entries[i].data.size(), e.size);
    }
}

TEST_F(UmlautixResources, SignatureTypeVersionsAndFlagsHoldTheirBytes) {
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[2].data, bytes(std::string("application/x-tracker-add-on", 29)));
    EXPECT_EQ(entries[3].data, bytes(std::string("application/x-vnd.Be-elfexecutable", 35)));
    std::vector<uint8> versions =
        version_record(0, 7, 5, 2, 0, "Umlautix-GT", "convert German-Umlaute 0.75");
    std::vector<uint8> zeros(340, 0);
    versions.insert(versions.end(), zeros.begin(), zeros.end());
    EXPECT_EQ(entries[4].data, versions);
    EXPECT_EQ(entries[5].data, (std::vector<uint8>{0, 0, 0, 0}));
}

TEST_F(UmlautixResources, IconsAreTheDrawnPicturesInColoursOfTheMap) {
    ASSERT_EQ(entries.size(), 6u);
    std::set<uint8> legend;
    for (const icon_legend_entry& e : kIconLegend) legend.insert(e.index);
    struct {
        const resource_entry& entry;
        std::vector<uint8> drawn;
    } icons[] = {{entries[0], {kLargeIcon.begin(), kLargeIcon.end()}},
                 {entries[1], {kSmallIcon.begin(), kSmallIcon.end()}}};
    for (const auto& icon : icons) {
        SCOPED_TRACE(icon.entry.name);
        EXPECT_EQ(icon.entry.data, icon.drawn);
        std::set<uint8> used(icon.entry.data.begin(), icon.entry.data.end());
        for (uint8 index : used) {
            EXPECT_TRUE(legend.count(index)) << "pixel index " << int(index) << " is no icon colour";
        }
        // A picture, not a blank: transparent surroundings and several
        // opaque colours.
        EXPECT_TRUE(used.count(kCmap8Transparent));
        EXPECT_GE(used.size(), 6u);
        for (uint8 index : used) {
            if (index == kCmap8Transparent) continue;
            EXPECT_EQ(kColorMap8[index].alpha, 255) << int(index);
        }
    }
}

TEST(ResourceTool, ListsEveryEntryOfUmlautix) {
    umxtest::RunResult r = umxtest::run({umxtest::bin_dir() + "/umx-resources", umlautix()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "'ICON'   101 \"BEOS:L:STD_ICON\"      1024 bytes  32x32 pixels, 8 colours\n"
              "'MICN'   101 \"BEOS:M:STD_ICON\"       256 bytes  16x16 pixels, 8 colours\n"
              "'MIMS'     1 \"BEOS:APP_SIG\"           29 bytes  \"application/x-tracker-add-on\"\n"
              "'MIMS'     2 \"BEOS:TYPE\"              35 bytes  \"application/x-vnd.Be-elfexecutable\"\n"
              "'APPV'     1 \"BEOS:APP_VERSION\"      680 bytes  0.7.5 variety 2 internal 0 "
              "\"Umlautix-GT\" \"convert German-Umlaute 0.75\"\n"
              "'APPF'     1 \"BEOS:APP_FLAGS\"          4 bytes  flags 0x00000000\n");
}

TEST(ResourceTool, ReportsAFileWithoutResources) {
    ScratchDir dir("tool");
    umxtest::write_file(dir / "plain.txt", "not an executable\n");
    umxtest::RunResult r = umxtest::run({umxtest::bin_dir() + "/umx-resources", dir / "plain.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("plain.txt"), std::string::npos) << r.err;
}

// A resource block of `total` bytes, zero but for its header and entries.
struct Block {
    Block(uint32 count, uint32 total) : bytes(total, 0) {
        std::memcpy(bytes.data(), "UMXR", 4);
        umxtest::put_le32(&bytes, 4, kResourceFormatVersion);
        umxtest::put_le32(&bytes, 8, count);
        umxtest::put_le32(&bytes, 12, total);
    }
    // Writes the record and, at name_at, the name and its NUL.
    void entry(uint32 i, uint32 name_at, const std::string& name, uint32 data_at, uint32 data_len) {
        std::memcpy(&bytes[name_at], name.c_str(), name.size() + 1);
        const size_t e = kResourceHeaderSize + kResourceEntrySize * i;
        umxtest::put_le32(&bytes, e, four_cc("DATA"));
        umxtest::put_le32(&bytes, e + 4, i);
        umxtest::put_le32(&bytes, e + 8, name_at);
        umxtest::put_le32(&bytes, e + 12, uint32(name.size()));
        umxtest::put_le32(&bytes, e + 16, data_at);
        umxtest::put_le32(&bytes, e + 20, data_len);
    }
    std::string elf() const {
        return umxtest::elf_with_section(kResourceSection, bytes.data(), bytes.size());
    }
    std::vector<uint8> bytes;
};

constexpr uint32 kMany = 40000;
constexpr uint32 kTableEnd = uint32(kResourceHeaderSize + kResourceEntrySize * kMany);

// umx-resources on `file`, with its address space limited to a little more
// than it needs to list kMany resources of its own section.  The address
// sanitizer reserves far more address space than that, so its build runs
// without the limit.
umxtest::RunResult list_bounded(const std::string& file) {
    std::vector<std::string> argv = {umxtest::bin_dir() + "/umx-resources", file};
    if (!umxtest::kAddressSanitizer)
        argv.insert(argv.begin(), {"/usr/bin/prlimit", "--as=" + std::to_string(32 << 20), "--"});
    return umxtest::run(argv);
}

// A valid block of kMany resources, each a one-letter name and one byte,
// lists in full within the limit; crafted blocks whose entries lead
// outside the block or share its bytes are refused as damaged, and never
// cost more memory than that.
TEST(ResourceTool, RefusesCraftedSectionsWithinBoundedMemory) {
    UMX_NEED(umxtest::kAddressSanitizer || umxtest::exists("/usr/bin/prlimit"),
             "prlimit (util-linux) is missing");
    ScratchDir dir("crafted");

    Block valid(kMany, kTableEnd + 3 * kMany);
    for (uint32 i = 0; i < kMany; ++i) {
        const uint32 at = kTableEnd + 3 * i;
        valid.entry(i, at, "r", at + 2, 1);
        valid.bytes[at + 2] = uint8(i);
    }
    umxtest::write_file(dir / "valid", valid.elf());
    umxtest::RunResult r = list_bounded(dir / "valid");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(size_t(std::count(r.out.begin(), r.out.end(), '\n')), size_t(kMany));
    EXPECT_NE(r.out.find("\n'DATA' 39999 \"r\"                       1 bytes  3F \n"), std::string::npos)
        << r.out.substr(r.out.size() - 200);

    // Every entry the whole block (1 MiB), named by its last byte, a NUL:
    // read as they say, about 40 GiB.
    Block whole(kMany, 1 << 20);
    for (uint32 i = 0; i < kMany; ++i) whole.entry(i, (1 << 20) - 1, "", 0, 1 << 20);
    // The section holds 16 bytes behind the block; the data runs into them.
    Block past_end(1, 64);
    past_end.entry(0, 40, "n", 42, 30);
    past_end.bytes.resize(80, 0);
    // The second entry's data begins inside the first's.
    Block overlapping(2, 120);
    overlapping.entry(0, 64, "n", 66, 40);
    overlapping.entry(1, 106, "n", 90, 30);
    // The second name is the last byte of the first entry's record, a 0.
    Block name_in_table(2, 80);
    name_in_table.entry(0, 64, "n", 66, 4);
    name_in_table.entry(1, 16 + 23, "", 70, 4);
    const struct {
        const char* what;
        const Block& block;
    } crafted[] = {
        {"every entry the whole block", whole},
        {"data past the end of the block", past_end},
        {"overlapping data", overlapping},
        {"a name inside the entry table", name_in_table},
    };
    for (const auto& c : crafted) {
        SCOPED_TRACE(c.what);
        umxtest::write_file(dir / "crafted", c.block.elf());
        r = list_bounded(dir / "crafted");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "umx-resources: " + (dir / "crafted") + ": damaged resources\n");
    }
}

// An ELF header of 64 bytes and two section headers behind it: section 0
// (whose size and link give the count and the string table's index when
// the header's are 0) and section 1, the string table.
std::string sparse_elf_head(uint16_t count, uint64_t claimed_count, uint64_t strtab_offset,
                            uint64_t strtab_size) {
    std::string h(64 + 2 * 64, '\0');
    auto put = [&](size_t at, uint64_t v, int n) {
        for (int i = 0; i < n; ++i) h[at + size_t(i)] = char(v >> (8 * i));
    };
    h.replace(0, 4, "\x7F" "ELF");
    h[4] = 2;  // 64-bit
    h[5] = 1;  // little-endian
    put(0x28, 64, 8);  // the section table right behind the header
    put(0x3A, 64, 2);
    put(0x3C, count, 2);
    put(0x3E, 1, 2);
    put(64 + 0x20, claimed_count, 8);
    put(128 + 4, 3, 4);  // SHT_STRTAB
    put(128 + 0x18, strtab_offset, 8);
    put(128 + 0x20, strtab_size, 8);
    return h;
}

// A file of a few KiB on disk whose size, a hole, is 64 GiB, and whose
// headers claim a section table or a string table of about that size:
// told apart within the same bounded memory as the rest, read as far as
// it is read, never as far as a header says.
TEST(ResourceTool, SparseFileClaimingHugeTablesWithinBoundedMemory) {
    UMX_NEED(umxtest::kAddressSanitizer || umxtest::exists("/usr/bin/prlimit"),
             "prlimit (util-linux) is missing");
    ScratchDir dir("sparse");
    constexpr uint64_t kSize = uint64_t(64) << 30;
    const struct {
        const char* what;
        std::string head;
        const char* says;
    } cases[] = {
        {"a billion sections", sparse_elf_head(0, kSize / 64 - 1, 4096, 16), "damaged ELF headers"},
        {"a string table of 60 GiB", sparse_elf_head(2, 0, 4096, uint64_t(60) << 30),
         "no resources"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir / "sparse";
        umxtest::write_file(file, c.head);
        ASSERT_EQ(::truncate(file.c_str(), off_t(kSize)), 0);
        const umxtest::RunResult r = list_bounded(file);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "umx-resources: " + file + ": " + c.says + "\n");
        ::unlink(file.c_str());
    }
}

// An ELF header with its section table at 4096: section 0 giving the
// count, section 1 (at `entsize`) a string table of 200 bytes.
std::string elf_with_table(uint64_t entsize, uint64_t claimed_count) {
    std::string h(4096 + entsize + 64, '\0');
    auto put = [&](size_t at, uint64_t v, int n) {
        for (int i = 0; i < n; ++i) h[at + size_t(i)] = char(v >> (8 * i));
    };
    h.replace(0, 4, "\x7F" "ELF");
    h[4] = 2;  // 64-bit
    h[5] = 1;  // little-endian
    put(0x28, 4096, 8);
    put(0x3A, entsize, 2);
    put(0x3E, 0xFFFF, 2);  // the string table's index in section 0's link
    put(4096 + 0x20, claimed_count, 8);
    put(4096 + 0x28, 1, 4);
    put(4096 + entsize + 4, 3, 4);  // SHT_STRTAB
    put(4096 + entsize + 0x18, 64, 8);
    put(4096 + entsize + 0x20, 200, 8);
    return h;
}

// The bytes umx-resources read of `file` (its pread calls, counted by a
// preloaded library), or -1.
long long bytes_read_listing(const std::string& file, const std::string& count_file,
                             umxtest::RunResult* r) {
    *r = umxtest::run({umxtest::bin_dir() + "/umx-resources", file},
                      {"LD_PRELOAD=" UMX_READ_COUNT_PRELOAD, "UMX_READ_COUNT=" + count_file,
                       "ASAN_OPTIONS=verify_asan_link_order=0"});
    const std::string n = umxtest::read_file(count_file);
    return n.empty() ? -1 : std::stoll(n);
}

// What umx-resources reads is bounded by what the file holds, however
// large the file says it is and its section table: a crafted file of a
// few KiB on disk whose table of 64 KiB entries, or of a million, lies in
// a hole (as one that took 19 to 43 s, reading 64 GiB of zeros) is
// refused after a few hundred bytes; a table the file does hold is read
// within the file's size.
TEST(ResourceTool, ReadsNoMoreThanTheFileHolds) {
    ScratchDir dir("holes");
    const std::string file = dir / "crafted", count = dir / "count";
    const struct {
        const char* what;
        std::string head;
        uint64_t size;  // the file's size: a hole behind the head
        const char* says;
    } cases[] = {
        {"64 KiB entries in a hole", elf_with_table(65535, 65535), 4096 + 65536ull * 65535,
         "damaged ELF headers"},
        {"a million sections in a hole", elf_with_table(64, (1 << 20) - 1), 4096 + (64ull << 20),
         "damaged ELF headers"},
        {"a table the file holds", elf_with_table(64, 200), 4096 + 200 * 64 + 4096,
         "no resources"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = c.head;
        if (std::string(c.says) == "no resources") bytes.resize(c.size, '\x01');
        umxtest::write_file(file, bytes);
        ASSERT_EQ(::truncate(file.c_str(), off_t(c.size)), 0);
        struct stat st;
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        const long long held = std::min<long long>(st.st_size, st.st_blocks * 512LL);
        umxtest::RunResult r;
        const long long read = bytes_read_listing(file, count, &r);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, "umx-resources: " + file + ": " + c.says + "\n");
        EXPECT_GT(read, 0);
        EXPECT_LE(read, held) << "the file holds " << held << " of its " << st.st_size << " bytes";
        ::unlink(file.c_str());
    }
}

}  // namespace
