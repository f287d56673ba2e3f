// Alerts on a real X server: a dialog window with the alert's title, its
// text line by line, and a button that a click or Enter presses; Go()
// waits for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "Graphics.h"
#include "Interface.h"
#include "alerts.h"
#include "sysApplication.h"
#include "x_server.h"

namespace guitest {
namespace {

using namespace std::chrono_literals;

// Rows with text in the high colour, run by run, each with its leftmost
// such pixel.
struct TextBand {
    int top, bottom, left;
};

std::vector<TextBand> text_bands(const Picture& p, const Region& r) {
    std::vector<TextBand> bands;
    bool inBand = false;
    for (int y = r.top; y <= r.bottom; ++y) {
        int left = -1;
        for (int x = r.left; x <= r.right && left < 0; ++x)
            if (p.at(x, y) == kLabelText) left = x;
        if (left < 0) {
            inBand = false;
            continue;
        }
        if (!inBand) bands.push_back({y, y, left});
        bands.back().bottom = y;
        bands.back().left = std::min(bands.back().left, left);
        inBand = true;
    }
    return bands;
}

class AlertTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        UMX_NEED(!x_display(&why).empty(), why);
        UMX_NEED(!xdotool_path().empty(), "xdotool is not installed (Debian package xdotool)");
        ASSERT_TRUE(use_graphical_interface());
    }

    // The alert's picture, once it shows text.
    Picture Shown(const Region& frame) {
        return wait_for(frame, [&](const Picture& p) { return p.count(frame, kLabelText) > 0; });
    }
    // Gone from the screen.
    void ExpectGone(const Region& frame) {
        Picture p = wait_for(frame, [&](const Picture& p) { return p.all(kRootColour); });
        EXPECT_TRUE(p.all(kRootColour)) << "the alert stays on screen";
    }
};

TEST_F(AlertTest, NoSelectionAlertKeepsItsLinesAndTabAndEndsWithAClick) {
    auto answer = std::async(std::launch::async, [] { return AlertInf2("Umlautix-AddOn\n\tNo files selected.."); });
    Region f;
    ASSERT_TRUE(find_window("--", &f)) << "no window titled \"--\"";
    Picture p = Shown(f);
    keep(p, "no-selection-alert-alone.png");
    EXPECT_EQ(p.at(f.left + 2, f.bottom - 2), kPanelGrey);

    // Two lines of text, the second indented by its tab, then the button's
    // label " OK ".
    std::vector<TextBand> bands = text_bands(p, f);
    ASSERT_EQ(bands.size(), 3u);
    EXPECT_GT(bands[1].left - bands[0].left, 20) << "the tab is not kept";
    EXPECT_GT(bands[2].top, bands[1].bottom + 10);

    // A click beside the button does nothing.
    xdotool({"mousemove", std::to_string(f.left + 4), std::to_string(f.top + 4), "click", "1"});
    EXPECT_EQ(answer.wait_for(300ms), std::future_status::timeout) << "the alert closed without its button";

    const TextBand& button = bands[2];
    xdotool({"mousemove", std::to_string(f.right - 40), std::to_string((button.top + button.bottom) / 2), "click", "1"});
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << "the click on the button did not end Go()";
    EXPECT_EQ(answer.get(), 0);
    ExpectGone(f);
}

TEST_F(AlertTest, InformationAlertEndsWithEnter) {
    auto answer = std::async(std::launch::async, [] {
        return AlertMess("Umlautix-AddOn V0.75 \t converts Alien-Text   :)\n"
                         "It's a Tracker Add-On,  so move it to:\n"
                         "\t/home/config/add-ons/Tracker");
    });
    Region f;
    ASSERT_TRUE(find_window("Autsch", &f)) << "no window titled \"Autsch\"";
    Picture p = Shown(f);
    keep(p, "information-alert.png");
    std::vector<TextBand> bands = text_bands(p, f);
    ASSERT_EQ(bands.size(), 4u) << "three lines and the button \" Autch \"";
    EXPECT_LE(std::abs(bands[0].left - bands[1].left), 2) << "lines without a tab start alike";
    EXPECT_GT(bands[2].left - bands[1].left, 20);

    xdotool({"key", "Return"});
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << "Enter did not end Go()";
    EXPECT_EQ(answer.get(), 0);
    ExpectGone(f);
}

// A window manager's close button sends WM_DELETE_WINDOW; the alert takes
// it as its first button, and the program goes on.
TEST_F(AlertTest, CloseRequestOfAWindowManagerChoosesTheFirstButton) {
    auto answer = std::async(std::launch::async, [] {
        return (new BAlert("Frage", "Weiter?", "Nein", "Ja"))->Go();
    });
    Region f;
    ASSERT_TRUE(find_window("Frage", &f));
    Shown(f);
    ASSERT_TRUE(request_close("Frage"));
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(answer.get(), 0);
    ExpectGone(f);
}

TEST_F(AlertTest, EnterChoosesTheLastButtonOfSeveral) {
    auto answer = std::async(std::launch::async, [] {
        return (new BAlert("Auswahl", "Welche?", "Eins", "Zwei", "Drei"))->Go();
    });
    Region f;
    ASSERT_TRUE(find_window("Auswahl", &f));
    Shown(f);
    xdotool({"key", "Return"});
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(answer.get(), 2);
    ExpectGone(f);
}

}  // namespace
}  // namespace guitest
