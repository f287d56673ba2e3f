// A window of the titled look: managed by the window manager, at its
// frame when there is none, and closed by its close button through the
// window's own quit request.
#include <gtest/gtest.h>

#include "Graphics.h"
#include "Interface.h"
#include "x_server.h"

namespace guitest {
namespace {

class CountingWindow : public BWindow {
public:
    CountingWindow(BRect frame, int* asked) : BWindow(frame, "Titel", B_TITLED_WINDOW, B_NOT_RESIZABLE), fAsked(asked) {}
    bool QuitRequested() override {
        ++*fAsked;
        return true;
    }

private:
    int* fAsked;
};

TEST(TitledWindow, StandsAtItsFrameAndQuitsByTheCloseButton) {
    std::string why;
    UMX_NEED(!x_display(&why).empty(), why);
    ASSERT_TRUE(use_graphical_interface());

    int asked = 0;
    auto* window = new CountingWindow(BRect(50, 300, 249, 349), &asked);
    auto* label = new BStringView(BRect(10, 10, 189, 30), "label", "Titel", B_FOLLOW_NONE, B_WILL_DRAW);
    label->SetHighColor(10, 10, 10);
    window->AddChild(label);
    window->Show();

    Region frame;
    ASSERT_TRUE(find_window("Titel", &frame));
    // No window manager here: nobody moves it from its frame.
    EXPECT_EQ(frame.left, 50);
    EXPECT_EQ(frame.top, 300);
    EXPECT_EQ(frame.right, 249);
    EXPECT_EQ(frame.bottom, 349);
    const Region area = {50, 300, 249, 349};
    Picture shown = wait_for(area, [&](const Picture& p) { return p.count(area, kLabelText) > 0; });
    EXPECT_GT(shown.count(area, kLabelText), 0);

    // The window answers the request itself and goes, with its thread.
    ASSERT_TRUE(request_close("Titel"));
    Picture gone = wait_for(area, [](const Picture& p) { return p.all(kRootColour); });
    EXPECT_TRUE(gone.all(kRootColour)) << "the window did not close";
    EXPECT_EQ(asked, 1);
}

TEST(TitledWindow, IsNamedInUtf8AndInAsciiForOlderWindowManagers) {
    std::string why;
    UMX_NEED(!x_display(&why).empty(), why);
    ASSERT_TRUE(use_graphical_interface());

    auto* window = new BWindow(BRect(300, 300, 399, 339), "Gr\xC3\xB6\xC3\x9F" "e", B_TITLED_WINDOW, 0);
    window->Show();
    Region frame;
    // WM_NAME is Latin-1 text: each byte beyond ASCII is a '?' there.
    ASSERT_TRUE(find_window("Gr????e", &frame)) << "no window titled \"Gr????e\"";
    EXPECT_EQ(utf8_name("Gr????e"), "Gr\xC3\xB6\xC3\x9F" "e");

    ASSERT_TRUE(request_close("Gr????e"));
    const Region area = {300, 300, 399, 339};
    Picture gone = wait_for(area, [](const Picture& p) { return p.all(kRootColour); });
    EXPECT_TRUE(gone.all(kRootColour)) << "the window did not close";
}

}  // namespace
}  // namespace guitest
