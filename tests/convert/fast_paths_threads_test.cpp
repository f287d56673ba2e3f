// The fast paths that take a second thread for large data: the scan of
// two halves at once and the translation loop's writer thread, against the
// plain loops.  Kept apart from fast_paths_test so that the thread
// sanitizer run has only these to go through.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "convert.h"
#include "detect.h"
#include "fast_paths.h"
#include "state.h"
#include "table_harness.h"

namespace {

using namespace fastpaths;

constexpr size_t kLarge = size_t(9) << 20;  // beyond the 8 MiB from which threads are used

TEST(FastPathThreads, ScanOfTwoHalvesMatchesThePlainScan) {
    std::mt19937 rng(31337);
    for (size_t size : {kLarge, kLarge + 1}) {
        // A pair whose lead ends the first half, a CR soon after, and a
        // pair's lead as the last byte, whose look-ahead is the NUL behind.
        Bytes marked(size, 'x');
        marked.at(size / 2 - 1) = 0xC3;
        marked.at(size / 2) = 0xB6;
        marked.at(size / 2 + 7) = 0x0D;
        marked.at(size - 1) = 0xC3;
        for (Bytes data : {marked, random_text(rng, size)}) {
            data.push_back(0);
            const ScanResult f = scan_data(data.data(), long(size));
            const ScanResult p = scan_data_plain(data.data(), long(size));
            for (int k = 0; k < kCandidateCount; ++k)
                EXPECT_EQ(int(f.mask[k]), int(p.mask[k])) << "candidate " << k << ", " << size;
            EXPECT_EQ(f.flags, p.flags) << size << " bytes";
        }
    }
}

// The hex dump makes five bytes of most bytes that are not ASCII, so the
// output runs through many of the writer thread's pieces.
TEST(FastPathThreads, TranslationThroughTheWriterThreadMatchesThePlainLoop) {
    std::mt19937 rng(4242);
    for (int mode : {0, 52}) {
        umxtest::Settings settings(mode);
        std::array<mt, kTableSize> table;
        setup_table(table.data(), mode, mode == 0 ? kStylePc : kStyleNative, kHasLF | kHasCR);
        const CompiledTable compiled(table.data(), false);
        const Bytes in = random_text(rng, kLarge);
        EXPECT_TRUE(fast(compiled, in) == plain(table.data(), false, in))
            << "the loops differ in mode " << mode;
    }
}

}  // namespace
