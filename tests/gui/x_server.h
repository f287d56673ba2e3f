// A private X server for the tests of the graphical back end (Xvfb), a
// connection of the tests' own to look at its screen, and the user's
// hands (xdotool).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Interface.h"
#include "png_writer.h"
#include "support.h"

// Xlib's own type; its header is left to the files that use Xlib, after
// GoogleTest's, whose names its macros would clash with.
typedef struct _XDisplay Display;

namespace guitest {

// What the tests' screen shows where no window is.
inline constexpr rgb_color kRootColour = {40, 90, 140, 255};
inline constexpr rgb_color kPanelGrey = {217, 217, 217, 255};
inline constexpr rgb_color kLabelText = {10, 10, 10, 255};
inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;

// A region of the screen, edges included.
struct Region {
    int left, top, right, bottom;
    bool contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// Part of the screen as it was at one moment.
struct Picture {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<rgb_color> pixels;
    // In screen coordinates.
    rgb_color at(int x, int y) const { return pixels[size_t(y - top) * size_t(width) + size_t(x - left)]; }
    bool operator==(const Picture& o) const;
    // Screen positions inside `r` that have the colour `c`.
    int count(const Region& r, rgb_color c) const;
    // Every pixel has the colour `c`.
    bool all(rgb_color c) const;
    // The rightmost column inside `r` with a pixel of colour `c`, or -1.
    int rightmost(const Region& r, rgb_color c) const;
    RgbaImage rgba() const;
};

// The X server of one test program: started on the first call, on a free
// display number, with DISPLAY set to it; it ends with the program.  The
// empty string when there is no Xvfb (`why` says so).
const std::string& x_display(std::string* why);

// The tests' own connection to that server.
Display* observer();

// Takes the region of the screen now.
Picture grab(const Region& r);
// Grabs until `wanted` holds for the picture, or `timeout` passes; returns
// the last picture either way, so the caller's checks show what was seen.
Picture wait_for(const Region& r, const std::function<bool(const Picture&)>& wanted,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Writes the picture as PNG into the test's working folder, to be looked at.
void keep(const Picture& p, const std::string& name);

// Runs xdotool with the arguments; its path is empty when it is missing.
std::string xdotool_path();
umxtest::RunResult xdotool(const std::vector<std::string>& args);

// The top-level window whose title is `title`, once it is on screen; its
// frame on the screen.  False when it does not come within ten seconds.
bool find_window(const std::string& title, Region* frame);

// The UTF-8 name (_NET_WM_NAME) of the window titled `title`; empty when
// there is no such window or it has no such name.
std::string utf8_name(const std::string& title);

// Asks the window titled `title` to close, as a window manager's close
// button does (WM_DELETE_WINDOW); false when there is no such window.
bool request_close(const std::string& title);

}  // namespace guitest
