// The graphical back end: windows and alerts as X11 windows, through Xlib.
//
// One connection serves the windows.  A thread of the back end reads its
// events; it draws nothing itself.  A window is drawn only on its own
// thread, in Redraw, under the window's lock: an exposure is handed to the
// window as an invalidation of its views, as a changed label is.  Each
// alert has a connection of its own, served by the thread that waits in
// Go().
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "Backend.h"
#include "ColorMap.h"
#include "Graphics.h"
#include "X11Alert.h"
#include "X11Drawing.h"

namespace x11 {

namespace {

// What shows under and around the views.
constinit const rgb_color& kWindowGrey = kColorMap8[kCmap8PanelGrey];
constexpr rgb_color kWindowBorder = {80, 80, 80, 255};
// The thin border of the bordered look lies outside the window's frame,
// as the frame gives the window's content.
constexpr int kBorderedLookBorder = 1;

// Stray errors (a window gone a moment before a request for it) must not
// end the process: Xlib's own handler exits.
int ignore_error(Display*, XErrorEvent*) { return 0; }

struct WindowData {
    Window window = 0;
    Pixmap buffer = 0;
    GC gc = nullptr;
    int width = 0, height = 0;
    bool mapped = false;
};

// A window that events may still be handed to.
struct Target {
    BWindow* window;
    int busy = 0;  // the event thread is handing it an event
};

class X11Backend : public InterfaceBackend {
public:
    X11Backend(Display* display, Font font)
        : fDisplay(display), fFont(font), fPalette(display),
          fDisplayName(DisplayString(display)) {
        fDeleteWindow = XInternAtom(fDisplay, "WM_DELETE_WINDOW", False);
        // Lives as long as the process, as the back end does.
        std::thread(&X11Backend::ReadEvents, this).detach();
    }

    void WindowShown(BWindow& window) override;
    void Redraw(BWindow& window) override;
    void WindowClosed(BWindow& window) override;
    int32 RunAlert(const BAlert& alert) override;

private:
    void SetManagedProperties(Window w, const BWindow& window, const PixelRect& frame);
    enum class DrawRound { kBackgrounds, kContents };
    void DrawViews(const WindowData& data, const BView& view, int x, int y, const PixelRect& clip,
                   DrawRound round);
    void DrawBorder(const WindowData& data, const BBox& box, const PixelRect& frame);
    void DrawLabel(const WindowData& data, const BStringView& label, const PixelRect& frame);
    void Fill(const WindowData& data, const PixelRect& r, rgb_color c);

    void ReadEvents();
    void Deliver(Window w, bool quitRequested);

    Display* fDisplay;
    Font fFont;
    Palette fPalette;
    std::string fDisplayName;
    Atom fDeleteWindow;

    std::mutex fWindowsLock;  // fWindows; taken inside a window's lock
    std::map<const BWindow*, WindowData> fWindows;

    std::mutex fTargetsLock;  // fTargets; never held while a window's lock is waited for
    std::condition_variable fTargetIdle;
    std::map<Window, Target> fTargets;
};

void X11Backend::WindowShown(BWindow& window) {
    const int screen = DefaultScreen(fDisplay);
    const PixelRect frame = to_pixels(window.Frame(), 0, 0);
    if (frame.empty()) return;
    const bool bordered = window.Look() == B_BORDERED_WINDOW_LOOK;
    const int border = bordered ? kBorderedLookBorder : 0;

    // The bordered look has no title bar: the window is placed by us, at
    // its frame, and the window manager leaves it alone.
    XSetWindowAttributes a = {};
    a.override_redirect = bordered ? True : False;
    a.background_pixel = fPalette.pixel(kWindowGrey);
    a.border_pixel = fPalette.pixel(kWindowBorder);
    a.event_mask = ExposureMask;
    WindowData data;
    data.width = frame.width();
    data.height = frame.height();
    data.window = XCreateWindow(fDisplay, RootWindow(fDisplay, screen), frame.left - border,
                                frame.top - border, unsigned(data.width), unsigned(data.height),
                                unsigned(border), CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWEventMask, &a);
    // Named in either look, for tools that list windows by name.
    set_window_title(fDisplay, data.window, window.Title());
    if (!bordered) SetManagedProperties(data.window, window, frame);
    data.buffer = XCreatePixmap(fDisplay, data.window, unsigned(data.width), unsigned(data.height),
                                unsigned(DefaultDepth(fDisplay, screen)));
    data.gc = create_gc(fDisplay, data.buffer, fFont);
    {
        std::lock_guard<std::mutex> guard(fWindowsLock);
        fWindows[&window] = data;
    }
    std::lock_guard<std::mutex> guard(fTargetsLock);
    fTargets.emplace(data.window, Target{&window});
    // Mapped by the first Redraw, on the window's thread: no exposure can
    // reach the window before its thread runs.
}

void X11Backend::SetManagedProperties(Window w, const BWindow& window, const PixelRect& frame) {
    XSizeHints size = {};
    size.flags = USPosition | USSize;
    size.x = frame.left;
    size.y = frame.top;
    size.width = frame.width();
    size.height = frame.height();
    if (window.Flags() & B_NOT_RESIZABLE) {
        size.flags |= PMinSize | PMaxSize;
        size.min_width = size.max_width = frame.width();
        size.min_height = size.max_height = frame.height();
    }
    XSetWMNormalHints(fDisplay, w, &size);
    // The close button asks the window to quit, as the window decides.
    XSetWMProtocols(fDisplay, w, &fDeleteWindow, 1);
}

void X11Backend::Fill(const WindowData& data, const PixelRect& r, rgb_color c) {
    fill_rect(fDisplay, data.buffer, data.gc, fPalette.pixel(c), r);
}

// The fancy border is a groove: a dark line with a light one inside it at
// the left and top, the other way round at the right and bottom.  The
// plain border is one dark line.
void X11Backend::DrawBorder(const WindowData& data, const BBox& box, const PixelRect& f) {
    const rgb_color shadow = darker(box.ViewColor());
    const auto line = [&](rgb_color c, int x1, int y1, int x2, int y2) {
        XSetForeground(fDisplay, data.gc, fPalette.pixel(c));
        XDrawLine(fDisplay, data.buffer, data.gc, x1, y1, x2, y2);
    };
    switch (box.Border()) {
    case B_FANCY_BORDER: {
        const rgb_color light = lighter(box.ViewColor());
        line(light, f.left + 1, f.top + 1, f.right, f.top + 1);
        line(light, f.left + 1, f.top + 1, f.left + 1, f.bottom);
        line(light, f.left, f.bottom, f.right, f.bottom);
        line(light, f.right, f.top, f.right, f.bottom);
        line(shadow, f.left, f.top, f.right - 1, f.top);
        line(shadow, f.left, f.top, f.left, f.bottom - 1);
        line(shadow, f.left, f.bottom - 1, f.right - 1, f.bottom - 1);
        line(shadow, f.right - 1, f.top, f.right - 1, f.bottom - 1);
        break;
    }
    case B_PLAIN_BORDER:
        frame_rect(fDisplay, data.buffer, data.gc, fPalette.pixel(shadow), f);
        break;
    case B_NO_BORDER:
        break;
    }
}

// The text starts at the label's left edge, centred in its height, in the
// high colour; what does not fit is cut off at the frame.
void X11Backend::DrawLabel(const WindowData& data, const BStringView& label, const PixelRect& f) {
    FontText text = fFont.Encode(label.Text());
    XSetForeground(fDisplay, data.gc, fPalette.pixel(label.HighColor()));
    int baseline = f.top + (f.height() - fFont.height()) / 2 + fFont.ascent();
    fFont.Draw(fDisplay, data.buffer, data.gc, f.left, baseline, text);
}

// Draws the views in two rounds: first every view's background, then
// their borders and texts, each round parents before children and
// children in the order they were added.  Each view is clipped to its
// frame within its parent's visible part.  Sibling labels may overlap
// (the status window's two do, by three rows): drawn in one round the
// later one's background would wipe out the earlier one's text.
void X11Backend::DrawViews(const WindowData& data, const BView& view, int x, int y,
                           const PixelRect& clip, DrawRound round) {
    const PixelRect frame = to_pixels(view.Frame(), x, y);
    const PixelRect visible = intersect(frame, clip);
    if (visible.empty()) return;
    XRectangle r = {short(visible.left), short(visible.top), (unsigned short)(visible.width()),
                    (unsigned short)(visible.height())};
    XSetClipRectangles(fDisplay, data.gc, 0, 0, &r, 1, Unsorted);
    if (round == DrawRound::kBackgrounds) {
        Fill(data, visible, view.ViewColor());
    } else if (auto* box = dynamic_cast<const BBox*>(&view)) {
        DrawBorder(data, *box, frame);
    } else if (auto* label = dynamic_cast<const BStringView*>(&view)) {
        DrawLabel(data, *label, frame);
    }
    for (int32 i = 0; i < view.CountChildren(); ++i)
        DrawViews(data, *view.ChildAt(i), frame.left, frame.top, visible, round);
}

void X11Backend::Redraw(BWindow& window) {
    WindowData data;
    {
        std::lock_guard<std::mutex> guard(fWindowsLock);
        auto it = fWindows.find(&window);
        if (it == fWindows.end()) return;
        data = it->second;
        it->second.mapped = true;
    }
    const PixelRect all = {0, 0, data.width - 1, data.height - 1};
    XSetClipMask(fDisplay, data.gc, None);
    Fill(data, all, kWindowGrey);
    for (DrawRound round : {DrawRound::kBackgrounds, DrawRound::kContents})
        for (int32 i = 0; i < window.CountChildren(); ++i)
            DrawViews(data, *window.ChildAt(i), 0, 0, all, round);
    XSetClipMask(fDisplay, data.gc, None);
    // Mapped on the first picture.  Where a window manager maps it later,
    // the exposure then brings the picture again.
    if (!data.mapped) XMapRaised(fDisplay, data.window);
    XCopyArea(fDisplay, data.buffer, data.window, data.gc, 0, 0, unsigned(data.width),
              unsigned(data.height), 0, 0);
    XFlush(fDisplay);
}

void X11Backend::WindowClosed(BWindow& window) {
    WindowData data;
    {
        std::lock_guard<std::mutex> guard(fWindowsLock);
        auto it = fWindows.find(&window);
        if (it == fWindows.end()) return;
        data = it->second;
        fWindows.erase(it);
    }
    {
        // Once no event is on its way to it, the window may go.
        std::unique_lock<std::mutex> guard(fTargetsLock);
        fTargetIdle.wait(guard, [&] { return fTargets.at(data.window).busy == 0; });
        fTargets.erase(data.window);
    }
    XFreeGC(fDisplay, data.gc);
    XFreePixmap(fDisplay, data.buffer);
    XDestroyWindow(fDisplay, data.window);
    XFlush(fDisplay);
}

int32 X11Backend::RunAlert(const BAlert& alert) {
    int32 chosen = 0;
    if (run_alert(fDisplayName.c_str(), alert, &chosen)) return chosen;
    return terminal_backend().RunAlert(alert);  // the display went away meanwhile
}

// Hands an event to the window that `w` shows, if it is still there: an
// exposure becomes an invalidation of its views, drawn on the window's own
// thread; a close request becomes a quit request, which the window answers.
void X11Backend::Deliver(Window w, bool quitRequested) {
    BWindow* window;
    {
        std::lock_guard<std::mutex> guard(fTargetsLock);
        auto it = fTargets.find(w);
        if (it == fTargets.end()) return;
        window = it->second.window;
        ++it->second.busy;
    }
    if (quitRequested) {
        window->PostMessage(B_QUIT_REQUESTED);
    } else {
        window->Lock();
        for (int32 i = 0; i < window->CountChildren(); ++i) window->ChildAt(i)->Invalidate();
        window->Unlock();
    }
    std::lock_guard<std::mutex> guard(fTargetsLock);
    --fTargets.at(w).busy;
    fTargetIdle.notify_all();
}

void X11Backend::ReadEvents() {
    for (;;) {
        XEvent e;
        XNextEvent(fDisplay, &e);
        if (e.type == Expose && e.xexpose.count == 0)
            Deliver(e.xexpose.window, false);
        else if (e.type == ClientMessage && Atom(e.xclient.data.l[0]) == fDeleteWindow)
            Deliver(e.xclient.window, true);
    }
}

}  // namespace

}  // namespace x11

bool use_graphical_interface() {
    static std::once_flag once;
    static bool available = false;
    std::call_once(once, [] {
        // Must come before any other call into Xlib: the windows draw on
        // threads of their own.
        if (!XInitThreads()) return;
        Display* display = XOpenDisplay(nullptr);
        if (!display) return;
        x11::Font font;
        if (!font.Load(display)) {
            XCloseDisplay(display);
            return;
        }
        XSetErrorHandler(x11::ignore_error);
        // Never destroyed: window threads may still draw while the process
        // exits.
        set_interface_backend(new x11::X11Backend(display, font));
        available = true;
    });
    return available;
}
