#include "restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "addon_abi.h"
#include "selection.h"

namespace {

struct Counts {
    int restored = 0;
    int skipped = 0;  // folders without -r: as a conversion passes them over
    int failed = 0;
    // The FILEs restored and the backups they took, by entry_identity: a
    // name met again later in the run (`umx --restore *` names a.txt and
    // a.txt-BAK) is done already, not a failure.
    std::unordered_set<std::string> done;
};

constexpr std::string_view kSuffix = kBackupSuffix;

void refuse(Counts& counts, const std::string& shown, const std::string& why) {
    std::fprintf(stderr, "umx: %s: %s, left as it is\n", quoted(shown).c_str(), why.c_str());
    ++counts.failed;
}

// Restores `leaf` in the open folder `dirfd` from its backup; both names
// are taken relative to that one folder, so the rename cannot be sent
// elsewhere between the look and the step.
void restore_one(int dirfd, const std::string& leaf, const std::string& shown, Counts& counts) {
    const std::string backup = leaf + kBackupSuffix;
    const std::string backup_shown = quoted(shown + kBackupSuffix);
    struct stat st;
    if (::fstatat(dirfd, backup.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return refuse(counts, shown,
                      errno == ENOENT ? "no backup " + backup_shown
                                      : "cannot access " + backup_shown + " (" +
                                            std::strerror(errno) + ")");
    }
    if (!S_ISREG(st.st_mode)) return refuse(counts, shown, backup_shown + " is not a regular file");
    struct stat file_st;
    if (::fstatat(dirfd, leaf.c_str(), &file_st, AT_SYMLINK_NOFOLLOW) == 0 &&
        file_st.st_dev == st.st_dev && file_st.st_ino == st.st_ino) {
        // FILE-BAK is a second name of FILE itself, as a conversion cut
        // short between making the backup and the result taking its name
        // leaves them: FILE is the original already.  A rename between two
        // names of one file does nothing and reports success, so the
        // backup name is taken away instead.
        if (::unlinkat(dirfd, backup.c_str(), 0) != 0)
            return refuse(counts, shown,
                          "cannot remove " + backup_shown + " (" + std::strerror(errno) + ")");
    } else if (::renameat(dirfd, backup.c_str(), dirfd, leaf.c_str()) != 0) {
        // One step: FILE is the original from the moment of the rename
        // on, and never missing.
        return refuse(counts, shown, std::string("cannot restore (") + std::strerror(errno) + ")");
    }
    ++counts.restored;
    counts.done.insert(entry_identity(dirfd, leaf));
    counts.done.insert(entry_identity(dirfd, backup));
}

// A named FILE: its folder is opened once, as a conversion opens it, and
// the rest is done relative to it.
void restore_named(const std::string& name, Counts& counts) {
    BDirectory folder;
    std::string leaf;
    if (status_t s = open_folder_of(name, &folder, &leaf); s != B_OK)
        return refuse(counts, name, std::string("cannot open its folder (") + status_text(s, "bad name") + ")");
    const int dirfd = folder.FD();
    struct stat st;
    const std::string id = entry_identity(dirfd, leaf);
    if (!id.empty() && counts.done.count(id)) {
        // Restored, or taken as a backup, earlier in this run.
    } else if (is_backup_name(leaf) &&
               ::fstatat(dirfd, (leaf + kBackupSuffix).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
               errno == ENOENT) {
        // FILE-BAK named itself, with no backup of its own: its FILE is
        // the one to restore.
        const size_t cut = kSuffix.size();
        restore_one(dirfd, leaf.substr(0, leaf.size() - cut), name.substr(0, name.size() - cut),
                    counts);
    } else {
        restore_one(dirfd, leaf, name, counts);
    }
}

bool is_folder(const std::string& name) {
    struct stat st;
    return ::lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int restore_files(const std::vector<std::string>& files, bool recursive) {
    Counts counts;
    for (const std::string& name : files) {
        if (!is_folder(name)) {
            restore_named(name, counts);
        } else if (!recursive) {
            std::fprintf(stderr, "umx: %s is a folder (use -r), skipped\n", quoted(name).c_str());
            ++counts.skipped;
        } else {
            // Every backup below the folder whose file is there beside it.
            walk_tree(
                name,
                [&](int dirfd, const char* leaf, const std::string& shown, const struct stat& st,
                    bool) {
                    const std::string_view l = leaf;
                    if (!S_ISREG(st.st_mode) || !is_backup_name(l)) return;
                    const std::string original(l.substr(0, l.size() - kSuffix.size()));
                    struct stat there;
                    if (::fstatat(dirfd, original.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) return;
                    restore_one(dirfd, original, shown.substr(0, shown.size() - kSuffix.size()),
                                counts);
                },
                &counts.failed);
        }
    }
    std::fprintf(stderr, "umx: %d restored, %d skipped, %d failed\n", counts.restored,
                 counts.skipped, counts.failed);
    return counts.failed ? 1 : 0;
}
