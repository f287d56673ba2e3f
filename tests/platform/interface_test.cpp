// Windows, views and alerts: their state, the window's thread and its
// end, and what the terminal back end shows.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

#include "interface/Backend.h"
#include "Interface.h"
#include "support.h"

using umxtest::escaped;

namespace {

// Whether the thread with kernel id `tid` is gone from this process,
// waiting a while for the kernel to let go of it.
bool thread_gone(pid_t tid) {
    // The kernel keeps one directory per live thread under /proc/self/task, so a failed access
    // means the thread has ended.
    std::string task = "/proc/self/task/" + std::to_string(tid);
    // 2000 tries, 10 ms apart, give the thread about 20 seconds; one still listed after that makes
    // the answer false.
    for (int i = 0; i < 2000; ++i) {
        if (::access(task.c_str(), F_OK) != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A string view that reports its destruction.
class WatchedView : public BStringView {
public:
    WatchedView(const char* name, const char* text, std::atomic<bool>* gone)
        : BStringView(BRect(5, 12, 190, 24), name, text, B_FOLLOW_NONE, B_WILL_DRAW), fGone(gone) {}
    ~WatchedView() override { *fGone = true; }

private:
    // Borrowed, so the flag must outlive the view. It is atomic because the window's own thread
    // may delete the view while the test's thread reads the flag.
    std::atomic<bool>* fGone;
};

// Records what a window asks of its back end.
class RecordingBackend : public InterfaceBackend {
public:
    // One redraw, copied by value so that it can still be checked after the window and its views
    // are deleted.
    struct Draw {
        std::string status;
        std::thread::id thread;
        // The kernel's id, kept beside the C++ one because thread_gone has to look it up under
        // /proc.
        pid_t tid;
        bool locked;
    };
    void WindowShown(BWindow&) override { Note("shown"); }
    // Finds the status label by position, second child of the first child, as status_window builds
    // it. A window without that label is recorded with an empty status.
    void Redraw(BWindow& window) override {
        auto* box = window.ChildAt(0);
        auto* status = dynamic_cast<BStringView*>(box ? box->ChildAt(1) : nullptr);
        std::lock_guard<std::mutex> guard(fLock);
        draws.push_back({status ? status->Text() : "", std::this_thread::get_id(), ::gettid(),
                         window.IsLocked()});
        events.push_back("draw");
        // Wakes WaitForStatus. Note does not need to, since the wait depends on draws alone.
        fChanged.notify_all();
    }
    void WindowClosed(BWindow&) override { Note("closed"); }
    // Picks the last button: an alert with two buttons gets 1.
    int32 RunAlert(const BAlert& alert) override {
        Note(std::string("alert ") + alert.Title());
        return alert.CountButtons() - 1;
    }
    // Waits until a draw has shown `status`.
    bool WaitForStatus(const std::string& status) {
        // Looks at the latest draw alone. A status that a newer draw has already replaced is
        // missed, so a caller must wait for one text before it sets the next. Gives false after 20
        // seconds.
        std::unique_lock<std::mutex> guard(fLock);
        return fChanged.wait_for(guard, std::chrono::seconds(20), [&] {
            return !draws.empty() && draws.back().status == status;
        });
    }
    // A copy made under the lock, for use while the window's thread may still be drawing. Reading
    // the public vectors directly is for times when no window thread runs.
    std::vector<Draw> Draws() {
        std::lock_guard<std::mutex> guard(fLock);
        return draws;
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> guard(fLock);
        return events;
    }
    std::vector<Draw> draws;
    std::vector<std::string> events;

private:
    // Takes fLock itself, and a std::mutex cannot be locked twice by one thread; that is why
    // Redraw, already holding it, adds its event directly.
    void Note(const std::string& event) {
        std::lock_guard<std::mutex> guard(fLock);
        events.push_back(event);
    }
    std::mutex fLock;
    std::condition_variable fChanged;
};

// The add-on's status window: a box holding a product label and a status
// label.
BWindow* status_window(std::atomic<bool>* statusGone, std::atomic<bool>* productGone) {
    // The views are handed over with AddChild and end with the window, which the caller must end
    // through Quit. It is returned hidden, with no thread needed yet.
    auto* window = new BWindow(BRect(100, 15, 300, 39), "UMX-Addon", B_MODAL_WINDOW,
                               B_NOT_RESIZABLE | 0x20000000, B_CURRENT_WORKSPACE);
    window->SetLook(B_BORDERED_WINDOW_LOOK);
    auto* box = new BBox(BRect(-1, -1, 201, 25), "backview", B_FOLLOW_NONE, B_WILL_DRAW,
                         B_PLAIN_BORDER);
    // Replaces the border given to the constructor, so a test can see that the later value counts.
    box->SetBorder(B_FANCY_BORDER);
    // The order matters: the product label becomes child 0 and the status label child 1, and both
    // the recorder and the tests find them by these indexes.
    box->AddChild(new WatchedView("BSI", "Umlautix-Addon", productGone));
    box->AddChild(new WatchedView("BSV", "UMX-Addon", statusGone));
    // The cast gives the list one element type; a BBox pointer beside BView pointers would not
    // deduce.
    for (BView* v : {static_cast<BView*>(box), box->ChildAt(0), box->ChildAt(1)}) {
        v->SetHighColor(10, 10, 10, 0);
        v->SetViewColor(217, 217, 217, 0);
        v->SetLowColor(217, 217, 217, 0);
    }
    window->AddChild(box);
    return window;
}

class WindowTest : public ::testing::Test {
protected:
    // The back end is set for the whole process, so it is taken away again in TearDown, which runs
    // before the fixture's members, the recorder among them, are destroyed.
    void SetUp() override { set_interface_backend(&backend); }
    void TearDown() override { set_interface_backend(nullptr); }
    RecordingBackend backend;
    std::atomic<bool> statusGone{false}, productGone{false};
};

TEST_F(WindowTest, KeepsTheStateItWasGiven) {
    BWindow* window = status_window(&statusGone, &productGone);
    EXPECT_EQ(window->Frame(), BRect(100, 15, 300, 39));
    EXPECT_STREQ(window->Title(), "UMX-Addon");
    EXPECT_EQ(window->Type(), B_MODAL_WINDOW);
    // 0x20000000 joined with B_NOT_RESIZABLE, which is 2: the bit without a name must come back
    // unchanged.
    EXPECT_EQ(window->Flags(), 0x20000002u);
    EXPECT_EQ(window->Workspaces(), B_CURRENT_WORKSPACE);
    EXPECT_EQ(window->Look(), B_BORDERED_WINDOW_LOOK);
    EXPECT_TRUE(window->IsHidden());
    ASSERT_EQ(window->CountChildren(), 1);
    auto* box = dynamic_cast<BBox*>(window->ChildAt(0));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Border(), B_FANCY_BORDER);
    EXPECT_EQ(box->Frame(), BRect(-1, -1, 201, 25));
    EXPECT_STREQ(box->Name(), "backview");
    EXPECT_EQ(box->Flags(), B_WILL_DRAW);
    ASSERT_EQ(box->CountChildren(), 2);
    auto* status = dynamic_cast<BStringView*>(box->ChildAt(1));
    ASSERT_NE(status, nullptr);
    EXPECT_STREQ(status->Name(), "BSV");
    EXPECT_STREQ(status->Text(), "UMX-Addon");
    EXPECT_EQ(status->Parent(), box);
    EXPECT_EQ(status->Window(), window);  // attached through its parent
    EXPECT_EQ(status->HighColor(), (rgb_color{10, 10, 10, 0}));
    EXPECT_EQ(status->ViewColor(), (rgb_color{217, 217, 217, 0}));
    EXPECT_EQ(status->LowColor(), (rgb_color{217, 217, 217, 0}));
    // An index past the last child gives null, which the recorder's lookup relies on too.
    EXPECT_EQ(box->ChildAt(2), nullptr);

    // Never shown: Quit only deletes it, views and all.
    window->Lock();
    window->Quit();
    EXPECT_TRUE(statusGone);
    EXPECT_TRUE(productGone);
    // A window that was never shown tells the back end nothing, not even that it closed.
    EXPECT_TRUE(backend.events.empty());
}

TEST_F(WindowTest, DrawsOnItsOwnThreadAndEndsWithQuitFromAnotherThread) {
    BWindow* window = status_window(&statusGone, &productGone);
    // Taken before the window runs; the pointer is good until Quit deletes the views.
    auto* status = static_cast<BStringView*>(window->ChildAt(0)->ChildAt(1));
    window->Show();
    EXPECT_FALSE(window->IsHidden());
    ASSERT_TRUE(backend.WaitForStatus("UMX-Addon"));

    for (const char* name : {"one.txt", "two.txt"}) {
        window->Lock();
        status->SetText(name);
        window->Unlock();
        // Without this wait the second name could replace the first before the recorder's latest
        // draw was looked at.
        ASSERT_TRUE(backend.WaitForStatus(name));
    }
    window->Lock();
    // The lock is held from this change into Quit, so the window's thread cannot draw the text in
    // between. That it is drawn all the same shows that Quit lets a pending redraw happen first.
    status->SetText("last.txt");
    window->Lock();  // Quit releases every level the caller holds
    window->Quit();

    EXPECT_TRUE(statusGone);
    EXPECT_TRUE(productGone);
    // From here the recorder is read without its lock: Quit, called from another thread, has
    // waited for the window to end, so nothing adds to the vectors any more.
    ASSERT_FALSE(backend.draws.empty());
    EXPECT_TRUE(thread_gone(backend.draws.back().tid));
    EXPECT_EQ(backend.draws.back().status, "last.txt");  // drawn before it closed
    for (const auto& d : backend.draws) {
        EXPECT_NE(d.thread, std::this_thread::get_id());
        EXPECT_TRUE(d.locked);
    }
    EXPECT_EQ(backend.events.front(), "shown");
    EXPECT_EQ(backend.events.back(), "closed");
}

TEST_F(WindowTest, QuitRequestedEndsTheWindowFromItsOwnThread) {
    BWindow* window = status_window(&statusGone, &productGone);
    window->Show();
    ASSERT_TRUE(backend.WaitForStatus("UMX-Addon"));
    // The window's thread is still running, hence the copy made under the lock.
    pid_t tid = backend.Draws().back().tid;
    window->PostMessage(B_QUIT_REQUESTED);
    // Posting does not wait for the window to close, so this check is also the wait. It must come
    // before the checks below, which hold once the thread has ended, and the window must not be
    // touched after the post.
    EXPECT_TRUE(thread_gone(tid));
    EXPECT_TRUE(statusGone);
    EXPECT_EQ(backend.Events().back(), "closed");
}

class WatchedAlert : public BAlert {
public:
    WatchedAlert(bool* gone) : BAlert("--", "text", " OK ", "Two"), fGone(gone) {}
    ~WatchedAlert() override { *fGone = true; }

private:
    bool* fGone;
};

// The first alert is on the stack and is never run, because Go deletes its object; the one that is
// run comes from new. With two buttons the recorder picks 2 - 1 = 1.
TEST_F(WindowTest, AlertKeepsItsStateAndDisposesOfItselfInGo) {
    BAlert alert("Autsch", "text", " Autch ", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
    EXPECT_STREQ(alert.Title(), "Autsch");
    EXPECT_STREQ(alert.Text(), "text");
    EXPECT_EQ(alert.CountButtons(), 1);
    EXPECT_STREQ(alert.ButtonLabel(0), " Autch ");
    // Null labels make no buttons: one label gives a count of 1, and index 1 has none.
    EXPECT_EQ(alert.ButtonLabel(1), nullptr);
    EXPECT_EQ(alert.ButtonWidth(), B_WIDTH_AS_USUAL);
    EXPECT_EQ(alert.Type(), B_INFO_ALERT);

    bool gone = false;
    EXPECT_EQ((new WatchedAlert(&gone))->Go(), 1);  // what the back end chose
    EXPECT_TRUE(gone);
    EXPECT_EQ(backend.events, (std::vector<std::string>{"alert --"}));
}

// The terminal back end, in child processes whose standard streams are
// set up as a case needs.
struct ChildRun {
    // The exit status, or 128 plus the signal number if a signal ended the child; stays -1 when no
    // terminal could be opened.
    int status = -1;
    std::string tty;         // what the child wrote to the terminal
    // True when the child was still running as its prompt appeared; stays false when no answer was
    // to be typed.
    bool waitedForAnswer = false;
};

// Bits, to be joined with |. Standard error has none because it goes to the terminal in every
// case.
enum Stream : unsigned { kStdin = 1, kStdout = 2 };

// Runs `body` in a child with standard error on a new pseudo-terminal of
// `columns` columns, and the `onTty` streams on it too; the others are
// /dev/null.  When `answer` is given it is typed once `prompt` has shown.
ChildRun run_on_terminal(unsigned onTty, int columns, const std::function<int()>& body,
                         const std::string& prompt = "", const std::string& answer = "") {
    ChildRun run;
    int master, slave;
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = ushort(columns);
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        ADD_FAILURE() << "openpty failed";
        return run;
    }
    pid_t pid = ::fork();
    // The child leaves through _exit, so the exit handlers and output buffers copied from the test
    // program do not run or get written a second time. The result of body becomes the exit status,
    // of which eight bits survive.
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(onTty & kStdin ? slave : null, 0);
        ::dup2(onTty & kStdout ? slave : null, 1);
        ::dup2(slave, 2);
        ::_exit(body());
    }
    ::close(slave);
    // An empty answer counts as already given, so the prompt is never looked for.
    bool answered = answer.empty();
    char buf[4096];
    for (;;) {
        pollfd p = {master, POLLIN, 0};
        // 20 seconds without output count as stuck. The child is then killed and its status
        // becomes 128 + 9 = 137.
        if (::poll(&p, 1, 20000) <= 0) {
            ADD_FAILURE() << "child got stuck; output so far: " << escaped(run.tty);
            ::kill(pid, SIGKILL);
            break;
        }
        ssize_t n = ::read(master, buf, sizeof buf);
        // The read can end this way because the parent has closed its own copy of the slave side;
        // while that was open, the terminal would not count as closed.
        if (n <= 0) break;  // EIO once the child has closed the terminal
        run.tty.append(buf, size_t(n));
        // Searches all output so far, since a prompt may arrive split over two reads.
        if (!answered && run.tty.find(prompt) != std::string::npos) {
            // With WNOHANG, 0 means the child has not ended, so it is waiting at its prompt.
            run.waitedForAnswer = ::waitpid(pid, nullptr, WNOHANG) == 0;
            answered = ::write(master, answer.data(), answer.size()) == ssize_t(answer.size());
        }
    }
    ::close(master);
    int st = 0;
    ::waitpid(pid, &st, 0);
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return run;
}

// Runs in the child. Quit follows SetText without an unlock, so the text is drawn before the
// window closes, and the views are deleted before the two flags go out of scope.
int show_status(const char* text) {
    std::atomic<bool> a, b;
    BWindow* window = status_window(&a, &b);
    auto* status = static_cast<BStringView*>(window->ChildAt(0)->ChildAt(1));
    window->Show();
    window->Lock();
    status->SetText(text);
    window->Quit();
    return 0;
}

TEST(TerminalBackend, StatusLineIsRedrawnInPlaceAndErased) {
    // The newline and the escape character each come out as a question mark; passed through, they
    // would leave the line or steer the terminal.
    ChildRun run = run_on_terminal(0, 80, [] { return show_status("a\nb\x1b.txt"); });
    ASSERT_EQ(run.status, 0);
    const std::string last = "\rUmlautix-Addon: a?b?.txt\x1b[K";
    const std::string erase = "\r\x1b[K";
    EXPECT_EQ(run.tty.find('\n'), std::string::npos) << escaped(run.tty);
    ASSERT_GE(run.tty.size(), last.size() + erase.size());
    // Compares the end alone: whether the label's first text was drawn before show_status took the
    // lock depends on timing.
    EXPECT_EQ(run.tty.substr(run.tty.size() - last.size() - erase.size()), last + erase)
        << escaped(run.tty);
}

// A control character that is well formed gives one mark however many bytes it has, as C2 85 does.
// Malformed input gives one mark per byte: the cut sequence E2 82 becomes two.
TEST(TerminalBackend, StatusLineShowsMalformedUtf8AndControlsAsQuestionMarks) {
    struct {
        const char* what;
        const char* text;
        const char* shown;
    } cases[] = {
        {"well-formed", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"C1 control, one character", "a\xC2\x85z", "a?z"},
        {"DEL", "a\x7Fz", "a?z"},
        {"overlong NUL", "a\xC0\x80z", "a??z"},
        {"overlong slash", "a\xE0\x80\xAFz", "a???z"},
        {"surrogate", "a\xED\xA0\x80z", "a???z"},
        {"past U+10FFFF", "a\xF4\x90\x80\x80z", "a????z"},
        {"lead F5", "a\xF5\x80\x80\x80z", "a????z"},
        {"lead F8", "a\xF8z", "a?z"},
        {"stray continuation", "a\x80z", "a?z"},
        {"cut sequence", "a\xE2\x82z", "a??z"},
        {"cut at the end", "a\xC3", "a?"},
    };
    for (const auto& c : cases) {
        ChildRun run = run_on_terminal(0, 80, [&] { return show_status(c.text); });
        ASSERT_EQ(run.status, 0) << c.what;
        // With the erasing sequence included, this can match just the final draw.
        const std::string line = std::string("\rUmlautix-Addon: ") + c.shown + "\x1b[K\r\x1b[K";
        EXPECT_NE(run.tty.find(line), std::string::npos) << c.what << ": " << escaped(run.tty);
    }
}

TEST(TerminalBackend, StatusLineIsCutToTheTerminalWidth) {
    // 20 columns: 19 characters, so the cursor stays on the line.  A
    // two-byte letter counts as one.
    ChildRun run = run_on_terminal(0, 20, [] { return show_status("\xc3\xa4" "bcdefghijklmnop"); });
    ASSERT_EQ(run.status, 0);
    // The label and its separator take 16 of the 19 characters, which leaves three: the two-byte
    // letter, b and c.
    EXPECT_NE(run.tty.find("\rUmlautix-Addon: \xc3\xa4" "bc\x1b[K\r\x1b[K"), std::string::npos)
        << escaped(run.tty);
}

TEST(TerminalBackend, NothingIsDrawnWhenOutputSharesTheTerminal) {
    // Standard output is on the terminal here as well, where a status line would mix with the
    // program's own output.
    ChildRun run = run_on_terminal(kStdout, 80, [] { return show_status("file.txt"); });
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.tty, "") << escaped(run.tty);
}

TEST(TerminalBackend, AlertWithoutATerminalOnInputReturnsAtOnce) {
    ChildRun run = run_on_terminal(0, 80, [] {
        return int((new BAlert("--", "Umlautix-AddOn\n\tNo files selected..", " OK "))->Go());
    });
    EXPECT_EQ(run.status, 0);
    // The terminal turns each newline into a carriage return and newline. The comparison is exact,
    // so a prompt for an answer would fail it.
    EXPECT_EQ(run.tty, "[--]\r\nUmlautix-AddOn\r\n\tNo files selected..\r\n[ OK ]\r\n")
        << escaped(run.tty);
}

TEST(TerminalBackend, AlertOnATerminalWaitsForTheAnswer) {
    ChildRun run = run_on_terminal(
        kStdin, 80, [] { return int((new BAlert("Q", "pick", "A", "B", "C"))->Go()); },
        "(default 1): ", "2\n");
    EXPECT_TRUE(run.waitedForAnswer);
    // Answers count from 1 and results from 0: typing 2 picks B, index 1, which the child returns
    // as its exit status.
    EXPECT_EQ(run.status, 1) << escaped(run.tty);
    EXPECT_NE(run.tty.find("[Q]\r\npick\r\n[A] [B] [C]\r\n"), std::string::npos) << escaped(run.tty);
}

}  // namespace
