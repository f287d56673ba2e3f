// Interface kit of our platform layer: rectangles, colours, views,
// windows and alerts.
//
// The objects keep their whole state (frames, flags, colours, texts) so
// that any back end can show them.  Which back end shows them is chosen at
// run time (see interface/Backend.h); the terminal back end is the default.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "Application.h"
#include "SupportDefs.h"

struct rgb_color {
    uint8 red, green, blue, alpha;
    bool operator==(const rgb_color& o) const {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
};

class BRect {
public:
    float left, top, right, bottom;
    BRect() : left(0), top(0), right(-1), bottom(-1) {}
    BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
    float Width() const { return right - left; }
    float Height() const { return bottom - top; }
    bool operator==(const BRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// Resizing modes and view flags.
inline constexpr uint32 B_FOLLOW_NONE = 0;
inline constexpr uint32 B_WILL_DRAW = 0x20000000;

// Window types, looks and flags.
enum window_type : uint32 {
    B_TITLED_WINDOW = 1,
    B_MODAL_WINDOW = 3,
};
enum window_look : uint32 {
    B_TITLED_WINDOW_LOOK = 1,
    B_BORDERED_WINDOW_LOOK = 20,
};
inline constexpr uint32 B_NOT_RESIZABLE = 0x00000002;
inline constexpr uint32 B_CURRENT_WORKSPACE = 0;

enum border_style : uint32 {
    B_PLAIN_BORDER = 0,
    B_FANCY_BORDER = 1,
    B_NO_BORDER = 2,
};

enum button_width : uint32 {
    B_WIDTH_AS_USUAL = 0,
    B_WIDTH_FROM_WIDEST = 1,
    B_WIDTH_FROM_LABEL = 2,
};
enum alert_type : uint32 {
    B_EMPTY_ALERT = 0,
    B_INFO_ALERT = 1,
    B_IDEA_ALERT = 2,
    B_WARNING_ALERT = 3,
    B_STOP_ALERT = 4,
};

class BWindow;

class BView {
public:
    BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
    virtual ~BView();
    BView(const BView&) = delete;
    BView& operator=(const BView&) = delete;

    // The child belongs to this view from now on.
    void AddChild(BView* child);
    int32 CountChildren() const;
    BView* ChildAt(int32 index) const;
    BView* Parent() const { return fParent; }
    BWindow* Window() const { return fWindow; }

    BRect Frame() const { return fFrame; }
    const char* Name() const { return fName.c_str(); }
    uint32 ResizingMode() const { return fResizingMode; }
    uint32 Flags() const { return fFlags; }

    void SetHighColor(uchar r, uchar g, uchar b, uchar a = 255);
    void SetViewColor(uchar r, uchar g, uchar b, uchar a = 255);
    void SetLowColor(uchar r, uchar g, uchar b, uchar a = 255);
    rgb_color HighColor() const { return fHigh; }
    rgb_color ViewColor() const { return fViewColor; }
    rgb_color LowColor() const { return fLow; }

    // Asks the window to redraw this view on the window's own thread.
    void Invalidate();

private:
    friend class BWindow;
    void AttachTo(BWindow* window);

    BRect fFrame;
    std::string fName;
    uint32 fResizingMode;
    uint32 fFlags;
    rgb_color fHigh, fViewColor, fLow;
    BView* fParent;
    BWindow* fWindow;
    std::vector<BView*> fChildren;
};

class BBox : public BView {
public:
    BBox(BRect frame, const char* name, uint32 resizingMode, uint32 flags,
         border_style border);
    void SetBorder(border_style border);
    border_style Border() const { return fBorder; }

private:
    border_style fBorder;
};

class BStringView : public BView {
public:
    BStringView(BRect frame, const char* name, const char* text,
                uint32 resizingMode, uint32 flags);
    // Call with the window locked.  The window redraws on its own thread.
    void SetText(const char* text);
    const char* Text() const { return fText.c_str(); }

private:
    std::string fText;
};

// A bar that shows how far a piece of work has come: a fraction from 0
// to 1 and a text such as "3 of 10 files".
class BStatusBar : public BView {
public:
    BStatusBar(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
    // Call with the window locked.  A fraction outside 0 to 1 is taken as
    // the nearer end.
    void SetProgress(float fraction, const char* text);
    float Fraction() const { return fFraction; }
    const char* Text() const { return fText.c_str(); }

private:
    float fFraction;
    std::string fText;
};

// A push button: when the user presses it, the back end posts a message
// with the button's command to the button's window.
class BButton : public BView {
public:
    BButton(BRect frame, const char* name, const char* label, uint32 command,
            uint32 resizingMode, uint32 flags);
    const char* Label() const { return fLabel.c_str(); }
    uint32 Command() const { return fCommand; }

private:
    std::string fLabel;
    uint32 fCommand;
};

// A window runs its own thread from Show() on.  Quit() must be called with
// the window locked; it closes the window, ends its thread and destroys
// the window with all its views.
class BWindow : public BLooper {
public:
    BWindow(BRect frame, const char* title, window_type type, uint32 flags,
            uint32 workspace = B_CURRENT_WORKSPACE);
    ~BWindow() override;

    void SetLook(window_look look);
    window_look Look() const { return fLook; }
    window_type Type() const { return fType; }
    uint32 Flags() const { return fFlags; }
    uint32 Workspaces() const { return fWorkspace; }
    BRect Frame() const { return fFrame; }
    const char* Title() const { return fTitle.c_str(); }

    // The child belongs to the window from now on.
    void AddChild(BView* child);
    int32 CountChildren() const;
    BView* ChildAt(int32 index) const;

    void Show();
    bool IsHidden() const;
    virtual void Quit();

    void MessageReceived(BMessage* message) override;

protected:
    void DispatchMessage(BMessage* message) override;

private:
    friend class BView;
    void RequestRedraw();
    void ThreadMain();

    BRect fFrame;
    std::string fTitle;
    window_type fType;
    uint32 fFlags;
    uint32 fWorkspace;
    window_look fLook;
    std::vector<BView*> fChildren;
    std::thread fThread;
    bool fShown;
    bool fRedrawPending;  // a redraw message is queued
    bool fQuitFromLoop;   // Quit() ran on the window's thread
};

// An alert with up to three buttons.  Go() shows it, blocks the calling
// thread until a button is chosen, returns that button's index and then
// deletes the alert.
class BAlert {
public:
    BAlert(const char* title, const char* text, const char* button0,
           const char* button1 = nullptr, const char* button2 = nullptr,
           button_width width = B_WIDTH_AS_USUAL, alert_type type = B_INFO_ALERT);
    virtual ~BAlert();
    int32 Go();

    const char* Title() const { return fTitle.c_str(); }
    const char* Text() const { return fText.c_str(); }
    int32 CountButtons() const { return int32(fButtons.size()); }
    const char* ButtonLabel(int32 index) const;
    button_width ButtonWidth() const { return fWidth; }
    alert_type Type() const { return fType; }

private:
    std::string fTitle, fText;
    std::vector<std::string> fButtons;
    button_width fWidth;
    alert_type fType;
};
