// sysApplication and AlertMess, in process.  Alerts go to a recording
// back end, so nothing waits here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/Backend.h"
#include "Application.h"
#include "Interface.h"
#include "support.h"
#include "sysApplication.h"

using umxtest::captured_stdout;
using umxtest::escaped;

namespace {

// Holds its own copies of an alert's strings and settings, taken while the alert is being run, so
// a test can still check them after the call that raised the alert has returned.
struct ShownAlert {
    std::string title, text;
    std::vector<std::string> buttons;
    button_width width;
    alert_type type;
};

class RecordingBackend : public InterfaceBackend {
public:
    void Redraw(BWindow&) override {}
    void WindowClosed(BWindow&) override {}
    // Records the alert and answers at once instead of waiting for a user. The labels are fetched
    // one by one by index, so they are kept in button order.
    int32 RunAlert(const BAlert& alert) override {
        ShownAlert shown{alert.Title(), alert.Text(), {}, alert.ButtonWidth(), alert.Type()};
        for (int32 i = 0; i < alert.CountButtons(); ++i) shown.buttons.emplace_back(alert.ButtonLabel(i));
        alerts.push_back(shown);
        return answer;
    }
    std::vector<ShownAlert> alerts;
    // Handed back as the result of every alert; a test sets it before the call that raises one.
    int32 answer = 0;
};

// Installs the recorder before each test body and takes it out again in TearDown, while the
// backend member still exists, so the global setting never points to a destroyed object.
// GoogleTest builds a new fixture for each test, so the list of alerts starts empty.
class WithRecordedAlerts : public ::testing::Test {
protected:
    void SetUp() override { set_interface_backend(&backend); }
    void TearDown() override { set_interface_backend(nullptr); }
    RecordingBackend backend;
};

using AlertMessTest = WithRecordedAlerts;

TEST_F(AlertMessTest, ShowsOneInformationAlertAndReturnsTheButtonUsed) {
    backend.answer = 0;
    EXPECT_EQ(AlertMess("hello\n\tthere"), 0);
    ASSERT_EQ(backend.alerts.size(), 1u);
    const ShownAlert& a = backend.alerts[0];
    EXPECT_EQ(a.title, "Autsch");
    EXPECT_EQ(a.text, "hello\n\tthere");
    EXPECT_EQ(a.buttons, (std::vector<std::string>{" Autch "}));
    EXPECT_EQ(a.width, B_WIDTH_AS_USUAL);
    EXPECT_EQ(a.type, B_INFO_ALERT);
}

// The lengths lie on both sides of the limit: 2046 and 2047 bytes must arrive whole, 2048 and 5000
// cut to 2047. For the shorter text substr returns all of it. The leading 'A' shows that the
// beginning is what is kept.
TEST_F(AlertMessTest, KeepsAtMost2047BytesOfTheText) {
    for (size_t length : {2046u, 2047u, 2048u, 5000u}) {
        std::string text(length, 'x');
        text[0] = 'A';
        AlertMess(text.c_str());
        ASSERT_FALSE(backend.alerts.empty());
        EXPECT_EQ(backend.alerts.back().text, text.substr(0, 2047)) << length;
    }
}

using SysApplicationTest = WithRecordedAlerts;

TEST_F(SysApplicationTest, ConstructorShowsTheInformationTextAndQueuesItsQuit) {
    for (int32 answer : {0, 1}) {  // whatever closed the alert
        // The backend outlives each round, so without this the second round would count two
        // alerts.
        backend.alerts.clear();
        backend.answer = answer;
        sysApplication app;
        EXPECT_EQ(be_app, &app);
        EXPECT_STREQ(app.Signature(), "application/x-tracker-add-on");
        ASSERT_EQ(backend.alerts.size(), 1u);
        EXPECT_EQ(backend.alerts[0].title, "Autsch");
        EXPECT_EQ(backend.alerts[0].text,
                  "Umlautix-AddOn V0.75 \t converts Alien-Text   :)\n"
                  "It's a Tracker Add-On,  so move it to:\n"
                  "\t/home/config/add-ons/Tracker");
        // The quit request is already queued: Run returns by itself (the
        // test's time limit catches a Run that does not).
        app.Run();
    }
}

// Calls the hook directly, without Run, so the quit request queued by the constructor is not
// served here. Two references go in, yet the expected dump has count 1.
TEST_F(SysApplicationTest, RefsReceivedPrintsOnlyTheFirstReference) {
    sysApplication app;
    BMessage refs(B_REFS_RECEIVED);
    entry_ref first("/tmp/some folder", "Gr\xC3\xBC\xC3\x9F" "e \"alt\".txt");
    entry_ref second("/tmp", "second.txt");
    refs.AddRef("refs", &first);
    refs.AddRef("refs", &second);
    EXPECT_EQ(escaped(captured_stdout([&] { app.RefsReceived(&refs); })),
              escaped("BMessage('DATA' 0x44415441) {\n"
                      "    \"refs\" 'RREF' count 1\n"
                      "        [0] directory \"/tmp/some folder\" name \"Gr\xC3\xBC\xC3\x9F" "e \\\"alt\\\".txt\"\n"
                      "}\n"));
}

// Covers a message with no fields and one whose reference is stored under another name, "files": a
// reference counts only under "refs".
TEST_F(SysApplicationTest, RefsReceivedWithoutRefsPrintsNothing) {
    sysApplication app;
    BMessage empty(B_REFS_RECEIVED);
    BMessage other_name(B_REFS_RECEIVED);
    entry_ref ref("/tmp", "x");
    other_name.AddRef("files", &ref);
    for (BMessage* m : {&empty, &other_name})
        EXPECT_EQ(captured_stdout([&] { app.RefsReceived(m); }), "");
}

}  // namespace
