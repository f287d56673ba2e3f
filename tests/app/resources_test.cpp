// The resources built into umlautix, read back from the executable, and
// umx-resources, which lists them.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ColorMap.h"
#include "Resources.h"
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

}  // namespace
