// What the system refuses umx (file size, memory, threads, a reader of
// its standard output) fails at most the file it was refused for: that
// file is left as it was, with a message, and the rest of the batch is
// converted.  All of it runs the real umx.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "faults_support.h"

using namespace umxtest;

namespace {

// A large file in code page 437 and a small one after it, with the
// complete conversion of each.
struct Batch {
    std::string folder, big, small;
    Digest big_before, big_converted, small_converted;

    Batch(const std::string& in, long long big_size)
        : folder(in), big(in + "/big.txt"), small(in + "/small.txt") {
        make_pc_file(big, big_size);
        make_pc_file(small, 3000);
        big_before = digest_file(big);
        big_converted = reference_conversion(big);
        small_converted = reference_conversion(small);
    }

    // umx's arguments for a run of both files in `naming`.
    std::vector<std::string> args(const std::string& naming) const {
        std::vector<std::string> a = naming_options(naming, big);
        a.push_back(big);
        a.push_back(small);
        return a;
    }

    // The run in `naming` refused the big file with `message` and left it
    // as it was (`big_after`: as another program left it), and converted
    // the small one.  Then puts both back.
    void expect_big_refused(const RunResult& r, const std::string& naming,
                            const std::string& message, const Digest& big_after = {}) {
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(message), std::string::npos) << escaped(r.out) << r.err;
        EXPECT_NE(r.err.find("1 converted, 0 skipped, 1 failed"), std::string::npos) << r.err;
        EXPECT_EQ(digest_file(big), big_after.size >= 0 ? big_after : big_before);
        EXPECT_FALSE(exists(big + "-BAK"));
        EXPECT_FALSE(exists(big + "-N"));
        if (naming == "into") EXPECT_FALSE(exists(result_path(naming, big)));
        EXPECT_EQ(digest_file(result_path(naming, small)), small_converted);
        EXPECT_EQ(temp_files(folder), std::vector<std::string>{});
        if (naming == "into") EXPECT_EQ(temp_files(folder + "/out"), std::vector<std::string>{});
        restore(naming);
    }

    // Puts both files back as they were before a run in `naming`.
    void restore(const std::string& naming) {
        for (const auto& f : {big, small}) {
            if (result_path(naming, f) != f) ::unlink(result_path(naming, f).c_str());
            ::unlink((f + "-BAK").c_str());
        }
        make_pc_file(big, big_before.size);
        make_pc_file(small, 3000);
    }
};

}  // namespace

// A file-size limit is a write error of the file that passes it (SIGXFSZ
// would end umx with no word and a temporary file left): that file fails
// untouched and the small one after it is converted.
TEST(Limits, FileSizeLimitFailsOneFileAndTheBatchGoesOn) {
    ScratchDir dir("fsize");
    Batch files(dir.path(), 5LL << 20);
    for (const std::string naming : kEveryNaming) {
        SCOPED_TRACE("naming " + naming);
        Launch how{files.args(naming)};
        how.fsize_limit = 1 << 20;
        RunResult r = run_umx(how);
        files.expect_big_refused(r, naming, "File too large), '" + files.big + "' left as it is");
    }
}

// A mapped file cut short by another program while umx works on it:
// where the lost pages are touched, SIGBUS would end the run.  The file is
// reported and left as the other program made it, and the batch goes on.
TEST(Limits, MappedFileCutShortIsRefusedAndTheBatchGoesOn) {
    ScratchDir dir("cut");
    Batch files(dir.path(), 4LL << 20);
    const std::string half = dir / "half";
    make_pc_file(half, 2LL << 20);
    const Digest cut = digest_file(half);
    ::unlink(half.c_str());
    for (const std::string naming : kEveryNaming) {
        SCOPED_TRACE("naming " + naming);
        Launch how{files.args(naming)};
        // The sanitizer's runtime is preloaded already in its builds.
        how.env = {"LD_PRELOAD=" UMX_CUT_MAPPED_FILE, "ASAN_OPTIONS=verify_asan_link_order=0"};
        RunResult r = run_umx(how);
        files.expect_big_refused(
            r, naming, " Changed while being converted, '" + files.big + "' left as it is", cut);
    }
}

// A standard output nobody reads any more (`umx ... | head -1` once head
// is gone) ends nothing: every file is converted, the summary reaches
// standard error, and the lost output makes the status 1.
TEST(Limits, ClosedStandardOutputEndsNothing) {
    ScratchDir dir("pipe");
    Batch files(dir.path(), 2LL << 20);
    Launch how{{"--naming", "beside", files.big, files.small}};
    how.stdout_reader_gone = true;
    RunResult r = run_umx(how);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("umx: 2 converted, 0 skipped, 0 failed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("standard output could not be written"), std::string::npos) << r.err;
    EXPECT_EQ(digest_file(files.big + "-N"), files.big_converted);
    EXPECT_EQ(digest_file(files.small + "-N"), files.small_converted);
}

// Short of memory (too little address space to map a 50 MB file or to
// have its buffer) the file is refused untouched in every naming, never
// cut to what the fixed buffer holds; the small file after it is
// converted whole (it needs no thread, and none may be had), and --detect
// on the large file says that memory was refused.
TEST(Limits, ShortOfMemoryRefusesTheFileWholeAndGoesOn) {
    if (kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
    ScratchDir dir("memory");
    Batch files(dir.path(), 50LL << 20);
    for (const std::string naming : kEveryNaming) {
        SCOPED_TRACE("naming " + naming);
        Launch how{files.args(naming)};
        how.as_limit = 40LL << 20;
        RunResult r = run_umx(how);
        files.expect_big_refused(
            r, naming, " Not enough memory for 52428800 bytes, '" + files.big + "' left as it is");
    }
    // --detect says the same of the file it cannot hold, not that the
    // file cannot be read.
    Launch detect{{"--detect", files.big}};
    detect.as_limit = 40LL << 20;
    RunResult r = run_umx(detect);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "umx: cannot read '" + files.big + "': Cannot allocate memory\n");
}

// One process allowed and no thread to be had (the run's own, the status
// window's, the helpers of a large file's passes): everything runs on the
// one thread there is, with the same result.
TEST(Limits, NoThreadToBeHadConvertsOnOne) {
    ReachableScratch dir("nproc");
    Batch files(dir.path(), 12LL << 20);
    for (const auto& f : {files.big, files.small}) ::chmod(f.c_str(), 0666);
    ::chmod(dir.path().c_str(), 0777);
    Launch how{{"--naming", "beside", files.big, files.small}};
    how.as_nobody = true;
    how.nproc_limit = 1;
    // The leak check at exit needs a thread of its own, which the limit
    // refuses; it would turn umx's own success into a failure.
    if (kAddressSanitizer) how.env = {"ASAN_OPTIONS=detect_leaks=0"};
    RunResult r = run_umx(how);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("2 converted, 0 skipped, 0 failed"), std::string::npos) << r.err;
    EXPECT_EQ(digest_file(files.big + "-N"), files.big_converted);
    EXPECT_EQ(digest_file(files.small + "-N"), files.small_converted);
}

// SIGINT, SIGTERM and SIGHUP while a large file is written in place: the
// result goes, the file stays as it was, and umx ends as the signal ends
// a process.  umx is stopped (SIGSTOP) once its result is in work and
// given the signal only if it is still in work then, so the signal always
// comes in the middle of the write.
TEST(Signals, EndingSignalsRemoveTheTemporaryFile) {
    ScratchDir dir("signals");
    const std::string file = dir / "big.txt";
    make_pc_file(file, 64LL << 20);
    const FolderState before = folder_state(dir.path());
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        bool signalled = false;
        for (int attempt = 0; attempt < 5 && !signalled; ++attempt) {
            const pid_t pid = start_umx_quiet({{"--naming", "inplace", file}});
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!result_in_work(dir.path()) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            ::kill(pid, SIGSTOP);
            signalled = result_in_work(dir.path());
            if (signalled) ::kill(pid, signal);
            ::kill(pid, SIGCONT);
            const int status = wait_child(pid);
            if (signalled) {
                EXPECT_EQ(status, 128 + signal);
            } else {
                // Done before it could be stopped: put back, try again.
                ASSERT_EQ(status, 0);
                make_pc_file(file, 64LL << 20);
            }
        }
        ASSERT_TRUE(signalled);
        EXPECT_EQ(folder_changes(before, folder_state(dir.path())), "");
    }
}

// SIGTERM while the small files of an in-place run with jobs wait,
// written, for their sync together: every temporary file goes, far more
// of them than one per job, and every file stays as it was.
TEST(Signals, EndingSignalWhileFilesWaitForTheirSyncRemovesThem) {
    ScratchDir dir("waiting");
    std::vector<std::string> args = {"-o", "inplace", "-j", "2"};
    for (int k = 0; k < 600; ++k) {
        const std::string file = dir / ("f" + std::to_string(k) + ".txt");
        write_file(file, pc_text_block());
        args.push_back(file);
    }
    const FolderState before = folder_state(dir.path());
    Launch how{args};
    how.env = {"LD_PRELOAD=" UMX_FAULT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0",
               "UMX_SIGNAL_AT_SYNCFS=1"};
    RunResult r = run_umx(how);
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    EXPECT_EQ(folder_changes(before, folder_state(dir.path())), "");
}

// SIGTERM to the very thread that is about to give the converted file its
// name, the backup made a moment before: the commit is not cut in half.  It is finished, and umx ends as the signal ends a
// process: the file is whole under its name and the original under its
// backup name, never under its backup name alone.
TEST(Signals, EndingSignalBetweenTheStepsFinishesTheCommit) {
    ScratchDir dir("between");
    const std::string file = dir / "letter.txt";
    write_file(file, pc_text_block());
    set_fixed_mtime(file);
    const Digest converted = reference_conversion(file);
    Launch how{{file}};
    how.env = {"LD_PRELOAD=" UMX_FAULT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0",
               "UMX_SIGNAL_BEFORE_LINK=letter.txt"};
    RunResult r = run_umx(how);
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.out << r.err;
    EXPECT_EQ(digest_file(file), converted);
    EXPECT_EQ(read_file(file + "-BAK"), pc_text_block());
    EXPECT_EQ(temp_files(dir.path()), std::vector<std::string>{});
}

// SIGINT, SIGTERM or SIGHUP at a seeded random change of names in a run
// over many small files, in every naming, one file at a time and with
// jobs, sent to umx or to the thread making the change: the work stops
// before the signal's handler undoes it.  Every file is whole under its
// name, the original or its complete conversion; a backup is there
// exactly when the file was converted, and holds the original; beside,
// the target is the complete conversion or not there; no temporary file
// is left.  The handler's removals are slowed down (UMX_SIGNAL_AT_CHANGE),
// so that a thread going on meanwhile would be seen.
TEST(Signals, EveryFileWholeAfterASignalAtAnyChange) {
    constexpr int kFiles = 30;
    ScratchDir reference_dir("signal-reference");
    auto leaf = [](int k) { return "f" + std::to_string(k) + ".txt"; };
    auto fill = [&](const std::string& folder) {
        for (int k = 0; k < kFiles; ++k) {
            // Sizes that differ: the files' commits do not come in step.
            std::string text;
            for (int copies = 0; copies <= k % 7; ++copies) text += pc_text_block();
            write_file(folder + "/" + leaf(k), text);
            set_fixed_mtime(folder + "/" + leaf(k));
        }
    };
    fill(reference_dir.path());
    std::vector<std::string> originals, converted;
    {
        std::vector<std::string> args = {"--naming", "beside"};
        for (int k = 0; k < kFiles; ++k) args.push_back(reference_dir / leaf(k));
        ASSERT_EQ(run_umx_in(args).status, 0);
        for (int k = 0; k < kFiles; ++k) {
            originals.push_back(read_file(reference_dir / leaf(k)));
            converted.push_back(read_file(reference_dir / (leaf(k) + "-N")));
        }
    }
    const unsigned seed = unsigned(env_count("UMX_FAULT_SEED", 20270102));
    std::mt19937 rng(seed);
    // 40 rounds of each naming and job count: 240 runs, a few seconds.
    const int rounds = env_count("UMX_FAULT_ROUNDS", 40);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    int round_number = 0;
    for (const char* naming : {"backup", "beside", "inplace"}) {
        for (const char* jobs : {"1", "4"}) {
            for (int round = 0; round < rounds; ++round, ++round_number) {
                const int signal = signals[round_number % 3];
                // Two changes per file at most (backup: the move and the
                // link; in place: the temporary file and the rename).
                const int at = std::uniform_int_distribution<int>(1, naming[1] == 'e' ? kFiles : 2 * kFiles)(rng);
                const bool to_thread = round % 2 == 1;
                SCOPED_TRACE(std::string("seed ") + std::to_string(seed) + ", naming " + naming +
                             ", -j " + jobs + ", signal " + std::to_string(signal) +
                             " at change " + std::to_string(at) +
                             (to_thread ? " to the thread" : ""));
                ScratchDir dir("signal-at-change");
                fill(dir.path());
                std::vector<std::string> args = {"--naming", naming, "-j", jobs};
                for (int k = 0; k < kFiles; ++k) args.push_back(dir / leaf(k));
                Launch how{args};
                how.env = {"LD_PRELOAD=" UMX_FAULT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0",
                           "UMX_SIGNAL_AT_CHANGE=" + std::to_string(at) + " " +
                               std::to_string(signal) + (to_thread ? " thread" : "")};
                const RunResult r = run_umx(how);
                ASSERT_EQ(r.status, 128 + signal) << r.err;
                for (int k = 0; k < kFiles; ++k) {
                    SCOPED_TRACE(leaf(k));
                    const std::string file = dir / leaf(k);
                    struct stat st;
                    ASSERT_EQ(::lstat(file.c_str(), &st), 0) << "missing under its name";
                    const std::string now = read_file(file);
                    const bool is_converted = now == converted[size_t(k)];
                    ASSERT_TRUE(now == originals[size_t(k)] || (naming[1] != 'e' && is_converted))
                        << "neither the original nor its conversion: " << now.size() << " bytes";
                    const bool has_backup = ::lstat((file + "-BAK").c_str(), &st) == 0;
                    EXPECT_EQ(has_backup, naming[0] == 'b' && is_converted);
                    if (has_backup) {
                        EXPECT_EQ(read_file(file + "-BAK"), originals[size_t(k)]);
                    }
                    if (::lstat((file + "-N").c_str(), &st) == 0) {
                        EXPECT_EQ(std::string(naming), "beside");
                        EXPECT_EQ(read_file(file + "-N"), converted[size_t(k)]);
                    }
                }
                ASSERT_EQ(temp_files(dir.path()), std::vector<std::string>{});
            }
        }
    }
}
