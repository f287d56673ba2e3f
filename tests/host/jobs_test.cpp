// Files converted at once (-j): the same selection converted one at a
// time and eight at once gives the same files, byte for byte, and the same
// standard output, in the selection's order.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "faults_support.h"
#include "support.h"

using umxtest::folder_changes;
using umxtest::folder_state;
using umxtest::FolderState;
using umxtest::Launch;
using umxtest::make_pc_file;
using umxtest::occurrences;
using umxtest::run_umx;
using umxtest::RunResult;
using umxtest::ScratchDir;
using umxtest::set_fixed_mtime;
using umxtest::write_file;

namespace {

constexpr int kFiles = 1000;

// Text in one of the sources detection tells apart (or none, or UTF-8,
// or bytes of every value), `size` bytes long.
std::string sample_text(std::mt19937& rng, size_t size) {
    static const std::vector<std::string> kUmlauts[] = {
        {"\x84", "\x94", "\x81", "\xE1", "\x8E", "\xF8"},  // code page 437
        {"\x84", "\x94", "\x81", "\x9E", "\x99"},          // TOS
        {"\x8A", "\x9A", "\x9F", "\xA7", "\x80"},          // Macintosh
        {"\xE4", "\xF6", "\xFC", "\xDF", "\xC4"},          // ISO 8859-1
        {"\xC3\xA4", "\xC3\xB6", "\xC3\xBC", "\xC3\x9F"},  // UTF-8
        {"\"a", "\"o", "\"s", "\"U"},                      // LaTeX
        {"e"},                                             // no umlaut at all
    };
    const unsigned kind = rng() % 8;
    std::string text;
    while (text.size() < size) {
        if (kind == 7) {
            text += char(rng() & 0xFF);  // anything, NULs and CRs included: binary
            continue;
        }
        const auto& umlauts = kUmlauts[kind];
        text += "Gr";
        text += umlauts[rng() % umlauts.size()];
        text += rng() % 4 ? "n " : "\t";
        if (rng() % 8 == 0) text += rng() % 2 ? "\r\n" : "\n";
    }
    text.resize(size);
    return text;
}

// The selection, in `folder`: kFiles files of up to 6 KB (a few empty,
// a few with a backup already there), two large enough to be split among
// threads of their own, and entries that are passed over or fail.  The
// same every time; returns the arguments for umx.
std::vector<std::string> make_selection(const std::string& folder, bool large) {
    std::mt19937 rng(17);
    std::vector<std::string> args;
    for (int k = 0; k < kFiles; ++k) {
        char leaf[32];
        std::snprintf(leaf, sizeof leaf, "f%04d.txt", k);
        const std::string path = folder + "/" + leaf;
        const size_t size = rng() % 50 == 0 ? 0 : 1 + rng() % 6000;
        write_file(path, sample_text(rng, size));
        set_fixed_mtime(path);
        if (k % 97 == 5) write_file(path + "-BAK", "an older backup");
        // Passed over by what their bytes say, among the files converted.
        if (k % 89 == 7) write_file(path, "\x89PNG\r\n\x1A\n" + sample_text(rng, 100));
        if (k % 89 == 8)
            write_file(path, sample_text(rng, 300) +
                                 "\n\n/* --- converted with Umlautix :\n'a.txt'   300 Bytes   "
                                 "12: 0   1/ 1/2001\nfrom: PC\n--- */\n");
        args.push_back(path);
        if (large && (k == 100 || k == 400)) {
            const std::string big = folder + "/big" + std::to_string(k) + ".txt";
            make_pc_file(big, (9 << 20) + k);
            args.push_back(big);
        }
        if (k == 300) {
            ::symlink(leaf, (folder + "/link.txt").c_str());
            ::mkdir((folder + "/folder").c_str(), 0755);
            args.insert(args.end(), {folder + "/link.txt", folder + "/folder", folder + "/gone.txt"});
        }
    }
    return args;
}

struct Outcome {
    RunResult run;
    FolderState folder;                        // kinds, modes, owners, links
    std::map<std::string, std::string> bytes;  // every regular file's content
};

std::map<std::string, std::string> file_bytes(const std::string& folder) {
    std::map<std::string, std::string> all;
    for (const auto& leaf : umxtest::list_dir(folder)) {
        struct stat st;
        if (::lstat((folder + "/" + leaf).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            all[leaf] = umxtest::read_file(folder + "/" + leaf);
    }
    return all;
}

// The first file whose bytes differ, or that only one side has; empty
// when all are alike.
std::string first_difference(const std::map<std::string, std::string>& a,
                             const std::map<std::string, std::string>& b) {
    for (const auto& [leaf, bytes] : a) {
        auto it = b.find(leaf);
        if (it == b.end()) return leaf + " (only after -j 1)";
        if (it->second != bytes) return leaf;
    }
    for (const auto& [leaf, bytes] : b)
        if (!a.count(leaf)) return leaf + " (only after -j 8)";
    return "";
}

Outcome convert(const std::string& folder, const std::vector<std::string>& options,
                const char* jobs, bool large) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-j", jobs});
    const std::vector<std::string> files = make_selection(folder, large);
    args.insert(args.end(), files.begin(), files.end());
    Launch how{args};
    how.timeout = 600;
    Outcome o{run_umx(how), {}, {}};
    o.folder = folder_state(folder);
    o.bytes = file_bytes(folder);
    return o;
}

}  // namespace

TEST(Jobs, EightAtOnceGiveTheFilesAndOutputOfOneAtATime) {
    const struct {
        const char* what;
        std::vector<std::string> options;
        bool large;
        const char* every_file_prints;  // what the output holds once per file
    } cases[] = {
        {"backup, import", {}, true, " \n \t to: '"},
        {"beside, html", {"-o", "beside", "-m", "html"}, false, "\t\n\n\n"},
        {"in place, latex", {"-o", "inplace", "-m", "latex"}, false, "\t\n\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir("jobs");
        const std::string folder = dir / "sel";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const Outcome one = convert(folder, c.options, "1", c.large);
        ASSERT_TRUE(std::filesystem::remove_all(folder) > 0);
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const Outcome eight = convert(folder, c.options, "8", c.large);

        EXPECT_EQ(one.run.status, 1) << one.run.err;  // gone.txt, and the backups there
        // Converted: all but the empty, the backed-up, the passed-over and
        // the random ones (one in eight, binary by their bytes).
        EXPECT_GT(occurrences(one.run.out, c.every_file_prints), size_t(kFiles) * 2 / 3);
        EXPECT_EQ(occurrences(one.run.err, "is a binary file (PNG image; use --force), skipped"),
                  12u);
        EXPECT_EQ(occurrences(one.run.err, "already converted (it ends with the stamp"), 12u);
        EXPECT_EQ(eight.run.status, one.run.status);
        EXPECT_EQ(eight.run.err, one.run.err);
        EXPECT_TRUE(eight.run.out == one.run.out)
            << "standard output differs from byte "
            << std::mismatch(one.run.out.begin(), one.run.out.end(), eight.run.out.begin(),
                             eight.run.out.end())
                       .first -
                   one.run.out.begin();
        EXPECT_EQ(folder_changes(one.folder, eight.folder), "");
        EXPECT_EQ(eight.folder.size(), one.folder.size());
        EXPECT_EQ(first_difference(one.bytes, eight.bytes), "");
    }
}
