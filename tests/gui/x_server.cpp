/*
 * Runs a private X server for the tests and looks at it from outside, over a connection separate
 * from the one the windows under test use. The first call of x_display starts the server, points
 * DISPLAY at it and opens the observer connection; it has to succeed before anything here that
 * reads the screen or searches for windows. Pictures are copied from the root window and compared
 * in screen coordinates. Since windows draw in their own time, the waiting functions poll until a
 * condition holds or time runs out.
 */
#include "x_server.h"

#include "entries.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros None and Bool would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace guitest {

namespace {

// Starts Xvfb, which picks a free display number and writes it to a pipe
// once it takes connections.  It is told to end with this process: the
// back end under test keeps its connection to the last, and Xlib ends a
// program whose server goes away.
std::string start_xvfb(std::string* why) {
    const std::string xvfb = find_program("Xvfb");
    if (xvfb.empty()) {
        *why = "Xvfb is not installed (Debian package xvfb)";
        return "";
    }
    int ready[2];
    if (::pipe(ready) != 0) {
        *why = "no pipe";
        return "";
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent ended before prctl took effect, no signal would ever come; a changed
        // parent id shows that, and the child leaves.
        if (::getppid() != parent) _exit(1);
        ::close(ready[0]);
        // Without a log file the server just keeps the inherited output.
        int log = ::open("xvfb.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        std::string fd = std::to_string(ready[1]);
        std::string size = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
        ::execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(),
                "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        // Reached only when exec fails. _exit skips the exit handlers and buffers copied from the
        // test program; the pipe closes with the child, so the parent reads end of file.
        _exit(127);
    }
    ::close(ready[1]);
    std::string number;
    pollfd p = {ready[0], POLLIN, 0};
    // The parent's write end is closed above, so a server that dies early ends this loop at once
    // instead of after the timeout. The 20 seconds apply to each byte, not to the whole number.
    // "7" and a newline give ":7".
    char c;
    while (::poll(&p, 1, 20000) > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(ready[0]);
    if (number.empty()) {
        *why = "Xvfb did not start (see xvfb.log)";
        return "";
    }
    return ":" + number;
}

// Null until x_display has succeeded, then open for the rest of the process.
Display* gObserver = nullptr;

// X colour channels have 16 bits: times 257 repeats the byte, so 255 becomes 65535 and 128 becomes
// 32896 (0x8080).
unsigned long pixel_of(Display* d, rgb_color c) {
    XColor x = {};
    x.red = uint16(c.red * 257);
    x.green = uint16(c.green * 257);
    x.blue = uint16(c.blue * 257);
    XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &x);
    return x.pixel;
}

// Number of zero bits below the mask, 16 for 0xFF0000. The test for a zero mask keeps the loop
// from running forever.
int shift_of(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

}  // namespace

// The place counts too: equal pixels taken from different regions are not equal pictures.
bool Picture::operator==(const Picture& o) const {
    return left == o.left && top == o.top && width == o.width && height == o.height &&
           pixels == o.pixels;
}

int Picture::count(const Region& r, rgb_color c) const {
    int n = 0;
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x) n += at(x, y) == c;
    return n;
}

bool Picture::all(rgb_color c) const {
    for (const rgb_color& p : pixels)
        if (!(p == c)) return false;
    return true;
}

// Goes column by column from the right, so the first hit is the answer; -1 when the colour does
// not occur in the region.
int Picture::rightmost(const Region& r, rgb_color c) const {
    for (int x = r.right; x >= r.left; --x)
        for (int y = r.top; y <= r.bottom; ++y)
            if (at(x, y) == c) return x;
    return -1;
}

RgbaImage Picture::rgba() const {
    RgbaImage image;
    image.width = width;
    image.height = height;
    for (const rgb_color& c : pixels) image.pixels.insert(image.pixels.end(), {c.red, c.green, c.blue, 255});
    return image;
}

// The start is tried once per process. A failure is remembered, and every later call returns the
// empty name with the same reason.
const std::string& x_display(std::string* why) {
    static std::once_flag once;
    static std::string display, reason;
    std::call_once(once, [] {
        display = start_xvfb(&reason);
        if (display.empty()) return;
        ::setenv("DISPLAY", display.c_str(), 1);
        gObserver = XOpenDisplay(display.c_str());
        if (!gObserver) {
            reason = "cannot connect to Xvfb on " + display;
            display.clear();
            return;
        }
        // A colour of its own, so that the tests can tell the root from
        // anything a window draws.
        Window root = DefaultRootWindow(gObserver);
        // Setting the background does not repaint what is already on screen; XClearWindow does,
        // and XSync waits until the server has done it.
        XSetWindowBackground(gObserver, root, pixel_of(gObserver, kRootColour));
        XClearWindow(gObserver, root);
        XSync(gObserver, False);
    });
    *why = reason;
    return display;
}

Display* observer() { return gObserver; }

// The region's edges are inclusive, so 99 to 301 is 203 pixels wide. It must lie on the screen, or
// the server answers with BadMatch. The root's image includes the windows shown on top of it.
Picture grab(const Region& r) {
    Picture p;
    p.left = r.left;
    p.top = r.top;
    p.width = r.right - r.left + 1;
    p.height = r.bottom - r.top + 1;
    XImage* image = XGetImage(gObserver, DefaultRootWindow(gObserver), r.left, r.top,
                              unsigned(p.width), unsigned(p.height), AllPlanes, ZPixmap);
    if (!image) {
        ADD_FAILURE() << "cannot read the screen";
        // Full size even on failure, so that callers can still look up pixels in it.
        p.pixels.assign(size_t(p.width) * size_t(p.height), rgb_color{});
        return p;
    }
    // The server's screen is 24-bit true colour; each channel has 8 bits.
    const int rs = shift_of(image->red_mask), gs = shift_of(image->green_mask),
              bs = shift_of(image->blue_mask);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            unsigned long v = XGetPixel(image, x, y);
            p.pixels.push_back({uint8((v & image->red_mask) >> rs), uint8((v & image->green_mask) >> gs),
                                uint8((v & image->blue_mask) >> bs), 255});
        }
    XDestroyImage(image);
    return p;
}

// Returns the last picture whether or not it was the wanted one, so callers check it again. At
// least one picture is taken, however short the timeout.
Picture wait_for(const Region& r, const std::function<bool(const Picture&)>& wanted,
                 std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        Picture p = grab(r);
        if (wanted(p) || std::chrono::steady_clock::now() > end) return p;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A relative name lands in the working directory. A failed write marks the test as failed but lets
// it go on.
void keep(const Picture& p, const std::string& name) {
    std::string error;
    if (!write_png(name, p.rgba(), &error)) ADD_FAILURE() << "cannot write " << name << ": " << error;
}

std::string xdotool_path() { return find_program("xdotool"); }

umxtest::RunResult xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {xdotool_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string why;
    return umxtest::run(argv, {"DISPLAY=" + x_display(&why)});
}

namespace {

// The viewable top-level window titled `title`, or 0.
Window window_titled(const std::string& title, XWindowAttributes* a) {
    Window root = DefaultRootWindow(gObserver), parent, *children = nullptr, found = 0;
    unsigned count = 0;
    XQueryTree(gObserver, root, &root, &parent, &children, &count);
    // Stops at the first match, which leaves `a` describing the window found; without a match its
    // contents mean nothing. Only direct children of the root are searched, which suffices with no
    // window manager to put frames around them.
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (!XGetWindowAttributes(gObserver, children[i], a) || a->map_state != IsViewable) continue;
        if (XFetchName(gObserver, children[i], &name) && name && title == name) found = children[i];
        if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

bool find_window(const std::string& title, Region* frame) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        // Position plus size minus one gives inclusive edges: x 50 and width 200 end at 249.
        XWindowAttributes a;
        if (window_titled(title, &a)) {
            *frame = {a.x, a.y, a.x + a.width - 1, a.y + a.height - 1};
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string utf8_name(const std::string& title) {
    XWindowAttributes a;
    Window w = window_titled(title, &a);
    if (!w) return "";
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    // The length is in units of four bytes, so up to 4096 bytes of the name are read. With format
    // 8, `count` is a number of bytes.
    if (XGetWindowProperty(gObserver, w, XInternAtom(gObserver, "_NET_WM_NAME", False), 0, 1024,
                           False, XInternAtom(gObserver, "UTF8_STRING", False), &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 8)
        name.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return name;
}

// Asks as a window manager would for a click on the close button. True means only that the message
// was sent; the window may still be there, so callers wait for the root colour.
bool request_close(const std::string& title) {
    XWindowAttributes a;
    Window w = window_titled(title, &a);
    if (!w) return false;
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(gObserver, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(gObserver, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(gObserver, w, False, NoEventMask, &e);
    XSync(gObserver, False);
    return true;
}

}  // namespace guitest
