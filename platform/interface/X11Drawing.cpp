/*
 * Turns colours, rectangles and UTF-8 text into Xlib requests on a display and drawable that the
 * caller passes in. Text takes two steps: Font::Encode makes two-byte characters, and Width and
 * Draw both work on that result, so what is measured is what is drawn. Load has to succeed first,
 * since HasGlyph and create_gc read the font's data without a check. Colours go through
 * Palette::pixel, whose cached result is the `pixel` that fill_rect and frame_rect expect.
 */
#include "X11Drawing.h"

#include <X11/Xutil.h>

#include <cmath>

#include "Utf8.h"

namespace x11 {

namespace {

// The default faces, best first: a small proportional face as the panels
// of the desktop use, then the fixed faces of the server's own font set.
// The ISO 10646 faces draw any name; the others show what they lack as '?'.
constexpr const char* kFontNames[] = {
    "-adobe-helvetica-medium-r-normal--10-*-75-75-p-*-iso10646-1",
    "-adobe-helvetica-medium-r-normal--10-*-75-75-p-*-iso8859-1",
    "-misc-fixed-medium-r-normal--10-*-*-*-c-60-iso10646-1",
    "-misc-fixed-medium-r-semicondensed--13-*-*-*-c-60-iso10646-1",
    "fixed",
};

constexpr uint32 kReplacement = '?';

}  // namespace

// Each edge is rounded before the origin is added, so a frame keeps its pixel size wherever it is
// placed: 0..9 at x = 20 gives 20..29, ten pixels.
PixelRect to_pixels(const BRect& frame, int x, int y) {
    return {x + int(std::lround(frame.left)), y + int(std::lround(frame.top)),
            x + int(std::lround(frame.right)), y + int(std::lround(frame.bottom))};
}

// Rectangles that don't overlap come out inverted, which empty() reports: 0..4 and 10..12 give
// left 10 and right 4.
PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

rgb_color lighter(rgb_color c) {
    // Goes four fifths of the way to 255: 100 becomes 100 + 155 * 4 / 5 = 224.
    const auto up = [](uint8 v) { return uint8(v + (255 - v) * 4 / 5); };
    return {up(c.red), up(c.green), up(c.blue), 255};
}

rgb_color darker(rgb_color c) {
    const auto down = [](uint8 v) { return uint8(v * 3 / 5); };
    return {down(c.red), down(c.green), down(c.blue), 255};
}

Palette::Palette(Display* display)
    : fDisplay(display), fColormap(DefaultColormap(display, DefaultScreen(display))) {}

unsigned long Palette::pixel(rgb_color c) {
    // Alpha is left out, so colours that differ only in it share one entry.
    uint32 key = (uint32(c.red) << 16) | (uint32(c.green) << 8) | c.blue;
    // Held over the allocation as well, so two threads asking for the same new colour allocate it
    // once.
    std::lock_guard<std::mutex> guard(fLock);
    auto known = fPixels.find(key);
    if (known != fPixels.end()) return known->second;
    XColor colour = {};
    // 257 spreads 0..255 over X's full 16-bit range: 255 * 257 = 65535.
    colour.red = uint16(c.red * 257);
    colour.green = uint16(c.green * 257);
    colour.blue = uint16(c.blue * 257);
    colour.flags = DoRed | DoGreen | DoBlue;
    // A full colour map (only on 8-bit screens) leaves black, which keeps
    // the text readable on the grey that is then black too.
    unsigned long value = XAllocColor(fDisplay, fColormap, &colour)
                              ? colour.pixel
                              : BlackPixel(fDisplay, DefaultScreen(fDisplay));
    // The black fallback is cached too, so a colour that failed is not requested again.
    fPixels.emplace(key, value);
    return value;
}

bool Font::Load(Display* display) {
    for (const char* name : kFontNames)
        if ((fInfo = XLoadQueryFont(display, name))) return true;
    return false;
}

// Clearing the pointer makes a second call harmless.
void Font::Free(Display* display) {
    if (fInfo) XFreeFont(display, fInfo);
    fInfo = nullptr;
}

bool Font::HasGlyph(uint32 code) const {
    // An XChar2b has two bytes, so nothing above 0xFFFF can be drawn.
    if (code > 0xFFFF) return false;
    unsigned row = code >> 8, column = code & 0xFF;
    unsigned columns = fInfo->max_char_or_byte2 - fInfo->min_char_or_byte2 + 1;
    size_t index;
    if (fInfo->min_byte1 == 0 && fInfo->max_byte1 == 0) {
        // One row: the two bytes are read as one number.
        if (code < fInfo->min_char_or_byte2 || code > fInfo->max_char_or_byte2) return false;
        index = code - fInfo->min_char_or_byte2;
    } else {
        if (row < fInfo->min_byte1 || row > fInfo->max_byte1 ||
            column < fInfo->min_char_or_byte2 || column > fInfo->max_char_or_byte2)
            return false;
        // per_char runs row by row: with rows from 0 and columns 0..255, U+0142 is at 1 * 256 + 66
        // = 322.
        index = (row - fInfo->min_byte1) * columns + (column - fInfo->min_char_or_byte2);
    }
    // Without per_char all glyphs share the same metrics, so the range check alone decides.
    if (!fInfo->per_char) return true;
    const XCharStruct& m = fInfo->per_char[index];
    // A character the font does not have has all its metrics zero.
    return m.width || m.lbearing || m.rbearing || m.ascent || m.descent;
}

FontText Font::Encode(const std::string& utf8) const {
    FontText out;
    for (size_t i = 0; i < utf8.size();) {
        uint32 code = kReplacement;
        size_t n = umx::decode_utf8(reinterpret_cast<const unsigned char*>(utf8.data()) + i,
                                    utf8.size() - i, &code);
        // When nothing could be decoded, one byte is skipped, so the loop always advances.
        i += n ? n : 1;
        if (n == 0 || umx::is_control(code) || !HasGlyph(code)) code = kReplacement;
        out.push_back({static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code & 0xFF)});
    }
    return out;
}

int Font::Width(const FontText& text) const {
    return text.empty() ? 0 : XTextWidth16(fInfo, text.data(), int(text.size()));
}

// The font is not set here: `gc` must already carry this one, as create_gc arranges.
void Font::Draw(Display* display, Drawable d, GC gc, int x, int y, const FontText& text) const {
    if (!text.empty()) XDrawString16(display, d, gc, x, y, text.data(), int(text.size()));
}

GC create_gc(Display* display, Drawable d, const Font& font) {
    XGCValues values = {};
    values.graphics_exposures = False;
    values.font = font.info()->fid;
    return XCreateGC(display, d, GCGraphicsExposures | GCFont, &values);
}

// `r` must not be empty, as a negative width would turn into a huge unsigned one. The GC keeps
// `pixel` as its foreground afterwards.
void fill_rect(Display* display, Drawable d, GC gc, unsigned long pixel, const PixelRect& r) {
    XSetForeground(display, gc, pixel);
    XFillRectangle(display, d, gc, r.left, r.top, unsigned(r.width()), unsigned(r.height()));
}

void frame_rect(Display* display, Drawable d, GC gc, unsigned long pixel, const PixelRect& r) {
    XSetForeground(display, gc, pixel);
    // XDrawRectangle covers one pixel more than the size it is given, hence the - 1: for 0..9 it
    // gets 9 and draws ten.
    XDrawRectangle(display, d, gc, r.left, r.top, unsigned(r.width() - 1), unsigned(r.height() - 1));
}

void set_window_title(Display* display, Window window, const std::string& utf8) {
    std::string latin = utf8;
    for (char& c : latin)
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    XStoreName(display, window, latin.c_str());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
    XClassHint classHint = {const_cast<char*>("umlautix"), const_cast<char*>("Umlautix")};
    XSetClassHint(display, window, &classHint);
}

// There is always at least one line: empty text gives one empty line, and a final '\n' adds
// another.
std::vector<std::string> text_lines(const std::string& text) {
    constexpr size_t kTabStop = 8;
    std::vector<std::string> lines(1);
    size_t column = 0;  // characters, not bytes, so a tab after "ä" lines up
    for (char c : text) {
        if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (c == '\t') {
            // A tab yields one to eight blanks: five at column 3, eight at column 8.
            size_t blanks = kTabStop - column % kTabStop;
            lines.back().append(blanks, ' ');
            column += blanks;
        } else {
            lines.back() += c;
            // UTF-8 continuation bytes (10xxxxxx) are appended but not counted.
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++column;
        }
    }
    return lines;
}

}  // namespace x11
