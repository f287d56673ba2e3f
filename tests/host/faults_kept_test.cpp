// What a converted file keeps of its source, and what is refused rather
// than lose something: the real umx in every naming, as root and as an
// unprivileged user, on files with owners, permission bits, an ACL and
// extended attributes; a file another program appends to meanwhile; a
// sticky folder; the words for a file that cannot be written, for
// "FILE/", and for --detect on a file too large.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "faults_support.h"

using namespace umxtest;

namespace {

const std::string kPcFile = pc_text_block();

const auto& kNamings = kEveryNaming;
constexpr int kNamingCount = int(std::size(kEveryNaming));

// Where naming `n` puts the result.
std::string result_of(const std::string& file, int n) { return result_path(kNamings[n], file); }

// umx's arguments for naming `n` of `file`, after `first`.
std::vector<std::string> args_for(int n, const std::string& file,
                                  std::vector<std::string> first = {}) {
    for (std::string& a : naming_options(kNamings[n], file)) first.push_back(std::move(a));
    first.push_back(file);
    return first;
}

std::string attribute(const std::string& path, const char* name) {
    char buf[4096];
    ssize_t n = ::lgetxattr(path.c_str(), name, buf, sizeof buf);
    return n < 0 ? std::string("<none: ") + std::strerror(errno) + ">" : std::string(buf, size_t(n));
}

// A POSIX access ACL as the kernel stores it: version 2, then entries of
// tag, permissions and id, little-endian, sorted by tag and id.
std::string acl(std::initializer_list<std::array<uint32_t, 3>> entries) {
    std::string a;
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) a.push_back(char(v >> (8 * i)));
    };
    put(2, 4);
    for (const auto& [tag, perm, id] : entries) put(tag, 2), put(perm, 2), put(id, 4);
    return a;
}
constexpr uint32_t kUserObj = 0x01, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20;
constexpr uint32_t kNoId = 0xFFFFFFFF;

bool root() { return ::geteuid() == 0; }

}  // namespace

// As root, in every naming, with -k: the result has the source's
// permission bits (set-group-ID left out), owner and group, ACL and
// attributes, the file type, and the source's times; no ACL where the
// source has none, also in a folder that gives new files one.  Without
// -k the times are the conversion's.
TEST(Kept, MetadataInEveryNaming) {
    if (!root()) GTEST_SKIP() << "needs root to give files to another user";
    // 0644 with an ACL that denies the group nogroup, which the mode alone
    // would let read the file.
    const std::string denying = acl({{kUserObj, 6, kNoId},
                                     {kGroupObj, 4, kNoId},
                                     {kGroup, 0, kNobodyGid},
                                     {kMask, 4, kNoId},
                                     {kOther, 4, kNoId}});
    const struct {
        const char* what;
        mode_t mode;
        uid_t uid;
        gid_t gid;
        bool with_acl;
        mode_t expected;
        bool in_acl_folder = false;  // whose default ACL lets the group nogroup read
    } cases[] = {
        {"another user's letter that its group may read", 0640, kNobodyUid, kNobodyGid, false, 0640},
        {"a script", 0755, 0, 0, false, 0755},
        {"set-group-ID alone", 02000, 0, 0, false, 0},
        {"an ACL that denies a group", 0644, kNobodyUid, 0, true, 0644},
        {"no ACL, in a folder that gives new files one", 0640, 0, 0, false, 0640, true},
    };
    ScratchDir dir("kept");
    const std::string acl_folder = dir / "shared";
    ASSERT_EQ(::mkdir(acl_folder.c_str(), 0755), 0);
    const std::string letting_in = acl({{kUserObj, 6, kNoId},
                                        {kGroupObj, 4, kNoId},
                                        {kGroup, 4, kNobodyGid},
                                        {kMask, 4, kNoId},
                                        {kOther, 0, kNoId}});
    ASSERT_EQ(::setxattr(acl_folder.c_str(), "system.posix_acl_default", letting_in.data(),
                         letting_in.size(), 0),
              0)
        << std::strerror(errno);
    for (const auto& c : cases) {
        for (int n = 0; n < kNamingCount; ++n) {
            SCOPED_TRACE(std::string(c.what) + ", " + kNamings[n]);
            const std::string file = (c.in_acl_folder ? acl_folder : dir.path()) + "/letter.txt";
            ::unlink(file.c_str());
            ::unlink((file + "-BAK").c_str());
            ::unlink(result_of(file, n).c_str());
            write_file(file, kPcFile);
            // Made before the folder had its default ACL.
            if (c.in_acl_folder) ::removexattr(file.c_str(), "system.posix_acl_access");
            ASSERT_EQ(::chown(file.c_str(), c.uid, c.gid), 0);
            ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
            ASSERT_EQ(::setxattr(file.c_str(), "user.comment", "keep me", 7, 0), 0);
            ASSERT_EQ(::setxattr(file.c_str(), "trusted.note", "root's", 6, 0), 0);
            if (c.with_acl) {
                ASSERT_EQ(::setxattr(file.c_str(), "system.posix_acl_access", denying.data(),
                                     denying.size(), 0),
                          0)
                    << std::strerror(errno);
            }
            set_fixed_mtime(file);
            struct stat src;
            ASSERT_EQ(::lstat(file.c_str(), &src), 0);

            RunResult r = run_umx({args_for(n, file, {"-k"})});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            const std::string result = result_of(file, n);
            struct stat st;
            ASSERT_EQ(::lstat(result.c_str(), &st), 0);
            EXPECT_NE(st.st_ino, src.st_ino);
            EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << st.st_mode;
            EXPECT_EQ(st.st_uid, c.uid);
            EXPECT_EQ(st.st_gid, c.gid);
            EXPECT_EQ(attribute(result, "user.comment"), "keep me");
            EXPECT_EQ(attribute(result, "trusted.note"), "root's");
            EXPECT_EQ(attribute(result, "user.mime_type"), "text/plain");
            if (c.with_acl) {
                EXPECT_EQ(attribute(result, "system.posix_acl_access"), denying);
            } else {
                EXPECT_EQ(::lgetxattr(result.c_str(), "system.posix_acl_access", nullptr, 0), -1);
            }
            EXPECT_EQ(st.st_mtim.tv_sec, src.st_mtim.tv_sec);
            // The access time the source had before the run: the source is
            // read once, by the conversion, after it took the times.
            EXPECT_EQ(st.st_atim.tv_sec, src.st_atim.tv_sec);
            EXPECT_EQ(st.st_atim.tv_nsec, src.st_atim.tv_nsec);
        }
    }
    // Without -k the result is as new as its content.
    const std::string file = dir / "dated.txt";
    write_file(file, kPcFile);
    set_fixed_mtime(file);
    RunResult r = run_umx({{"-o", "beside", file}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    struct stat st;
    ASSERT_EQ(::lstat((file + "-N").c_str(), &st), 0);
    EXPECT_GT(st.st_mtim.tv_sec, 981173106 + 86400);
}

// An unprivileged user converts a file of root's that its group may write:
// beside a backup or a copy the result is the user's, with the group and
// the permission bits kept; in place the owner (or a group the user is not
// in) would change and nothing else keeps it, so the file is refused and
// left as it is.
TEST(Kept, OwnerThatCannotBeKeptInPlaceIsRefused) {
    if (!root()) GTEST_SKIP() << "needs root to set up another user's file";
    const struct {
        const char* what;
        uid_t uid;
        gid_t gid;
        const char* lost;
    } cases[] = {
        {"root's file, the user's group", 0, kNobodyGid, "owner"},
        {"the user's file, root's group", kNobodyUid, 0, "group"},
    };
    for (const auto& c : cases) {
        for (int n = 0; n < kNamingCount; ++n) {
            SCOPED_TRACE(std::string(c.what) + ", " + kNamings[n]);
            ReachableScratch top("owner");
            const std::string folder = top / "shared";
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
            ASSERT_EQ(::chown(folder.c_str(), kNobodyUid, kNobodyGid), 0);
            const std::string file = folder + "/letter.txt";
            write_file(file, kPcFile);
            ASSERT_EQ(::chown(file.c_str(), c.uid, c.gid), 0);
            ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
            const FolderState before = folder_state(folder);

            Launch how{args_for(n, file)};
            how.as_nobody = true;
            RunResult r = run_umx(how);
            if (n == 2) {
                EXPECT_EQ(r.status, 1) << r.out << r.err;
                EXPECT_NE(r.out.find(std::string(" Converting would change the ") + c.lost +
                                     " of '" + file + "', left as it is\n"),
                          std::string::npos)
                    << escaped(r.out);
                EXPECT_EQ(folder_changes(before, folder_state(folder)), "");
                EXPECT_EQ(temp_files(folder), std::vector<std::string>{});
                continue;
            }
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            struct stat st;
            ASSERT_EQ(::lstat(result_of(file, n).c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, kNobodyUid);
            // The group is kept where the user is in it; else its bits go.
            EXPECT_EQ(st.st_gid, kNobodyGid);
            EXPECT_EQ(st.st_mode & 07777, c.gid == kNobodyGid ? 0666u : 0606u)
                << std::oct << st.st_mode;
        }
    }
}

// Another program appends a line to the file, or changes its mode, in the
// very moment the result takes the file's name (after the last look at
// the file before that step): the commit is undone, and the line or the
// mode is in the file under its name, not lost with a replaced file nor
// left under the backup name alone.  Where umx holds a read lease, the
// other program's open breaks it and waits for umx to let go.
TEST(Refused, ChangedInTheMomentOfTheCommit) {
    const char* const namings[] = {"backup", "inplace"};
    for (const char* naming : namings) {
        for (const char* change : {"append", "chmod"}) {
            for (const char* jobs : {"1", "2"}) {
                SCOPED_TRACE(std::string(naming) + ", " + change + ", -j " + jobs);
                ScratchDir dir("moment");
                const std::string file = dir / "log.txt";
                write_file(file, kPcFile);
                ::chmod(file.c_str(), 0644);
                // A second file, so that with jobs the first waits in the
                // in-place batch and takes its name there.
                write_file(dir / "other.txt", kPcFile);
                Launch how{{"-o", naming, "-j", jobs, file, dir / "other.txt"}};
                how.env = {"LD_PRELOAD=" UMX_FAULT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0",
                           std::string("UMX_CHANGE_AT_COMMIT=") + change + " log.txt"};
                RunResult r = run_umx(how);
                EXPECT_EQ(r.status, 1) << r.out << r.err;
                EXPECT_NE(r.out.find(" Changed while being converted, '" + file + "' left as it is"),
                          std::string::npos)
                    << escaped(r.out);
                EXPECT_FALSE(exists(file + "-BAK"));
                EXPECT_EQ(temp_files(dir.path()), std::vector<std::string>{});
                if (std::string(change) == "append") {
                    // The other program's line lands once umx lets go.
                    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                    while (!exists(file + ".appended") && std::chrono::steady_clock::now() < give_up)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    EXPECT_EQ(read_file(file), kPcFile + "appended by another program\n");
                } else {
                    EXPECT_EQ(read_file(file), kPcFile);
                    struct stat st;
                    ASSERT_EQ(::stat(file.c_str(), &st), 0);
                    EXPECT_EQ(st.st_mode & 07777, 0664u);
                }
            }
        }
    }
}

// In place, the mode changed in the moment of the commit, and the names
// cannot be exchanged back (the second rename to the file's name fails):
// the result keeps the name, and the file as the other program left it
// is kept under the backup name, which the message names, never removed
// nor left under a temporary name that a later run would take for a dead
// run's.
TEST(Refused, ChangedInTheMomentAndNoWayBackKeepsTheSource) {
    ScratchDir dir("no-way-back");
    const std::string file = dir / "log.txt";
    write_file(file, kPcFile);
    ::chmod(file.c_str(), 0644);
    Launch how{{"-o", "inplace", "-j", "1", file}};
    how.env = {"LD_PRELOAD=" UMX_FAULT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0",
               "UMX_CHANGE_AT_COMMIT=chmod log.txt", "UMX_FAIL_RENAME_TO=log.txt 2"};
    RunResult r = run_umx(how);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(temp_files(dir.path()), std::vector<std::string>{});
    EXPECT_NE(r.out.find(" Changed while being converted, '" + file +
                         "' is converted and the file as it was changed is kept as 'log.txt-BAK'"),
              std::string::npos)
        << escaped(r.out);
    EXPECT_EQ(read_file(file + "-BAK"), kPcFile);
    struct stat st;
    ASSERT_EQ(::stat((file + "-BAK").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    const std::string converted = pc_text_block_converted();
    EXPECT_EQ(read_file(file).substr(0, converted.size()), converted);
}

// Lines appended and the mode changed in a loop by another program while
// umx converts the file again and again, in place and with a backup:
// every line is in the file under its name, once, and so is the last
// mode set.  Each run converts the file, or refuses it as in use or
// changed.
TEST(Refused, AppendsAndModeChangesInALoopAreNeverLost) {
    int converted_in_all = 0;
    for (const char* naming : {"backup", "inplace"}) {
        SCOPED_TRACE(naming);
        ScratchDir dir("loop");
        const std::string file = dir / "log.txt";
        make_pc_file(file, 64 << 10);
        std::atomic<bool> done{false};
        std::atomic<int> lines{0};
        std::atomic<unsigned> last_mode{0644};
        // Rounds refused one after another: the gaps grow with them, so
        // that a slow build (sanitizers, a loaded machine) still meets a
        // gap long enough to convert in.
        std::atomic<int> refused_in_a_row{0};
        std::thread other([&] {
            for (int k = 0; !done; ++k) {
                const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                if (fd < 0) {  // between the backup's two steps: line k again
                    --k;
                    continue;
                }
                const std::string line = "<line " + std::to_string(k) + ">\n";
                const bool whole = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
                ::close(fd);
                ASSERT_TRUE(whole);
                lines = k + 1;
                const unsigned mode = k % 2 ? 0664 : 0644;
                if (::chmod(file.c_str(), mode) == 0) last_mode = mode;
                // Gaps in which umx can have the file to itself, as
                // between a program's writes.
                const int longer = std::min(refused_in_a_row.load(), 6);
                std::this_thread::sleep_for(std::chrono::microseconds(k % 4 ? 50 : 5000 << longer));
            }
        });
        const int rounds = env_count("UMX_FAULT_ROUNDS", 25);
        int converted = 0;
        for (int round = 0; round < rounds; ++round) {
            RunResult r = run_umx({{"-o", naming, "--force", file}});
            if (r.status == 0) {
                ++converted;
                refused_in_a_row = 0;
            } else {
                ++refused_in_a_row;
            }
            ::unlink((file + "-BAK").c_str());
        }
        done = true;
        other.join();
        const std::string text = read_file(file);
        for (int k = 0; k < lines; ++k) {
            const std::string line = "<line " + std::to_string(k) + ">";
            const size_t at = text.find(line);
            ASSERT_NE(at, std::string::npos) << "line " << k << " of " << lines << " lost";
            ASSERT_EQ(text.find(line, at + 1), std::string::npos) << "line " << k << " twice";
        }
        struct stat st;
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, last_mode.load());
        EXPECT_EQ(temp_files(dir.path()), std::vector<std::string>{});
        converted_in_all += converted;
    }
    // Else no commit met a change, and the loop showed nothing.
    EXPECT_GT(converted_in_all, 0);
}

// Lines another program appends while umx converts: nothing is
// committed, the file holds the original and every appended line, in
// every naming.  Where the result would take the file's name, the file
// open for writing elsewhere is refused before anything is written.
TEST(Refused, ChangedWhileBeingConverted) {
    for (int n = 0; n < kNamingCount; ++n) {
        SCOPED_TRACE(kNamings[n]);
        ScratchDir dir("changed");
        const std::string file = dir / "log.txt";
        make_pc_file(file, 32 << 20);
        const std::string original = read_file(file);
        std::string appended;
        std::atomic<bool> done{false};
        std::thread writer([&] {
            int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            for (int k = 0; !done; ++k) {
                const std::string line = "appended line " + std::to_string(k) + "\n";
                if (::write(fd, line.data(), line.size()) == ssize_t(line.size())) appended += line;
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
            ::close(fd);
        });
        RunResult r = run_umx({args_for(n, file)});
        done = true;
        writer.join();
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const std::string naming = kNamings[n];
        const char* why = naming == "backup" || naming == "inplace"
                              ? " In use by another program, '"
                              : " Changed while being converted, '";
        EXPECT_NE(r.out.find(why + file + "' left as it is\n"), std::string::npos)
            << escaped(r.out.substr(0, 400));
        EXPECT_TRUE(read_file(file) == original + appended) << "lines were lost";
        // Into another folder: that folder, made for the result, stays empty.
        const bool into = std::string(kNamings[n]) == "into";
        const std::vector<std::string> expected =
            into ? std::vector<std::string>{"log.txt", "out"} : std::vector<std::string>{"log.txt"};
        EXPECT_EQ(list_dir(dir.path()), expected);
        if (into) {
            EXPECT_EQ(list_dir(dir / "out"), std::vector<std::string>{});
        }
    }
}

// In place with jobs, small files wait for one sync together before each
// takes its name.  Another program that appends to such a file, or puts
// another file at its name, in that moment: the file is not replaced by
// its conversion, and nothing it holds then is lost; the other file is
// converted.
TEST(Refused, ChangedWhileWaitingForTheSync) {
    const std::string kAnother = "another file, which nobody selected\n";
    const struct {
        const char* what;
        const char* env;
        std::string expected;  // what b.txt holds afterwards
    } cases[] = {
        {"appended", "UMX_APPEND_BEFORE_SYNCFS=b.txt",
         kPcFile + "appended by another program\n"},
        {"another file put at its name", "UMX_SWAP_BEFORE_SYNCFS=b.txt other.txt", kAnother},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir("waiting");
        // a.txt of 1 MiB and more is synced alone: the one sync of a folder's
        // file system is the one b.txt waits for, and not another thread's
        // while b.txt takes its name.
        std::string large;
        while (large.size() < (1u << 20)) large += kPcFile;
        write_file(dir / "a.txt", large);
        write_file(dir / "b.txt", kPcFile);
        write_file(dir / "other.txt", kAnother);
        Launch how{{"-o", "inplace", "-j", "2", dir / "a.txt", dir / "b.txt"}};
        how.env = {"LD_PRELOAD=" UMX_FAULT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0",
                   c.env};
        RunResult r = run_umx(how);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(" Changed while being converted, '" + (dir / "b.txt") +
                             "' left as it is\n"),
                  std::string::npos)
            << escaped(r.out);
        // The other program's open waited for umx's read lease to go: its
        // line lands once umx has let go of the file.
        if (std::string(c.what) == "appended") {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!exists(dir / "b.txt.appended") && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(read_file(dir / "b.txt"), c.expected);
        const std::string converted = pc_text_block_converted();
        EXPECT_EQ(read_file(dir / "a.txt").substr(0, converted.size()), converted);
        EXPECT_EQ(temp_files(dir.path()), std::vector<std::string>{});
    }
}

// A user's conversion of another user's file in a sticky folder of a
// third (root's /tmp, say): the result could not take the file's name, and
// the backup's name could not be taken back.  Refused before anything is
// made; nothing is left behind.
TEST(Refused, AnotherUsersFileInAStickyFolder) {
    if (!root()) GTEST_SKIP() << "needs root to set up the folder";
    for (int n : {0, 2}) {
        SCOPED_TRACE(kNamings[n]);
        ReachableScratch top("sticky");
        const std::string folder = top / "tmp";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
        const std::string file = folder + "/shared.txt";
        write_file(file, kPcFile);
        ASSERT_EQ(::chown(file.c_str(), 0, kNobodyGid), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
        const FolderState before = folder_state(folder);
        Launch how{args_for(n, file)};
        how.as_nobody = true;
        RunResult r = run_umx(how);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(" Another user's file in a sticky folder cannot be replaced, '" + file +
                             "' left as it is\n"),
                  std::string::npos)
            << escaped(r.out);
        EXPECT_EQ(folder_changes(before, folder_state(folder)), "");
    }
}

// Root's unconverted file in a sticky folder beside a FILE-BAK another
// user made there (a child that drops to that user writes it): only a
// backup of the file's owner or of the folder's owner says the file is
// already converted; another's is refused with the reason, named or
// walked, and nothing changes.
TEST(Refused, AnotherUsersBackupInAStickyFolderIsNoConversion) {
    if (!root()) GTEST_SKIP() << "needs root against an unprivileged user";
    const struct {
        const char* what;
        uid_t folder_owner;
        bool planted_by_other;
        bool refused;
    } cases[] = {
        {"another user's backup", 0, true, true},
        {"the folder owner's backup", kNobodyUid, true, false},
        {"the file owner's backup", 0, false, false},
    };
    for (const auto& c : cases) {
        for (const bool walked : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (walked ? ", walked" : ", named"));
            ReachableScratch top("planted");
            const std::string folder = top / "tmp";
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
            ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
            ASSERT_EQ(::chown(folder.c_str(), c.folder_owner, c.folder_owner), 0);
            const std::string file = folder + "/r.txt";
            write_file(file, kPcFile);
            const std::string backup = file + "-BAK";
            const pid_t pid = ::fork();
            if (pid == 0) {
                if (c.planted_by_other &&
                    (::setgid(kNobodyGid) != 0 || ::setuid(kNobodyUid) != 0))
                    ::_exit(2);
                const int fd = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                ::_exit(fd >= 0 && ::write(fd, "EVIL\r\n", 6) == 6 ? 0 : 3);
            }
            ASSERT_EQ(wait_child(pid), 0);
            const FolderState before = folder_state(folder);
            const RunResult r =
                run_umx_as_typed(walked ? std::vector<std::string>{"-r", folder}
                                        : std::vector<std::string>{file});
            EXPECT_EQ(r.status, c.refused ? 1 : 0) << r.err;
            const std::string refusal = "umx: '" + file + "': '" + backup +
                                        "' belongs to another user, left as it is\n";
            EXPECT_EQ(r.err.find(refusal) != std::string::npos, c.refused) << r.err;
            EXPECT_EQ(r.err.find("already converted") == std::string::npos, c.refused) << r.err;
            EXPECT_EQ(folder_changes(before, folder_state(folder)), "");
        }
    }
}

// The final step fails after the backup name was made: the backup name is
// removed again before the message, so that "left as it is" holds.
TEST(Refused, FailedFinalStepTakesTheBackupNameBack) {
    ScratchDir dir("undo");
    const std::string file = dir / "letter.txt";
    write_file(file, kPcFile);
    const FolderState before = folder_state(dir.path());
    Launch how{{file}};
    how.env = {"LD_PRELOAD=" UMX_FAULT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0",
               "UMX_FAIL_RENAME_TO=letter.txt"};
    RunResult r = run_umx(how);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(" Cannot put the target in place (Input/output error), '" + file +
                         "' left as it is\n"),
              std::string::npos)
        << escaped(r.out);
    EXPECT_EQ(folder_changes(before, folder_state(dir.path())), "");
}

// The words: a file that can be read but not written, "FILE/" where FILE
// is no folder, and --detect on a file refused by its size.
TEST(Refused, WordsThatSayWhatHappened) {
    ReachableScratch dir("words");
    const std::string file = dir / "read-only.txt";
    write_file(file, kPcFile);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    if (root()) {
        ASSERT_EQ(::chown(dir.path().c_str(), kNobodyUid, kNobodyGid), 0);
        ASSERT_EQ(::chown(file.c_str(), kNobodyUid, kNobodyGid), 0);
    }
    Launch how{{file}};
    how.as_nobody = root();
    RunResult r = run_umx(how);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, " Cannot open '" + file + "' for writing (Permission denied), left as it is\n\t");
    EXPECT_EQ(read_file(file), kPcFile);

    const std::string plain = dir / "plain.txt";
    write_file(plain, kPcFile);
    const FolderState before = folder_state(dir.path());
    r = run_umx({{plain + "/"}});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "umx: cannot access '" + plain + "/': Not a directory\n"
                     "umx: 0 converted, 0 skipped, 1 failed\n");
    EXPECT_EQ(folder_changes(before, folder_state(dir.path())), "");

    // A sparse file of 1 GiB (no disk space): no size is refused, and
    // NUL bytes alone are binary (they pad no text).
    const std::string big = dir / "big.txt";
    int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(1) << 30), 0);
    ::close(fd);
    r = run_umx({{"--detect", big}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, big + "\tbinary\t0\n");
    ::unlink(big.c_str());
}
