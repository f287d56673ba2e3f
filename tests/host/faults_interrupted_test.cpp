// Conversions that do not run to their end: writes that fail midway under
// a file-size limit, a process killed at random moments, two runs on the
// same files at once.  Whatever happens, the user's file is complete under
// its name or its backup name, and a name never holds a partial
// conversion.  All of it runs the real umx.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "faults_support.h"

using namespace umxtest;

namespace {

std::string naming_arg(int naming) { return std::to_string(naming); }

// The complete conversion of `file` with the settings of a run, made
// beside it (naming 1 names it FILE-N and leaves the source alone; its
// content is what naming 0 and 2 put under the name).  Removed again.
Digest reference_conversion(const std::string& file, double* seconds = nullptr) {
    auto t0 = std::chrono::steady_clock::now();
    RunResult r = run_umx({{"--naming", "1", file}});
    if (seconds) *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    Digest d = digest_file(file + "-N");
    ::unlink((file + "-N").c_str());
    return d;
}

void make_pc_file(const std::string& path, long long size) {
    write_repeated(path, pc_text_block(), size);
    set_fixed_mtime(path);
}

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

int env_count(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

}  // namespace

// Writes fail with EFBIG once the output passes the limit: at once, after
// one page, after the first flush, or at the very last byte of the
// trailer.  Nothing may change at all: the source keeps its name and
// content, no backup, no target, no temporary file.
TEST(InterruptedWrite, FileSizeLimitLeavesEverythingAsItWas) {
    ScratchDir dir("fsize");
    const std::string file = dir / "big.txt";
    make_pc_file(file, 5 << 20);
    const Digest converted = reference_conversion(file);
    ASSERT_GT(converted.size, 5 << 20);
    const FolderState before = folder_state(dir.path());

    const long long limits[] = {0, 4096, 1 << 20, converted.size - 1};
    for (int naming : {0, 1, 2}) {
        for (long long limit : limits) {
            SCOPED_TRACE("naming " + naming_arg(naming) + ", limit " + std::to_string(limit));
            Launch how{{"--naming", naming_arg(naming), file}};
            how.fsize_limit = limit;
            RunResult r = run_umx(how);
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_NE(r.out.find("File too large"), std::string::npos) << escaped(r.out);
            EXPECT_NE(r.out.find("'" + file + "' left as it is"), std::string::npos)
                << escaped(r.out);
            EXPECT_NE(r.err.find("0 converted, 0 skipped, 1 failed"), std::string::npos) << r.err;
            EXPECT_EQ(folder_changes(before, folder_state(dir.path())), "");
        }
    }

    // The limits are what made them fail: with room for exactly the
    // converted file, each naming converts.
    for (int naming : {0, 1, 2}) {
        SCOPED_TRACE("naming " + naming_arg(naming) + ", limit fits");
        Launch how{{"--naming", naming_arg(naming), file}};
        how.fsize_limit = converted.size;
        RunResult r = run_umx(how);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const std::string target = naming == 1 ? file + "-N" : file;
        EXPECT_EQ(digest_file(target), converted);
        if (naming == 0) {
            ASSERT_EQ(::rename((file + "-BAK").c_str(), file.c_str()), 0);
        } else if (naming == 1) {
            ::unlink(target.c_str());
        } else {
            make_pc_file(file, 5 << 20);
        }
        EXPECT_EQ(folder_changes(before, folder_state(dir.path())), "");
    }
}

// SIGKILL at seeded random moments while a 100 MB file is converted, for
// each naming.  After every kill the original content is complete under
// the name or under NAME-BAK, and the name (or the target beside it)
// holds either the original or the complete conversion, never a part.
// Temporary files a killed process leaves behind are counted, not
// failed: they are hidden, and never hold the only copy.
TEST(InterruptedWrite, KilledAtRandomMomentsNeverLosesTheFile) {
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
    // The delays cover the whole run and beyond (a run after a kill, with
    // the dead run's writes still going to disk, takes longer than the
    // quiet reference run), so the process dies while reading, while
    // writing, around the commit, or not at all.
    std::uniform_real_distribution<double> delay(0.0, run_seconds * 1.6);
    const int kills_default = env_count("UMX_FAULT_KILLS", 20);
    const struct {
        int naming;
        int kills;
    } plans[] = {{0, kills_default}, {1, (kills_default + 1) / 2}, {2, (kills_default + 1) / 2}};

    int died = 0, finished = 0, strays = 0, half_committed = 0;
    for (const auto& plan : plans) {
        for (int round = 0; round < plan.kills; ++round) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", naming " + naming_arg(plan.naming) +
                         ", round " + std::to_string(round));
            const double wait = delay(rng);
            pid_t pid = start_umx_quiet({{"--naming", naming_arg(plan.naming), file}});
            ASSERT_GT(pid, 0);
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
            ::kill(pid, SIGKILL);
            const int status = wait_child(pid);
            const bool completed = status == 0;
            (completed ? finished : died)++;
            ASSERT_TRUE(completed || status == 128 + SIGKILL) << "status " << status;

            const Digest at_name = digest_file(file);
            const Digest at_backup = digest_file(backup);
            const Digest at_beside = digest_file(beside);
            const bool name_original = at_name == original;
            const bool name_converted = at_name == converted;
            ASSERT_TRUE(name_original || (plan.naming != 1 && name_converted))
                << "the name holds neither the original nor the whole conversion ("
                << at_name.size << " bytes)";
            if (plan.naming == 0) {
                ASSERT_TRUE(at_backup.size < 0 || at_backup == original)
                    << "the backup is not the original (" << at_backup.size << " bytes)";
                ASSERT_TRUE(name_original || at_backup == original)
                    << "the original is under neither name";
                if (name_original && at_backup == original) ++half_committed;
            } else {
                ASSERT_EQ(at_backup.size, -1) << "naming " << plan.naming << " made a backup";
            }
            if (plan.naming == 1)
                ASSERT_TRUE(at_beside.size < 0 || at_beside == converted)
                    << "the target beside holds a partial conversion (" << at_beside.size
                    << " bytes)";
            else
                ASSERT_EQ(at_beside.size, -1);

            const auto left = temp_files(dir.path());
            if (completed) {
                EXPECT_TRUE(left.empty()) << "a run that ended left a temporary file";
                EXPECT_TRUE(plan.naming == 1 ? at_beside == converted : name_converted);
            }
            strays += int(left.size());

            // Back to the original for the next round.
            for (const auto& leaf : left) ::unlink((dir / leaf).c_str());
            if (plan.naming == 0 && at_backup.size >= 0) {
                // Killed between link and rename, both names are the same
                // file, which rename() would leave as it is.
                if (name_original)
                    ASSERT_EQ(::unlink(backup.c_str()), 0);
                else
                    ASSERT_EQ(::rename(backup.c_str(), file.c_str()), 0);
            } else if (plan.naming == 1) {
                ::unlink(beside.c_str());
            } else if (plan.naming == 2 && name_converted) {
                make_pc_file(file, size);
            }
            ASSERT_EQ(digest_file(file), original);
        }
    }
    ASSERT_GT(died, 0) << "no kill landed during a run; the test proved nothing";
    RecordProperty("killed_mid_run", died);
    RecordProperty("ran_to_the_end", finished);
    RecordProperty("stray_temp_files", strays);
    RecordProperty("killed_between_link_and_rename", half_committed);
    std::printf("seed %u, one run %.2f s: %d killed mid-run, %d ran to the end, "
                "%d stray temporary files, %d killed between backup link and rename\n",
                seed, run_seconds, died, finished, strays, half_committed);
}

// Two runs on the same two files at once, many times: for each file one
// run converts and the other is refused the backup; the original is in
// the backup and the name holds one complete conversion.
TEST(InterruptedWrite, TwoRunsAtOnceConvertEachFileOnce) {
    ScratchDir dir("twice");
    const std::string files[] = {dir / "a.txt", dir / "b.txt"};
    const long long size = 3 << 20;
    Digest original[2], converted[2];
    for (int k = 0; k < 2; ++k) {
        make_pc_file(files[k], size);
        original[k] = digest_file(files[k]);
        converted[k] = reference_conversion(files[k]);
    }

    const int rounds = env_count("UMX_FAULT_ROUNDS", 20);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (const auto& f : files) {
            ::unlink((f + "-BAK").c_str());
            make_pc_file(f, size);
        }
        const Launch how{{files[0], files[1]}};
        auto results = run_umx_together({how, how});
        for (int k = 0; k < 2; ++k) {
            const std::string refused = "Backup '" + files[k] + "-BAK' exists";
            const std::string renamed = "rename: '" + files[k] + "'";
            EXPECT_EQ(count_of(results[0].out + results[1].out, refused), 1)
                << escaped(results[0].out) << "\n" << escaped(results[1].out);
            EXPECT_EQ(count_of(results[0].out + results[1].out, renamed), 1);
            EXPECT_EQ(digest_file(files[k] + "-BAK"), original[k]);
            EXPECT_EQ(digest_file(files[k]), converted[k]);
        }
        for (const auto& r : results) {
            const bool was_refused = r.out.find("exists") != std::string::npos;
            EXPECT_EQ(r.status, was_refused ? 1 : 0) << r.out << r.err;
        }
        EXPECT_EQ(temp_files(dir.path()), std::vector<std::string>{});
    }
}
