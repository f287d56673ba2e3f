// The library's walk as a program sees it: umx's verdict and reason for
// each entry of a tree, the orphan's restore as a step of its own, the
// conversion of what it took, and what the calls refuse.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "support.h"
#include "umlautix.h"

namespace {

const std::string kDosText("Gr\x81\xE1" "e\r\n");
const std::string kConverted("Gr\xC3\xBC\xC3\x9F" "e\n");

umx_options defaults() {
    umx_options o;
    umx_options_init(&o);
    o.pass_over = UMX_PASS_OVER;  // as umx without --force
    return o;
}

struct Seen {
    std::string path, top, below, words, message;
    int32_t verdict, reason, in_walk, told, mirrored, orphan;
    int64_t bytes;
};

std::vector<Seen> walk_all(const std::vector<std::string>& names, const umx_options& o,
                           int32_t flags) {
    std::vector<const char*> paths;
    for (const auto& n : names) paths.push_back(n.c_str());
    umx_walk* walk = nullptr;
    EXPECT_EQ(umx_walk_open(paths.data(), paths.size(), &o, flags, &walk), UMX_OK);
    std::vector<Seen> seen;
    umx_walk_entry e = UMX_WALK_ENTRY_INIT;
    int status;
    while ((status = umx_walk_next(walk, &e)) == UMX_OK)
        seen.push_back({e.path, e.top, e.below, e.words, e.message, e.verdict, e.reason,
                        e.in_walk, e.told, e.mirrored, e.orphan, e.bytes});
    EXPECT_EQ(status, UMX_WALK_END);
    EXPECT_EQ(umx_walk_next(walk, &e), UMX_WALK_END) << "the end stays the end";
    umx_walk_close(walk);
    return seen;
}

std::string reason_word(int32_t reason) {
    const char* w = umx_word(UMX_WORDS_REASON, reason);
    return w ? w : "";
}

// A tree with every entry the walk passes over by itself, beside files it
// takes: each comes in sorted order with umx's verdict, reason and words,
// whether umx tells it and whether -O copies it.
TEST(Walk, GivesEachEntryUmxsVerdictAndReason) {
    umxtest::ScratchDir dir;
    const std::string top = dir / "archiv";
    ASSERT_EQ(::mkdir(top.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((top + "/sub").c_str(), 0755), 0);
    umxtest::write_file(top + "/a.txt", kDosText);
    umxtest::write_file(top + "/b.txt", kDosText);
    umxtest::write_file(top + "/b.txt-BAK", "old");
    umxtest::write_file(top + "/c.txt-BAK", "orphan");
    umxtest::write_file(top + "/leer", "");
    ASSERT_EQ(::symlink("a.txt", (top + "/link").c_str()), 0);
    ASSERT_EQ(::mkfifo((top + "/pipe").c_str(), 0644), 0);
    umxtest::write_file(top + "/setid", kDosText);
    ASSERT_EQ(::chmod((top + "/setid").c_str(), 04755), 0);
    umxtest::write_file(top + "/.umx-1-2-3-4-5.tmp", kDosText);
    umxtest::write_file(top + "/sub/d.txt", kDosText);
    const std::string named = dir / "einzeln.txt";
    umxtest::write_file(named, kDosText);

    struct Row {
        std::string path;
        int32_t verdict;
        const char* reason;  // its word; "" when taken
        int32_t told, mirrored, orphan;
        std::string words;
    };
    const Row rows[] = {
        {top + "/.umx-1-2-3-4-5.tmp", UMX_WALK_PASS_OVER, "temporary", 1, 0, 0,
         "is a temporary file of umx"},
        {top + "/a.txt", UMX_WALK_TAKE, "", 0, 0, 0, ""},
        {top + "/b.txt", UMX_WALK_PASS_OVER, "converted", 0, 1, 0,
         "already converted: '" + top + "/b.txt-BAK' exists"},
        {top + "/b.txt-BAK", UMX_WALK_PASS_OVER, "backup", 0, 1, 0, "is a backup"},
        {top + "/c.txt-BAK", UMX_WALK_PASS_OVER, "backup", 0, 1, 1,
         "is a backup whose file is missing (umx --restore puts it back)"},
        {top + "/leer", UMX_WALK_PASS_OVER, "empty", 1, 1, 0, "is empty"},
        {top + "/link", UMX_WALK_PASS_OVER, "link", 1, 1, 0, "is a symbolic link"},
        {top + "/pipe", UMX_WALK_PASS_OVER, "special", 1, 0, 0, "is not a regular file"},
        {top + "/setid", UMX_WALK_PASS_OVER, "set_id", 1, 1, 0,
         "has the set-user-ID or set-group-ID bit"},
        {top + "/sub/d.txt", UMX_WALK_TAKE, "", 0, 0, 0, ""},
        {named, UMX_WALK_TAKE, "", 0, 0, 0, ""},
        // Named a second time: looked at once.
    };
    const std::vector<Seen> seen =
        walk_all({top, named, dir / "./einzeln.txt"}, defaults(), UMX_WALK_RECURSIVE);
    ASSERT_EQ(seen.size(), std::size(rows));
    for (size_t i = 0; i < seen.size(); ++i) {
        const Row& r = rows[i];
        const Seen& s = seen[i];
        SCOPED_TRACE(r.path);
        EXPECT_EQ(s.path, r.path);
        EXPECT_EQ(s.verdict, r.verdict);
        EXPECT_EQ(reason_word(s.reason), r.reason);
        EXPECT_EQ(s.told, r.told);
        EXPECT_EQ(s.mirrored, r.mirrored);
        EXPECT_EQ(s.orphan, r.orphan);
        EXPECT_EQ(s.words, r.words);
        EXPECT_EQ(s.message, r.verdict == UMX_WALK_TAKE
                                 ? std::string()
                                 : "'" + r.path + "' " + r.words + ", skipped");
        const bool in_walk = r.path != named;
        EXPECT_EQ(s.in_walk, in_walk);
        EXPECT_EQ(s.top, in_walk ? top : "");
        EXPECT_EQ(s.below, r.path == top + "/sub/d.txt" ? "sub" : "");
    }
    EXPECT_EQ(seen[1].bytes, int64_t(kDosText.size()));

    // Named one by one: a folder without the flag, an empty file with
    // UMX_WALK_EMPTY_FILES, a backup beside its file taken without
    // pass_over (umx --force), a missing name failed.
    umx_options force = defaults();
    force.pass_over = UMX_PASS_OVER_NONE;
    const std::vector<Seen> one_by_one =
        walk_all({top, top + "/leer", top + "/b.txt-BAK", dir / "fehlt"}, force,
                 UMX_WALK_EMPTY_FILES);
    ASSERT_EQ(one_by_one.size(), 4u);
    EXPECT_EQ(reason_word(one_by_one[0].reason), "folder");
    EXPECT_EQ(one_by_one[0].words, "is a folder (use -r)");
    EXPECT_EQ(one_by_one[1].verdict, UMX_WALK_TAKE);
    EXPECT_EQ(one_by_one[2].verdict, UMX_WALK_TAKE);
    EXPECT_EQ(one_by_one[3].verdict, UMX_WALK_FAILED);
    EXPECT_EQ(one_by_one[3].message,
              "cannot access '" + (dir / "fehlt") + "': No such file or directory");
}

// A bind mount inside the tree (the same device) is another file system
// to the walk: passed over and told, nothing below it given.
TEST(Walk, EntersNoOtherMount) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    umxtest::ScratchDir dir;
    for (const char* folder : {"tree", "tree/inner", "elsewhere"})
        ASSERT_EQ(::mkdir((dir / folder).c_str(), 0755), 0);
    umxtest::write_file(dir / "tree/a.txt", kDosText);
    umxtest::write_file(dir / "elsewhere/b.txt", kDosText);
    if (::mount((dir / "elsewhere").c_str(), (dir / "tree/inner").c_str(), nullptr, MS_BIND,
                nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{dir / "tree/inner"};
    const std::vector<Seen> seen = walk_all({dir / "tree"}, defaults(), UMX_WALK_RECURSIVE);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, dir / "tree/a.txt");
    EXPECT_EQ(seen[0].verdict, UMX_WALK_TAKE);
    EXPECT_EQ(seen[1].path, dir / "tree/inner");
    EXPECT_EQ(reason_word(seen[1].reason), "other_fs");
    EXPECT_EQ(seen[1].message, "'" + (dir / "tree/inner") + "' is on another file system, skipped");
    EXPECT_TRUE(seen[1].told);
    EXPECT_FALSE(seen[1].mirrored);
}

// With output_dir: the walk does not enter it, a file whose result is
// there is passed over, no backup tells of an earlier run; what it takes
// converts into the mirrored folder, made where missing, and UTF-8 the
// walk found is left as it is.
TEST(Walk, IntoAFolderMirrorsTheTreeAndPassesOverResultsThere) {
    umxtest::ScratchDir dir;
    const std::string top = dir / "archiv";
    const std::string out = top + "/out";
    ASSERT_EQ(::mkdir(top.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((top + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    umxtest::write_file(top + "/a.txt", kDosText);
    umxtest::write_file(top + "/a.txt-BAK", kDosText);
    umxtest::write_file(top + "/sub/d.txt", kDosText);
    umxtest::write_file(top + "/sub/utf8.txt", kConverted);
    umxtest::write_file(out + "/a.txt", "mine");
    umx_options o = defaults();
    o.stamp = 0;
    o.output_dir = out.c_str();

    const std::vector<const char*> paths = {top.c_str()};
    umx_walk* walk = nullptr;
    ASSERT_EQ(umx_walk_open(paths.data(), 1, &o, UMX_WALK_RECURSIVE, &walk), UMX_OK);
    std::vector<std::string> order;
    std::vector<int> converted;
    umx_walk_entry e = UMX_WALK_ENTRY_INIT;
    while (umx_walk_next(walk, &e) == UMX_OK) {
        order.push_back(std::string(e.path) + " " + reason_word(e.reason));
        if (e.verdict == UMX_WALK_TAKE) {
            umx_result r = UMX_RESULT_INIT;
            converted.push_back(umx_convert_entry(&e, &o, &r));
            if (converted.back() == UMX_PASSED_OVER) {
                EXPECT_EQ(r.passed_over, UMX_PASSED_ALREADY_UTF8);
            }
        } else if (e.reason == UMX_REASON_TARGET) {
            EXPECT_EQ(std::string(e.message),
                      "'" + top + "/a.txt': '" + out + "/a.txt' exists (use --force), skipped");
            EXPECT_FALSE(e.told);
            EXPECT_FALSE(e.mirrored);
        }
    }
    umx_walk_close(walk);
    EXPECT_EQ(order, (std::vector<std::string>{top + "/a.txt target", top + "/a.txt-BAK backup",
                                               top + "/sub/d.txt ", top + "/sub/utf8.txt "}));
    EXPECT_EQ(converted, (std::vector<int>{UMX_OK, UMX_PASSED_OVER}));
    EXPECT_EQ(umxtest::escaped(umxtest::read_file(out + "/sub/d.txt")),
              umxtest::escaped(kConverted));
    EXPECT_FALSE(umxtest::exists(out + "/sub/utf8.txt"));
    EXPECT_EQ(umxtest::read_file(out + "/a.txt"), "mine");
    EXPECT_EQ(umxtest::read_file(top + "/sub/d.txt"), kDosText);

    // Named, the UTF-8 file is converted as umx converts a named FILE.
    e = UMX_WALK_ENTRY_INIT;
    const std::string named = top + "/sub/utf8.txt";
    e.path = named.c_str();
    e.below = "";
    o.output_dir = nullptr;
    o.stamp = 1;
    umx_result r = UMX_RESULT_INIT;
    EXPECT_EQ(umx_convert_entry(&e, &o, &r), UMX_OK) << r.reason;
    EXPECT_EQ(umxtest::read_file(named + "-BAK"), kConverted);
}

// Into a folder that another user may write in, as umx -O: a link of
// theirs in its place is not followed and their folder is not used, so
// that a caller running as root makes and writes nothing outside it.
TEST(Walk, IntoAFolderNeverThroughAnotherUsersLink) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root against an unprivileged user";
    constexpr uid_t kNobody = 65534;
    umxtest::ScratchDir dir;
    const std::string top = dir / "archiv";
    const std::string out = dir / "out";
    const std::string elsewhere = dir / "elsewhere";
    for (const std::string& d : {top, top + "/sub", top + "/theirs", out, elsewhere})
        ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
    umxtest::write_file(top + "/sub/d.txt", kDosText);
    umxtest::write_file(top + "/theirs/e.txt", kDosText);
    ASSERT_EQ(::chown(out.c_str(), kNobody, kNobody), 0);
    // Their link where the mirror of sub goes, their folder for theirs.
    ASSERT_EQ(::symlink(elsewhere.c_str(), (out + "/sub").c_str()), 0);
    ASSERT_EQ(::lchown((out + "/sub").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::mkdir((out + "/theirs").c_str(), 0777), 0);
    ASSERT_EQ(::chown((out + "/theirs").c_str(), kNobody, kNobody), 0);
    umx_options o = defaults();
    o.output_dir = out.c_str();
    const std::vector<const char*> paths = {top.c_str()};
    umx_walk* walk = nullptr;
    ASSERT_EQ(umx_walk_open(paths.data(), 1, &o, UMX_WALK_RECURSIVE, &walk), UMX_OK);
    std::vector<std::string> reasons;
    umx_walk_entry e = UMX_WALK_ENTRY_INIT;
    while (umx_walk_next(walk, &e) == UMX_OK) {
        if (e.verdict != UMX_WALK_TAKE) continue;
        umx_result r = UMX_RESULT_INIT;
        EXPECT_EQ(umx_convert_entry(&e, &o, &r), UMX_ERROR_FILE) << e.path;
        reasons.push_back(r.reason);
    }
    umx_walk_close(walk);
    ASSERT_EQ(reasons.size(), 2u);
    EXPECT_NE(reasons[0].find("a symbolic link or no folder, not followed"), std::string::npos)
        << reasons[0];
    EXPECT_NE(reasons[1].find("it belongs to another user"), std::string::npos) << reasons[1];
    EXPECT_TRUE(umxtest::list_dir(elsewhere).empty());
    EXPECT_TRUE(umxtest::list_dir(out + "/theirs").empty());
}

// An orphaned backup is put back only when asked: the walk's next entry
// is then its file, taken; never over an entry of that name.
TEST(Walk, RestoresAnOrphanedBackupWhenAsked) {
    umxtest::ScratchDir dir;
    const std::string backup = dir / "brief.txt-BAK";
    umxtest::write_file(backup, kDosText);
    const std::vector<const char*> paths = {backup.c_str()};
    const umx_options o = defaults();
    umx_walk* walk = nullptr;
    ASSERT_EQ(umx_walk_open(paths.data(), 1, &o, 0, &walk), UMX_OK);
    umx_walk_entry e = UMX_WALK_ENTRY_INIT;
    ASSERT_EQ(umx_walk_next(walk, &e), UMX_OK);
    ASSERT_TRUE(e.orphan);
    umx_result r = UMX_RESULT_INIT;
    ASSERT_EQ(umx_walk_restore(walk, &r), UMX_OK) << r.reason;
    EXPECT_EQ(umxtest::read_file(dir / "brief.txt"), kDosText);
    EXPECT_FALSE(umxtest::exists(backup));
    ASSERT_EQ(umx_walk_next(walk, &e), UMX_OK);
    EXPECT_EQ(std::string(e.path), dir / "brief.txt");
    EXPECT_EQ(e.verdict, UMX_WALK_TAKE);
    EXPECT_EQ(umx_walk_restore(walk, &r), UMX_ERROR_ARGUMENT) << "no orphan the last";
    EXPECT_EQ(umx_walk_next(walk, &e), UMX_WALK_END);
    umx_walk_close(walk);

    // Its file came back meanwhile: the backup stays, and so does the file.
    ASSERT_EQ(::unlink((dir / "brief.txt").c_str()), 0);
    umxtest::write_file(backup, "second");
    ASSERT_EQ(umx_walk_open(paths.data(), 1, &o, 0, &walk), UMX_OK);
    ASSERT_EQ(umx_walk_next(walk, &e), UMX_OK);
    ASSERT_TRUE(e.orphan);
    umxtest::write_file(dir / "brief.txt", "new");
    EXPECT_EQ(umx_walk_restore(walk, &r), UMX_ERROR_FILE);
    EXPECT_NE(std::string(r.reason).find("cannot be restored: File exists"), std::string::npos)
        << r.reason;
    EXPECT_EQ(umxtest::read_file(dir / "brief.txt"), "new");
    EXPECT_EQ(umxtest::read_file(backup), "second");
    umx_walk_close(walk);
}

// In place no backup is taken, not even named with pass_over none, and
// an orphan put back is not given to convert: its conversion would leave
// no copy of its original.
TEST(Walk, InPlaceTakesNoBackup) {
    umxtest::ScratchDir dir;
    const std::string backup = dir / "brief.txt-BAK";
    umxtest::write_file(backup, kDosText);
    const std::vector<const char*> paths = {backup.c_str()};
    umx_options o = defaults();
    o.naming = UMX_NAMING_IN_PLACE;
    o.pass_over = UMX_PASS_OVER_NONE;
    umx_walk* walk = nullptr;
    ASSERT_EQ(umx_walk_open(paths.data(), 1, &o, 0, &walk), UMX_OK);
    umx_walk_entry e = UMX_WALK_ENTRY_INIT;
    ASSERT_EQ(umx_walk_next(walk, &e), UMX_OK);
    EXPECT_EQ(e.verdict, UMX_WALK_PASS_OVER);
    ASSERT_TRUE(e.orphan);
    umx_result r = UMX_RESULT_INIT;
    ASSERT_EQ(umx_walk_restore(walk, &r), UMX_OK) << r.reason;
    EXPECT_EQ(umx_walk_next(walk, &e), UMX_WALK_END);
    umx_walk_close(walk);
    EXPECT_EQ(umxtest::read_file(dir / "brief.txt"), kDosText);

    // Its file there, the backup named is passed over all the same.
    umxtest::write_file(backup, kDosText);
    ASSERT_EQ(umx_walk_open(paths.data(), 1, &o, 0, &walk), UMX_OK);
    ASSERT_EQ(umx_walk_next(walk, &e), UMX_OK);
    EXPECT_EQ(e.verdict, UMX_WALK_PASS_OVER);
    EXPECT_EQ(e.reason, UMX_REASON_BACKUP);
    EXPECT_FALSE(e.orphan);
    umx_walk_close(walk);
}

TEST(Walk, RefusesWhatItCannotUse) {
    umxtest::ScratchDir dir;
    const std::string file = dir / "a.txt";
    umxtest::write_file(file, kDosText);
    const char* paths[] = {file.c_str()};
    const char* null_path[] = {nullptr};
    umx_options o = defaults();
    umx_walk* walk = reinterpret_cast<umx_walk*>(&o);
    EXPECT_EQ(umx_walk_open(paths, 1, &o, 0, nullptr), UMX_ERROR_ARGUMENT);
    EXPECT_EQ(umx_walk_open(nullptr, 1, &o, 0, &walk), UMX_ERROR_ARGUMENT);
    EXPECT_EQ(umx_walk_open(null_path, 1, &o, 0, &walk), UMX_ERROR_ARGUMENT);
    EXPECT_EQ(umx_walk_open(paths, 1, nullptr, 0, &walk), UMX_ERROR_ARGUMENT);
    EXPECT_EQ(umx_walk_open(paths, 1, &o, 4, &walk), UMX_ERROR_ARGUMENT) << "an unknown flag";
    o.naming = 7;
    EXPECT_EQ(umx_walk_open(paths, 1, &o, 0, &walk), UMX_ERROR_ARGUMENT);
    EXPECT_EQ(walk, nullptr);
    o = defaults();
    ASSERT_EQ(umx_walk_open(paths, 1, &o, 0, &walk), UMX_OK);
    umx_walk_entry small = UMX_WALK_ENTRY_INIT;
    small.size = 2;
    EXPECT_EQ(umx_walk_next(walk, &small), UMX_ERROR_ARGUMENT);
    EXPECT_EQ(umx_walk_next(nullptr, &small), UMX_ERROR_ARGUMENT);
    EXPECT_EQ(umx_walk_restore(walk, nullptr), UMX_ERROR_ARGUMENT) << "nothing given yet";
    // An entry of the first fields alone gets those, nothing past them.
    struct {
        umx_walk_entry head;
        char guard[8];
    } cut;
    std::memset(&cut, 0x5A, sizeof cut);
    cut.head.size = offsetof(umx_walk_entry, bytes);
    ASSERT_EQ(umx_walk_next(walk, &cut.head), UMX_OK);
    EXPECT_EQ(cut.head.verdict, UMX_WALK_TAKE);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&cut.head)[offsetof(umx_walk_entry, bytes)], 0x5A);
    umx_walk_close(walk);
    umx_walk_close(nullptr);

    // The conversion takes only what a walk took, and leaves the file.
    umx_walk_entry e = UMX_WALK_ENTRY_INIT;
    e.path = file.c_str();
    e.verdict = UMX_WALK_PASS_OVER;
    umx_result r = UMX_RESULT_INIT;
    EXPECT_EQ(umx_convert_entry(&e, &o, &r), UMX_ERROR_ARGUMENT);
    e.verdict = UMX_WALK_TAKE;
    e.path = nullptr;
    EXPECT_EQ(umx_convert_entry(&e, &o, &r), UMX_ERROR_ARGUMENT);
    EXPECT_EQ(umx_convert_entry(nullptr, &o, &r), UMX_ERROR_ARGUMENT);
    EXPECT_EQ(umxtest::read_file(file), kDosText);
    EXPECT_FALSE(umxtest::exists(file + "-BAK"));
}

}  // namespace
