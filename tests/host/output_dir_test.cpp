// Conversion into another folder (-O): the tree below a named folder is
// mirrored there, the sources and their folders are left exactly as they
// were, an existing result is replaced only when asked to, the output
// folder is not walked into, and nothing is written through a link or
// over a source.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
// one nobody may write, and what a walk passes over (a backup, an empty
// file, a binary file).
struct Archive {
    ScratchDir dir{"into"};
    std::string top = dir / "archive";
    Archive() {
        for (const char* folder : {"", "/letters", "/letters/old", "/locked"})
            EXPECT_EQ(::mkdir((top + folder).c_str(), 0755), 0);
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
// it mirrors, what a walk passes over left out; the archive itself is
// untouched, with no backup anywhere.  A second run replaces nothing
// (each result there is counted as skipped), unless with --force.
TEST(OutputDir, MirrorsTheTreeAndLeavesTheArchiveAlone) {
    Archive a;
    const FolderState before = folder_state(a.top);
    const std::string out = a.dir / "converted";
    RunResult r = run_umx_in({"-r", "-O", out, a.top});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "umx: 4 converted, 3 skipped (1 empty file, 1 backup, 1 binary file), "
                           "0 failed\n"))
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
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"a.txt", "letters", "locked"}));
    EXPECT_EQ(mode_of(out + "/letters"), 0710u);
    EXPECT_EQ(mode_of(out + "/locked"), 0555u);
    EXPECT_EQ(mode_of(out + "/letters/old"), 0755u);

    // Again: every result there is kept and counted (each told with -v).
    const FolderState converted = folder_state(out);
    r = run_umx_in({"-r", "-v", "-O", out, a.top});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "umx: '" + a.top + "/a.txt': '" + out + "/a.txt' exists (use --force), "
                           "skipped\n"))
        << r.err;
    EXPECT_TRUE(has(r.err, "umx: 0 converted, ")) << r.err;
    EXPECT_TRUE(has(r.err, "4 targets there")) << r.err;
    EXPECT_EQ(folder_changes(converted, folder_state(out)), "");

    // With --force the results are made again, and the archive stays.
    write_file(out + "/a.txt", "stale\n");
    r = run_umx_in({"-r", "--force", "-O", out, a.top});
    EXPECT_EQ(body_of(read_file(out + "/a.txt")), pc_text_block_converted()) << r.err;
    EXPECT_EQ(folder_changes(before, folder_state(a.top)), "");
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
        // even with --force.
        EXPECT_EQ(list_dir(out), (std::vector<std::string>{"a.txt", "letters", "locked"}));
    }
}

// What would write over a source or through a link is refused and the
// source left as it is: the file's own folder as the output folder (also
// with --force), and a link in the output folder where a mirrored folder
// goes, which would send the result elsewhere.
TEST(OutputDir, NeverWritesOverTheSourceOrThroughALink) {
    Archive a;
    const std::string elsewhere = a.dir / "elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
    const std::string out = a.dir / "out";
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), (out + "/letters").c_str()), 0);
    const FolderState before = folder_state(a.top);

    RunResult r = run_umx_in({"--force", "-O", ".", "a.txt"}, a.top);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.out, " The target folder is the file's own folder, '" + a.top +
                               "/a.txt' left as it is\n"))
        << escaped(r.out);

    r = run_umx_in({"-r", "-O", out, a.top});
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
