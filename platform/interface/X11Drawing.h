// Drawing helpers of the X11 back end: pixel rectangles, colours, the
// interface's default font and text in it.
//
// A frame (BRect) covers its edges: left..right and top..bottom are all
// inside, so it is right - left + 1 pixels wide.  PixelRect keeps that
// convention in whole screen or window pixels.
#pragma once

#include <X11/Xlib.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Interface.h"

namespace x11 {

struct PixelRect {
    int left, top, right, bottom;  // inclusive
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    bool empty() const { return right < left || bottom < top; }
    bool contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// `frame` moved by the origin (x, y) of the coordinate system it is given in.
PixelRect to_pixels(const BRect& frame, int x, int y);
PixelRect intersect(const PixelRect& a, const PixelRect& b);

// Lighter and darker tints of a colour, for the edges of borders and
// buttons.  Alpha is not used: everything is drawn opaque.
rgb_color lighter(rgb_color c);
rgb_color darker(rgb_color c);

// Pixel values of the colours on one connection, allocated once each.
class Palette {
public:
    explicit Palette(Display* display);
    unsigned long pixel(rgb_color c);

private:
    Display* fDisplay;
    Colormap fColormap;
    std::mutex fLock;  // windows draw on threads of their own
    std::map<uint32, unsigned long> fPixels;
};

// Text as the font's two-byte characters: UTF-8 is decoded; malformed
// bytes, control characters and characters the font has no glyph for
// become '?'.
using FontText = std::vector<XChar2b>;

// The interface's default font on one connection.
class Font {
public:
    // Loads the first of the default faces that the server has; false
    // when it has none of them.
    bool Load(Display* display);
    void Free(Display* display);

    XFontStruct* info() const { return fInfo; }
    int ascent() const { return fInfo->ascent; }
    int descent() const { return fInfo->descent; }
    int height() const { return fInfo->ascent + fInfo->descent; }

    FontText Encode(const std::string& utf8) const;
    int Width(const FontText& text) const;
    // Draws with the GC's foreground; the baseline starts at (x, y).
    void Draw(Display* display, Drawable d, GC gc, int x, int y, const FontText& text) const;

private:
    bool HasGlyph(uint32 code) const;

    XFontStruct* fInfo = nullptr;
};

// A graphics context for drawing into `d` in `font`.  Copies out of it
// bring no exposure events: the drawables are off-screen buffers.
GC create_gc(Display* display, Drawable d, const Font& font);
// The rectangle filled, and its edges one pixel wide, in the colour `pixel`.
void fill_rect(Display* display, Drawable d, GC gc, unsigned long pixel, const PixelRect& r);
void frame_rect(Display* display, Drawable d, GC gc, unsigned long pixel, const PixelRect& r);

// Names a top-level window: in UTF-8 as _NET_WM_NAME for today's window
// managers; in WM_NAME, whose text is Latin-1, for the older ones, with
// every byte beyond ASCII as '?'; and with the program's class hint.
void set_window_title(Display* display, Window window, const std::string& utf8);

// Splits an alert's text into its lines, with each tab expanded to blanks
// up to the next multiple of eight characters.
std::vector<std::string> text_lines(const std::string& text);

}  // namespace x11
