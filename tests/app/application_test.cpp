// The umlautix executable and the application launch, seen from outside:
// the information alert, the dump of handed-over files, the order of the
// launch queue and, on a terminal, the wait for Enter.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

using umxtest::escaped;
using umxtest::RunResult;
using umxtest::ScratchDir;

namespace {

const std::string kAlert =
    "[Autsch]\n"
    "Umlautix-AddOn V0.75 \t converts Alien-Text   :)\n"
    "It's a Tracker Add-On,  so move it to:\n"
    "\t/home/config/add-ons/Tracker\n"
    "[ Autch ]\n";

std::string umlautix() { return umxtest::bin_dir() + "/umlautix"; }

std::string canonical(const std::string& path) {
    return std::filesystem::canonical(path).string();
}

TEST(Umlautix, WithoutArgumentsShowsTheInformationAlertAndQuits) {
    RunResult r = umxtest::run({umlautix()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(escaped(r.err), escaped(kAlert));
    EXPECT_EQ(r.out, "");
}

TEST(Umlautix, PrintsTheFirstHandedOverFileAndConvertsNothing) {
    ScratchDir dir("files");
    // A name with a line end and an umlaut shows how names are written.
    const std::string first = "Br\xC3\xBC" "cke\nalt.txt";
    const std::string second = "zwei.txt";
    const std::string latin1 = "Gr\xFC\xDF" "e\r\n";  // would be converted by the add-on
    umxtest::write_file(dir / first, latin1);
    umxtest::write_file(dir / second, latin1);

    RunResult r = umxtest::run({umlautix(), dir / first, dir / second});

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(escaped(r.err), escaped(kAlert));
    const std::string expected =
        "BMessage('DATA' 0x44415441) {\n"
        "    \"refs\" 'RREF' count 1\n"
        "        [0] directory \"" + canonical(dir.path()) + "\" name \"Br\xC3\xBC" "cke\\nalt.txt\"\n"
        "}\n";
    EXPECT_EQ(escaped(r.out), escaped(expected));
    EXPECT_EQ(umxtest::list_dir(dir.path()), (std::vector<std::string>{first, second}));
    EXPECT_EQ(umxtest::read_file(dir / first), latin1);
    EXPECT_EQ(umxtest::read_file(dir / second), latin1);
}

TEST(Umlautix, ArgumentsThatNameNoEntrySkipToTheFirstThatDoes) {
    ScratchDir dir("skip");
    umxtest::write_file(dir / "real.txt", "x");
    RunResult r = umxtest::run({umlautix(), "", "/no-such-folder-umx/x.txt", dir / "real.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("name \"real.txt\"\n"), std::string::npos) << escaped(r.out);
    EXPECT_EQ(r.out.find("no-such-folder"), std::string::npos) << escaped(r.out);
}

// The probe application prints the queue as its looper serves it.
TEST(Launch, FilesComeAsOneRefsMessageBeforeAnythingTheApplicationPosts) {
    ScratchDir dir("probe");
    umxtest::write_file(dir / "a", "1");
    umxtest::write_file(dir / "b", "2");
    const std::string folder = canonical(dir.path());
    struct Case {
        std::vector<std::string> args;
        std::string refs_line;  // empty: no refs message at all
    } cases[] = {
        {{}, ""},
        {{dir / "a"}, "refs: " + folder + "|a\n"},
        // Every usable argument, in order; the unusable one is left out.
        {{dir / "b", "/no-such-folder-umx/c", dir / "a"}, "refs: " + folder + "|b " + folder + "|a\n"},
        // Unusable arguments only: no message.
        {{"/no-such-folder-umx/c"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{UMX_LAUNCH_PROBE};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult r = umxtest::run(argv);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "be_app is the application\n" + c.refs_line +
                             "message PRBE\nquit requested\nRun returned\n");
    }
}

// Finds tmux where a package puts it.
std::string tmux_path() {
    for (const char* p : {"/usr/bin/tmux", "/usr/local/bin/tmux", "/bin/tmux"})
        if (::access(p, X_OK) == 0) return p;
    return "";
}

// A tmux server of the test's own, so a user's sessions are never touched.
class TmuxSession {
public:
    TmuxSession(std::string tmux, std::string socket) : fTmux(std::move(tmux)), fSocket(std::move(socket)) {}
    ~TmuxSession() { Tmux({"kill-server"}); }
    RunResult Tmux(std::vector<std::string> args) const {
        args.insert(args.begin(), {fTmux, "-L", fSocket, "-f", "/dev/null"});
        return umxtest::run(args);
    }
    // Starts the server with the session.  The server stays behind with
    // every descriptor it was started with, so it gets none of the test's:
    // /dev/null for the standard ones, nothing else.  Returns the status.
    int Start(const std::string& command) const {
        std::vector<std::string> args{fTmux, "-L", fSocket, "-f", "/dev/null", "new-session", "-d",
                                      "-s", "umx", "-x", "120", "-y", "30", command};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = ::fork();
        if (pid == 0) {
            int null = ::open("/dev/null", O_RDWR);
            for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
            ::close_range(3, ~0u, 0);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Pane() const { return Tmux({"capture-pane", "-p", "-t", "umx"}).out; }

private:
    std::string fTmux, fSocket;
};

// Polls `done` every 50 ms until it holds or `seconds` have passed.
template <typename F>
bool wait_until(F done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST(Umlautix, OnATerminalTheAlertWaitsForEnter) {
    std::string tmux = tmux_path();
    UMX_NEED(!tmux.empty(), "tmux is not installed (Debian package tmux)");
    ScratchDir dir("tmux");
    const std::string status_file = dir / "status";
    TmuxSession session(tmux, "umx-app-test-" + std::to_string(::getpid()));
    // The pane's shell records umlautix's exit status once it ends.
    ASSERT_EQ(session.Start("'" + umlautix() + "'; echo $? > '" + status_file + "'"), 0);

    ASSERT_TRUE(wait_until([&] { return session.Pane().find("[ Autch ]") != std::string::npos; }, 20))
        << "pane:\n" << session.Pane();
    std::string pane = session.Pane();
    for (const char* line : {"[Autsch]", "Umlautix-AddOn V0.75", "converts Alien-Text   :)",
                             "It's a Tracker Add-On,  so move it to:", "/home/config/add-ons/Tracker"})
        EXPECT_NE(pane.find(line), std::string::npos) << line << "\npane:\n" << pane;

    // Still waiting a moment later: nobody has answered yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(umxtest::exists(status_file)) << "umlautix ended without Enter";

    ASSERT_EQ(session.Tmux({"send-keys", "-t", "umx", "Enter"}).status, 0);
    ASSERT_TRUE(wait_until([&] { return umxtest::exists(status_file) &&
                                        umxtest::read_file(status_file).size() > 1; }, 20))
        << "umlautix did not end after Enter; pane:\n" << session.Pane();
    EXPECT_EQ(umxtest::read_file(status_file), "0\n");
}

}  // namespace
