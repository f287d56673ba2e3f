// The add-on's status window on a real X server: where it is, what it
// shows, and that it shows it again after a change or an exposure.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include "Graphics.h"
#include "Interface.h"
#include "status_window.h"
#include "x_server.h"

namespace guitest {
namespace {

// The window's frame on the screen, its thin border around it, and its
// two labels (box coordinates moved by the box's place at -1, -1).
constexpr Region kWindow = {100, 15, 300, 39};
constexpr Region kWithBorder = {99, 14, 301, 40};
constexpr Region kStatusLabel = {104, 26, 289, 38};
constexpr Region kProductLabel = {219, 18, 293, 28};
// Rows of the status label below the product label: only its own text.
constexpr Region kStatusOnly = {104, 29, 289, 38};
constexpr Region kProductOnly = {219, 18, 293, 25};
constexpr Region kScreen = {0, 0, kScreenWidth - 1, kScreenHeight - 1};

class StatusWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        UMX_NEED(!x_display(&why).empty(), why);
        ASSERT_TRUE(use_graphical_interface());
        fStatus = show_status_window();
    }
    void TearDown() override {
        if (!fStatus.window) return;
        fStatus.window->Lock();
        fStatus.window->Quit();
        // Gone from the screen: only the root is left where it was.
        Picture p = wait_for(kWithBorder, [](const Picture& p) { return p.all(kRootColour); });
        EXPECT_TRUE(p.all(kRootColour)) << "the window stays on screen";
    }

    void SetText(const char* text) {
        fStatus.window->Lock();
        fStatus.status->SetText(text);
        fStatus.window->Unlock();
    }
    // The window's picture once it differs from `before`.
    Picture NextPicture(const Picture& before) {
        return wait_for(kWithBorder, [&](const Picture& p) { return !(p == before); });
    }

    StatusWindow fStatus = {nullptr, nullptr};
};

bool shows_status_text(const Picture& p) { return p.count(kStatusOnly, kLabelText) > 0; }

TEST_F(StatusWindowTest, StandsAtItsFrameWithBorderBoxAndLabels) {
    Picture p = wait_for(kScreen, shows_status_text);
    keep(p, "status-window-screen.png");

    int outside = 0, ring = 0, darkOutsideLabels = 0;
    const rgb_color border = p.at(kWithBorder.left, kWithBorder.top);
    for (int y = kScreen.top; y <= kScreen.bottom; ++y)
        for (int x = kScreen.left; x <= kScreen.right; ++x) {
            rgb_color c = p.at(x, y);
            if (!kWithBorder.contains(x, y)) outside += !(c == kRootColour);
            else if (!kWindow.contains(x, y)) ring += !(c == border);
            else if (c == kLabelText) darkOutsideLabels += !kStatusLabel.contains(x, y) && !kProductLabel.contains(x, y);
        }
    EXPECT_EQ(outside, 0) << "pixels changed outside the window's frame and border";
    EXPECT_EQ(ring, 0) << "the border is not one thin line of one colour";
    EXPECT_FALSE(border == kRootColour);
    EXPECT_FALSE(border == kPanelGrey);

    // The box's fancy border, moved out by one pixel: its inner light line
    // shows at the top and left, its inner dark line at the right and bottom.
    int notLight = 0, notDark = 0;
    for (int x = kWindow.left; x < kWindow.right; ++x) {
        notLight += p.at(x, kWindow.top).red <= kPanelGrey.red;
        notDark += p.at(x, kWindow.bottom).red >= kPanelGrey.red;
    }
    for (int y = kWindow.top; y < kWindow.bottom; ++y) {
        notLight += p.at(kWindow.left, y).red <= kPanelGrey.red;
        notDark += p.at(kWindow.right, y).red >= kPanelGrey.red;
    }
    EXPECT_EQ(notLight, 0) << "pixels of the top and left edges not lighter than the box";
    EXPECT_EQ(notDark, 0) << "pixels of the bottom and right edges not darker than the box";

    // The background where no label is, and the labels' text in the high
    // colour, nowhere else.
    EXPECT_EQ(p.at(200, 18), kPanelGrey);
    EXPECT_EQ(p.at(102, 20), kPanelGrey);
    EXPECT_EQ(p.at(296, 30), kPanelGrey);
    EXPECT_GT(p.count(kStatusOnly, kLabelText), 0) << "no \"UMX-Addon\" in the status label";
    EXPECT_GT(p.count(kProductOnly, kLabelText), 0) << "no \"Umlautix-Addon\" in the product label";
    EXPECT_EQ(darkOutsideLabels, 0);
}

TEST_F(StatusWindowTest, RedrawsWhenTheLabelChanges) {
    Picture before = wait_for(kWithBorder, shows_status_text);

    SetText("");
    Picture empty = NextPicture(before);
    EXPECT_EQ(empty.count(kStatusOnly, kLabelText), 0);
    EXPECT_GT(empty.count(kProductOnly, kLabelText), 0) << "the product label went with it";

    SetText("Wolkenkratzer-Brief.txt");
    Picture wide = NextPicture(empty);
    SetText("W");
    Picture narrow = NextPicture(wide);
    const int wideEnd = wide.rightmost(kStatusOnly, kLabelText);
    const int narrowEnd = narrow.rightmost(kStatusOnly, kLabelText);
    EXPECT_GT(narrowEnd, kStatusOnly.left);
    EXPECT_GT(wideEnd, narrowEnd + 50) << "the label does not show the new text";

    // A name longer than the label is cut at the label's right edge.
    SetText(std::string(200, 'W').c_str());
    Picture cut = NextPicture(narrow);
    EXPECT_GT(cut.rightmost(kStatusOnly, kLabelText), kStatusOnly.right - 10);
    EXPECT_EQ(cut.count({kStatusOnly.right + 1, kStatusOnly.top, kWindow.right, kStatusOnly.bottom}, kLabelText), 0);
}

TEST_F(StatusWindowTest, DrawsItselfAgainWhenUncovered) {
    SetText("Wolkenkratzer-Brief.txt");
    Picture shown = wait_for(kWithBorder, [](const Picture& p) { return p.rightmost(kStatusOnly, kLabelText) > 180; });
    ASSERT_GT(shown.rightmost(kStatusOnly, kLabelText), 180) << "the new name is not shown";

    // Another program's window over it, then gone: the server gives the
    // window back its background only; the labels must come from the
    // window's thread.
    Display* d = observer();
    XSetWindowAttributes a = {};
    a.override_redirect = True;
    a.background_pixel = WhitePixel(d, DefaultScreen(d));
    Window cover = XCreateWindow(d, DefaultRootWindow(d), 90, 5, 240, 50, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, cover);
    XSync(d, False);
    const rgb_color white = {255, 255, 255, 255};
    Picture covered = wait_for(kWithBorder, [&](const Picture& p) { return p.all(white); });
    ASSERT_TRUE(covered.all(white));
    XDestroyWindow(d, cover);
    XSync(d, False);

    Picture again = wait_for(kWithBorder, [&](const Picture& p) { return p == shown; });
    EXPECT_TRUE(again == shown) << "the window was not drawn again after the exposure";
}

// Names are UTF-8.  Malformed bytes and control characters show as '?',
// and a letter the font has is not one of them.
TEST_F(StatusWindowTest, ShowsUtf8NamesAndQuestionMarksForTheRest) {
    Picture start = wait_for(kWithBorder, shows_status_text);
    SetText("?");
    Picture question = NextPicture(start);
    SetText("\xC3\x84");  // Ä
    Picture umlaut = NextPicture(question);
    EXPECT_GT(umlaut.count(kStatusLabel, kLabelText), 0);
    Picture previous = umlaut;
    // A lead byte without its follower, an escape, a C1 control (NEL).
    for (const char* odd : {"\xC3", "\x1B", "\xC2\x85"}) {
        SetText(odd);
        Picture p = NextPicture(previous);
        EXPECT_TRUE(p == question) << umxtest::escaped(odd);
        SetText("W");  // something else between, so each one is a new picture
        previous = NextPicture(p);
    }
}

}  // namespace
}  // namespace guitest
