// The fast translation loop and the fast detection scan against their
// plain references, for every table a conversion can set up: all modes,
// source styles, line-end flags, NUL and tab settings.  Inputs are all 256
// byte values, seeded random data shaped like text (long runs of printable
// bytes between control, high and lead bytes), and data that ends inside a
// multi-byte sequence.  The buffers are exactly as long as the data, so a
// sanitizer build catches any read past the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "byte_runs.h"
#include "convert.h"
#include "detect.h"
#include "latex.h"
#include "parallel.h"
#include "fast_paths.h"
#include "table_entry.h"
#include "support.h"
#include "table_harness.h"
#include "translate.h"
#include "utf8_repair.h"

namespace {

using namespace fastpaths;

constexpr int kModes[] = {kModeImport, kModeHtml, kMode7bit,  kModeLatex,   kModeTos,
                          kModeMac,    kModeUpper, kModePc,    kModeAnsi,    kModeWin,
                          kModeAddNL,  kModeDecimal, kModeHex};

std::string describe(int mode, int style, bool utf8, int flags, int nul, int tabs) {
    return "mode " + std::to_string(mode) + " style " + std::to_string(style) + " utf8 " +
           std::to_string(utf8) + " flags " + std::to_string(flags) + " nul " +
           std::to_string(nul) + " tabs " + std::to_string(tabs);
}

// The word-at-a-time searches of byte_runs.h stop where their byte loops
// stop, from every start, in text-like data and in runs of one byte (a
// borrow across a zero byte must not move the stop), to the buffer's end.
TEST(FastPaths, ByteRunSearchesMatchTheirByteLoops) {
    std::mt19937 rng(20270104);
    std::vector<Bytes> inputs;
    for (size_t length : {0, 1, 7, 8, 9, 31, 64, 257}) inputs.push_back(random_text(rng, length));
    for (unsigned char fill : {0x00, 0x01, 0x1F, 0x20, 0x21, 0x22, 0x5B, 0x7F, 0x80, 0xB6, 0xB7})
        for (size_t at : {0, 5, 8, 15}) {
            Bytes b(24, fill);
            b[at] = fill == 0x22 ? 0x23 : 0x22;
            b[at + 1] = 0x84;
            inputs.push_back(b);
        }
    // Bytes of UTF-8 encoded twice and their neighbours in value, the
    // three of a start cut by the end at every place.
    constexpr unsigned char kTwice[] = {0xC3, 0xC3, 0x81, 0x82, 0xB4, 0xB5, 0xC2, 0xC5, 0xCB, 0xE2, 0xE3, 'a'};
    for (size_t length : {2, 3, 17, 18, 19, 40, 301})
        for (int k = 0; k < 6; ++k) {
            Bytes b(length);
            for (auto& c : b) c = kTwice[rng() % sizeof kTwice];
            inputs.push_back(b);
        }
    constexpr unsigned char kSignLeads[] = {0xC2, 0xC5, 0xC6, 0xCB, 0xE2};
    for (const Bytes& b : inputs) {
        const long n = long(b.size());
        for (long at = 0; at <= n; ++at) {
            ASSERT_EQ(byte_runs::next_triple(b.data(), at, n, 0xC3, 0x82, 0xB4, kSignLeads),
                      byte_runs::next_triple_plain(b.data(), at, n, 0xC3, 0x82, 0xB4, kSignLeads))
                << at << " of " << n;
            ASSERT_EQ(byte_runs::next_non_ascii(b.data(), at, n),
                      byte_runs::next_non_ascii_plain(b.data(), at, n)) << at << " of " << n;
            ASSERT_EQ(byte_runs::next_of(b.data(), at, n, '"', '\\', '{'),
                      byte_runs::next_of_plain(b.data(), at, n, '"', '\\', '{')) << at << " of " << n;
            ASSERT_EQ(byte_runs::next_control(b.data(), at, n),
                      byte_runs::next_control_plain(b.data(), at, n)) << at << " of " << n;
            ASSERT_EQ(byte_runs::next_of(b.data(), at, n, 0xA9, 0xB7, 0xB8),
                      byte_runs::next_of_plain(b.data(), at, n, 0xA9, 0xB7, 0xB8)) << at << " of " << n;
        }
    }
}

// The stray-byte count in parts adds up to the one walk's, whatever the
// parts' count, in 8-bit text and in UTF-8 with stray bytes.
TEST(FastPaths, StrayBytesInPartsMatchTheOneWalk) {
    std::mt19937 rng(20270105);
    for (size_t length : {0, 1, 9, 100, 4099}) {
        Bytes utf8 = random_utf8(rng, length, false);
        // Stray bytes from three quarters on: the first is found in a later part.
        for (size_t i = utf8.size() * 3 / 4; i < utf8.size(); i += 1 + rng() % 64) utf8[i] = 0x84;
        for (const Bytes& b : {random_text(rng, length), utf8}) {
            const StrayBytes one = find_stray_bytes_in_parts(b.data(), long(b.size()), 1);
            for (unsigned parts = 2; parts <= kMaxParallel; ++parts) {
                const StrayBytes s = find_stray_bytes_in_parts(b.data(), long(b.size()), parts);
                EXPECT_EQ(s.count, one.count) << parts << " parts of " << length;
                EXPECT_EQ(s.first_at, one.first_at) << parts << " parts of " << length;
                EXPECT_EQ(s.letters, one.letters) << parts << " parts of " << length;
                EXPECT_EQ(s.odd, one.odd) << parts << " parts of " << length;
            }
        }
    }
}

// The counts of high bytes and of leads before a continuation, 16 and 32
// bytes at a time, are the byte loop's: every byte value, every pair of
// values, text-like and UTF-8 data of every length around the vectors'.
TEST(FastPaths, HighByteCountsMatchTheByteLoop) {
    std::mt19937 rng(20270107);
    std::vector<Bytes> inputs = {{}, all_byte_values()};
    Bytes pairs;
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) pairs.insert(pairs.end(), {uint8_t(a), uint8_t(b)});
    inputs.push_back(pairs);
    for (size_t length = 0; length < 100; ++length) {
        inputs.push_back(random_text(rng, length));
        inputs.push_back(random_utf8(rng, length, length % 2));
    }
    for (const Bytes& in : inputs) {
        const HighBytes p = count_high_bytes_plain(in.data(), long(in.size()));
        for (Kernel kernel : kernels_here()) {
            const ForcedKernel forced(kernel);
            const HighBytes f = count_high_bytes(in.data(), long(in.size()));
            ASSERT_EQ(f.high, p.high) << in.size() << " bytes, " << kernel_name(kernel);
            ASSERT_EQ(f.leads, p.leads) << in.size() << " bytes, " << kernel_name(kernel);
        }
    }
}

// Where the scan finds no lead before a continuation, or the high bytes'
// counts prove too few sequences, the walk over the stray bytes finds no
// UTF-8 with stray bytes either: in 8-bit text, in UTF-8 with a few bytes
// of a code page and in UTF-8 with many.
TEST(FastPaths, TooFewSequencesIsNeverUtf8WithStrayBytes) {
    std::mt19937 rng(20270108);
    bool proved = false, no_sequence = false, stray_utf8 = false;
    for (int trial = 0; trial < 3000; ++trial) {
        Bytes b = trial % 3 == 0 ? random_text(rng, rng() % 300) : random_utf8(rng, rng() % 300, false);
        const size_t strays = trial % 3 == 1 ? 1 + rng() % 4 : rng() % 40;
        for (size_t k = 0; k < strays && !b.empty(); ++k)
            b[rng() % b.size()] = static_cast<unsigned char>(0x80 | rng());
        b.push_back(0);  // the scan's look-ahead
        const long count = long(b.size()) - 1;
        const HighBytes high = count_high_bytes(b.data(), count);
        const bool shortcut = too_few_sequences(high);
        const bool sequences = scan_data(b.data(), count).marks & kMarkSequence;
        const bool verdict = is_utf8_with_stray_bytes(find_stray_bytes(b.data(), count));
        ASSERT_FALSE((shortcut || !sequences) && verdict)
            << umxtest::escaped(std::string(b.begin(), b.end() - 1));
        proved |= shortcut && sequences;
        no_sequence |= !sequences && high.high > 0;
        stray_utf8 |= verdict;
    }
    // Each side is met, or the comparison above says little.
    EXPECT_TRUE(proved);
    EXPECT_TRUE(no_sequence);
    EXPECT_TRUE(stray_utf8);
}

// The hint that -m latex reads a text is what the walk of all its
// spellings gives, where the scan's bound on their letters spares the
// walk as where it does not; and the bound holds every letter spelled.
TEST(FastPaths, LatexHintMatchesTheWholeWalk) {
    std::mt19937 rng(20270109);
    const std::string pieces[] = {"\"a", "\"o", "\"U", "\"s", "\"z", "\\\"u", "{\\ss}", "\\ss ",
                                  "\\\"{A}", "\"", "\\", "\\n", "{", " ", "Wort", "\r\n",
                                  "\x84", "\x94", "\xE1", "\xE4", "\xFC", "\xC3\xA4", "\xC4"};
    const umxtest::Settings settings(kModeImport);
    bool hinted = false, not_hinted = false;
    for (int trial = 0; trial < 4000; ++trial) {
        std::string text;
        for (int k = int(rng() % 24); k >= 0; --k) text += pieces[rng() % std::size(pieces)];
        Bytes data(text.begin(), text.end());
        data.push_back(0);
        const long count = long(text.size());
        const ScanResult scan = scan_data_plain(data.data(), count);
        const uint8_t spelled = latex_letters(data.data(), count);
        ASSERT_EQ(spelled & ~latex_letters_bound(scan), 0) << umxtest::escaped(text);
        bool expected = false;
        if (scan.mask[kStyleLatex]) {
            ScanResult as_latex = scan;
            as_latex.mask[kStyleLatex] = spelled;
            expected = decide_style(as_latex, kModeLatex).style == kStyleLatex;
        }
        const SourceText described = describe_text(data.data(), count, settings.options);
        if (described.style == kStyleLatex || described.repaired != Utf8Repair::kNone) continue;
        ASSERT_EQ(described.latex_spellings, expected) << umxtest::escaped(text);
        hinted |= expected;
        not_hinted |= !expected && scan.mask[kStyleLatex];
    }
    // Both answers are met where the scan found spellings.
    EXPECT_TRUE(hinted);
    EXPECT_TRUE(not_hinted);
}

// The search for the first place a round of reading back UTF-8 encoded
// twice may begin finds the same place in any number of parts, wherever
// the places stand (at a part's border, in its last two bytes, none).
TEST(FastPaths, TwiceEncodedStartInPartsMatchesTheOneSearch) {
    std::mt19937 rng(20270108);
    constexpr unsigned char kSignLeads[] = {0xC2, 0xC5, 0xC6, 0xCB, 0xE2};
    for (size_t length : {0, 2, 3, 9, 100, 4099}) {
        for (int round = 0; round < 12; ++round) {
            Bytes b = random_utf8(rng, length, false);
            for (int k = round % 3; k > 0 && !b.empty(); --k) {
                const size_t at = rng() % b.size();
                const unsigned char start[] = {0xC3, 0x83, 0xC2};
                for (size_t i = 0; i < 3 && at + i < b.size(); ++i) b[at + i] = start[i];
            }
            const long n = long(b.size());
            const long plain = byte_runs::next_triple_plain(b.data(), 0, n, 0xC3, 0x82, 0xB4, kSignLeads);
            for (unsigned parts = 1; parts <= kMaxParallel; ++parts)
                ASSERT_EQ(first_twice_lead_in_parts(b.data(), n, parts), plain)
                    << parts << " parts of " << n;
        }
    }
}

// The scan marks a text that holds a lead of 1252's signs, and the repair
// of a text without one, which skips the reading back of UTF-8 encoded
// twice, comes out as the repair that reads: texts encoded twice, with
// stray bytes, cut, plain UTF-8, 8-bit text.
TEST(FastPaths, TwiceEncodedSkippedWithoutSignLeadsMatchesTheReading) {
    std::mt19937 rng(20270109);
    const std::string twice[] = {"\xC3\x83\xC2\xA4", "\xC3\xA2\xE2\x82\xAC\xC5\xBE", "\xC3\x83\xC5\xB8",
                                 "\xC3\x83\xC2", "\x84", "\xC3\xA4", "\xC3"};
    // No sign lead but a stray byte that reads as one: "Ã" before 1252's „
    // is "Ã„", Ä encoded twice.
    const std::string stray_reads_twice = "Gr\xC3\xB6\xC3\x9F" "e K\xC3\xA4se \xC3\x83\x84 \xC3\xBC\n";
    std::vector<Bytes> texts{Bytes(stray_reads_twice.begin(), stray_reads_twice.end())};
    for (size_t length : {0, 3, 40, 600}) {
        for (int round = 0; round < 30; ++round) {
            Bytes b = round % 5 == 4 ? random_text(rng, length) : random_utf8(rng, length, round % 3 == 2);
            for (int k = round % 4; k > 0 && !b.empty(); --k) {
                const std::string& t = twice[rng() % std::size(twice)];
                b.insert(b.begin() + long(rng() % b.size()), t.begin(), t.end());
            }
            texts.push_back(b);
        }
    }
    bool skipped = false, read = false;
    for (Bytes b : texts) {
        b.push_back(0);  // the scan's look-ahead
        const long n = long(b.size()) - 1;
        const ScanResult scan = scan_data(b.data(), n);
        bool sign_lead = false;
        for (long i = 0; i < n; ++i)
            for (unsigned char c : {0xC2, 0xC5, 0xC6, 0xCB, 0xE2}) sign_lead |= b[size_t(i)] == c;
        ASSERT_EQ((scan.marks & kMarkSignLead) != 0, sign_lead);
        const bool not_utf8 = scan.text == kTextNotUtf8, sequences = scan.marks & kMarkSequence;
        for (int32_t stated : {int32_t(kStyleNone), int32_t(kStyleTwice)}) {
            const Utf8Repair full = repair_utf8(b.data(), n, not_utf8, sequences, stated, true);
            const Utf8Repair fast = repair_utf8(b.data(), n, not_utf8, sequences, stated, sign_lead);
            ASSERT_EQ(fast.kind, full.kind) << umxtest::escaped(std::string(b.begin(), b.end() - 1));
            ASSERT_EQ(fast.count, full.count);
            ASSERT_EQ(fast.text, full.text);
            skipped |= !sign_lead && n > 0;
            read |= full.kind == Utf8Repair::kTwice;
        }
    }
    EXPECT_TRUE(skipped);
    EXPECT_TRUE(read);
}

// Reading back UTF-8 encoded twice from its first possible sequence on
// gives what the walk over the whole text gives, in both ways of reading.
TEST(FastPaths, TwiceEncodedFromItsFirstLeadMatchesTheWholeWalk) {
    std::mt19937 rng(20270106);
    const std::string twice[] = {"\xC3\x83\xC2\xA4", "\xC3\xA2\xE2\x82\xAC\xC5\xBE", "\xC3\x83\xC5\xB8",
                                 "\xC3\x83\xC2", "\xC3\xA2\xC2\x80\xC2\x9E"};
    for (size_t length : {0, 3, 40, 600}) {
        for (int round = 0; round < 20; ++round) {
            Bytes b = random_utf8(rng, length, round % 4 == 0);
            for (int k = 0; k < round % 3; ++k) {
                const std::string& t = twice[rng() % std::size(twice)];
                b.insert(b.begin() + long(b.empty() ? 0 : rng() % b.size()), t.begin(), t.end());
            }
            for (bool all : {false, true}) {
                std::string fast, whole;
                const long n = read_twice_encoded(b.data(), long(b.size()), all, fast);
                EXPECT_EQ(n, read_twice_encoded(b.data(), long(b.size()), all, whole, true));
                EXPECT_EQ(fast, whole);
            }
        }
    }
}

TEST(FastPaths, TranslationMatchesThePlainLoopForEveryTable) {
    std::mt19937 rng(20240601);
    for (int mode : kModes)
        for (int style = 0; style < kStyleCount; ++style)
          for (bool utf8 : {false, true})
            for (int flags = 0; flags <= (kHasLF | kHasCR); ++flags)
                for (int nul : {kNulDrop, kNulBlank, kNulKeep})
                    for (int tabs : {0, 4}) {
                        umxtest::Settings settings(mode, kNamingBackup, nul, tabs);
                        std::array<TableEntry, kTableSize> table;
                        const CharacterMap* chars =
                            setup_table(table.data(), settings.options, style, flags, utf8);
                        const bool keepNul = nul == kNulKeep;
                        const CompiledTable compiled(table.data(), keepNul, chars);
                        SCOPED_TRACE(describe(mode, style, utf8, flags, nul, tabs));

                        std::vector<Bytes> inputs = {{}, all_byte_values()};
                        Bytes reversed = all_byte_values();
                        std::reverse(reversed.begin(), reversed.end());
                        inputs.push_back(reversed);
                        for (int trial = 0; trial < 6; ++trial)
                            inputs.push_back(random_text(rng, rng() % 700));
                        // UTF-8 for an export's character map, whole and
                        // with one byte damaged, or cut off at the end.
                        for (bool damage : {false, true}) {
                            inputs.push_back(random_utf8(rng, 300, damage));
                            Bytes cut = random_utf8(rng, 300, false);
                            cut.push_back(0xE2);
                            cut.push_back(0x82);
                            inputs.push_back(cut);
                        }
                        // A lead byte with a skip count as the last or next
                        // to last byte, after enough text for the block path.
                        for (int x = 0; x < 256; ++x) {
                            if (table[size_t(x)].skip_count() == 0) continue;
                            for (size_t after = 0; after < 2; ++after) {
                                Bytes b = random_text(rng, 200);
                                b.push_back(static_cast<unsigned char>(x));
                                for (size_t k = 0; k < after; ++k) b.push_back('a');
                                inputs.push_back(b);
                            }
                        }
                        // Output beyond one chunk of the loop's buffer.
                        if (flags == 3 && nul == 0 && tabs == 0)
                            inputs.push_back(random_text(rng, 300000));

                        // Every kernel of the window loop the processor runs.
                        for (const Bytes& in : inputs) {
                            const Written expected = plain(table.data(), keepNul, in, chars);
                            for (Kernel kernel : kernels_here()) {
                                const ForcedKernel forced(kernel);
                                ASSERT_TRUE(fast(compiled, in) == expected)
                                    << "the loops differ on " << in.size() << " input bytes, "
                                    << kernel_name(kernel) << " kernel";
                            }
                        }
                    }
}

// Scans of data whose rare bytes come late, after every other byte has set
// what it can, and of data that ends in a pair's lead (its look-ahead is
// the NUL behind the data).
TEST(FastPaths, ScanMatchesThePlainScan) {
    std::mt19937 rng(19870417);
    std::vector<Bytes> inputs = {{}, all_byte_values()};
    for (int trial = 0; trial < 3000; ++trial) {
        Bytes b = random_text(rng, rng() % 400);
        if (trial % 3 == 0 && !b.empty()) b[rng() % b.size()] = static_cast<unsigned char>(rng());
        if (trial % 5 == 0) b.push_back(trial % 2 ? 0xC3 : 0x22);
        inputs.push_back(b);
    }
    // German text in two encodings.
    const Bytes german = {'G',  'r',  0x94, 0xE1, 'e',  0x81, 0x84, 0x8E, 0x99,
                          0x9A, 0xC3, 0xA4, 0xC3, 0x9F, '"',  'o',  0x0D, 0x0A};
    for (int late = 0; late < 256; ++late) {
        // Much of that text, then one byte of any value.
        Bytes b;
        for (int k = 0; k < 40; ++k) b.insert(b.end(), german.begin(), german.end());
        // Anywhere in a block, with a block of plain text behind it.
        b.insert(b.end(), rng() % 64, 'x');
        b.push_back(static_cast<unsigned char>(late));
        b.push_back(static_cast<unsigned char>(rng()));
        b.insert(b.end(), 128, 'x');
        inputs.push_back(b);
    }
    // UTF-8 text, whole and with one byte damaged, often cut off in the
    // middle of a character.
    int well_formed = 0, ill_formed = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        Bytes b = random_utf8(rng, rng() % 300, trial % 2);
        if (trial % 7 == 0 && !b.empty()) b.resize(b.size() - 1 - rng() % std::min<size_t>(b.size(), 3));
        inputs.push_back(b);
    }
    for (const Bytes& in : inputs) {
        Bytes data = in;
        data.push_back(0);  // the NUL the reader puts behind the data
        const long count = long(in.size());
        const ScanResult p = scan_data_plain(data.data(), count);
        for (Kernel kernel : kernels_here()) {
            const ForcedKernel forced(kernel);
            const ScanResult f = scan_data(data.data(), count);
            for (int s = 0; s < kStyleCount; ++s)
                ASSERT_EQ(int(f.mask[s]), int(p.mask[s]))
                    << source_word(s) << ", " << count << " bytes, " << kernel_name(kernel);
            ASSERT_EQ(f.flags, p.flags) << count << " bytes, " << kernel_name(kernel);
            ASSERT_EQ(f.signs, p.signs) << count << " bytes, " << kernel_name(kernel);
            ASSERT_EQ(f.marks, p.marks) << count << " bytes, " << kernel_name(kernel);
            ASSERT_EQ(f.text, p.text) << umxtest::escaped(std::string(in.begin(), in.end()))
                                      << ", " << kernel_name(kernel);
        }
        // The plain check against the test support's own.
        const bool valid = umxtest::first_invalid_utf8(std::string(in.begin(), in.end())) ==
                           std::string::npos;
        ASSERT_EQ(p.text == kTextNotUtf8, !valid) << umxtest::escaped(std::string(in.begin(), in.end()));
        (p.text == kTextUtf8 ? well_formed : ill_formed) += p.text != kTextAscii;
    }
    // Both kinds are tried often, or the comparisons above say little.
    EXPECT_GT(well_formed, 1000);
    EXPECT_GT(ill_formed, 1000);
}

// Files from 1 MiB on are mapped rather than read.  Around that size, and
// at an exact multiple of the page size (where the byte after the data lies
// beyond the file's last page), the target must hold what the plain loop
// makes of the data remapped whole, and the LaTeX remap must leave the

namespace {

// A LaTeX text as the plain loop translates it: what is no spelling
// through `table` a stretch at a time, each spelling's UTF-8 as it is.
std::string latex_plain(TableEntry* table, const unsigned char* data, long count) {
    std::string out;
    walk_latex(
        data, count, latex_reading_of(data, count),
        [&](long from, long to) { out += plain(table, false, Bytes(data + from, data + to)).text; },
        [&](const LatexSpelling& s) { out += s.text; });
    return out;
}

}  // namespace

// source file as it was.
TEST(FastPaths, MappedAndReadFilesConvertAlike) {
    umxtest::ScratchDir dir;
    // LaTeX detection, target beside the source
    umxtest::Settings settings(kModeLatex, kNamingBeside);
    std::mt19937 rng(4711);
    for (size_t size : {size_t(1 << 20) - 1, size_t(1 << 20), size_t(1 << 20) + 1000}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        // LaTeX text ending in a double quote: its look-ahead is the byte
        // after the data, which must read as NUL.
        const std::string pattern = "Gr\"o\"se \"Ubung \"a\"s \xB7 \xFF\r\n";
        std::string text;
        while (text.size() < size) text += pattern[rng() % pattern.size()];
        text.back() = '"';
        const std::string src = dir / ("latex-" + std::to_string(size));
        umxtest::write_file(src, text);

        FileReport report;
        FileWork work{report};
        read_source(src.c_str(), settings.options, "\n\nstamp", work);

        Bytes data(text.begin(), text.end());
        data.push_back(0);
        const ScanResult scan = scan_data_plain(data.data(), long(text.size()));
        ASSERT_EQ(rank_styles(scan, data.data(), long(text.size()), kModeLatex), kStyleLatex);
        std::array<TableEntry, kTableSize> table;
        setup_table(table.data(), settings.options, kStyleLatex, scan.flags,
                    scan.text == kTextUtf8,
                    rank_styles(scan, data.data(), long(text.size()), kModeImport));
        const std::string body = latex_plain(table.data(), data.data(), long(text.size()));

        // Compared as a whole: a diff of a megabyte would take gtest minutes.
        EXPECT_TRUE(umxtest::read_file(src + "-N") == body + "\n\nstamp\nfrom: LATEX\n--- */\n")
            << "the target differs from the plain loop's output";
        EXPECT_TRUE(umxtest::read_file(src) == text) << "the source was changed";
    }
}

// A text large enough to be translated by several threads in pieces, with
// a CR LF across each place a piece may start: each pair is one line end.
TEST(FastPaths, CrLfAcrossPiecesIsOneLineEnd) {
    constexpr size_t kMiB = 1 << 20;
    Bytes text(9 * kMiB, 'a');
    for (size_t at = 1000; at < text.size(); at += 5000) text[at] = '\r';  // lone CRs
    for (size_t at = kMiB; at < text.size(); at += kMiB) {
        text[at - 1] = '\r';
        text[at] = '\n';
    }
    std::array<TableEntry, kTableSize> table;
    setup_table(table.data(), umxtest::Settings(kModeImport).options, kStylePc, 3, false);
    const CompiledTable compiled(table.data(), false);
    const Written expected = plain(table.data(), false, text);
    ASSERT_EQ(std::count(expected.text.begin(), expected.text.end(), '\n'),
              std::count(text.begin(), text.end(), '\r'));
    EXPECT_TRUE(fast(compiled, text) == expected);
}

// The LaTeX remap a piece at a time gives what the remap of the whole
// data gives, wherever the pieces end: between a quote and its letter,
// after a quote that passes over the next byte, inside runs of quotes,
// on the last byte, between a CR and its LF.
TEST(FastPaths, LatexRemapInPiecesMatchesTheWholeRemap) {
    std::mt19937 rng(1848);
    const std::string pattern = "\"\"\"a\"o\"s\"\"U x\"A\xB7\"\xB7\n\r\n\r";
    for (size_t size : {size_t(1), size_t(2), size_t(3), size_t(61), size_t(1000)}) {
        Bytes text(size);
        for (auto& c : text) c = static_cast<unsigned char>(pattern[rng() % pattern.size()]);
        if (size > 1) text.back() = '"';
        Bytes with_nul = text;
        with_nul.push_back(0);
        std::array<TableEntry, kTableSize> table;
        setup_table(table.data(), umxtest::Settings(kModeLatex).options, kStyleLatex, kHasLF, false);
        const std::string expected = latex_plain(table.data(), with_nul.data(), long(size));
        const LatexReading reading = latex_reading_of(with_nul.data(), long(size));
        const CompiledTable compiled(table.data(), false);
        Bytes data = text;
        data.push_back(0);
        for (long piece : {1L, 2L, 3L, 5L, 7L, 64L, kLatexPiece}) {
            umxtest::StringSink sink;
            translate_latex(compiled, data.data(), long(size), reading, sink, piece);
            ASSERT_EQ(sink.s, expected) << size << " bytes in pieces of " << piece;
        }
        ASSERT_EQ(Bytes(data.begin(), data.end() - 1), text) << "the data were written";
    }
}

}  // namespace

namespace {

// Where two decisions on a text differ, in words; empty where they agree.
std::string differences(const Conversion& a, const Conversion& b) {
    std::string d;
    auto field = [&](const char* name, bool same) {
        if (!same) d += std::string(d.empty() ? "" : ", ") + name;
    };
    field("status", a.status == b.status);
    field("binary", (a.binary == nullptr) == (b.binary == nullptr) &&
                        (!a.binary || std::string(a.binary) == b.binary));
    field("binary_at", a.binary_at == b.binary_at);
    field("style", a.style == b.style);
    field("rule", a.rule == b.rule);
    field("flags", a.flags == b.flags);
    field("utf8_text", a.utf8_text == b.utf8_text);
    field("unchanged", a.unchanged == b.unchanged);
    field("stand_ins", a.stand_ins.count == b.stand_ins.count && a.stand_ins.first == b.stand_ins.first &&
                           a.stand_ins.first_at == b.stand_ins.first_at &&
                           a.stand_ins.first_line == b.stand_ins.first_line &&
                           std::string(a.stand_ins.set_name) == b.stand_ins.set_name);
    field("imported_instead", a.imported_instead == b.imported_instead);
    field("script", a.script == b.script);
    field("replaced", a.replaced == b.replaced);
    field("stray", a.stray.count == b.stray.count && a.stray.first_line == b.stray.first_line &&
                       a.stray.set == b.stray.set);
    field("latex_spellings", a.latex_spellings == b.latex_spellings);
    field("invalid", a.invalid_at == b.invalid_at && std::string(a.invalid_in) == b.invalid_in);
    field("ending", std::string(a.ending) == b.ending);
    field("html", a.html == b.html);
    field("looked_at", a.looked_at == b.looked_at);
    return d;
}

}  // namespace

// A survey's forecast of a text (one description shared by detection and
// the conversion, the body left out where the decision needs none) against
// detection, the description and the conversion each made on their own:
// texts of every kind (8-bit sets, UTF-8 whole, with stray bytes and
// encoded twice, UTF-16, LaTeX, binary data, all 256 byte values, seeded
// random bytes and UTF-8) in imports, exports and dumps, detected and
// stated, strict, and with text that converts to itself left as it is.
TEST(FastPaths, ForecastMatchesDetectionAndTheConversion) {
    std::mt19937 rng(20270107);
    std::vector<Bytes> texts;
    for (const std::string& s :
         {std::string("Gr\x94\xE1" "e\r\nK\x84se\r\n"), std::string("Gr\xC3\xB6\xC3\x9F" "e\n"),
          std::string("Gr\xC3\x83\xC2\xB6\xC3\x83\xC5\xB8" "e\n"), std::string("Gr\xC3\xB6\x94 und \xC3\xA4\n"),
          std::string("Gr\"o\"se und \\\"Ubung\n"), std::string("\xFF\xFEG\0r\0\xF6\0\n\0", 10),
          std::string("PK\x03\x04\0\0", 6), std::string("#!/bin/sh\necho \xE4\n"), std::string("plain\n"),
          std::string("\xE2\x80\x9E" "Anf\xC3\xBChrung\xE2\x80\x9C \xE2\x82\xAC\n")})
        texts.emplace_back(s.begin(), s.end());
    texts.push_back(all_byte_values());
    for (int k = 0; k < 6; ++k) {
        texts.push_back(random_text(rng, 64 + rng() % 2000));
        texts.push_back(random_utf8(rng, 64 + rng() % 2000, k % 2 == 1));
    }
    constexpr int kForecastModes[] = {kModeImport, kModeLatex, kModeHtml, kModePc, kMode7bit, kModeWin,
                                      kModeUpper, kModeAddNL, kModeHex};
    // Each text once more, so that every kind of table is met again.
    const size_t kinds = texts.size();
    for (size_t k = 0; k < kinds; ++k) texts.push_back(texts[k]);
    for (int m : kForecastModes)
        for (int32_t source : {int32_t(kStyleNone), int32_t(kStylePc), int32_t(kStyleNative)})
            for (int variant = 0; variant < 4; ++variant) {
                // The tables met so far, as a survey's run keeps them.
                KnownTables known;
                for (const Bytes& bytes : texts) {
                    // data[count] readable, as the reader leaves it.
                    Bytes held = bytes;
                    held.push_back(0);
                    ConvertOptions o;
                    o.mode = m;
                    o.source = source;
                    o.strict = variant & 1;
                    o.pass_over = kPassOver;
                    TextIn in{held.data(), long(bytes.size())};
                    in.leave_unchanged = variant & 2;
                    SCOPED_TRACE("mode " + std::to_string(m) + " source " + std::to_string(source) +
                                 " variant " + std::to_string(variant) + " of " +
                                 std::to_string(bytes.size()) + " bytes");
                    const Forecast f = forecast_text(in, o, true, &known);
                    const umx_detection d = detection_record(in.data, in.count, o);
                    EXPECT_EQ(f.found.style, d.style);
                    EXPECT_EQ(f.found.rule, d.rule);
                    EXPECT_EQ(f.found.flags, d.flags);
                    EXPECT_EQ(f.found.binary == nullptr, d.binary == nullptr);
                    for (int s = 0; s < kStyleCount; ++s) {
                        EXPECT_EQ(f.found.letters[s], d.letters[s]) << s;
                        EXPECT_EQ(f.found.candidate[s], d.candidate[s]) << s;
                    }
                    EXPECT_EQ(f.latex_spellings, describe_text(in.data, in.count, o).latex_spellings);
                    ConvertOptions counting = o;
                    counting.stamp = false;
                    struct Nowhere : ConversionSink {
                        void write(const char*, size_t) override {}
                    } nowhere;
                    EXPECT_EQ(differences(f.verdict, convert_text(in, counting, "", nowhere)), "");
                    EXPECT_EQ(forecast_text(in, o, false).found.style, d.style);
                }
    }
}
