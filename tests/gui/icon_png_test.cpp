// The icons for the desktop's icon theme: the umlautix executable's two
// icon resources, pixel for pixel through the colour map, as PNG.
#include <gtest/gtest.h>
#include <png.h>

#include "Application.h"
#include "ColorMap.h"
#include "Resources.h"
#include "support.h"

namespace {

// Pixels row by row from the top, four bytes each in the order red, green, blue, alpha, with no
// padding between rows.
struct Decoded {
    int width = 0, height = 0;
    std::vector<uint8> rgba;
};

// Works in two steps: the header is read first, then the pixels are converted to the format asked
// for in between. Returns false if either step fails; `out` may then be partly filled.
bool read_png(const std::string& path, Decoded* out) {
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_RGBA;
    out->width = int(png.width);
    out->height = int(png.height);
    // The size depends on the format as well as on width and height, so it can be taken only after
    // the format is set.
    out->rgba.resize(PNG_IMAGE_SIZE(png));
    return png_image_finish_read(&png, nullptr, out->rgba.data(), 0, nullptr) != 0;
}

TEST(IconPng, ThemeIconsAreTheResourcePicturesThroughTheColourMap) {
    std::vector<resource_entry> resources;
    ASSERT_EQ(read_resources((umxtest::bin_dir() + "/umlautix").c_str(), &resources), B_OK);
    struct Icon {
        uint32 type;
        int side;
        const char* file;
    };
    for (const Icon& icon : {Icon{four_cc("ICON"), 32, "32x32"}, Icon{four_cc("MICN"), 16, "16x16"}}) {
        SCOPED_TRACE(icon.file);
        const resource_entry* picture = nullptr;
        for (const resource_entry& r : resources)
            if (r.type == icon.type && r.id == 101) picture = &r;
        ASSERT_NE(picture, nullptr);
        // One byte per pixel, an index into the colour map: 1024 bytes for side 32, 256 for side
        // 16. With the PNG's sides checked below, this keeps 4 * i + 3 inside its pixels, at most
        // 4095 for the large icon.
        ASSERT_EQ(picture->data.size(), size_t(icon.side * icon.side));

        Decoded png;
        const std::string path = umxtest::bin_dir() + "/../share/icons/hicolor/" + icon.file + "/apps/umlautix.png";
        ASSERT_TRUE(read_png(path, &png)) << path;
        ASSERT_EQ(png.width, icon.side);
        ASSERT_EQ(png.height, icon.side);
        int transparent = 0, wrong = 0;
        for (size_t i = 0; i < picture->data.size(); ++i) {
            const rgb_color& c = kColorMap8[picture->data[i]];
            const uint8* p = &png.rgba[4 * i];
            if (c.alpha == 0) {
                ++transparent;
                wrong += p[3] != 0;  // the colour of a clear pixel does not matter
            } else {
                wrong += p[0] != c.red || p[1] != c.green || p[2] != c.blue || p[3] != 255;
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(transparent, 0) << "the picture has no clear pixels to show";
        // Fewer than half may be clear, 512 of 1024 or 128 of 256, so a nearly empty picture
        // fails.
        EXPECT_LT(transparent, icon.side * icon.side / 2);
    }
}

}  // namespace
