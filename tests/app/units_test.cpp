// sysApplication, AlertMess, BApplication and the message dump, in
// process.  Alerts go to a recording back end, so nothing waits here.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../../platform/interface/Backend.h"
#include "Application.h"
#include "Interface.h"
#include "support.h"
#include "sysApplication.h"

using umxtest::escaped;

namespace {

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
    int32 RunAlert(const BAlert& alert) override {
        ShownAlert shown{alert.Title(), alert.Text(), {}, alert.ButtonWidth(), alert.Type()};
        for (int32 i = 0; i < alert.CountButtons(); ++i) shown.buttons.emplace_back(alert.ButtonLabel(i));
        alerts.push_back(shown);
        return answer;
    }
    std::vector<ShownAlert> alerts;
    int32 answer = 0;
};

class WithRecordedAlerts : public ::testing::Test {
protected:
    void SetUp() override { set_interface_backend(&backend); }
    void TearDown() override { set_interface_backend(nullptr); }
    RecordingBackend backend;
};

std::string dump(const BMessage& message) {
    testing::internal::CaptureStdout();
    message.PrintToStream();
    return testing::internal::GetCapturedStdout();
}

template <typename F>
std::string captured_stdout(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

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

TEST_F(SysApplicationTest, RefsReceivedWithoutRefsPrintsNothing) {
    sysApplication app;
    BMessage empty(B_REFS_RECEIVED);
    BMessage other_name(B_REFS_RECEIVED);
    entry_ref ref("/tmp", "x");
    other_name.AddRef("files", &ref);
    for (BMessage* m : {&empty, &other_name})
        EXPECT_EQ(captured_stdout([&] { app.RefsReceived(m); }), "");
}

TEST(MessageDump, WritesCodesFieldsAndValuesUnambiguously) {
    BMessage empty(0);
    EXPECT_EQ(dump(empty), "BMessage('\\x00\\x00\\x00\\x00' 0x00000000) {\n}\n");

    BMessage m(four_cc("a'\\\x7F"));
    entry_ref plain("/", "a b");
    entry_ref odd("/x\ty", "\n\r\x01\x7F\xFF\xC3(\xC2\x85\xC3\xA4\xE2\x82\xAC");
    m.AddRef("refs", &plain);
    m.AddRef("refs", &odd);
    m.AddRef("x\"y", &plain);
    EXPECT_EQ(dump(m),
              "BMessage('a\\'\\\\\\x7F' 0x61275C7F) {\n"
              "    \"refs\" 'RREF' count 2\n"
              "        [0] directory \"/\" name \"a b\"\n"
              // Controls, DEL, a stray byte, a cut sequence and a C1
              // control are escaped; ä and the euro sign stay.
              "        [1] directory \"/x\\ty\" name "
              "\"\\n\\r\\x01\\x7F\\xFF\\xC3(\\xC2\\x85\xC3\xA4\xE2\x82\xAC\"\n"
              "    \"x\\\"y\" 'RREF' count 1\n"
              "        [0] directory \"/\" name \"a b\"\n"
              "}\n");
}

// An application that records, in order, what its loop hands it.
class RecordingApplication : public BApplication {
public:
    RecordingApplication() : BApplication("application/x-vnd.umx-test") {}
    void MessageReceived(BMessage* message) override { seen.push_back(message->what); }
    void RefsReceived(BMessage* message) override {
        entry_ref ref;
        if (message->FindRef("refs", &ref) == B_OK && ref.name == "routed") seen.push_back(B_REFS_RECEIVED);
    }
    bool QuitRequested() override {
        seen.push_back(B_QUIT_REQUESTED);
        return ++quit_requests > refuse_quits;
    }
    std::vector<uint32> seen;  // touched only by the loop's thread while Run runs
    int quit_requests = 0;
    int refuse_quits = 0;
};

TEST(BApplicationTest, BeAppIsTheLatestApplicationUntilItGoes) {
    {
        RecordingApplication app;
        EXPECT_EQ(be_app, &app);
    }
    EXPECT_EQ(be_app, nullptr);
}

TEST(BApplicationTest, RunServesTheQueueInOrderAndRoutesRefs) {
    RecordingApplication app;
    BMessage refs(B_REFS_RECEIVED);
    entry_ref ref("/tmp", "routed");
    refs.AddRef("refs", &ref);
    app.PostMessage(four_cc("one_"));
    app.PostMessage(&refs);
    app.PostMessage(B_QUIT_REQUESTED);
    app.PostMessage(four_cc("two_"));
    app.refuse_quits = 1;  // the first quit request is turned down
    app.PostMessage(B_QUIT_REQUESTED);
    app.PostMessage(four_cc("late"));
    app.Run();
    EXPECT_EQ(app.seen, (std::vector<uint32>{four_cc("one_"), B_REFS_RECEIVED, B_QUIT_REQUESTED,
                                             four_cc("two_"), B_QUIT_REQUESTED}));
}

TEST(BApplicationTest, MessagesPostedFromAnotherThreadReachTheRunningLoop) {
    RecordingApplication app;
    std::atomic<bool> started{false};
    std::thread poster([&] {
        started = true;
        // Give Run time to block on the empty queue first.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (int i = 0; i < 100; ++i) app.PostMessage(four_cc("work"));
        be_app->PostMessage(B_QUIT_REQUESTED);
    });
    app.Run();
    poster.join();
    EXPECT_TRUE(started);
    ASSERT_EQ(app.seen.size(), 101u);
    EXPECT_EQ(app.seen.back(), B_QUIT_REQUESTED);
}

TEST(BApplicationTest, QuitFromAnotherThreadEndsRun) {
    RecordingApplication app;
    std::thread quitter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        app.Quit();
    });
    app.Run();
    quitter.join();
    EXPECT_TRUE(app.seen.empty());
}

}  // namespace
