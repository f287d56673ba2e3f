// umx --gui as a user meets it on a desktop: started by the Open With
// entry on two selected files, it shows each name in turn in the status
// window while it converts them; started on nothing, it shows the
// no-selection alert over the status window.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>

#include "Graphics.h"
#include "Interface.h"
#include "entries.h"
#include "status_window.h"
#include "x_server.h"

namespace guitest {
namespace {

using namespace std::chrono_literals;

// The status window with some of the screen around it.
constexpr Region kAroundStatus = {92, 7, 308, 47};

class UmxGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        fDisplay = x_display(&why);
        UMX_NEED(!fDisplay.empty(), why);
        ASSERT_TRUE(use_graphical_interface());
    }
    std::vector<std::string> Env() const { return {"DISPLAY=" + fDisplay, "PATH=" + test_path()}; }

    std::string fDisplay;
};

// How the status window looks with `name` in it, drawn by this program's
// own status window.
Picture status_picture(const std::string& name) {
    StatusWindow s = show_status_window();
    Picture before = wait_for(kAroundStatus, [](const Picture& p) { return p.count(kAroundStatus, kLabelText) > 0; });
    s.window->Lock();
    s.status->SetText(name.c_str());
    s.window->Unlock();
    Picture p = wait_for(kAroundStatus, [&](const Picture& p) { return !(p == before); });
    s.window->Lock();
    s.window->Quit();
    wait_for(kAroundStatus, [](const Picture& p) { return p.all(kRootColour); });
    return p;
}

TEST_F(UmxGuiTest, OpenWithEntryConvertsBothFilesShowingEachName) {
    const Picture first = status_picture(kSampleNames[0]);
    const Picture second = status_picture(kSampleNames[1]);
    ASSERT_FALSE(first == second);

    // Files big enough to be in work for a good many pictures each.
    umxtest::ScratchDir dir("open-with");
    std::vector<std::string> paths = make_samples(dir);
    std::string big;
    while (big.size() < (24u << 20)) big += kSampleText;
    for (const std::string& p : paths) umxtest::write_file(p, big);

    const std::string exec = entry_value(umxtest::source_dir() + "/desktop/umlautix.desktop", "Desktop Entry", "Exec");
    std::vector<std::string> argv = put_selection(exec, Selection::kSeparateWords, paths);
    argv[0] = resolve(argv[0]);
    // One file after the other, so that each is shown for a while; the
    // names alone, not the run's figure, which takes their place after a
    // second.
    argv.insert(argv.begin() + 1, {"-j", "1", "--no-progress"});
    auto run = std::async(std::launch::async, [&] { return umxtest::run(argv, Env()); });

    // Every new picture of the window, in the order seen.
    std::vector<Picture> seen;
    while (run.wait_for(2ms) != std::future_status::ready) {
        Picture p = grab(kAroundStatus);
        if (seen.empty() || !(p == seen.back())) seen.push_back(p);
    }
    umxtest::RunResult r = run.get();
    EXPECT_EQ(r.status, 0) << r.err;

    auto when = [&](const Picture& wanted) {
        for (size_t i = 0; i < seen.size(); ++i)
            if (seen[i] == wanted) return int(i);
        return -1;
    };
    const int firstSeen = when(first), secondSeen = when(second);
    EXPECT_GE(firstSeen, 0) << "the window never showed " << kSampleNames[0];
    EXPECT_GT(secondSeen, firstSeen) << "the window did not show " << kSampleNames[1] << " after it";
    if (secondSeen >= 0) keep(seen[size_t(secondSeen)], "status-window.png");

    for (const std::string& p : paths) {
        std::string text = umxtest::read_file(p);
        EXPECT_EQ(text.substr(0, kConvertedStart.size()), kConvertedStart) << p;
        EXPECT_EQ(umxtest::read_file(p + "-BAK"), big) << p;
    }
}

// A run that goes on for more than a second shows its figure in the
// status window, the one umx shows on a terminal.  Each file's open takes
// two seconds (a preloaded library), so the first second ends with
// nothing done yet.
TEST_F(UmxGuiTest, LongRunShowsItsProgressFigure) {
    const std::string figure = "0 of 2 files, 0.0 of 2.0 kB";
    const Picture wanted = status_picture(figure);
    umxtest::ScratchDir dir("gui-figure");
    std::vector<std::string> paths = make_samples(dir);
    std::string text;
    while (text.size() < 1000) text += kSampleText;
    text.resize(1000);
    for (const std::string& p : paths) umxtest::write_file(p, text);
    std::vector<std::string> env = Env();
    env.insert(env.end(), {"LD_PRELOAD=" UMX_FAULT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0",
                           "UMX_SLOW_OPEN_MS=2000"});
    const struct {
        const char* what;
        std::vector<std::string> options;
        bool shown;
    } cases[] = {
        {"plain", {}, true},
        {"--no-progress", {"--no-progress"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& p : paths) {
            umxtest::write_file(p, text);
            std::remove((p + "-BAK").c_str());
        }
        std::vector<std::string> argv = {umxtest::bin_dir() + "/umx", "--gui", "-j", "1"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), paths.begin(), paths.end());
        auto run = std::async(std::launch::async, [&] { return umxtest::run(argv, env); });
        bool seen = false;
        while (run.wait_for(2ms) != std::future_status::ready)
            if (grab(kAroundStatus) == wanted) seen = true;
        umxtest::RunResult r = run.get();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(seen, c.shown) << "the status window and \"" << figure << "\"";
        for (const std::string& p : paths)
            EXPECT_EQ(umxtest::read_file(p).substr(0, kConvertedStart.size()), kConvertedStart) << p;
    }
}

TEST_F(UmxGuiTest, NothingSelectedShowsTheAlertOverTheStatusWindow) {
    UMX_NEED(!xdotool_path().empty(), "xdotool is not installed (Debian package xdotool)");
    auto run = std::async(std::launch::async, [&] { return umxtest::run({umxtest::bin_dir() + "/umx", "--gui"}, Env()); });
    Region alert;
    ASSERT_TRUE(find_window("--", &alert));
    const Region shot = {kAroundStatus.left, kAroundStatus.top, alert.right + 8, alert.bottom + 8};
    Picture p = wait_for(shot, [&](const Picture& p) {
        return p.count(alert, kLabelText) > 0 && p.count({104, 29, 289, 38}, kLabelText) > 0;
    });
    keep(p, "no-selection-alert.png");
    EXPECT_GT(p.count({104, 29, 289, 38}, kLabelText), 0) << "the status window is not up with the alert";
    EXPECT_EQ(run.wait_for(300ms), std::future_status::timeout) << "umx did not wait for the alert";

    xdotool({"key", "Return"});
    ASSERT_EQ(run.wait_for(10s), std::future_status::ready) << "Enter did not close the alert";
    umxtest::RunResult r = run.get();
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no FILE given"), std::string::npos) << r.err;
    Picture after = wait_for(shot, [](const Picture& p) { return p.all(kRootColour); });
    EXPECT_TRUE(after.all(kRootColour)) << "a window stays on screen";
}

}  // namespace
}  // namespace guitest
