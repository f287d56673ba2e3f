// Pictures written as PNG files, with libpng: the application's icons
// for the desktop's icon theme, and screenshots in the tests.
#pragma once

#include <string>
#include <vector>

#include "SupportDefs.h"

// Four bytes a pixel, red, green, blue and alpha, rows top first.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8> pixels;
};

// The picture of an 8-bit icon (one colour map index a pixel, rows top
// first) through the platform's colour map; its transparent index comes
// out with alpha 0.
RgbaImage cmap8_to_rgba(const uint8* indexes, int width, int height);

// Writes `image` to `path`; on failure returns false with the reason.
bool write_png(const std::string& path, const RgbaImage& image, std::string* error);
