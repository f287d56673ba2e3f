// Messages, their dump, loopers and the application.
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "Application.h"
#include "support.h"

using umxtest::captured_stdout;

namespace {

// A field keeps the place of its first AddRef: "refs", "other", "refs", "refs" make two fields,
// "refs" first with three values and "other" second with one.
TEST(Message, RefsByIndexUnderNamesInFirstAddedOrder) {
    BMessage message(B_REFS_RECEIVED);
    EXPECT_TRUE(message.IsEmpty());
    entry_ref a("/d", "a"), b("/d", "b"), c("/e", "c"), other("/o", "x");
    EXPECT_EQ(message.AddRef("refs", &a), B_OK);
    EXPECT_EQ(message.AddRef("other", &other), B_OK);
    EXPECT_EQ(message.AddRef("refs", &b), B_OK);
    EXPECT_EQ(message.AddRef("refs", &c), B_OK);
    // A null name or a null ref is refused and adds nothing: CountNames stays 2 below, and index 3
    // of "refs" is out of range.
    EXPECT_EQ(message.AddRef(nullptr, &c), B_BAD_VALUE);
    EXPECT_EQ(message.AddRef("refs", nullptr), B_BAD_VALUE);

    EXPECT_EQ(message.CountNames(), 2);
    ASSERT_EQ(message.Fields().size(), 2u);
    EXPECT_EQ(message.Fields()[0].name, "refs");
    EXPECT_EQ(message.Fields()[0].type, B_REF_TYPE);
    EXPECT_EQ(message.Fields()[1].name, "other");

    entry_ref found;
    const entry_ref* expected[] = {&a, &b, &c};
    for (int32 i = 0; i < 3; ++i) {
        ASSERT_EQ(message.FindRef("refs", i, &found), B_OK);
        EXPECT_EQ(found, *expected[i]);
    }
    ASSERT_EQ(message.FindRef("refs", &found), B_OK);
    EXPECT_EQ(found, a);
    // A marker value, so that the check after the three failed lookups shows that a failing
    // FindRef leaves its output as it was.
    found = entry_ref("/keep", "k");
    EXPECT_EQ(message.FindRef("refs", 3, &found), B_BAD_INDEX);
    EXPECT_EQ(message.FindRef("refs", -1, &found), B_BAD_INDEX);
    EXPECT_EQ(message.FindRef("nothing", 0, &found), B_NAME_NOT_FOUND);
    EXPECT_EQ(found, entry_ref("/keep", "k"));

    // The copy is taken before MakeEmpty, which drops the fields but keeps the what code.
    BMessage copy = message;
    message.MakeEmpty();
    EXPECT_TRUE(message.IsEmpty());
    EXPECT_EQ(message.what, B_REFS_RECEIVED);
    EXPECT_EQ(message.FindRef("refs", &found), B_NAME_NOT_FOUND);
    EXPECT_EQ(copy.CountNames(), 2);  // copies are independent
}


// Texts by index beside the refs; a name keeps the type it was first
// added with, and the dump shows them.
TEST(Message, StringsByIndexAndTypeKeptPerName) {
    BMessage message(B_REFS_RECEIVED);
    entry_ref a("/d", "a");
    EXPECT_EQ(message.AddString("into", "/out"), B_OK);
    EXPECT_EQ(message.AddString("into", ""), B_OK);
    EXPECT_EQ(message.AddRef("refs", &a), B_OK);
    EXPECT_EQ(message.AddString("refs", "x"), B_BAD_TYPE);
    EXPECT_EQ(message.AddRef("into", &a), B_BAD_TYPE);
    std::string text = "kept";
    ASSERT_EQ(message.FindString("into", 0, &text), B_OK);
    EXPECT_EQ(text, "/out");
    ASSERT_EQ(message.FindString("into", 1, &text), B_OK);
    EXPECT_EQ(text, "");
    text = "kept";
    EXPECT_EQ(message.FindString("into", 2, &text), B_BAD_INDEX);
    EXPECT_EQ(message.FindString("refs", 0, &text), B_BAD_TYPE);
    EXPECT_EQ(message.FindString("none", 0, &text), B_NAME_NOT_FOUND);
    EXPECT_EQ(text, "kept");
    const std::string dump = captured_stdout([&] { message.PrintToStream(); });
    EXPECT_NE(dump.find("\"into\" 'CSTR' count 2\n        [0] \"/out\"\n        [1] \"\"\n"),
              std::string::npos)
        << dump;
}
// A looper served by a thread of its own; records what it was given.
class RecordingLooper : public BLooper {
public:
    ~RecordingLooper() override { Join(); }
    void Start() {
        fThread = std::thread([this] { RunLoop(); });
    }
    void Join() {
        if (fThread.joinable()) fThread.join();
    }
    void MessageReceived(BMessage* message) override {
        received.push_back(message->what);
        lockedWhileDispatching = lockedWhileDispatching && IsLocked();
    }
    bool QuitRequested() override { return ++quitRequests >= quitRequestsNeeded; }

    std::vector<uint32> received;
    bool lockedWhileDispatching = true;
    int quitRequests = 0;
    int quitRequestsNeeded = 1;

private:
    std::thread fThread;
};

TEST(Looper, ServesTheQueueInOrderUntilAQuitIsAgreedTo) {
    RecordingLooper looper;
    looper.quitRequestsNeeded = 2;
    for (uint32 what = 1; what <= 3; ++what) looper.PostMessage(what);
    looper.Start();  // messages posted before and after the loop starts
    looper.PostMessage(B_QUIT_REQUESTED);  // refused
    looper.PostMessage(4);
    BMessage five(5);
    looper.PostMessage(&five);
    looper.PostMessage(B_QUIT_REQUESTED);  // agreed
    looper.PostMessage(6);                 // never served
    looper.Join();
    EXPECT_EQ(looper.received, (std::vector<uint32>{1, 2, 3, 4, 5}));
    EXPECT_EQ(looper.quitRequests, 2);
    EXPECT_TRUE(looper.lockedWhileDispatching);
    EXPECT_EQ(looper.PostMessage(nullptr), B_BAD_VALUE);
}

TEST(Looper, LockIsRecursiveAndExcludesOtherThreads) {
    BLooper looper;
    EXPECT_FALSE(looper.IsLocked());
    ASSERT_TRUE(looper.Lock());
    ASSERT_TRUE(looper.Lock());
    EXPECT_TRUE(looper.IsLocked());

    std::atomic<bool> otherSawLocked{true}, otherTries{false}, otherHolds{false};
    std::thread other([&] {
        otherSawLocked = looper.IsLocked();  // held, but not by this thread
        otherTries = true;
        looper.Lock();
        otherHolds = true;
        looper.Unlock();
    });
    // The other thread is at the lock: while this one holds it, at any
    // level, it must not get it however often it is given the processor.
    while (!otherTries) std::this_thread::yield();
    auto never_holds = [&] {
        for (int k = 0; k < 2000; ++k) {
            if (otherHolds) return false;
            std::this_thread::yield();
        }
        return true;
    };
    EXPECT_TRUE(never_holds());
    looper.Unlock();
    EXPECT_TRUE(looper.IsLocked());  // one level left
    EXPECT_TRUE(never_holds());
    looper.Unlock();
    other.join();
    EXPECT_TRUE(otherHolds);
    EXPECT_FALSE(otherSawLocked);
    EXPECT_FALSE(looper.IsLocked());
    looper.Unlock();  // not held: ignored
    EXPECT_TRUE(looper.Lock());
    looper.Unlock();
}

TEST(MessageDump, WritesCodesFieldsAndValuesUnambiguously) {
    BMessage empty(0);
    EXPECT_EQ(captured_stdout([&] { empty.PrintToStream(); }),
              "BMessage('\\x00\\x00\\x00\\x00' 0x00000000) {\n}\n");

    // The first character is the highest byte: a, quote, backslash and DEL are 61 27 5C 7F, hence
    // 0x61275C7F. The dump escapes the last three within its single quotes.
    BMessage m(four_cc("a'\\\x7F"));
    entry_ref plain("/", "a b");
    entry_ref odd("/x\ty", "\n\r\x01\x7F\xFF\xC3(\xC2\x85\xC3\xA4\xE2\x82\xAC");
    m.AddRef("refs", &plain);
    m.AddRef("refs", &odd);
    m.AddRef("x\"y", &plain);
    EXPECT_EQ(captured_stdout([&] { m.PrintToStream(); }),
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
    void MessageReceived(BMessage* message) override {
        seen.push_back(message->what);
        served.fetch_add(1);
    }
    void RefsReceived(BMessage* message) override {
        entry_ref ref;
        if (message->FindRef("refs", &ref) == B_OK && ref.name == "routed") seen.push_back(B_REFS_RECEIVED);
    }
    bool QuitRequested() override {
        seen.push_back(B_QUIT_REQUESTED);
        return ++quit_requests > refuse_quits;
    }
    std::vector<uint32> seen;  // touched only by the loop's thread while Run runs
    std::atomic<int> served{0};  // messages MessageReceived has had, for other threads
    // Until the loop has served `count` messages.
    void wait_served(int count) const {
        while (served.load() < count) std::this_thread::yield();
    }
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
    // Set after the first quit request is posted, yet in time: nothing is served until Run, which
    // asks QuitRequested only when it reaches the message.
    app.refuse_quits = 1;  // the first quit request is turned down
    app.PostMessage(B_QUIT_REQUESTED);
    app.PostMessage(four_cc("late"));
    app.Run();
    EXPECT_EQ(app.seen, (std::vector<uint32>{four_cc("one_"), B_REFS_RECEIVED, B_QUIT_REQUESTED,
                                             four_cc("two_"), B_QUIT_REQUESTED}));
}

TEST(BApplicationTest, MessagesPostedFromAnotherThreadReachTheRunningLoop) {
    RecordingApplication app;
    // The first message served says the loop runs; the queue is empty
    // then, and the rest must wake it.
    app.PostMessage(four_cc("run_"));
    std::thread poster([&] {
        app.wait_served(1);
        for (int i = 0; i < 100; ++i) app.PostMessage(four_cc("work"));
        be_app->PostMessage(B_QUIT_REQUESTED);
    });
    app.Run();
    poster.join();
    ASSERT_EQ(app.seen.size(), 102u);
    EXPECT_EQ(app.seen.front(), four_cc("run_"));
    EXPECT_EQ(app.seen.back(), B_QUIT_REQUESTED);
}

TEST(BApplicationTest, QuitFromAnotherThreadEndsRun) {
    RecordingApplication app;
    app.PostMessage(four_cc("run_"));
    std::thread quitter([&] {
        app.wait_served(1);  // Run is running
        app.Quit();
    });
    app.Run();
    quitter.join();
    EXPECT_EQ(app.seen, std::vector<uint32>{four_cc("run_")});
}

}  // namespace
