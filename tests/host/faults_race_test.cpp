// A user who may write a folder swaps it, and the file in it, for
// symbolic links to root's files (renameat2 RENAME_EXCHANGE, in a loop),
// while root converts the file in that folder (or undoes its conversion).
// Whatever the moment of each swap, in every naming and in the undo,
// nothing outside the folder is written, and nothing of root's files ends
// up in the user's folder.  Then the same
// moments made by a preloaded library: the file replaced right before its
// open, a name umx is about to take taken by another program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "faults_support.h"

using namespace umxtest;

namespace {

const std::string kMarker = "root's own words, never to leave this folder\r\n";

// Every regular file below `folder` (links not followed) and its content.
void collect_contents(const std::string& folder, std::string* all) {
    for (const auto& leaf : list_dir(folder)) {
        const std::string path = folder + "/" + leaf;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) collect_contents(path, all);
        if (S_ISREG(st.st_mode)) *all += read_file(path);
    }
}

// The swapping user, as a child process: drops to the unprivileged user
// and swaps, without end, the folder `work` with the link `decoy` beside
// it, and in the folder (through a descriptor, wherever it is named) the
// file with a link to root's file.  Only system calls after fork.
pid_t start_swapper(const std::string& attic) {
    const std::string work = attic + "/work", decoy = attic + "/decoy";
    const int folder = ::open(work.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(folder, 0);
    const pid_t pid = ::fork();
    if (pid != 0) {
        ::close(folder);
        return pid;
    }
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyGid) != 0 || ::setuid(kNobodyUid) != 0)
        ::_exit(1);
    for (unsigned k = 0;; ++k) {
        if (k & 1)
            ::renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE);
        else
            ::renameat2(folder, "letter.txt", folder, "lure", RENAME_EXCHANGE);
    }
}

}  // namespace

TEST(Race, SwappedFolderOrFileNeverLeadsOutside) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root against an unprivileged user";
    ReachableScratch top("race");
    const std::string secret = top / "secret";
    ASSERT_EQ(::mkdir(secret.c_str(), 0700), 0);
    // A converted letter and its backup, for the undo to find.
    for (const char* leaf : {"letter.txt", "letter.txt-BAK"}) {
        write_file(secret + "/" + leaf, kMarker + pc_text_block());
        ASSERT_EQ(::chmod((secret + "/" + leaf).c_str(), 0600), 0);
    }
    const FolderState secret_before = folder_state(secret);
    const int tries = env_count("UMX_RACE_TRIES", 40);

    int refused = 0, converted = 0;
    // Each naming, and the undo of a conversion (--restore).
    for (const char* naming : {"backup", "beside", "inplace", "into", "restore"}) {
        const bool restore = std::string(naming) == "restore";
        for (int t = 0; t < tries; ++t) {
            SCOPED_TRACE(std::string(naming) + ", try " + std::to_string(t));
            const std::string attic = top / ("attic-" + std::string(naming) + std::to_string(t));
            const std::string work = attic + "/work";
            ASSERT_EQ(::mkdir(attic.c_str(), 0755), 0);
            ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
            write_file(work + "/letter.txt", pc_text_block());
            if (restore) write_file(work + "/letter.txt-BAK", pc_text_block());
            ASSERT_EQ(::symlink(secret.c_str(), (attic + "/decoy").c_str()), 0);
            ASSERT_EQ(::symlink((secret + "/letter.txt").c_str(), (work + "/lure").c_str()), 0);
            for (const std::string& p : {attic, work, work + "/letter.txt"})
                ASSERT_EQ(::chown(p.c_str(), kNobodyUid, kNobodyGid), 0);
            if (restore) ::chown((work + "/letter.txt-BAK").c_str(), kNobodyUid, kNobodyGid);
            for (const std::string& p : {attic + "/decoy", work + "/lure"})
                ASSERT_EQ(::lchown(p.c_str(), kNobodyUid, kNobodyGid), 0);

            const pid_t swapper = start_swapper(attic);
            ASSERT_GT(swapper, 0);
            // Into a folder beside the swapped one, which the user's swaps
            // do not reach: what root reads must not end up there either.
            std::vector<std::string> args =
                restore                        ? std::vector<std::string>{"--restore"}
                : std::string(naming) == "into" ? std::vector<std::string>{"-O", attic + "/out"}
                                                : std::vector<std::string>{"-o", naming};
            args.push_back(work + "/letter.txt");
            Launch how{args};
            how.timeout = 20;
            RunResult r = run_umx(how);
            ::kill(swapper, SIGKILL);
            ::waitpid(swapper, nullptr, 0);

            ASSERT_NE(r.status, kHung);
            (r.status == 0 ? converted : refused)++;
            ASSERT_EQ(folder_changes(secret_before, folder_state(secret)), "")
                << "root's folder was written: " << escaped(r.out) << escaped(r.err);
            std::string all;
            collect_contents(attic, &all);
            ASSERT_EQ(all.find("never to leave this folder"), std::string::npos)
                << "root's text reached the user's folder: " << escaped(r.out);
        }
    }
    std::printf("%d runs converted or restored the user's file, %d were refused\n", converted,
                refused);
}

// The file is replaced by another one (renamed over it) right between the
// look at the entry and its open: that other file is not converted under
// the name, in any naming.
TEST(Race, FileReplacedBeforeItIsOpened) {
    for (const std::string naming : kEveryNaming) {
        SCOPED_TRACE(naming);
        ScratchDir dir("replaced");
        const std::string file = dir / "letter.txt";
        write_file(file, pc_text_block());
        write_file(dir / "other.txt", "another file, which nobody selected\n");
        std::vector<std::string> args = naming_options(naming, file);
        args.push_back(file);
        Launch how{args};
        how.env = {"LD_PRELOAD=" UMX_FAULT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0",
                   "UMX_REPLACE_LEAF=letter.txt", "UMX_REPLACE_WITH=other.txt"};
        RunResult r = run_umx(how);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(" Not the file that was selected, '" + file + "' left as it is\n"),
                  std::string::npos)
            << escaped(r.out);
        const std::vector<std::string> expected =
            naming == "into" ? std::vector<std::string>{"letter.txt", "out"}
                             : std::vector<std::string>{"letter.txt"};
        EXPECT_EQ(list_dir(dir.path()), expected);
        if (naming == "into") {
            EXPECT_EQ(list_dir(dir / "out"), std::vector<std::string>{});
        }
        EXPECT_EQ(read_file(file), "another file, which nobody selected\n");
    }
}

// Another program takes the name umx is about to give (the backup name, or
// the target beside the file) after umx looked at the file: what it made
// there is kept, with --force too, and the file is left as it is.
TEST(Race, NameTakenWhileConvertingIsKept) {
    const std::string kTaken = "made by another program meanwhile\n";
    const struct {
        std::vector<std::string> options;
        const char* leaf;    // the name taken
        const char* what;    // its word in the message
        bool into = false;   // the name is in the folder "out" that -O names
    } cases[] = {
        {{}, "letter.txt-BAK", "Backup"},
        {{"--force"}, "letter.txt-BAK", "Backup"},
        {{"-o", "beside"}, "letter.txt-N", "Target"},
        {{"-O"}, "letter.txt", "Target", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.leaf) + (c.options.empty() ? "" : " " + c.options[0]));
        ScratchDir dir("taken");
        const std::string file = dir / "letter.txt";
        write_file(file, pc_text_block());
        std::vector<std::string> args = c.options;
        if (c.into) args.push_back(dir / "out");
        args.push_back(file);
        Launch how{args};
        how.env = {"LD_PRELOAD=" UMX_FAULT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0",
                   std::string("UMX_TAKE_BEFORE_LINK=") + c.leaf};
        RunResult r = run_umx(how);
        const std::string taken = (c.into ? dir / "out" : dir.path()) + "/" + c.leaf;
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(std::string(" ") + c.what + " '" + taken + "' exists, '" + file +
                             "' left as it is\n"),
                  std::string::npos)
            << escaped(r.out);
        EXPECT_EQ(read_file(file), pc_text_block());
        EXPECT_EQ(read_file(taken), kTaken);
        if (c.into)
            EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"letter.txt", "out"}));
        else
            EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"letter.txt", c.leaf}));
    }
}

// Another program makes a file at the file's own name exclusively (as an
// appender's O_CREAT would) in the moment the result is about to take it,
// the backup made a moment before: the name is never free, so it finds
// the file there and makes nothing; the conversion goes through, and
// nothing of the other program's is anywhere.
TEST(Race, NameNeverFreeBetweenTheBackupSteps) {
    ScratchDir dir("between");
    const std::string file = dir / "letter.txt";
    write_file(file, pc_text_block());
    Launch how{{"--no-stamp", file}};
    how.env = {"LD_PRELOAD=" UMX_FAULT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0",
               "UMX_TAKE_BEFORE_LINK=letter.txt"};
    RunResult r = run_umx(how);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_file(file), pc_text_block_converted());
    EXPECT_EQ(read_file(file + "-BAK"), pc_text_block());
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"letter.txt", "letter.txt-BAK"}));
}

// A shell's appender (`echo >> f`: O_APPEND|O_CREAT by the name) in a loop
// while the default naming commits, umx held for a moment just after the
// backup is made, and there either left to go on or killed (SIGKILL).
// The appender never finds the name free: the file under its name is the
// original with every appended line, in order, never a new file of the
// lines alone, and the backup, if any, is a second name of it.  Left to
// go on, umx sees the change and undoes its commit.
TEST(Race, AppenderWithCreateInTheCommitWindowFindsTheFileWhole) {
    const struct {
        const char* what;
        bool kill;
        int status;
    } cases[] = {{"left to go on", false, 1}, {"killed", true, 128 + SIGKILL}};
    for (const auto& c : cases) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
            ScratchDir dir("appender");
            const std::string file = dir / "log.txt";
            write_file(file, pc_text_block());
            Launch how{{"--no-stamp", "-j", "1", file}};
            how.env = {"LD_PRELOAD=" UMX_FAULT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0",
                       "UMX_PAUSE_AFTER_NAMING=log.txt-BAK 300"};
            const pid_t pid = start_umx_quiet(how);
            ASSERT_GT(pid, 0);
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!exists(file + "-BAK.paused") && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            ASSERT_TRUE(exists(file + "-BAK.paused")) << "umx never made the backup";
            std::atomic<bool> stop{false};
            std::atomic<int> appended{0};
            std::thread appender([&] {
                while (!stop) {
                    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
                    if (fd < 0) continue;
                    const std::string line = "appended " + std::to_string(appended.load()) + "\n";
                    if (::write(fd, line.data(), line.size()) == ssize_t(line.size())) ++appended;
                    ::close(fd);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            if (c.kill) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                ::kill(pid, SIGKILL);
            }
            const int status = wait_child(pid);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            stop = true;
            appender.join();
            EXPECT_EQ(status, c.status);
            std::string lines;
            for (int k = 0; k < appended; ++k) lines += "appended " + std::to_string(k) + "\n";
            ASSERT_GT(appended, 0);
            EXPECT_EQ(read_file(file), pc_text_block() + lines);
            struct stat name_st, backup_st;
            if (::stat((file + "-BAK").c_str(), &backup_st) == 0) {
                ASSERT_EQ(::stat(file.c_str(), &name_st), 0);
                EXPECT_EQ(backup_st.st_ino, name_st.st_ino) << "the backup is not the file itself";
            }
        }
    }
}
