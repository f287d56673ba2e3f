/*
 * Shows one alert as an X11 dialog and blocks until it is answered. run_alert opens a connection
 * and a font for this alert alone, then has an AlertWindow create its window and serve the events.
 * The geometry is computed once, by lay_out, and both drawing and mouse hits use that same Layout,
 * so what is seen and what can be clicked agree. Each picture is painted whole into an off-screen
 * pixmap and then copied to the window. Create must run before Run, and the window must be gone
 * before the font and the connection are released.
 */
#include "X11Alert.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ColorMap.h"
#include "X11Drawing.h"

namespace x11 {

namespace {

constinit const rgb_color& kPanel = kColorMap8[kCmap8PanelGrey];
constinit const rgb_color& kText = kColorMap8[kCmap8PanelText];
constexpr rgb_color kButtonFace = {236, 236, 236, 255};
constexpr rgb_color kButtonPressed = {184, 184, 184, 255};
constexpr rgb_color kButtonFrame = {96, 96, 96, 255};
constexpr rgb_color kWhite = {255, 255, 255, 255};

constexpr int kMargin = 12;
constexpr int kIconSize = 26;
constexpr int kIconGap = 12;      // between the icon and the text
constexpr int kButtonPadding = 10;  // left and right of a button's label
constexpr int kUsualButtonWidth = 75;
constexpr int kButtonGap = 10;
constexpr int kDefaultRing = 3;   // the default button's outer frame lies this far out
constexpr int kMinimumWidth = 260;

// The mark in the alert's icon, by alert type, in colours of the desktop;
// the warning's orange is not among them.
constexpr rgb_color kWarningOrange = {230, 150, 0, 255};
struct IconMark {
    alert_type type;
    const char* mark;
    const rgb_color& colour;
};
// B_EMPTY_ALERT has no row here; the null that icon_mark then returns makes both lay_out and
// DrawIcon leave the icon out.
constinit const IconMark kIconMarks[] = {
    {B_INFO_ALERT, "i", kColorMap8[kCmap8Selection]},
    {B_IDEA_ALERT, "!", kColorMap8[kCmap8Confirm]},
    {B_WARNING_ALERT, "!", kWarningOrange},
    {B_STOP_ALERT, "X", kColorMap8[kCmap8Warning]},
};

const IconMark* icon_mark(alert_type type) {
    for (const IconMark& m : kIconMarks)
        if (m.type == type) return &m;
    return nullptr;  // B_EMPTY_ALERT: no icon
}

// Everything needed to paint the alert and to hit its buttons, in pixels from the window's top
// left corner. Rectangle edges are inclusive, so the icon's initial {0, 0, -1, -1} is empty.
// labels and buttons run in parallel, by button index.
struct Layout {
    int width = 0, height = 0;
    PixelRect icon = {0, 0, -1, -1};
    int textLeft = 0, firstBaseline = 0, lineHeight = 0;
    std::vector<FontText> lines;
    std::vector<FontText> labels;
    std::vector<PixelRect> buttons;  // in button order; the last is the default
};

// Measures the encoded text and labels first, then derives the window's size from them, and places
// the buttons last because they hang from the right edge.
Layout lay_out(const BAlert& alert, const Font& font, int screenWidth) {
    Layout l;
    const bool hasIcon = icon_mark(alert.Type()) != nullptr;
    // With a margin of 12 and a size of 26 the icon covers pixels 12 to 37, and the text then
    // starts at 12 + 26 + 12 = 50.
    if (hasIcon) l.icon = {kMargin, kMargin, kMargin + kIconSize - 1, kMargin + kIconSize - 1};
    l.textLeft = hasIcon ? kMargin + kIconSize + kIconGap : kMargin;
    l.lineHeight = font.height() + 2;
    l.firstBaseline = kMargin + font.ascent() + 2;

    int textWidth = 0;
    for (const std::string& line : text_lines(alert.Text())) {
        l.lines.push_back(font.Encode(line));
        textWidth = std::max(textWidth, font.Width(l.lines.back()));
    }
    // The lowest pixel row of the text: the last line's baseline plus the descent below it.
    const int textBottom = l.firstBaseline + int(l.lines.size() - 1) * l.lineHeight + font.descent();

    std::vector<int> widths;
    int widest = 0;
    for (int32 i = 0; i < alert.CountButtons(); ++i) {
        l.labels.push_back(font.Encode(alert.ButtonLabel(i)));
        widths.push_back(font.Width(l.labels.back()) + 2 * kButtonPadding);
        widest = std::max(widest, widths.back());
    }
    // For labels 30 and 50 pixels wide the padded widths are 50 and 70. B_WIDTH_FROM_WIDEST makes
    // both 70, B_WIDTH_AS_USUAL raises both to 75, and any other setting keeps them as they are.
    for (int& w : widths) {
        if (alert.ButtonWidth() == B_WIDTH_FROM_WIDEST) w = widest;
        else if (alert.ButtonWidth() == B_WIDTH_AS_USUAL) w = std::max(w, kUsualButtonWidth);
    }
    int buttonsWidth = 0;
    for (int w : widths) buttonsWidth += w + kButtonGap;

    const int contentWidth = std::max(l.textLeft + textWidth + kMargin, buttonsWidth + 2 * kMargin);
    // The screen's width limits the content, but the minimum wins over both: content of 194 gives
    // 260, and content of 3000 on a screen of 1920 gives 1920.
    l.width = std::min(std::max(contentWidth, kMinimumWidth), std::max(screenWidth, kMinimumWidth));
    // Whichever reaches lower, text or icon, decides. Without an icon its bottom is -1, so the
    // text does.
    const int buttonTop = std::max(textBottom, int(l.icon.bottom)) + 2 * kMargin;
    const int buttonHeight = font.height() + 10;
    l.height = buttonTop + buttonHeight + kMargin;

    // Right-aligned, the default button last, at the right.
    int right = l.width - kMargin - 1;
    l.buttons.resize(widths.size());
    // Places the buttons from right to left. In a window 260 wide, two buttons of 75 get 173 to
    // 247 for the last and 88 to 162 for the first, 10 pixels apart. The test comes before the
    // decrement, so the unsigned index ends at 0 and an alert without buttons skips the loop.
    for (size_t i = widths.size(); i-- > 0;) {
        l.buttons[i] = {right - widths[i] + 1, buttonTop, right, buttonTop + buttonHeight - 1};
        right -= widths[i] + kButtonGap;
    }
    return l;
}

class AlertWindow {
public:
    AlertWindow(Display* display, const Font& font, const BAlert& alert)
        : fDisplay(display), fFont(font), fPalette(display), fAlert(alert) {}
    // The handles start at 0, so only what Create made is released. The display must still be open
    // here.
    ~AlertWindow() {
        if (fGC) XFreeGC(fDisplay, fGC);
        if (fBuffer) XFreePixmap(fDisplay, fBuffer);
        if (fWindow) XDestroyWindow(fDisplay, fWindow);
    }
    AlertWindow(const AlertWindow&) = delete;
    AlertWindow& operator=(const AlertWindow&) = delete;

    void Create();
    int32 Run();

private:
    void SetProperties();
    void Draw();
    void DrawButton(size_t index);
    void DrawIcon();
    void Fill(const PixelRect& r, rgb_color c);
    void Frame(const PixelRect& r, rgb_color c);
    int ButtonAt(int x, int y) const;
    // The last button is the default; with no buttons the answer is 0.
    int32 DefaultButton() const { return fAlert.CountButtons() > 0 ? fAlert.CountButtons() - 1 : 0; }

    // The display, the font and the alert are borrowed and must outlive this object.
    Display* fDisplay;
    const Font& fFont;
    Palette fPalette;
    const BAlert& fAlert;
    Layout fLayout;
    Window fWindow = 0;
    Pixmap fBuffer = 0;
    GC fGC = nullptr;
    Atom fDeleteWindow = 0;
    int fPressed = -1;  // the button held down with the mouse
};

// The layout comes first because the window and the buffer take their size from it. Mapping comes
// last, so the properties are in place when a window manager first looks at the window.
void AlertWindow::Create() {
    const int screen = DefaultScreen(fDisplay);
    const int screenWidth = DisplayWidth(fDisplay, screen);
    const int screenHeight = DisplayHeight(fDisplay, screen);
    fLayout = lay_out(fAlert, fFont, screenWidth);

    XSetWindowAttributes a = {};
    a.background_pixel = fPalette.pixel(kPanel);
    // StructureNotifyMask is what delivers the MapNotify on which Run takes the focus.
    a.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                   StructureNotifyMask;
    const int x = std::max(0, (screenWidth - fLayout.width) / 2);
    // A third of the free height goes above the alert: 150 rows on a screen of 1080 start at 310.
    // An alert taller than the screen starts at 0, which keeps its top visible.
    const int y = std::max(0, (screenHeight - fLayout.height) / 3);
    fWindow = XCreateWindow(fDisplay, RootWindow(fDisplay, screen), x, y, unsigned(fLayout.width),
                            unsigned(fLayout.height), 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWBackPixel | CWEventMask, &a);
    // The buffer has the depth the window inherits from the root, as XCopyArea demands equal
    // depths.
    fBuffer = XCreatePixmap(fDisplay, fWindow, unsigned(fLayout.width), unsigned(fLayout.height),
                            unsigned(DefaultDepth(fDisplay, screen)));
    fGC = create_gc(fDisplay, fBuffer, fFont);
    SetProperties();
    XMapRaised(fDisplay, fWindow);
}

void AlertWindow::SetProperties() {
    set_window_title(fDisplay, fWindow, fAlert.Title());

    Atom dialog = XInternAtom(fDisplay, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(fDisplay, fWindow, XInternAtom(fDisplay, "_NET_WM_WINDOW_TYPE", False),
                    XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&dialog), 1);

    // Equal minimum and maximum sizes ask the window manager for a fixed size, since the layout is
    // never computed again.
    XSizeHints size = {};
    size.flags = PPosition | PSize | PMinSize | PMaxSize;
    size.width = size.min_width = size.max_width = fLayout.width;
    size.height = size.min_height = size.max_height = fLayout.height;
    XSetWMNormalHints(fDisplay, fWindow, &size);

    XWMHints hints = {};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(fDisplay, fWindow, &hints);

    // Without this a window manager's close button would end the whole
    // process, conversion and all.
    fDeleteWindow = XInternAtom(fDisplay, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(fDisplay, fWindow, &fDeleteWindow, 1);
}

void AlertWindow::Fill(const PixelRect& r, rgb_color c) {
    fill_rect(fDisplay, fBuffer, fGC, fPalette.pixel(c), r);
}

void AlertWindow::Frame(const PixelRect& r, rgb_color c) {
    frame_rect(fDisplay, fBuffer, fGC, fPalette.pixel(c), r);
}

void AlertWindow::DrawIcon() {
    const IconMark* mark = icon_mark(fAlert.Type());
    if (!mark) return;
    const PixelRect& r = fLayout.icon;
    XSetForeground(fDisplay, fGC, fPalette.pixel(mark->colour));
    // Xlib counts angles in 64ths of a degree, so this is a full circle.
    XFillArc(fDisplay, fBuffer, fGC, r.left, r.top, unsigned(r.width()), unsigned(r.height()), 0,
             360 * 64);
    FontText text = fFont.Encode(mark->mark);
    XSetForeground(fDisplay, fGC, fPalette.pixel(kWhite));
    // Text is placed by its baseline, so the ascent is added to the top of the centred line.
    fFont.Draw(fDisplay, fBuffer, fGC, r.left + (r.width() - fFont.Width(text)) / 2,
               r.top + (r.height() - fFont.height()) / 2 + fFont.ascent(), text);
}

void AlertWindow::DrawButton(size_t index) {
    const PixelRect& r = fLayout.buttons[index];
    Fill(r, int(index) == fPressed ? kButtonPressed : kButtonFace);
    Frame(r, kButtonFrame);
    if (int32(index) == DefaultButton()) {
        // The ring lies 3 pixels outside the button, which fits within the gap of 10 and the
        // margin of 12.
        Frame({r.left - kDefaultRing, r.top - kDefaultRing, r.right + kDefaultRing,
               r.bottom + kDefaultRing},
              kButtonFrame);
    }
    const FontText& label = fLayout.labels[index];
    XSetForeground(fDisplay, fGC, fPalette.pixel(kText));
    fFont.Draw(fDisplay, fBuffer, fGC, r.left + (r.width() - fFont.Width(label)) / 2,
               r.top + (r.height() - fFont.height()) / 2 + fFont.ascent(), label);
}

// Paints the whole picture into the buffer and copies it in one request, so no half-drawn state
// shows.
void AlertWindow::Draw() {
    Fill({0, 0, fLayout.width - 1, fLayout.height - 1}, kPanel);
    DrawIcon();
    // Set again here because DrawIcon leaves the foreground white.
    XSetForeground(fDisplay, fGC, fPalette.pixel(kText));
    for (size_t i = 0; i < fLayout.lines.size(); ++i)
        fFont.Draw(fDisplay, fBuffer, fGC, fLayout.textLeft,
                   fLayout.firstBaseline + int(i) * fLayout.lineHeight, fLayout.lines[i]);
    for (size_t i = 0; i < fLayout.buttons.size(); ++i) DrawButton(i);
    XCopyArea(fDisplay, fBuffer, fWindow, fGC, 0, 0, unsigned(fLayout.width),
              unsigned(fLayout.height), 0, 0);
    XFlush(fDisplay);
}

// Gives -1 for a point on no button, the same value fPressed has when nothing is held.
int AlertWindow::ButtonAt(int x, int y) const {
    for (size_t i = 0; i < fLayout.buttons.size(); ++i)
        if (fLayout.buttons[i].contains(x, y)) return int(i);
    return -1;
}

int32 AlertWindow::Run() {
    for (;;) {
        XEvent e;
        XNextEvent(fDisplay, &e);
        switch (e.type) {
        case MapNotify:
            // A window manager gives the focus itself; without one the
            // alert takes it, so that Enter reaches it.
            XSetInputFocus(fDisplay, fWindow, RevertToParent, CurrentTime);
            break;
        case Expose:
            // count tells how many exposures still follow. Draw restores the whole window, so one
            // call on the last is enough.
            if (e.xexpose.count == 0) Draw();
            break;
        case ButtonPress:
            if (e.xbutton.button == Button1) {
                // A press beside the buttons stores -1, and the release that follows is then
                // ignored.
                fPressed = ButtonAt(e.xbutton.x, e.xbutton.y);
                Draw();
            }
            break;
        case ButtonRelease:
            if (e.xbutton.button == Button1 && fPressed >= 0) {
                // A click counts where it began and ended on the same button.
                if (ButtonAt(e.xbutton.x, e.xbutton.y) == fPressed) return fPressed;
                // Cleared before drawing, so the button is shown released again.
                fPressed = -1;
                Draw();
            }
            break;
        case KeyPress: {
            KeySym key = XLookupKeysym(&e.xkey, 0);
            if (key == XK_Return || key == XK_KP_Enter) return DefaultButton();
            break;
        }
        case ClientMessage:
            // The first data word names the protocol. With three buttons, closing gives 0 where
            // Enter gives 2.
            if (Atom(e.xclient.data.l[0]) == fDeleteWindow) return 0;
            break;
        default:
            break;
        }
    }
}

}  // namespace

// Writes *chosen only when it returns true, so after a false the caller can show the alert another
// way.
bool run_alert(const char* display_name, const BAlert& alert, int32* chosen) {
    Display* display = XOpenDisplay(display_name);
    if (!display) return false;
    Font font;
    if (!font.Load(display)) {
        XCloseDisplay(display);
        return false;
    }
    {
        // The inner scope destroys the window while the font and the connection it uses still
        // exist.
        AlertWindow window(display, font, alert);
        window.Create();
        *chosen = window.Run();
    }
    font.Free(display);
    XCloseDisplay(display);  // also flushes the window's destruction
    return true;
}

}  // namespace x11
