// The 8-bit colour map of our platform layer: what a one-byte pixel of an
// 8-bit (B_CMAP8) bitmap, such as an application icon, stands for.
//
//   index    colour
//   0..215   a 6x6x6 colour cube: index = 36*r + 6*g + b with r, g, b in
//            0..5, each channel 51 times its level (0, 51, ..., 255);
//            0 is black, 215 white
//   216..247 a grey ramp of 32 steps from black to white: grey k (0..31)
//            has the value (255*k + 15) / 31 in each channel
//   248..254 seven colours of the desktop, listed in ColorMap.cpp
//   255      transparent (alpha 0)
//
// Every colour but the transparent one is opaque (alpha 255).
#pragma once

#include <array>

#include "Interface.h"
#include "SupportDefs.h"

inline constexpr int kColorMapSize = 256;
inline constexpr uint8 kCmap8Transparent = 255;

// Index of the cube colour with the channel levels r, g, b (0..5 each).
constexpr uint8 cmap8_cube(int r, int g, int b) { return uint8(36 * r + 6 * g + b); }
// Index of grey step k (0..31).
constexpr uint8 cmap8_grey(int k) { return uint8(216 + k); }

// The desktop colours, 248..254.
enum : uint8 {
    kCmap8PanelGrey = 248,   // background of panels and boxes
    kCmap8PanelText = 249,   // text on panels
    kCmap8TabYellow = 250,   // title tab of the active window
    kCmap8Selection = 251,   // selected items
    kCmap8Paper = 252,       // the page of a document
    kCmap8Warning = 253,     // warning marks
    kCmap8Confirm = 254,     // confirming marks
};

extern const std::array<rgb_color, kColorMapSize> kColorMap8;
