// A conversion killed with SIGKILL at random moments: whatever moment it
// dies at, the user's file is complete under its name or its backup
// name, and a name never holds a partial conversion.  Runs the real umx
// on a file of 100 MB.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "faults_support.h"

using namespace umxtest;

namespace {

// Starts umx on `args` held by the preloaded library after the naming
// `pause` (UMX_PAUSE_AFTER_NAMING), waits until the file `marker` exists
// (its sign that umx is held there), then kills umx with SIGKILL and
// takes the marker away; true once umx was held and killed.
bool kill_when_held(std::vector<std::string> args, const std::string& pause,
                    const std::string& marker) {
    Launch how{std::move(args)};
    how.env = {"LD_PRELOAD=" UMX_FAULT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0",
               "UMX_PAUSE_AFTER_NAMING=" + pause};
    const pid_t pid = start_umx_quiet(how);
    if (pid <= 0) return false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!exists(marker) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const bool held = exists(marker);
    ::kill(pid, SIGKILL);
    const bool killed = wait_child(pid) == 128 + SIGKILL;
    ::unlink(marker.c_str());
    return held && killed;
}

}  // namespace

// SIGKILL at seeded random moments while a 100 MB file is converted, for
// each naming.  After every kill the original content is complete under
// the name or under NAME-BAK, and the name (or the target beside it)
// holds either the original or the complete conversion, never a part,
// and is never free; in the backup naming NAME-BAK may be a second name
// of the original, for the moment between the backup's link and the
// result taking the name.
// Temporary files a killed process leaves behind are counted, not
// failed: they are hidden, and never hold the only copy.
TEST(KilledRun, AtRandomMomentsNeverLosesTheFile) {
    ScratchDir dir("kill");
    const std::string file = dir / "huge.txt";
    const std::string backup = file + "-BAK";
    const std::string beside = file + "-N";
    const long long size = 100LL << 20;
    make_pc_file(file, size);
    const Digest original = digest_file(file);
    double run_seconds = 0;
    const Digest converted = reference_conversion(file, &run_seconds);
    ASSERT_GT(converted.size, size);
    ASSERT_GT(run_seconds, 0);

    const unsigned seed = unsigned(env_count("UMX_FAULT_SEED", 20260722));
    std::mt19937 rng(seed);
    // The delays cover the whole run and beyond, so the process dies while
    // reading, while writing, around the commit, or not at all.  A run
    // after a kill, with the dead run's writes still going to disk, takes
    // longer than the quiet reference run: the range grows past the
    // longest delay a run has been found still alive at.
    double longest_alive = run_seconds;
    // 40 kills, half of them with the default naming; fewer where a run
    // is slow (a sanitizer build), so the test stays within about half a
    // minute.  UMX_FAULT_KILLS sets the number for the default naming.
    const double seconds_per_round = run_seconds * 0.8 + 0.3;
    const int affordable = std::clamp(int(36 / seconds_per_round), 12, 40);
    const int kills = env_count("UMX_FAULT_KILLS", affordable / 2);
    const struct {
        std::string naming;
        int kills;
    } plans[] = {{"backup", kills},
                 {"beside", (kills + 1) / 2},
                 {"inplace", (kills + 1) / 2},
                 {"into", (kills + 1) / 2}};

    int died = 0, finished = 0, strays = 0, between_steps = 0;
    for (const auto& plan : plans) {
        for (int round = 0; round < plan.kills; ++round) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", naming " + plan.naming + ", round " +
                         std::to_string(round));
            // Into another folder, like beside, the file is left alone and
            // the result is elsewhere.
            const bool backup_naming = plan.naming == "backup";
            const bool apart = plan.naming == "beside" || plan.naming == "into";
            const std::string result = result_path(plan.naming, file);
            const double wait = std::uniform_real_distribution<double>(
                0.0, std::max(run_seconds * 1.6, longest_alive * 1.25))(rng);
            std::vector<std::string> args = naming_options(plan.naming, file);
            args.push_back(file);
            pid_t pid = start_umx_quiet({args});
            ASSERT_GT(pid, 0);
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
            ::kill(pid, SIGKILL);
            const int status = wait_child(pid);
            const bool completed = status == 0;
            (completed ? finished : died)++;
            if (!completed) longest_alive = std::max(longest_alive, wait);
            ASSERT_TRUE(completed || status == 128 + SIGKILL) << "status " << status;

            const Digest at_name = digest_file(file);
            const Digest at_backup = digest_file(backup);
            const Digest at_beside = digest_file(beside);
            const Digest at_result = digest_file(result);
            const bool name_original = at_name == original;
            const bool name_converted = at_name == converted;
            ASSERT_TRUE(name_original || (!apart && name_converted))
                << "the name holds neither the original nor the whole conversion ("
                << at_name.size << " bytes)";
            struct stat name_st, backup_st;
            const bool second_name = ::stat(file.c_str(), &name_st) == 0 &&
                                     ::stat(backup.c_str(), &backup_st) == 0 &&
                                     name_st.st_ino == backup_st.st_ino;
            if (backup_naming) {
                ASSERT_TRUE(at_backup.size < 0 || at_backup == original)
                    << "the backup is not the original (" << at_backup.size << " bytes)";
                ASSERT_TRUE(name_original || at_backup == original)
                    << "the original is under neither name";
                if (second_name) ++between_steps;
            } else {
                ASSERT_EQ(at_backup.size, -1) << "naming " << plan.naming << " made a backup";
            }
            if (apart)
                ASSERT_TRUE(at_result.size < 0 || at_result == converted)
                    << "the target holds a partial conversion (" << at_result.size << " bytes)";
            if (plan.naming != "beside") ASSERT_EQ(at_beside.size, -1);

            std::vector<std::string> left = temp_files(dir.path());
            if (plan.naming == "into")
                for (const auto& leaf : temp_files(dir / "out")) left.push_back("out/" + leaf);
            if (completed) {
                EXPECT_TRUE(left.empty()) << "a run that ended left a temporary file";
                EXPECT_TRUE(apart ? at_result == converted : name_converted);
            }
            strays += int(left.size());

            // Back to the original for the next round.
            for (const auto& leaf : left) ::unlink((dir / leaf).c_str());
            if (second_name) {
                // Killed between the backup's link and the commit.
                ASSERT_EQ(::unlink(backup.c_str()), 0);
            } else if (backup_naming && at_backup.size >= 0) {
                ASSERT_EQ(::rename(backup.c_str(), file.c_str()), 0);
            } else if (apart) {
                ::unlink(result.c_str());
            } else if (plan.naming == "inplace" && name_converted) {
                make_pc_file(file, size);
            }
            ASSERT_EQ(digest_file(file), original);
        }
    }
    ASSERT_GT(died, 0) << "no kill landed during a run; the test proved nothing";
    RecordProperty("killed_mid_run", died);
    RecordProperty("ran_to_the_end", finished);
    RecordProperty("stray_temp_files", strays);
    RecordProperty("killed_between_the_backup_steps", between_steps);
    std::printf("seed %u, one run %.2f s: %d killed mid-run, %d ran to the end, "
                "%d stray temporary files, %d killed between the backup naming's steps\n",
                seed, run_seconds, died, finished, strays, between_steps);
}


// No temporary file outlives a run killed with SIGKILL, in any naming.
// Killed while its result is written, a run leaves nothing: the result
// has no name until its commit.  Killed in the moment a result that
// replaces a name has taken a temporary one (held there by a preloaded
// library), it leaves that file, which the next run in the folder
// removes, and says so; the file itself is whole under its name.
TEST(KilledRun, NoTemporaryOutlivesTheRun) {
    const struct {
        const char* naming;
        bool named_at_commit;  // the result takes a temporary name first
        bool taken = false;    // the target beside the file is there, replaced by --force
    } cases[] = {
        {"backup", true}, {"inplace", true}, {"beside", false},
        {"into", false},  {"beside", true, true},
    };
    const char* const kPreload[] = {"LD_PRELOAD=" UMX_FAULT_PRELOAD,
                                    "ASAN_OPTIONS=verify_asan_link_order=0"};
    for (const auto& c : cases) {
        for (const bool at_commit : {false, true}) {
            if (at_commit && !c.named_at_commit) continue;
            SCOPED_TRACE(std::string(c.naming) + (c.taken ? " over a taken name" : "") +
                         (at_commit ? ", killed at the commit" : ", killed while writing"));
            ScratchDir dir("strays");
            const std::string file = dir / "big.txt";
            make_pc_file(file, 4 << 20);
            const Digest original = digest_file(file);
            const std::string folder = c.naming == std::string("into") ? dir / "out" : dir.path();
            if (c.taken) write_file(file + "-N", "taken\n");
            std::vector<std::string> args = naming_options(c.naming, file);
            if (c.taken) args.push_back("--force");
            args.push_back(file);
            Launch how{args};
            how.env = {kPreload[0], kPreload[1]};
            how.env.push_back(at_commit ? "UMX_PAUSE_AFTER_NAMING=.umx-* 10000"
                                        : "UMX_SLOW_WRITE_MS=20");
            const pid_t pid = start_umx_quiet(how);
            ASSERT_GT(pid, 0);
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            auto caught = [&] {
                return at_commit ? exists(folder + "/.umx-.paused") : result_in_work(folder);
            };
            while (!caught() && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            ASSERT_TRUE(caught()) << "the run was never caught in that moment";
            ::kill(pid, SIGKILL);
            ASSERT_EQ(wait_child(pid), 128 + SIGKILL);
            ::unlink((folder + "/.umx-.paused").c_str());
            const std::vector<std::string> left = temp_files(folder);
            EXPECT_EQ(left.size(), at_commit ? 1u : 0u);
            EXPECT_EQ(digest_file(file), original);

            // The next run in that folder.
            const std::string other = dir / "other.txt";
            write_file(other, pc_text_block());
            std::vector<std::string> next = naming_options(c.naming, other);
            next.push_back(other);
            const RunResult r = run_umx_in(next);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(temp_files(folder), std::vector<std::string>{});
            for (const auto& leaf : left)
                EXPECT_NE(r.err.find("umx: removed '" + folder + "/" + leaf +
                                     "', a temporary file of a run that no longer exists\n"),
                          std::string::npos)
                    << r.err;
        }
    }
}

// Killed right after the result took FILE's name, while a program that
// had the original open appends to it (now FILE-BAK only): the result
// lacks that line.  A later run does not call FILE "already converted"
// but says that the backup grew, and fails; --restore, without --force,
// puts the backup back with every byte written to it.  The same moment
// without the late line is still "already converted".  The kill leaves
// the temporary name the result had, a third name of the original then,
// which the later run removes.
TEST(KilledRun, BackupWrittenToAfterTheCommitIsNotAlreadyConverted) {
    const struct {
        const char* what;
        std::string late;  // appended to the backup before the kill
        int next_status;
        const char* next_says;
    } cases[] = {
        {"a late line", "appended late\n", 1,
         "-BAK' grew by 14 bytes after the conversion (written to by another program); "
         "umx --restore puts it back, left as it is\n"},
        {"nothing late", "", 0, "already converted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir("late");
        const std::string file = dir / "f.txt";
        write_file(file, pc_text_block());
        // The writer's open waits for umx's lease on the original until
        // the kill ends it; its line lands after that.
        ASSERT_TRUE(kill_when_held({"-j", "1", file}, "f.txt 10000", file + ".paused"))
            << "umx never committed the result";
        const int fd = ::open((file + "-BAK").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, c.late.data(), c.late.size()), ssize_t(c.late.size()));
        ::close(fd);
        ASSERT_EQ(temp_files(dir.path()).size(), 1u);
        const RunResult next = run_umx_in({file});
        EXPECT_EQ(next.status, c.next_status) << next.err;
        EXPECT_NE(next.err.find(c.next_says), std::string::npos) << next.err;
        EXPECT_EQ(temp_files(dir.path()), std::vector<std::string>{});
        const RunResult back = run_umx_in({"--restore", file});
        EXPECT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(read_file(file), pc_text_block() + c.late);
        EXPECT_FALSE(exists(file + "-BAK"));
    }
}

// The temporary a run killed at its commit leaves is removed by the next
// run that selects in that folder, though that run writes nothing there:
// a conversion of the same, unconverted file (refused: its backup is a
// second name of it) or of the folder, and --restore of either; named
// after a FILE of another folder too (the folders of named FILEs are
// looked at once for the FILEs that follow one another in each).
TEST(KilledRun, NextRunInTheFolderRemovesItsTemporaryWithoutWriting) {
    const struct {
        const char* what;
        bool restore;
        bool walked;
        int status;
        bool after_another = false;
    } cases[] = {
        {"converting the file", false, false, 1},
        {"converting the folder", false, true, 1},
        {"restoring the file", true, false, 0},
        {"restoring the folder", true, true, 0},
        {"converting a file of another folder, then the file", false, false, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir("dead");
        const std::string folder = dir / "s";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const std::string file = folder + "/f.txt";
        write_file(file, pc_text_block());
        ASSERT_TRUE(kill_when_held({"-j", "1", file}, ".umx-* 10000", folder + "/.umx-.paused"))
            << "umx never named its result";
        const std::vector<std::string> left = temp_files(folder);
        ASSERT_EQ(left.size(), 1u);

        std::vector<std::string> args;
        if (c.restore) args.push_back("--restore");
        if (c.walked) args.push_back("-r");
        if (c.after_another) {
            const std::string other = dir / "o.txt";
            write_file(other, pc_text_block());
            args.push_back(other);
        }
        args.push_back(c.walked ? folder : file);
        const RunResult r = run_umx_in(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(temp_files(folder), std::vector<std::string>{});
        EXPECT_NE(r.err.find("umx: removed '" + folder + "/" + left[0] +
                             "', a temporary file of a run that no longer exists\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(read_file(file), pc_text_block());
    }
}
