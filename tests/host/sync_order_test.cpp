// In place the converted file replaces the only copy of the text, so its
// data must be on disk before the rename over the name; with several
// files at once the syncs, each waited for on a slow disk, run together
// instead of one after another.  umx runs with a preloaded logger of its
// syncs and renames (sync_order_preload.cpp) that makes every sync slow.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "faults_support.h"
#include "support.h"

using umxtest::escaped;
using umxtest::Launch;
using umxtest::make_pc_file;
using umxtest::read_file;
using umxtest::run_umx;
using umxtest::RunResult;
using umxtest::ScratchDir;
using umxtest::temp_files;
using umxtest::write_file;

namespace {

struct SyncLog {
    int most_in_flight = 0;           // syncs of temporaries under way at once
    std::set<std::string> synced;     // temporaries with a sync begun
    std::map<std::string, int> renamed_over;  // target -> renames onto it
    std::vector<std::string> faults;  // renames before their temporary's data was durable
};

SyncLog read_log(const std::string& text) {
    SyncLog log;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string what, temp;
        words >> what >> temp;
        if (what == "sync") {
            int in_flight = 0;
            words >> in_flight;
            log.most_in_flight = std::max(log.most_in_flight, in_flight);
            log.synced.insert(temp);
        } else if (what == "rename") {
            std::string target, state;
            words >> target >> state;
            ++log.renamed_over[target];
            if (state != "durable") log.faults.push_back(line);
        } else {
            ADD_FAILURE() << "unknown log line: " << escaped(line);
        }
    }
    return log;
}

}  // namespace

TEST(SyncOrder, InPlaceRenamesOnlyDurableTemporariesAndSyncsOverlap) {
    constexpr int kFiles = 24;
    ScratchDir dir("sync");
    const std::string pc_text = "Gr\x81\xE1" "e aus K\x94ln\r\n";  // code page 437
    std::vector<std::string> args = {"-o", "inplace", "-j", "8"};
    std::vector<std::string> leaves;
    for (int k = 0; k < kFiles; ++k) {
        const std::string leaf = "f" + std::to_string(k) + ".txt";
        write_file(dir / leaf, pc_text);
        leaves.push_back(leaf);
    }
    // One large enough to be split among threads of its own.
    make_pc_file(dir / "big.txt", 9 << 20);
    leaves.push_back("big.txt");
    for (const auto& leaf : leaves) args.push_back(dir / leaf);

    Launch how{args};
    const std::string log_path = dir / "sync.log";
    how.env = {"LD_PRELOAD=" UMX_SYNC_ORDER_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0",
               "UMX_SYNC_LOG=" + log_path, "UMX_SYNC_DELAY_MS=100", "UMX_SYNC_MEET_MS=20000"};
    how.timeout = 120;
    const RunResult r = run_umx(how);
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    const std::string text = read_file(log_path);
    const SyncLog log = read_log(text);
    SCOPED_TRACE(text);
    EXPECT_EQ(log.faults, std::vector<std::string>{});
    // Each file's temporary went over its own name once, after its sync.
    std::map<std::string, int> once;
    for (const auto& leaf : leaves) once[leaf] = 1;
    EXPECT_EQ(log.renamed_over, once);
    EXPECT_EQ(log.synced.size(), leaves.size());
    // Eight files at once: the first sync waits for a second to begin,
    // which only a run that syncs one file after another never starts.
    EXPECT_GT(log.most_in_flight, 1);

    EXPECT_EQ(temp_files(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(read_file(dir / "f0.txt").substr(0, 18), "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln\n");
}
