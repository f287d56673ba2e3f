// Conversion into another folder (-O): the tree below a named folder is
// mirrored there, the sources and their folders are left exactly as they
// were, an existing result is replaced only when asked to, the output
// folder is not walked into, and nothing is written through a link or
// over a source.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "faults_support.h"

using namespace umxtest;

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

unsigned mode_of(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

// An archive: text in two levels, one folder only its owner may enter and
// one nobody may write, what a walk passes over (a backup, an empty
// file, a binary file), an empty folder and an empty one in a folder that
// holds nothing else.
struct Archive {
    ScratchDir dir{"into"};
    std::string top = dir / "archive";
    Archive() {
        for (const char* folder : {"", "/letters", "/letters/old", "/locked", "/empty",
                                   "/letters/none", "/letters/none/inner"})
            EXPECT_EQ(::mkdir((top + folder).c_str(), 0755), 0);
        EXPECT_EQ(::chmod((top + "/empty").c_str(), 0750), 0);
        EXPECT_EQ(::chmod((top + "/letters/none/inner").c_str(), 0700), 0);
        for (const char* leaf : {"/a.txt", "/letters/b.txt", "/letters/old/c.txt", "/locked/d.txt"})
            write_file(top + leaf, pc_text_block());
        write_file(top + "/a.txt-BAK", pc_text_block());
        write_file(top + "/empty.txt", "");
        write_file(top + "/logo.png", "\x89PNG\r\n\x1A\n rest");
        EXPECT_EQ(::chmod((top + "/letters").c_str(), 0710), 0);
        EXPECT_EQ(::chmod((top + "/locked").c_str(), 0555), 0);
    }
};

const char* const kConverted[] = {"a.txt", "letters/b.txt", "letters/old/c.txt", "locked/d.txt"};

}  // namespace

// The whole tree into a new folder: each text converted under its own
// name there (with its stamp), each folder made with the mode of the one
// it mirrors (the empty ones too), what a walk passes over copied as it
// is (bytes, mode, times), or left out with --only-converted, which
// makes only the folders of results; the archive itself is
// untouched, with no backup anywhere.  A second run replaces nothing
// (each result there is counted as skipped), unless with --force.
TEST(OutputDir, MirrorsTheTreeAndLeavesTheArchiveAlone) {
    Archive a;
    const FolderState before = folder_state(a.top);
    const std::string out = a.dir / "converted";
    RunResult r = run_umx_in({"-r", "-O", out, a.top});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "umx: 4 converted, 3 skipped (1 empty file, 1 backup, 1 binary file), "
                           "3 copied as they are, 0 failed\n"))
        << r.err;
    EXPECT_EQ(folder_changes(before, folder_state(a.top)), "");
    for (const char* leaf : kConverted) {
        SCOPED_TRACE(leaf);
        const std::string result = out + "/" + leaf;
        const std::string text = read_file(result);
        EXPECT_EQ(body_of(text), pc_text_block_converted());
        const std::string name = std::string(leaf).substr(std::string(leaf).rfind('/') + 1);
        EXPECT_TRUE(has(text, "'" + name + "'")) << "no stamp of its own";
    }
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"a.txt", "a.txt-BAK", "empty",
                                                       "empty.txt", "letters", "locked",
                                                       "logo.png"}));
    EXPECT_EQ(list_dir(out + "/letters"), (std::vector<std::string>{"b.txt", "none", "old"}));
    EXPECT_EQ(list_dir(out + "/empty"), std::vector<std::string>{});
    EXPECT_EQ(list_dir(out + "/letters/none"), std::vector<std::string>{"inner"});
    EXPECT_EQ(list_dir(out + "/letters/none/inner"), std::vector<std::string>{});
    for (const char* leaf : {"/a.txt-BAK", "/empty.txt", "/logo.png"}) {
        SCOPED_TRACE(leaf);
        struct stat source, copy;
        ASSERT_EQ(::stat((a.top + leaf).c_str(), &source), 0);
        ASSERT_EQ(::stat((out + leaf).c_str(), &copy), 0);
        EXPECT_EQ(read_file(out + leaf), read_file(a.top + leaf));
        EXPECT_EQ(copy.st_mode, source.st_mode);
        EXPECT_EQ(copy.st_mtim.tv_sec, source.st_mtim.tv_sec);
        EXPECT_EQ(copy.st_mtim.tv_nsec, source.st_mtim.tv_nsec);
    }
    EXPECT_EQ(mode_of(out + "/letters"), 0710u);
    EXPECT_EQ(mode_of(out + "/locked"), 0555u);
    EXPECT_EQ(mode_of(out + "/letters/old"), 0755u);
    EXPECT_EQ(mode_of(out + "/empty"), 0750u);
    EXPECT_EQ(mode_of(out + "/letters/none"), 0755u);
    EXPECT_EQ(mode_of(out + "/letters/none/inner"), 0700u);

    // Again: every result there is kept and counted (each told with -v).
    const FolderState converted = folder_state(out);
    r = run_umx_in({"-r", "-v", "-O", out, a.top});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "umx: '" + a.top + "/a.txt': '" + out + "/a.txt' exists (use --force), "
                           "skipped\n"))
        << r.err;
    EXPECT_TRUE(has(r.err, "umx: 0 converted, ")) << r.err;
    EXPECT_TRUE(has(r.err, "5 targets there")) << r.err;
    EXPECT_EQ(folder_changes(converted, folder_state(out)), "");

    // With --force the results are made again, and the archive stays.
    write_file(out + "/a.txt", "stale\n");
    r = run_umx_in({"-r", "--force", "-O", out, a.top});
    EXPECT_EQ(body_of(read_file(out + "/a.txt")), pc_text_block_converted()) << r.err;
    EXPECT_EQ(folder_changes(before, folder_state(a.top)), "");

    const std::string only = a.dir / "only";
    r = run_umx_in({"-r", "--only-converted", "-O", only, a.top});
    EXPECT_TRUE(has(r.err, "umx: 4 converted, 3 skipped (1 empty file, 1 backup, 1 binary file), "
                           "0 failed\n"))
        << r.err;
    EXPECT_EQ(list_dir(only), (std::vector<std::string>{"a.txt", "letters", "locked"}));
    EXPECT_EQ(list_dir(only + "/letters"), (std::vector<std::string>{"b.txt", "old"}));
}

// A named FILE goes into the folder itself, whatever folder it is in;
// the folder is made when it is not there.
TEST(OutputDir, NamedFilesGoIntoTheFolderItself) {
    Archive a;
    const std::string out = a.dir / "picked";
    RunResult r = run_umx_in({"-O", out, a.top + "/letters/old/c.txt", a.top + "/a.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(body_of(read_file(out + "/c.txt")), pc_text_block_converted());
    EXPECT_EQ(read_file(a.top + "/a.txt"), pc_text_block());
}

// The output folder inside the tree being converted: the walk does not
// enter it, so a result is never taken as a source (which would give
// out/out/... and convert results a second time).
TEST(OutputDir, IsNotWalkedIntoInsideTheTree) {
    Archive a;
    const std::string out = a.top + "/out";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        RunResult r = run_umx_in({"-r", "--force", "-O", out, a.top});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(has(r.err, "'" + out + "/")) << r.err;
        // logo.png is not UTF-8 and holds no German letter: passed over
        // even with --force, and copied, as the backup and the empty file
        // are.
        EXPECT_EQ(list_dir(out), (std::vector<std::string>{"a.txt", "a.txt-BAK", "empty",
                                                           "empty.txt", "letters", "locked",
                                                           "logo.png"}));
    }
}

// What would write over a source or through a link is refused and the
// source left as it is: the file's own folder as the output folder (also
// with --force), and a link in the output folder where a mirrored folder
// goes, which would send the result, or an empty folder below it,
// elsewhere.
TEST(OutputDir, NeverWritesOverTheSourceOrThroughALink) {
    Archive a;
    const std::string elsewhere = a.dir / "elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
    const std::string out = a.dir / "out";
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), (out + "/letters").c_str()), 0);
    const FolderState before = folder_state(a.top);

    RunResult r = run_umx_in({"-v", "--force", "-O", ".", "a.txt"}, a.top);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.out, " The target folder is the file's own folder, '" + a.top +
                               "/a.txt' left as it is\n"))
        << escaped(r.out);

    r = run_umx_in({"-v", "-r", "-O", out, a.top});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.err, "umx: '" + a.top + "/letters/b.txt': cannot open the folder '" + out +
                               "/letters': "))
        << r.err;
    EXPECT_EQ(list_dir(elsewhere), std::vector<std::string>{});
    EXPECT_EQ(folder_changes(before, folder_state(a.top)), "");
}

// An archive kept read-only (files 0444 in a folder 0555), converted by a
// user who may not write it: the results are made, the archive is as it
// was.
TEST(OutputDir, ReadOnlyArchiveIsConverted) {
    ReachableScratch dir("readonly");
    const std::string top = dir / "archive";
    ASSERT_EQ(::mkdir(top.c_str(), 0755), 0);
    write_file(top + "/a.txt", pc_text_block());
    ASSERT_EQ(::chmod((top + "/a.txt").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(top.c_str(), 0555), 0);
    const std::string out = dir / "out";
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    if (::geteuid() == 0) ASSERT_EQ(::chown(out.c_str(), kNobodyUid, kNobodyGid), 0);
    const FolderState before = folder_state(top);
    Launch how{{"-r", "-O", out, top}};
    how.as_nobody = ::geteuid() == 0;
    RunResult r = run_umx(how);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(body_of(read_file(out + "/a.txt")), pc_text_block_converted());
    // Root's file, as another user's result: its group bits go, since the
    // group cannot be kept.
    EXPECT_EQ(mode_of(out + "/a.txt"), how.as_nobody ? 0404u : 0444u);
    EXPECT_EQ(folder_changes(before, folder_state(top)), "");
}

namespace {

// A user's home as root finds it: an archive of theirs (one folder
// empty), with folders open to all (so that a mode set through a link
// shows), and a folder "out" of theirs; beside the home, root's own
// folder, which nothing may change.
struct UsersHome {
    ReachableScratch top{"home"};
    std::string home = top / "user", arch = home + "/arch", out = home + "/out";
    std::string roots = top / "roots";
    UsersHome() {
        for (const std::string& folder :
             {home, arch, arch + "/a", arch + "/a/e", arch + "/b", arch + "/b/c", out})
            EXPECT_EQ(::mkdir(folder.c_str(), 0755), 0);
        for (const char* leaf : {"/a/x.txt", "/b/y.txt", "/b/c/z.txt"})
            write_file(arch + leaf, pc_text_block());
        for (const char* folder : {"/a", "/a/e", "/b", "/b/c"})
            EXPECT_EQ(::chmod((arch + folder).c_str(), 0777), 0);
        for (const std::string& p :
             {home, arch, arch + "/a", arch + "/a/x.txt", arch + "/a/e", arch + "/b",
              arch + "/b/y.txt", arch + "/b/c", arch + "/b/c/z.txt", out})
            EXPECT_EQ(::chown(p.c_str(), kNobodyUid, kNobodyGid), 0);
        EXPECT_EQ(::mkdir(roots.c_str(), 0755), 0);
        EXPECT_EQ(::mkdir((roots + "/inner").c_str(), 0750), 0);
        write_file(roots + "/keys", "root's own\n");
    }
    // Root's folder, the folder above it and the archive, for the
    // differences a run made.
    std::string state() const {
        std::string all = std::to_string(mode_of(roots)) + " " + std::to_string(mode_of(top.path()));
        for (const FolderState& s : {folder_state(roots), folder_state(arch)})
            for (const auto& [name, e] : s)
                all += "\n" + name + " " + e.kind + std::to_string(e.mode) + " " +
                       std::to_string(e.uid) + " " + std::to_string(e.content.size);
        return all;
    }
};

// The racing user, as a child process that dropped to the unprivileged
// user: without end, each folder umx made in "out" is moved aside and a
// link to root's folder takes its name.  Only system calls after fork.
pid_t start_folder_swapper(const std::string& out, const std::string& roots) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyGid) != 0 || ::setuid(kNobodyUid) != 0)
        ::_exit(1);
    const std::string names[] = {out + "/a", out + "/b"};
    char aside[4096];
    for (unsigned k = 0;; ++k) {
        const std::string& name = names[k & 1];
        struct stat st;
        if (::lstat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        std::snprintf(aside, sizeof aside, "%s.%u", name.c_str(), k);
        if (::rename(name.c_str(), aside) == 0) ::symlink(roots.c_str(), name.c_str());
    }
}

}  // namespace

// Root converts a user's archive into the user's own folder while the
// user swaps every folder umx makes there for a link to root's folder:
// in none of the runs does a mode, a folder or a file outside "out"
// change.  The swaps do land (counted), so the runs are attacked.
TEST(OutputDir, RacingUserGetsNothingChangedOutside) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root against an unprivileged user";
    const int runs = env_count("UMX_OUTPUT_RACE_RUNS", 100);
    int swapped = 0;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        UsersHome h;
        const std::string before = h.state();
        const pid_t swapper = start_folder_swapper(h.out, h.roots);
        ASSERT_GT(swapper, 0);
        Launch how{{"-r", "-O", h.out, h.arch}};
        how.timeout = 20;
        RunResult r = run_umx(how);
        ::kill(swapper, SIGKILL);
        ::waitpid(swapper, nullptr, 0);
        ASSERT_NE(r.status, kHung);
        ASSERT_EQ(h.state(), before) << escaped(r.out) << escaped(r.err);
        for (const std::string& leaf : list_dir(h.out)) {
            if (leaf.find('.') != std::string::npos) {
                ++swapped;
                break;
            }
        }
    }
    std::printf("%d of %d runs had a folder swapped for a link\n", swapped, runs);
    EXPECT_GT(swapped, 0) << "the user never got a swap in: the runs were not attacked";
}

// A link another user planted before the run is refused with the reason,
// whatever its place: DIR itself in a sticky folder, a folder on the way
// to DIR, a folder below DIR; a folder of another user below DIR too.
// Root's folder the links point to gets nothing.
TEST(OutputDir, AnotherUsersLinkOrFolderIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root against an unprivileged user";
    const struct {
        const char* planted;  // below the sticky folder: "link" a link to root's folder
        const char* link;     // the link's name, "" for none
        const char* dir;      // -O, below the sticky folder
        const char* reason;
    } cases[] = {
        {"", "out", "out", "the link 'out' on its way belongs to another user, not followed"},
        {"", "pub", "pub/out", "the link 'pub' on its way belongs to another user, not followed"},
        {"mine", "mine/a", "mine", "a symbolic link or no folder, not followed"},
        {"mine/a", "", "mine", "it belongs to another user"},
        // A folder another user made in the sticky folder before the run
        // would be theirs to read.
        {"theirs", "", "theirs", "belongs to another user in a sticky folder, not used"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir + std::string(" ") + c.link);
        UsersHome h;
        const std::string sticky = h.top / "sticky";
        ASSERT_EQ(::mkdir(sticky.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
        if (*c.planted) {
            ASSERT_EQ(::mkdir((sticky + "/mine").c_str(), 0755), 0);
            if (std::string(c.planted) == "theirs") {
                ASSERT_EQ(::mkdir((sticky + "/theirs").c_str(), 0777), 0);
                ASSERT_EQ(::chmod((sticky + "/theirs").c_str(), 0777), 0);
                ASSERT_EQ(::chown((sticky + "/theirs").c_str(), kNobodyUid, kNobodyGid), 0);
            }
            if (std::string(c.planted) == "mine/a") {
                ASSERT_EQ(::mkdir((sticky + "/mine/a").c_str(), 0777), 0);
                ASSERT_EQ(::chown((sticky + "/mine/a").c_str(), kNobodyUid, kNobodyGid), 0);
            }
        }
        if (*c.link) {
            const std::string link = sticky + "/" + c.link;
            ASSERT_EQ(::symlink(h.roots.c_str(), link.c_str()), 0);
            ASSERT_EQ(::lchown(link.c_str(), kNobodyUid, kNobodyGid), 0);
        }
        const std::string before = h.state();
        RunResult r = run_umx_in({"-r", "-O", sticky + "/" + c.dir, h.arch});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(has(r.err, c.reason)) << r.err;
        EXPECT_EQ(h.state(), before);
        EXPECT_EQ(list_dir(h.roots), (std::vector<std::string>{"inner", "keys"}));
        if (std::string(c.planted) == "theirs") EXPECT_TRUE(list_dir(sticky + "/theirs").empty());
    }
}

// The folder -O makes takes the mode of the folder it mirrors, less the
// umask: a private tree's results are no less private than the tree.
TEST(OutputDir, TheFolderMadeIsNoLessPrivateThanTheTree) {
    for (const mode_t tree_mode : {mode_t(0700), mode_t(0750)}) {
        SCOPED_TRACE(tree_mode);
        ScratchDir dir;
        const std::string tree = dir / "tree";
        ASSERT_EQ(::mkdir(tree.c_str(), 0700), 0);
        write_file(tree + "/a.txt", "Gr\x81\xE1" "e\r\n");
        ASSERT_EQ(::chmod(tree.c_str(), tree_mode), 0);
        const RunResult r = run_umx_in({"-r", "-O", "out", "tree"}, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        const mode_t mask = ::umask(0);
        ::umask(mask);
        struct stat st;
        ASSERT_EQ(::stat((dir / "out").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, tree_mode & ~mask & 0777);
        EXPECT_TRUE(exists(dir / "out/a.txt"));
    }
}

// A tree of more folders than umx may open descriptors converts whole:
// each folder made takes its mode through its descriptor at once (root,
// or a folder this user may write), so none is held; a read-only folder
// of a user's, which must wait for the end of the run, is held while
// descriptors last and otherwise keeps 0700, which is said.
TEST(OutputDir, MoreFoldersThanDescriptors) {
    constexpr int kFolders = 300;
    const struct {
        bool as_nobody;
        unsigned mode;
    } cases[] = {{false, 0750}, {true, 0555}};
    for (const auto& c : cases) {
        if (c.as_nobody && ::geteuid() != 0) continue;
        SCOPED_TRACE(c.as_nobody ? "a user's read-only folders" : "this user's folders");
        ReachableScratch dir("many");
        const std::string top = dir / "archive", out = dir / "out";
        ASSERT_EQ(::mkdir(top.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
        for (int k = 0; k < kFolders; ++k) {
            const std::string folder = top + "/d" + std::to_string(k);
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
            write_file(folder + "/a.txt", pc_text_block());
            ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        }
        if (c.as_nobody) ASSERT_EQ(::chown(out.c_str(), kNobodyUid, kNobodyGid), 0);
        Launch how{{"-q", "-r", "-O", out, top}};
        how.nofile_limit = 128;
        how.as_nobody = c.as_nobody;
        RunResult r = run_umx(how);
        EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
        int with_mode = 0, told = 0;
        for (int k = 0; k < kFolders; ++k) {
            const std::string folder = out + "/d" + std::to_string(k);
            EXPECT_EQ(body_of(read_file(folder + "/a.txt")), pc_text_block_converted()) << folder;
            if (mode_of(folder) == c.mode) ++with_mode;
            if (has(r.err, "umx: '" + folder + "' keeps the mode 0700: ")) ++told;
        }
        EXPECT_EQ(with_mode + told, kFolders) << r.err.substr(0, 2000);
        EXPECT_GT(with_mode, 0);
    }
}

// A copy is the file as it is, but never a set-user-ID or set-group-ID
// program: root's run would otherwise make one in DIR that anyone who
// may enter DIR could run with the owner's rights.
TEST(OutputDir, ACopyNeverKeepsTheSetIdBits) {
    Archive a;
    const std::string tool = a.top + "/tool";
    write_file(tool, "#!/bin/sh\necho hello\n");
    ASSERT_EQ(::chmod(tool.c_str(), 06755), 0);
    const std::string out = a.dir / "converted";
    RunResult r = run_umx_in({"-r", "-O", out, a.top});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(out + "/tool"), read_file(tool));
    EXPECT_EQ(mode_of(out + "/tool"), 0755u);
}
