// The application's icons: a page of text with a large "Ä" on it and
// an arrow that carries its lines out converted.  One character per pixel;
// kIconLegend says which colour of the 8-bit colour map (ColorMap.h) each
// character stands for.
#pragma once

#include <array>
#include <stdexcept>

#include "ColorMap.h"
#include "SupportDefs.h"

struct icon_legend_entry {
    char symbol;
    uint8 index;  // into kColorMap8
};

inline constexpr icon_legend_entry kIconLegend[] = {
    {'.', kCmap8Transparent},     // outside the picture
    {'k', cmap8_cube(0, 0, 0)},   // outline of the page, black
    {'w', kCmap8Paper},           // the page
    {'s', cmap8_grey(20)},        // the folded corner
    {'-', cmap8_grey(14)},        // lines of text
    {'b', cmap8_cube(0, 1, 4)},   // the letter, blue
    {'r', cmap8_cube(5, 0, 0)},   // its umlaut dots, red
    {'g', kCmap8Confirm},         // the arrow, green
};

// 32 by 32, top row first.
inline constexpr const char* kLargeIconRows[32] = {
    "................................",
    "..kkkkkkkkkkkkkkkkkk............",
    "..kwwwwwwwwwwwwwwwwkk...........",
    "..kwwwwwrrwwwrrwwwwksk..........",
    "..kwwwwwrrwwwrrwwwwkssk.........",
    "..kwwwwwwwwwwwwwwwwksssk........",
    "..kwwwwwwwbbbwwwwwwkssssk.......",
    "..kwwwwwwwbbbwwwwwwkkkkkkk......",
    "..kwwwwwwbbwbbwwwwwwwwwwwk......",
    "..kwwwwwwbbwbbwwwwwwwwwwwk......",
    "..kwwwwwbbwwwbbwwwwwwwwwwk......",
    "..kwwwwwbbbbbbbwwwwwwwwwwk......",
    "..kwwwwbbwwwwwbbwwwwwwwwwk......",
    "..kwwwwbbwwwwwbbwwwwwwwwwk......",
    "..kwwwbbwwwwwwwbbwwwwwwwwk......",
    "..kwwwwwwwwwwwwwwwwwwwwwwk......",
    "..kwwwwwwwwwwwwwwwwwwwwwwk......",
    "..kwwwwwwwwwwwwwwwwwwwwwwk......",
    "..kww------------------wwk......",
    "..kwwwwwwwwwwwwwwwwwwwwwwg......",
    "..kww----------------wwwwgg.....",
    "..kwwwwwwwwwwwwwwwwwwwwwwggg....",
    "..kww---------wwwwwwwwwwwgggg...",
    "..kwwwwwwwwwwwwwgggggggggggggg..",
    "..kww-------wwwwggggggggggggggg.",
    "..kwwwwwwwwwwwwwgggggggggggggg..",
    "..kww--------wwwwwwwwwwwwgggg...",
    "..kwwwwwwwwwwwwwwwwwwwwwwggg....",
    "..kww-----------------wwwgg.....",
    "..kwwwwwwwwwwwwwwwwwwwwwwg......",
    "..kkkkkkkkkkkkkkkkkkkkkkkk......",
    "................................",
};

// 16 by 16, top row first.
inline constexpr const char* kSmallIconRows[16] = {
    ".kkkkkkkkk......",
    ".kwwwwwwwkk.....",
    ".kwwrwwrwksk....",
    ".kwwwwwwwkkkk...",
    ".kwwwbbwwwwwk...",
    ".kwwbwwbwwwwk...",
    ".kwwbbbbwwwwk...",
    ".kwbwwwwbwwwk...",
    ".kwwwwwwwwwwg...",
    ".kwwwwwwwwwwgg..",
    ".kw-------wwggg.",
    ".kwwwwwwgggggggg",
    ".kw----wwwwwggg.",
    ".kwwwwwwwwwwgg..",
    ".kw--------wg...",
    ".kkkkkkkkkkkk...",
};

constexpr uint8 icon_index(char symbol) {
    for (const icon_legend_entry& e : kIconLegend)
        if (e.symbol == symbol) return e.index;
    throw std::logic_error("icon pixel without a legend entry");
}

// The pixels, one byte each, rows top to bottom.  A row of the wrong
// length or an unknown character stops the build.
template <size_t Side>
constexpr std::array<uint8, Side * Side> decode_icon(const char* const (&rows)[Side]) {
    std::array<uint8, Side * Side> pixels{};
    for (size_t y = 0; y < Side; ++y) {
        size_t x = 0;
        for (; rows[y][x] != '\0'; ++x) {
            if (x == Side) throw std::logic_error("icon row too long");
            pixels[y * Side + x] = icon_index(rows[y][x]);
        }
        if (x != Side) throw std::logic_error("icon row too short");
    }
    return pixels;
}

inline constexpr std::array<uint8, 32 * 32> kLargeIcon = decode_icon(kLargeIconRows);
inline constexpr std::array<uint8, 16 * 16> kSmallIcon = decode_icon(kSmallIconRows);
