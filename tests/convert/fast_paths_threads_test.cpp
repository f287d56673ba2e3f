// The fast paths that take more threads for large data: the scan in parts
// at once and the translation by several threads in pieces, against the
// plain loops.  Kept apart from fast_paths_test so that the thread
// sanitizer run has only these to go through.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "convert.h"
#include "detect.h"
#include "fast_paths.h"
#include "parallel.h"
#include "table_harness.h"
#include "utf8_repair.h"

namespace {

using namespace fastpaths;

constexpr size_t kLarge = size_t(9) << 20;  // beyond the 8 MiB from which threads are used

// Sets the count of threads the passes take, whatever the processor runs,
// for as long as it lives.
class ThreadCount {
public:
    explicit ThreadCount(unsigned count) { umx_thread_count = count; }
    ~ThreadCount() { umx_thread_count = 0; }
};

// The plain scan's UTF-8 verdict.
TextKind expect_scans_alike(Bytes data, size_t parts) {
    const long size = long(data.size());
    data.push_back(0);
    const ScanResult f = scan_data(data.data(), size);
    const ScanResult p = scan_data_plain(data.data(), size);
    for (int s = 0; s < kStyleCount; ++s)
        EXPECT_EQ(int(f.mask[s]), int(p.mask[s])) << source_word(s) << ", " << size << " bytes, "
                                                  << parts << " parts";
    EXPECT_EQ(f.flags, p.flags) << size << " bytes, " << parts << " parts";
    EXPECT_EQ(f.signs, p.signs) << size << " bytes, " << parts << " parts";
    EXPECT_EQ(f.marks, p.marks) << size << " bytes, " << parts << " parts";
    EXPECT_EQ(f.text, p.text) << size << " bytes, " << parts << " parts";
    return p.text;
}

// Writes `bytes` into `data` at `at`.
void put(Bytes& data, size_t at, std::initializer_list<unsigned char> bytes) {
    for (unsigned char b : bytes) data.at(at++) = b;
}

// The scan splits large data into as many parts as the processor runs
// threads at once, up to eight; each count is tried here.  For each, data
// whose only marks are at that count's part ends: a pair whose lead ends a
// part (C3 B6, \", "z in turn), a CR soon after, and a pair's lead as the
// last byte, whose look-ahead is the NUL behind; and random text.
TEST(FastPathThreads, ScanInPartsMatchesThePlainScan) {
    std::mt19937 rng(31337);
    for (size_t size : {kLarge, kLarge + 1, kLarge + 3}) {
        const Bytes text = random_text(rng, size);
        for (size_t parts = 1; parts <= 8; ++parts) {
            ThreadCount threads{unsigned(parts)};
            Bytes marked(size, 'x');
            static constexpr unsigned char kPairs[][2] = {{0xC3, 0xB6}, {'\\', '"'}, {'"', 'z'}};
            size_t k = 0;
            for (size_t end = size / parts; end + 8 < size; end += size / parts, ++k) {
                marked.at(end - 1) = kPairs[k % 3][0];
                marked.at(end) = kPairs[k % 3][1];
                marked.at(end + 7) = 0x0D;
            }
            marked.at(size - 1) = 0xC3;
            expect_scans_alike(marked, parts);
            expect_scans_alike(text, parts);
        }
    }
}

// The counts of high bytes and leads in parts add up to the byte loop's,
// with a lead before a continuation across each part end.
TEST(FastPathThreads, HighByteCountsInPartsMatchTheByteLoop) {
    std::mt19937 rng(4242);
    const Bytes text = random_text(rng, kLarge + 3);
    for (unsigned parts = 1; parts <= 8; ++parts) {
        ThreadCount threads{parts};
        Bytes data = text;
        for (size_t end = data.size() / parts; end < data.size(); end += data.size() / parts)
            put(data, end - 1, {0xC3, 0xA4});
        const HighBytes p = count_high_bytes_plain(data.data(), long(data.size()));
        const HighBytes f = count_high_bytes(data.data(), long(data.size()));
        EXPECT_EQ(f.high, p.high) << parts << " parts";
        EXPECT_EQ(f.leads, p.leads) << parts << " parts";
    }
}

// The UTF-8 check in parts: each part starts on a byte that begins a
// character, so a character across a part end is well-formed and one cut
// there is not.  The part ends are where the data would be split evenly.
TEST(FastPathThreads, Utf8CheckInParts) {
    const size_t size = kLarge + 5;
    for (size_t parts = 2; parts <= 8; ++parts) {
        SCOPED_TRACE(std::to_string(parts) + " parts");
        ThreadCount threads{unsigned(parts)};
        const size_t part = size / parts;
        // A four-byte character across every part end, its lead one, two
        // and three bytes before it.
        for (size_t lead_before = 1; lead_before <= 3; ++lead_before) {
            Bytes data(size, 'x');
            for (size_t end = part; end + 8 < size; end += part)
                put(data, end - lead_before, {0xF0, 0x9F, 0x98, 0x80});
            EXPECT_EQ(expect_scans_alike(data, parts), kTextUtf8) << "lead " << lead_before;
        }
        // Ill-formed only at one part end (the last but one's): a lead with
        // too few continuations, a fifth byte, four continuations alone.
        const size_t end = part * (parts - 1);
        const std::initializer_list<unsigned char> faults[] = {
            {0xE2, 0x82, 'x'}, {0xF0, 0x9F, 0x98, 0x80, 0x80}, {'x', 0x80, 0x80, 0x80, 0x80}};
        for (size_t k = 0; k < std::size(faults); ++k) {
            for (size_t before : {size_t(1), size_t(2)}) {
                Bytes data(size, 'x');
                put(data, 0, {0xC3, 0xA4});
                put(data, end - before, faults[k]);
                EXPECT_EQ(expect_scans_alike(data, parts), kTextNotUtf8)
                    << "fault " << k << ", " << before << " before the end";
            }
        }
        // A character cut off at the end of the data, in the last part.
        Bytes cut(size, 'x');
        put(cut, 0, {0xC3, 0xA4});
        put(cut, size - 2, {0xF0, 0x9F});
        EXPECT_EQ(expect_scans_alike(cut, parts), kTextNotUtf8);
    }
}

// Empty when the fast loop, with one, two and three threads, writes what
// the plain loop writes; else where they part.
std::string fast_and_plain_differ(int mode, int style, const Bytes& in) {
    umxtest::Settings settings(mode);
    std::array<TableEntry, kTableSize> table;
    const CharacterMap* chars =
        setup_table(table.data(), settings.options, style, kHasLF | kHasCR, true);
    const CompiledTable compiled(table.data(), false, chars);
    const Written pw = plain(table.data(), false, in, chars);
    const std::string& p = pw.text;
    for (unsigned count : {1u, 2u, 3u}) {
        ThreadCount threads(count);
        const Written fw = fast(compiled, in);
        if (fw == pw) continue;
        const std::string& f = fw.text;
        if (f == p)
            return "mode " + std::to_string(mode) + ", " + std::to_string(count) +
                   " threads: the stand-ins counted differ";
        size_t at = 0;
        while (at < f.size() && at < p.size() && f[at] == p[at]) ++at;
        return "mode " + std::to_string(mode) + ", " + std::to_string(count) +
               " threads: outputs of " + std::to_string(f.size()) + " and " +
               std::to_string(p.size()) + " bytes differ from byte " + std::to_string(at);
    }
    return "";
}

// Text through an import, the hex dump (five bytes of most bytes that are
// not ASCII, so that a piece's output fills its buffer more than once),
// and the exports whose lead bytes swallow the bytes after them, where a
// piece must not begin inside a swallowed run.
// One case a mode, so that the cases run side by side (the thread
// sanitizer's run takes minutes for each).
class TranslationInPieces : public testing::TestWithParam<int> {};

TEST_P(TranslationInPieces, MatchesThePlainLoop) {
    std::mt19937 rng(4242);
    const Bytes text = random_text(rng, kLarge);
    Bytes any(kLarge);
    for (auto& c : any) c = static_cast<unsigned char>(rng());
    Bytes utf8 = random_utf8(rng, kLarge, false);
    const int mode = GetParam();
    const int style = mode == kModeImport ? kStylePc : kStyleNative;
    EXPECT_EQ(fast_and_plain_differ(mode, style, text), "");
    EXPECT_EQ(fast_and_plain_differ(mode, style, any), "");
    EXPECT_EQ(fast_and_plain_differ(mode, style, utf8), "");
}

INSTANTIATE_TEST_SUITE_P(FastPathThreads, TranslationInPieces,
                         testing::Values(kModeImport, kModeHex, kModeHtml, kModePc, kModeAnsi,
                                         kModeUpper));

// An export reads each character whole, so a piece begins where a
// character does: runs of continuation bytes around every cut (the place
// moves past them), and data of nothing else (no place: one thread).
TEST(FastPathThreads, ExportPiecesBeginWhereACharacterBegins) {
    Bytes runs(kLarge, 'a');
    for (size_t at = 1 << 16; at + 300 < runs.size(); at += 1 << 16) {
        runs[at - 201] = 0xE2;
        for (size_t k = at - 200; k < at + 201; ++k) runs[k] = 0x80 | (k & 0x3F);
    }
    EXPECT_EQ(fast_and_plain_differ(kModePc, kStyleNative, runs), "");
    EXPECT_EQ(fast_and_plain_differ(kModePc, kStyleNative, Bytes(kLarge, 0xA4)), "");
}

// Lead bytes with skip counts (E2 swallows two bytes in the ANSI export)
// packed around every 64 KiB, so that wherever the pieces are cut, the
// place has to move past them; and data of lead bytes alone, where no
// place can be found and one thread does all.
TEST(FastPathThreads, PiecesAreNeverCutInsideASwallowedRun) {
    Bytes packed(kLarge, 'a');
    for (size_t at = 1 << 16; at + 300 < packed.size(); at += 1 << 16)
        for (size_t k = at - 200; k < at + 201; k += 1 + k % 3) packed[k] = 0xE2;
    EXPECT_EQ(fast_and_plain_differ(kModeAnsi, kStyleNative, packed), "");
    EXPECT_EQ(fast_and_plain_differ(kModeAnsi, kStyleNative, Bytes(kLarge, 0xE2)), "");
    Bytes leads(kLarge + 5, 0xE2);
    leads[leads.size() / 2] = 'x';
    EXPECT_EQ(fast_and_plain_differ(kModeAnsi, kStyleNative, leads), "");
}

}  // namespace
