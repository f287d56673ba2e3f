// The 8-bit colour map: the cube and the grey ramp are computed from their
// rule (see ColorMap.h); the desktop colours are listed.
#include "ColorMap.h"

namespace {

// Indexes 248..254, in order, then the transparent 255.
constexpr rgb_color kDesktopColors[] = {
    {217, 217, 217, 255},  // 248 panel grey
    {10, 10, 10, 255},     // 249 panel text
    {255, 203, 0, 255},    // 250 tab yellow
    {51, 102, 187, 255},   // 251 selection blue
    {255, 255, 240, 255},  // 252 paper
    {224, 32, 32, 255},    // 253 warning red
    {32, 160, 64, 255},    // 254 confirm green
    {255, 255, 255, 0},    // 255 transparent
};

constexpr std::array<rgb_color, kColorMapSize> make_color_map() {
    std::array<rgb_color, kColorMapSize> map{};
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                map[cmap8_cube(r, g, b)] = {uint8(51 * r), uint8(51 * g), uint8(51 * b), 255};
    for (int k = 0; k < 32; ++k) {
        uint8 v = uint8((255 * k + 15) / 31);
        map[cmap8_grey(k)] = {v, v, v, 255};
    }
    for (size_t i = 0; i < std::size(kDesktopColors); ++i) map[kCmap8PanelGrey + i] = kDesktopColors[i];
    return map;
}

static_assert(kCmap8PanelGrey + std::size(kDesktopColors) == kColorMapSize);

}  // namespace

const std::array<rgb_color, kColorMapSize> kColorMap8 = make_color_map();
