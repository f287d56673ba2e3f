// umx --restore: the undo of conversions with a backup.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fcntl.h>
#include <time.h>

#include <cerrno>

#include <string>
#include <vector>

#include "faults_support.h"
#include "support.h"

using umxtest::exists;
using umxtest::list_dir;
using umxtest::read_file;
using umxtest::run_umx_in;
using umxtest::RunResult;
using umxtest::ScratchDir;
using umxtest::write_file;

namespace {

const std::string kPc = "Gr\x94\xE1" "e\r\n";

struct stat stat_of(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// The file's user.note attribute, "" when it has none.
std::string note_of(const std::string& path) {
    char value[256];
    const ssize_t n = ::lgetxattr(path.c_str(), "user.note", value, sizeof value);
    return n < 0 ? std::string() : std::string(value, size_t(n));
}

}  // namespace

// A whole archive converted twice with -r -k --no-stamp (the second run
// converts nothing and succeeds, every original still in its FILE-BAK)
// and restored: every file is its original again, the very same file
// with its mode, dates and extended attributes, and no backup name is
// left.
TEST(Restore, AnArchiveComesBackWhole) {
    ScratchDir dir;
    const std::string top = dir / "archive";
    ASSERT_EQ(::mkdir(top.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((top + "/sub").c_str(), 0755), 0);
    const std::vector<std::string> files = {"/a.txt", "/sub/b.txt", "/sub/c.txt"};
    std::vector<struct stat> before;
    bool attributes = true;  // false where the file system holds none
    for (const auto& f : files) {
        write_file(top + f, kPc + f);
        ASSERT_EQ(::chmod((top + f).c_str(), 0640), 0);
        if (::setxattr((top + f).c_str(), "user.note", f.data(), f.size(), 0) != 0) {
            ASSERT_EQ(errno, ENOTSUP) << f;
            attributes = false;
        }
        umxtest::set_fixed_mtime(top + f);
        before.push_back(stat_of(top + f));
    }
    for (int run = 0; run < 2; ++run) {
        RunResult r = run_umx_in({"-r", "-k", "--no-stamp", "archive/"}, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(run == 0 ? "umx: 3 converted, 0 skipped, 0 failed\n"
                                      : "umx: 0 converted, 6 skipped (3 backups, 3 already "
                                        "converted), 0 failed\n"),
                  std::string::npos)
            << r.err;
        for (size_t k = 0; k < files.size(); ++k) {
            const std::string path = top + files[k];
            EXPECT_EQ(read_file(path + "-BAK"), kPc + files[k]) << path << ", run " << run;
            EXPECT_EQ(stat_of(path + "-BAK").st_ino, before[k].st_ino) << path;
            EXPECT_EQ(stat_of(path).st_mtime, before[k].st_mtime) << path;  // -k
        }
    }
    RunResult r = run_umx_in({"--restore", "-r", "archive/"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "umx: 3 restored, 0 skipped, 0 failed\n");
    for (size_t k = 0; k < files.size(); ++k) {
        const std::string path = top + files[k];
        EXPECT_EQ(read_file(path), kPc + files[k]);
        const struct stat now = stat_of(path);
        EXPECT_EQ(now.st_ino, before[k].st_ino) << path;
        EXPECT_EQ(now.st_mode, before[k].st_mode) << path;
        EXPECT_EQ(now.st_uid, before[k].st_uid) << path;
        EXPECT_EQ(now.st_mtim.tv_sec, before[k].st_mtim.tv_sec) << path;
        EXPECT_EQ(now.st_mtim.tv_nsec, before[k].st_mtim.tv_nsec) << path;
        if (attributes) {
            EXPECT_EQ(note_of(path), files[k]) << path;
        }
        EXPECT_FALSE(exists(path + "-BAK"));
    }
    // Nothing left to restore: a run that finds nothing is no failure.
    r = run_umx_in({"--restore", "-r", "archive"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "umx: 0 restored, 0 skipped, 0 failed\n");
}

// `umx *` undone by `umx --restore *`: the shell names each FILE and its
// FILE-BAK (and folders); a backup named by itself restores its FILE, a
// name met again once its restore is done is no failure, and a folder
// without -r is skipped, as a conversion skips it.
TEST(Restore, TheShellsStarUndoesTheShellsStar) {
    ScratchDir dir;
    for (const char* leaf : {"a.txt", "b.txt", "c.txt"}) write_file(dir / leaf, kPc + leaf);
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    RunResult r = run_umx_in({"a.txt", "b.txt", "c.txt", "sub"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(list_dir(dir.path()), (std::vector<std::string>{"a.txt", "a.txt-BAK", "b.txt",
                                                              "b.txt-BAK", "c.txt", "c.txt-BAK",
                                                              "sub"}));
    r = run_umx_in({"--restore", "a.txt", "a.txt-BAK", "b.txt", "./b.txt", "c.txt-BAK", "sub"},
            dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "umx: 'sub' is a folder (use -r), skipped\n"
              "umx: 3 restored, 1 skipped, 0 failed\n");
    for (const char* leaf : {"a.txt", "b.txt", "c.txt"})
        EXPECT_EQ(read_file(dir / leaf), kPc + leaf) << leaf;
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "sub"}));
    // Named again in a later run, each is missing its backup.
    r = run_umx_in({"--restore", "a.txt", "a.txt-BAK"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "umx: 'a.txt': no backup 'a.txt-BAK', left as it is\n"
              "umx: 'a.txt': no backup 'a.txt-BAK', left as it is\n"
              "umx: 0 restored, 0 skipped, 2 failed\n");
    EXPECT_EQ(read_file(dir / "a.txt"), kPc + "a.txt");
}

// Named FILEs: each restored by itself; where FILE-BAK is missing or no
// regular file, nothing is changed and the reason is told.
TEST(Restore, RefusesWhatIsNoBackup) {
    ScratchDir dir;
    write_file(dir / "ok.txt", kPc);
    ASSERT_EQ(run_umx_in({"ok.txt"}, dir.path()).status, 0);
    write_file(dir / "gone.txt-BAK", kPc);  // its FILE was removed: back it comes
    write_file(dir / "none.txt", "converted\n");
    write_file(dir / "linked.txt", "converted\n");
    write_file(dir / "elsewhere", "someone else's\n");
    ASSERT_EQ(::symlink("elsewhere", (dir / "linked.txt-BAK").c_str()), 0);
    write_file(dir / "folder.txt", "converted\n");
    ASSERT_EQ(::mkdir((dir / "folder.txt-BAK").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    RunResult r = run_umx_in(
        {"--restore", "ok.txt", "gone.txt", "none.txt", "linked.txt", "folder.txt", "sub"},
        dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "umx: 'none.txt': no backup 'none.txt-BAK', left as it is\n"
              "umx: 'linked.txt': 'linked.txt-BAK' is not a regular file, left as it is\n"
              "umx: 'folder.txt': 'folder.txt-BAK' is not a regular file, left as it is\n"
              "umx: 'sub' is a folder (use -r), skipped\n"
              "umx: 2 restored, 1 skipped, 3 failed\n");
    EXPECT_EQ(read_file(dir / "ok.txt"), kPc);
    EXPECT_EQ(read_file(dir / "gone.txt"), kPc);
    EXPECT_EQ(read_file(dir / "none.txt"), "converted\n");
    EXPECT_EQ(read_file(dir / "linked.txt"), "converted\n");
    EXPECT_EQ(read_file(dir / "elsewhere"), "someone else's\n");
    EXPECT_EQ(read_file(dir / "folder.txt"), "converted\n");
    EXPECT_EQ(list_dir(dir.path()),
              (std::vector<std::string>{"elsewhere", "folder.txt", "folder.txt-BAK", "gone.txt",
                                        "linked.txt", "linked.txt-BAK", "none.txt", "ok.txt",
                                        "sub"}));
    // What --restore cannot do is a usage error that says why.
    const struct {
        std::vector<std::string> args;
        const char* problem;
    } usage[] = {
        {{"--restore"}, "umx: --restore needs a FILE\n"},
        {{"--restore", "-"}, "umx: --restore takes FILEs, not standard input (-)\n"},
        {{"--restore", "--detect", "ok.txt"}, "umx: --restore does not go with --detect\n"},
    };
    for (const auto& u : usage) {
        r = run_umx_in(u.args, dir.path());
        EXPECT_EQ(r.status, 2) << u.problem;
        EXPECT_EQ(r.err.rfind(u.problem, 0), 0u) << r.err;
    }
    EXPECT_EQ(read_file(dir / "ok.txt"), kPc);
}

// A run cut short between making the backup and the result taking its
// name leaves FILE-BAK as a second name of the unconverted FILE.  A later
// run does not take that for a conversion (named or found by -r): it
// fails, says why, and changes nothing.  --restore takes the second name
// away (a rename between two names of one file would do nothing), and
// then FILE converts as any file.
TEST(Restore, ABackupThatIsTheFileItself) {
    ScratchDir dir;
    write_file(dir / "a.txt", kPc);
    ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / "a.txt-BAK").c_str()), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"a.txt"}, std::vector<std::string>{"-r", "."}}) {
        RunResult r = run_umx_in(args, dir.path());
        EXPECT_EQ(r.status, 1) << args.back() << ": " << r.err;
        EXPECT_NE(r.err.find("a.txt-BAK' is a second name of the same unconverted file"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(dir / "a.txt"), kPc);
        EXPECT_EQ(stat_of(dir / "a.txt").st_nlink, 2u);
    }
    RunResult r = run_umx_in({"--restore", "a.txt"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "umx: 1 restored, 0 skipped, 0 failed\n");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(read_file(dir / "a.txt"), kPc);
    EXPECT_EQ(stat_of(dir / "a.txt").st_nlink, 1u);
    r = run_umx_in({"a.txt"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "a.txt-BAK"), kPc);
}

// Root undoes a conversion through a path with another user's symbolic
// link in its folder part (into root's own folder): refused, as a
// conversion through it is, for a FILE and for -r; through root's own
// link it is done.
TEST(Restore, FollowsOnlyItsOwnLinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    ScratchDir dir;
    const std::string secret = dir / "secret";
    ASSERT_EQ(::mkdir(secret.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((secret + "/sub").c_str(), 0700), 0);
    for (const std::string& file : {secret + "/letter.txt", secret + "/sub/note.txt"}) {
        write_file(file, "converted\n");
        write_file(file + "-BAK", kPc);
    }
    ASSERT_EQ(::symlink("secret", (dir / "theirs").c_str()), 0);
    ASSERT_EQ(::lchown((dir / "theirs").c_str(), umxtest::kNobodyUid, umxtest::kNobodyGid), 0);
    ASSERT_EQ(::symlink("secret", (dir / "mine").c_str()), 0);
    const umxtest::FolderState before = umxtest::folder_state(secret);
    RunResult r = run_umx_in({"--restore", "--force", "theirs/letter.txt"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "umx: 'theirs/letter.txt': cannot open its folder (Permission denied), left as it is\n"
                     "umx: 0 restored, 0 skipped, 1 failed\n");
    r = run_umx_in({"--restore", "--force", "-r", "theirs/sub"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "umx: cannot open the folder 'theirs/sub': Permission denied\n"
                     "umx: 0 restored, 0 skipped, 1 failed\n");
    EXPECT_EQ(umxtest::folder_changes(before, umxtest::folder_state(secret)), "");
    r = run_umx_in({"--restore", "--force", "mine/letter.txt"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(secret + "/letter.txt"), kPc);
    EXPECT_FALSE(exists(secret + "/letter.txt-BAK"));
}

// A backup whose file is missing (a run killed between the backup's two
// steps leaves that) comes back, named, found by -r, or as FILE-BAK
// named itself; a file made at the name meanwhile is never replaced by
// it.
TEST(Restore, ABackupWithoutItsFileComesBack) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--restore", "a.txt"},
          // A restore needs nothing of the add-on.
          std::vector<std::string>{"--restore", "--addon", "/nonexistent/addon.so", "a.txt-BAK"},
          std::vector<std::string>{"--restore", "-r", "."}}) {
        SCOPED_TRACE(args.back());
        ScratchDir dir;
        write_file(dir / "a.txt-BAK", kPc);
        RunResult r = run_umx_in(args, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "umx: 1 restored, 0 skipped, 0 failed\n");
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"a.txt"});
        EXPECT_EQ(read_file(dir / "a.txt"), kPc);
    }
}

// --restore puts the backup over FILE only while FILE is what the
// conversion wrote: edited since (appended to, or a byte changed in
// place, its size the same), FILE is kept and the reason told, unless
// --force asks for the backup all the same.  The record the conversion
// keeps with the result decides, else (where it is gone, as on a file
// system without such attributes) the stamp: a file converted without
// a stamp and without the record cannot be told from an edited one.
TEST(Restore, ReplacesOnlyWhatTheConversionWrote) {
    enum Edit { kNone, kAppend, kSameSize, kNoRecord, kNoRecordNoStamp };
    const struct {
        const char* what;
        Edit edit;
        std::vector<std::string> convert;  // options of the conversion
        bool force;
        bool restored;
    } cases[] = {
        {"untouched", kNone, {}, false, true},
        {"untouched, no stamp", kNone, {"--no-stamp"}, false, true},
        {"appended to", kAppend, {}, false, false},
        {"a byte changed", kSameSize, {}, false, false},
        {"a byte changed, no stamp", kSameSize, {"--no-stamp"}, false, false},
        {"appended to, --force", kAppend, {}, true, true},
        {"no record: the stamp", kNoRecord, {}, false, true},
        {"no record, no stamp", kNoRecordNoStamp, {"--no-stamp"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        write_file(dir / "a.txt", kPc);
        std::vector<std::string> args = c.convert;
        args.push_back("a.txt");
        ASSERT_EQ(run_umx_in(args, dir.path()).status, 0);
        const std::string converted = read_file(dir / "a.txt");
        std::string expected_after = converted;
        if (c.edit == kAppend) expected_after += "one more line\n";
        if (c.edit == kSameSize) expected_after[0] = 'g';
        if (c.edit == kAppend || c.edit == kSameSize) {
            // Later than the conversion, as an edit by hand is.
            struct timespec moment = {};
            ::clock_gettime(CLOCK_REALTIME, &moment);
            write_file(dir / "a.txt", expected_after);
            const struct timespec later[2] = {{moment.tv_sec + 2, 0}, {moment.tv_sec + 2, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.txt").c_str(), later, 0), 0);
        }
        if (c.edit == kNoRecord || c.edit == kNoRecordNoStamp) {
            ::removexattr((dir / "a.txt").c_str(), "user.umx.backup");
        }
        std::vector<std::string> restore = {"--restore", "a.txt"};
        if (c.force) restore.insert(restore.begin() + 1, "--force");
        RunResult r = run_umx_in(restore, dir.path());
        if (c.restored) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(read_file(dir / "a.txt"), kPc);
            EXPECT_FALSE(exists(dir / "a.txt-BAK"));
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err,
                      "umx: 'a.txt': changed since it was converted (use --force), left as it is\n"
                      "umx: 0 restored, 0 skipped, 1 failed\n");
            EXPECT_EQ(read_file(dir / "a.txt"), expected_after);
            EXPECT_EQ(read_file(dir / "a.txt-BAK"), kPc);
        }
    }
    // The record belongs to the file it was written on: a conversion of a
    // converted file beside it does not copy it.
    ScratchDir dir;
    write_file(dir / "a.txt", kPc);
    ASSERT_EQ(run_umx_in({"a.txt"}, dir.path()).status, 0);
    ASSERT_EQ(run_umx_in({"--force", "-o", "beside", "a.txt"}, dir.path()).status, 0);
    char record[64];
    EXPECT_GT(::getxattr((dir / "a.txt").c_str(), "user.umx.backup", record, sizeof record), 0);
    EXPECT_LT(::getxattr((dir / "a.txt-N").c_str(), "user.umx.backup", record, sizeof record), 0);
}

// What backup tools and copies do to a backup (a chmod, an attribute, a
// second name, touch -r) changes its change time, and an edit of FILE
// may be set back to an old time: none of it decides.  An edited FILE
// (appended to, or a byte changed and its times set back) is kept,
// whatever was done to the backup, with its record and without it (the
// backup is converted again and compared); an untouched FILE is restored.
TEST(Restore, ALaterEditIsNeverThrownAway) {
    enum Edit { kNone, kAppend, kSameSizeOldTime };
    const struct {
        const char* what;
        void (*touch)(const std::string& dir);  // done to the backup after the edit
    } touches[] = {
        {"chmod", [](const std::string& d) { ::chmod((d + "/a.txt-BAK").c_str(), 0600); }},
        {"xattr",
         [](const std::string& d) {
             ::setxattr((d + "/a.txt-BAK").c_str(), "user.note", "kept", 4, 0);
         }},
        {"hard link",
         [](const std::string& d) { ::link((d + "/a.txt-BAK").c_str(), (d + "/saved").c_str()); }},
        {"touch -r",
         [](const std::string& d) {
             struct stat st;
             ::stat((d + "/a.txt").c_str(), &st);
             const struct timespec times[2] = {st.st_atim, st.st_mtim};
             ::utimensat(AT_FDCWD, (d + "/a.txt-BAK").c_str(), times, 0);
         }},
    };
    for (const auto& touch : touches) {
        for (const Edit edit : {kNone, kAppend, kSameSizeOldTime}) {
            for (const bool record : {true, false}) {
                SCOPED_TRACE(std::string(touch.what) + ", edit " + std::to_string(edit) +
                             (record ? ", record" : ", no record"));
                ScratchDir dir;
                write_file(dir / "a.txt", kPc);
                ASSERT_EQ(run_umx_in({"a.txt"}, dir.path()).status, 0);
                const struct stat converted = stat_of(dir / "a.txt");
                std::string after = read_file(dir / "a.txt");
                if (edit == kAppend) after += "one more line\n";
                if (edit == kSameSizeOldTime) after[0] = 'g';
                if (edit != kNone) {
                    write_file(dir / "a.txt", after);
                    if (edit == kSameSizeOldTime) {
                        const struct timespec back[2] = {converted.st_atim, converted.st_mtim};
                        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.txt").c_str(), back, 0), 0);
                    }
                }
                if (!record) ::removexattr((dir / "a.txt").c_str(), "user.umx.backup");
                touch.touch(dir.path());
                RunResult r = run_umx_in({"--restore", "a.txt"}, dir.path());
                if (edit == kNone) {
                    EXPECT_EQ(r.status, 0) << r.err;
                    EXPECT_EQ(read_file(dir / "a.txt"), kPc);
                } else {
                    EXPECT_EQ(r.status, 1) << r.err;
                    EXPECT_EQ(read_file(dir / "a.txt"), after);
                    EXPECT_EQ(read_file(dir / "a.txt-BAK"), kPc);
                }
            }
        }
    }
}

// Another program appends to FILE in the moment between the look at its
// content and the step that puts the backup in its place (a preloaded
// library appends from a child process right before that step): the
// append is never thrown away.  FILE, with it, keeps its name, the
// backup stays, and the reason is told; with the record and without it.
TEST(Restore, AnAppendInTheMomentOfTheStepIsKept) {
    for (const bool record : {true, false}) {
        SCOPED_TRACE(record ? "record" : "no record");
        ScratchDir dir;
        write_file(dir / "a.txt", kPc);
        ASSERT_EQ(run_umx_in({"a.txt"}, dir.path()).status, 0);
        const std::string converted = read_file(dir / "a.txt");
        if (!record) ::removexattr((dir / "a.txt").c_str(), "user.umx.backup");
        umxtest::Launch how{{"--restore", "a.txt"}};
        how.cwd = dir.path();
        how.env = {"LD_PRELOAD=" UMX_FAULT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0",
                   "UMX_CHANGE_AT_COMMIT=append a.txt"};
        RunResult r = umxtest::run_umx(how);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err,
                  "umx: 'a.txt': changed while being restored, left as it is\n"
                  "umx: 0 restored, 0 skipped, 1 failed\n");
        EXPECT_EQ(read_file(dir / "a.txt"), converted + "appended by another program\n");
        EXPECT_EQ(read_file(dir / "a.txt-BAK"), kPc);
    }
}

// In a sticky folder anyone may make a name.  Root converted its notes;
// the backup is gone, and another user plants notes-BAK beside it, the
// size and date of the original, so that the record and the stamp match:
// root's --restore -r does not put that user's file in place of root's,
// not even with --force.
TEST(Restore, NeverAnotherUsersBackupInAStickyFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    ScratchDir dir;
    const std::string shared = dir / "shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    write_file(shared + "/notes", kPc);
    umxtest::set_fixed_mtime(shared + "/notes");
    ASSERT_EQ(run_umx_in({"shared/notes"}, dir.path()).status, 0);
    const std::string converted = read_file(shared + "/notes");
    ASSERT_EQ(::unlink((shared + "/notes-BAK").c_str()), 0);
    write_file(shared + "/notes-BAK", "Gr\xC3\xBC" "e\r\n");  // as many bytes
    umxtest::set_fixed_mtime(shared + "/notes-BAK");
    ASSERT_EQ(::chown((shared + "/notes-BAK").c_str(), umxtest::kNobodyUid, umxtest::kNobodyGid), 0);
    for (const char* force : {"--restore", "--force"}) {
        RunResult r = run_umx_in({"--restore", force, "-r", "shared"}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "umx: 'shared/notes': 'shared/notes-BAK' belongs to another user, left as it is\n"
                  "umx: 0 restored, 0 skipped, 1 failed\n");
        EXPECT_EQ(read_file(shared + "/notes"), converted);
        EXPECT_EQ(stat_of(shared + "/notes").st_uid, 0u);
    }
    // The same backup of root's own is put back.
    ASSERT_EQ(::chown((shared + "/notes-BAK").c_str(), 0, 0), 0);
    RunResult r = run_umx_in({"--restore", "-r", "shared"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
}
