/*
 * Turns 8-bit indexed pictures into RGBA bytes and writes such bytes as PNG through libpng's
 * simplified interface. cmap8_to_rgba yields four bytes a pixel, the size write_png insists on.
 */
#include "png_writer.h"

#include <png.h>

#include "ColorMap.h"

RgbaImage cmap8_to_rgba(const uint8* indexes, int width, int height) {
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.reserve(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        const rgb_color& c = kColorMap8[indexes[i]];
        image.pixels.insert(image.pixels.end(), {c.red, c.green, c.blue, c.alpha});
    }
    return image;
}

bool write_png(const std::string& path, const RgbaImage& image, std::string* error) {
    // libpng gets a bare pointer and derives the length from width and height, so too few pixels
    // would be read past: 2 by 2 needs 16 bytes.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != size_t(image.width) * size_t(image.height) * 4) {
        *error = "the picture's size does not match its pixels";
        return false;
    }
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    png.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr)) {
        *error = png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}
