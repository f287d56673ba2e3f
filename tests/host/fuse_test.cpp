// umx on a FUSE file system (bindfs), which refuses renameat2 with
// RENAME_NOREPLACE (EINVAL) and unnamed files (O_TMPFILE): the writer
// moves a name by a link and an unlink there, with the same promises:
// every naming converts, a taken name is never replaced, and a run
// killed at any moment (SIGKILL, SIGTERM) leaves each file complete under
// its name or its backup name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "faults_support.h"

using namespace umxtest;

namespace {

constexpr char kBindfs[] = "/usr/bin/bindfs";
const std::string kLine = "Gr\x94\xE1" "e aus M\x81nchen\r\n";
const std::string kConvertedLine = "Gr\xC3\xB6\xC3\x9F" "e aus M\xC3\xBC" "nchen\n";

// The folder `under` of a scratch folder, seen through bindfs at
// `mounted` while the object lives.
class BindMount {
public:
    BindMount(const std::string& under, const std::string& mounted) : fMounted(mounted) {
        ::mkdir(under.c_str(), 0755);
        ::mkdir(mounted.c_str(), 0755);
        const RunResult r = run({kBindfs, under, mounted});
        fUp = r.status == 0;
        fWhy = r.err;
    }
    ~BindMount() {
        if (fUp) run({"/bin/umount", fMounted});
    }
    bool up() const { return fUp; }
    const std::string& why() const { return fWhy; }

private:
    std::string fMounted;
    bool fUp = false;
    std::string fWhy;
};

bool fuse_available() { return exists(kBindfs) && exists("/dev/fuse") && ::geteuid() == 0; }

// File k of a batch: k + 1 lines of code page 437 text.
std::string original_text(int k) {
    std::string s;
    for (int i = 0; i <= k % 7; ++i) s += kLine;
    return s;
}
std::string converted_text(int k) {
    std::string s;
    for (int i = 0; i <= k % 7; ++i) s += kConvertedLine;
    return s;
}

std::string name_of(const std::string& folder, int k) {
    return folder + "/f" + std::to_string(k) + ".txt";
}

// Content, or "(none)" for a name that is not there.
std::string content(const std::string& path) {
    return exists(path) ? read_file(path) : "(none)";
}

std::vector<std::string> make_batch(const std::string& folder, int files) {
    std::filesystem::remove_all(folder);
    ::mkdir(folder.c_str(), 0755);
    std::vector<std::string> args;
    for (int k = 0; k < files; ++k) {
        write_file(name_of(folder, k), original_text(k));
        args.push_back(name_of(folder, k));
    }
    return args;
}

// Each test's scratch folder, its folder `under` seen through bindfs at
// `mnt` while the test runs; skipped where bindfs cannot mount.
class Fuse : public ::testing::Test {
protected:
    void SetUp() override {
        UMX_NEED(fuse_available(), "bindfs (Debian package bindfs), /dev/fuse and root are needed");
        fMount.emplace(dir / "under", dir / "mnt");
        UMX_NEED(fMount->up(), "bindfs cannot mount here: " + fMount->why());
    }

    ScratchDir dir{"fuse"};

private:
    std::optional<BindMount> fMount;  // unmounted before the folder goes
};

}  // namespace

// Every naming converts through the mount, one file at a time and with
// jobs; the backups restore; a target beside the file that is there
// already is not replaced.
TEST_F(Fuse, EveryNamingConvertsWithoutRenameNoReplace) {
    const std::string folder = dir / "mnt/batch";
    for (const char* naming : {"backup", "beside", "inplace"}) {
        for (const char* jobs : {"1", "0"}) {
            SCOPED_TRACE(std::string(naming) + ", -j " + jobs);
            std::vector<std::string> args = make_batch(folder, 30);
            args.insert(args.begin(), {"--no-stamp", "-o", naming, "-j", jobs});
            const RunResult r = run_umx_in(args);
            EXPECT_EQ(r.status, 0) << r.err;
            for (int k = 0; k < 30; ++k) {
                const std::string file = name_of(folder, k);
                if (std::string(naming) == "beside") {
                    EXPECT_EQ(content(file), original_text(k));
                    EXPECT_EQ(content(file + "-N"), converted_text(k));
                } else {
                    EXPECT_EQ(content(file), converted_text(k));
                }
                if (std::string(naming) == "backup") EXPECT_EQ(content(file + "-BAK"), original_text(k));
            }
            EXPECT_TRUE(temp_files(folder).empty());
        }
    }
    // Undone by --restore: each backup back under its name.
    std::vector<std::string> args = make_batch(folder, 5);
    ASSERT_EQ(run_umx_in(args).status, 0);
    args.insert(args.begin(), "--restore");
    const RunResult restored = run_umx_in(args);
    EXPECT_EQ(restored.status, 0) << restored.err;
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(content(name_of(folder, k)), original_text(k));
        EXPECT_FALSE(exists(name_of(folder, k) + "-BAK"));
    }
    // A taken name beside the file stays as it is.
    write_file(name_of(folder, 0) + "-N", "someone's own\n");
    const RunResult taken = run_umx_in({"-o", "beside", name_of(folder, 0)});
    EXPECT_EQ(taken.status, 1);
    EXPECT_EQ(content(name_of(folder, 0) + "-N"), "someone's own\n");
    EXPECT_EQ(content(name_of(folder, 0)), original_text(0));
}

// SIGKILL and SIGTERM at seeded random moments of a batch, in every
// naming: each file holds its original or its whole conversion, never
// missing; SIGTERM leaves no temporary file, and what SIGKILL leaves the
// next run in the folder removes.
TEST_F(Fuse, KilledAtRandomMomentsEveryFileIsWhole) {
    const std::string folder = dir / "mnt/batch";
    constexpr int kFiles = 120;
    // How long a whole run takes here, for the range of the delays.
    std::vector<std::string> args = make_batch(folder, kFiles);
    args.insert(args.begin(), {"--no-stamp"});
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run_umx_in(args).status, 0);
    const double run_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::mt19937 rng(unsigned(env_count("UMX_FAULT_SEED", 20270102)));
    const int rounds = env_count("UMX_FUSE_KILLS", 8);
    int died = 0, strays = 0;
    for (const char* naming : {"backup", "beside", "inplace"}) {
        for (int round = 0; round < rounds; ++round) {
            const int signal = round % 2 ? SIGTERM : SIGKILL;
            SCOPED_TRACE(std::string(naming) + ", round " + std::to_string(round) + ", signal " +
                         std::to_string(signal));
            std::vector<std::string> batch = make_batch(folder, kFiles);
            batch.insert(batch.begin(), {"--no-stamp", "-o", naming});
            const pid_t pid = start_umx_quiet({batch});
            ASSERT_GT(pid, 0);
            std::this_thread::sleep_for(std::chrono::duration<double>(
                std::uniform_real_distribution<double>(0.0, run_seconds)(rng)));
            ::kill(pid, signal);
            const int status = wait_child(pid);
            ASSERT_TRUE(status == 0 || status == 128 + signal) << "status " << status;
            if (status != 0) ++died;
            const std::string n = naming;
            for (int k = 0; k < kFiles; ++k) {
                const std::string file = name_of(folder, k);
                const std::string at_name = content(file), at_backup = content(file + "-BAK"),
                                  beside = content(file + "-N");
                SCOPED_TRACE(file);
                if (n == "beside") {
                    ASSERT_EQ(at_name, original_text(k));
                    ASSERT_TRUE(beside == "(none)" || beside == converted_text(k)) << beside;
                } else if (n == "inplace") {
                    ASSERT_TRUE(at_name == original_text(k) || at_name == converted_text(k))
                        << at_name;
                } else {
                    ASSERT_TRUE(at_backup == "(none)" || at_backup == original_text(k))
                        << at_backup;
                    ASSERT_TRUE(at_name == original_text(k) || at_name == converted_text(k))
                        << at_name;
                }
            }
            if (signal == SIGTERM) ASSERT_EQ(temp_files(folder), std::vector<std::string>{});
            // What SIGKILL left (the results here are named from the
            // start) goes with the next run in the folder.
            const std::vector<std::string> left = temp_files(folder);
            strays += int(left.size());
            const std::string extra = folder + "/extra.txt";
            write_file(extra, original_text(0));
            const RunResult next = run_umx_in({"--no-stamp", "-o", "beside", extra});
            ASSERT_EQ(next.status, 0) << next.err;
            ASSERT_EQ(temp_files(folder), std::vector<std::string>{});
            for (const auto& leaf : left)
                EXPECT_NE(next.err.find("umx: removed '" + folder + "/" + leaf + "'"),
                          std::string::npos)
                    << next.err;
        }
    }
    ASSERT_GT(died, 0) << "no signal landed during a run; the test proved nothing";
    std::printf("one run %.2f s, %d of %d runs ended by the signal, %d temporary files left "
                "by SIGKILL and removed by the next run\n",
                run_seconds, died, 3 * rounds, strays);
}

// In place on the mount, a program that has the file open through the
// folder under it (which no lease on the mount sees) appends a line in the
// moment after the result has taken the file's name: the source is still
// linked, the look after the commit sees the change, and the commit is
// undone; the line is in the file, not lost with a replaced one.
TEST_F(Fuse, WriteThroughTheFolderBelowInTheCommitIsUndoneInPlace) {
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        std::vector<std::string> args = make_batch(dir / "mnt/batch", 2);
        args.insert(args.begin(), {"--no-stamp", "-o", "inplace", "-j", jobs});
        Launch how{args};
        how.env = {"LD_PRELOAD=" UMX_FAULT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0",
                   "UMX_CHANGE_AT_COMMIT=append-held f0.txt " + (dir / "under/batch")};
        const RunResult r = run_umx(how);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const std::string file = name_of(dir / "mnt/batch", 0);
        EXPECT_NE(r.out.find(" Changed while being converted, '" + file + "' left as it is"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(content(file), original_text(0) + "appended by another program\n");
        EXPECT_EQ(content(name_of(dir / "mnt/batch", 1)), converted_text(1));
        EXPECT_EQ(temp_files(dir / "mnt/batch"), std::vector<std::string>{});
    }
}

// The same moment, and a second program opens the file's name, which is
// the result's then, and writes to it: the commit is undone all the same,
// and the result, with that program's line, is kept beside the file under
// a name no later run removes; in place and with a backup.
TEST_F(Fuse, WriteToTheResultBeforeTheUndoIsKept) {
    for (const char* naming : {"inplace", "backup"}) {
        SCOPED_TRACE(naming);
        std::vector<std::string> args = make_batch(dir / "mnt/batch", 1);
        args.insert(args.begin(), {"--no-stamp", "-o", naming, "-j", "1"});
        Launch how{args};
        how.env = {"LD_PRELOAD=" UMX_FAULT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0",
                   "UMX_CHANGE_AT_COMMIT=append-both f0.txt " + (dir / "under/batch")};
        const RunResult r = run_umx(how);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const std::string file = name_of(dir / "mnt/batch", 0);
        EXPECT_NE(r.err.find("the result, which another program wrote to meanwhile, is kept as "
                             "'f0.txt-CONVERTED'"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(content(file), original_text(0) + "appended by another program\n");
        EXPECT_EQ(content(file + "-CONVERTED"),
                  converted_text(0) + "written to the result by another program\n");
        EXPECT_FALSE(exists(file + "-BAK"));
        EXPECT_EQ(temp_files(dir / "mnt/batch"), std::vector<std::string>{});
    }
}

// --restore on the mount, where the backup is renamed over FILE: a
// program that has FILE open through the folder under it writes to it in
// the moment after the backup has taken the name; the converted file is
// still linked, the look after the step sees the write, and the restore is
// undone: FILE holds the write, FILE-BAK the original again.
TEST_F(Fuse, WriteThroughTheFolderBelowWhileRestoringIsKept) {
    std::vector<std::string> args = make_batch(dir / "mnt/batch", 1);
    const std::string file = name_of(dir / "mnt/batch", 0);
    ASSERT_EQ(run_umx_in({"--no-stamp", file}).status, 0);
    Launch how{{"--restore", file}};
    how.env = {"LD_PRELOAD=" UMX_FAULT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0",
               "UMX_CHANGE_AT_COMMIT=append-held f0.txt " + (dir / "under/batch")};
    const RunResult r = run_umx(how);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("changed while being restored"), std::string::npos) << r.err;
    EXPECT_EQ(content(file), converted_text(0) + "appended by another program\n");
    EXPECT_EQ(content(file + "-BAK"), original_text(0));
    EXPECT_EQ(temp_files(dir / "mnt/batch"), std::vector<std::string>{});
}
