#include "restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <algorithm>
#include <unordered_set>

#include "addon_abi.h"
#include "backup_record.h"
#include "content_hash.h"
#include "passed_over.h"
#include "safe_write.h"
#include "selection.h"
#include "storage/os.h"

namespace {

struct Counts {
    bool force = false;  // a FILE changed since its conversion is replaced all the same
    Reconversion reconvert;
    int restored = 0;
    int skipped = 0;  // folders without -r, or on another mount: as a conversion passes them over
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

// Whether the open file `fd` (its status `file`, named `leaf`) is still
// exactly what the conversion that made the backup (open `backup_fd`,
// its status `backup`) wrote.  Its record says what that was: its size
// and the checksum of its content, and the backup's size.  Where it has
// none (a file system without extended attributes, a copy that lost
// them, a conversion by an earlier version), its stamp must name its
// leaf and the backup's size, and its body must be what the backup
// converts to with this run's settings.  Nothing done to the backup
// alone (a chmod, an attribute, a hard link, touch -r) decides.
bool still_as_converted(int fd, const std::string& leaf, const struct stat& file, int backup_fd,
                        const struct stat& backup, const Reconversion& reconvert) {
    char text[128];
    const ssize_t n = umx::os::fgetxattr(fd, kBackupRecordAttribute, text, sizeof text);
    ResultRecord record;
    uint64_t sum = 0;
    if (n >= 0 && read_record(std::string_view(text, size_t(n)), &record))
        // A backup larger than the record says was written to after the
        // commit by a program that had the original open: it holds every
        // byte of the original and more, and FILE, still exactly what was
        // written, loses nothing by giving way to it.
        return record.size == file.st_size && record.backup_size <= backup.st_size &&
               checksum_of(fd, -1, &sum) && sum == record.checksum;
    char tail[kStampTail];
    const off_t want = std::min<off_t>(file.st_size, off_t(sizeof tail));
    if (umx::os::pread(fd, tail, size_t(want), file.st_size - want) != want) return false;
    const std::string_view end(tail, size_t(want));
    // The name as stamps show it, and as stamps before UTF-8 names did.
    auto named = [&](const std::string& shown) {
        return std::string(kStampOpening) + "'" + shown + "'   " + std::to_string(backup.st_size) +
               " Bytes   ";
    };
    const size_t stamp_at = end.rfind(kStampOpening);
    auto stamp_names = [&](const std::string& shown) {
        const size_t at = end.rfind(named(shown));
        return at != std::string_view::npos && at == stamp_at;
    };
    if (!ends_with_stamp(end) || !(stamp_names(stamp_leaf(leaf)) || stamp_names(leaf)))
        return false;
    const off_t body = file.st_size - off_t(end.size() - stamp_at);
    uint64_t converted = 0;
    long long converted_size = -1;
    return reconvert && checksum_of(fd, body, &sum) &&
           reconvert(backup_fd, &converted, &converted_size) && converted_size == body &&
           converted == sum;
}

// Whether FILE, open as `fd` and found as `looked` to be what the
// conversion wrote, changed since: its read lease broken (a program
// opened it for writing) or its size or modification time moved.
bool changed_since(int fd, const struct stat& looked, bool leased) {
    if (leased && umx::os::fcntl(fd, F_GETLEASE) != F_RDLCK) return true;
    struct stat now;
    return umx::os::fstat(fd, &now) != 0 || now.st_size != looked.st_size ||
           now.st_mtim.tv_sec != looked.st_mtim.tv_sec ||
           now.st_mtim.tv_nsec != looked.st_mtim.tv_nsec;
}

// Where names cannot be exchanged (FUSE, some network file systems), the
// backup is renamed over FILE.  A lease there does not see a writer
// through the file system below a FUSE mount or on another machine, so
// the converted file keeps a second name, a temporary one, until the look
// after the rename has passed: a write to it in that moment puts it back
// under its name and the original under the backup name again, rather
// than losing the write with the replaced file.
int put_backup_by_rename(int dirfd, const std::string& leaf, const std::string& backup, int fd,
                         const struct stat& looked, bool leased) {
    std::string second;
    (void)link_temporary_name(dirfd, leaf.c_str(), &second);
    if (changed_since(fd, looked, leased)) {
        if (!second.empty()) umx::os::unlinkat(dirfd, second.c_str(), 0);
        return ECANCELED;
    }
    if (umx::os::renameat(dirfd, backup.c_str(), dirfd, leaf.c_str()) != 0) {
        const int err = errno;
        if (!second.empty()) umx::os::unlinkat(dirfd, second.c_str(), 0);
        return err;
    }
    if (second.empty()) return 0;
    if (changed_since(fd, looked, leased) &&
        umx::os::linkat(dirfd, leaf.c_str(), dirfd, backup.c_str(), 0) == 0) {
        if (umx::os::renameat(dirfd, second.c_str(), dirfd, leaf.c_str()) == 0) return ECANCELED;
        // The original keeps the name; the changed file is kept, never
        // removed, under a name no later run clears.
        umx::os::unlinkat(dirfd, backup.c_str(), 0);
        std::string kept;
        keep_as_converted(dirfd, second.c_str(), leaf.c_str(), &kept);
        return ECANCELED;
    }
    umx::os::unlinkat(dirfd, second.c_str(), 0);
    return 0;
}

// Puts the backup in the place of FILE, open as `fd`: the two names are
// exchanged, FILE as it was is looked at once more, and only while it is
// unchanged is its name, the backup's now, taken away; else the exchange
// is undone.  So a write to FILE between the look at its content and the
// step (an appender's) is never thrown away with it.  Where names cannot
// be exchanged (FUSE), put_backup_by_rename.  0, ECANCELED when FILE
// changed (`kept_as_backup`: it stays under the backup's name, the
// original under its own), or an errno (each name as it was).
int put_backup_in_place(int dirfd, const std::string& leaf, const std::string& backup, int fd,
                        const struct stat& looked, bool leased, bool* kept_as_backup) {
    if (umx::os::renameat2(dirfd, backup.c_str(), dirfd, leaf.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
        return put_backup_by_rename(dirfd, leaf, backup, fd, looked, leased);
    }
    if (changed_since(fd, looked, leased)) {
        *kept_as_backup =
            umx::os::renameat2(dirfd, backup.c_str(), dirfd, leaf.c_str(), RENAME_EXCHANGE) != 0;
        return ECANCELED;
    }
    if (umx::os::unlinkat(dirfd, backup.c_str(), 0) == 0) return 0;
    // The converted file cannot be let go: the exchange is undone, so that
    // each name holds what it held and the file counts as left as it was.
    const int err = errno;
    umx::os::renameat2(dirfd, backup.c_str(), dirfd, leaf.c_str(), RENAME_EXCHANGE);
    return err;
}

// Restores `leaf` in the open folder `dirfd` from its backup; both names
// are taken relative to that one folder, so the rename cannot be sent
// elsewhere between the look and the step.  A FILE that is there is
// replaced only when it is still what the conversion wrote (or with
// --force), and, in a sticky folder, never by another user's backup.
void restore_one(int dirfd, const std::string& leaf, const std::string& shown, Counts& counts) {
    const std::string backup = leaf + kBackupSuffix;
    const std::string backup_shown = quoted(shown + kBackupSuffix);
    struct stat st;
    if (umx::os::fstatat(dirfd, backup.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return refuse(counts, shown,
                      errno == ENOENT ? "no backup " + backup_shown
                                      : "cannot access " + backup_shown + " (" +
                                            std::strerror(errno) + ")");
    }
    if (!S_ISREG(st.st_mode)) return refuse(counts, shown, backup_shown + " is not a regular file");
    const int fd =
        umx::os::openat(dirfd, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat file_st;
    if (fd < 0 && errno == ENOENT) {
        // The file is missing (a run ended between the backup's two
        // steps, or the file was removed): the backup takes the free name,
        // and never one that is taken meanwhile.
        if (umx::os::rename_noreplace(dirfd, backup.c_str(), leaf.c_str()) != 0)
            return refuse(counts, shown,
                          std::string("cannot restore (") + std::strerror(errno) + ")");
    } else if (fd < 0 || umx::os::fstat(fd, &file_st) != 0) {
        const int err = errno;
        if (fd >= 0) umx::os::close(fd);
        return refuse(counts, shown, std::string("cannot look at it (") + std::strerror(err) + ")");
    } else if (file_st.st_dev == st.st_dev && file_st.st_ino == st.st_ino) {
        umx::os::close(fd);
        // FILE-BAK is a second name of FILE itself, as a conversion cut
        // short between making the backup and the result taking its name
        // leaves them: FILE is the original already.  A rename between two
        // names of one file does nothing and reports success, so the
        // backup name is taken away instead.
        if (umx::os::unlinkat(dirfd, backup.c_str(), 0) != 0)
            return refuse(counts, shown,
                          "cannot remove " + backup_shown + " (" + std::strerror(errno) + ")");
    } else {
        struct stat folder;
        // In a sticky folder anyone may make a name: a backup planted by
        // another user would replace this user's file with theirs.
        const bool others_backup = st.st_uid != file_st.st_uid &&
                                   umx::os::fstat(dirfd, &folder) == 0 &&
                                   (folder.st_mode & S_ISVTX) && st.st_uid != folder.st_uid;
        bool as_converted = counts.force;
        // A read lease from before its content is looked at: a program
        // that opens FILE for writing later breaks it, and the look after
        // the step sees that.  One that has it open for writing now gives
        // none: FILE is in use.
        bool leased = false;
        if (!counts.force && S_ISREG(file_st.st_mode) && !others_backup &&
            umx::os::fcntl(fd, F_SETSIG, SIGURG) == 0) {
            leased = umx::os::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
            if (!leased && errno == EAGAIN) {
                umx::os::close(fd);
                return refuse(counts, shown, "in use by another program");
            }
        }
        if (!as_converted && S_ISREG(file_st.st_mode)) {
            // The backup as it is now: the one looked at, not one put there since.
            const int backup_fd = umx::os::openat(dirfd, backup.c_str(),
                                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat now;
            as_converted = backup_fd >= 0 && umx::os::fstat(backup_fd, &now) == 0 &&
                           now.st_dev == st.st_dev && now.st_ino == st.st_ino &&
                           still_as_converted(fd, leaf, file_st, backup_fd, now, counts.reconvert);
            if (backup_fd >= 0) umx::os::close(backup_fd);
        }
        if (others_backup || !as_converted) {
            umx::os::close(fd);
            return refuse(counts, shown,
                          others_backup ? backup_shown + " belongs to another user"
                                        : "changed since it was converted (use --force)");
        }
        // FILE is the original from the moment of the exchange (or the
        // rename) on, and never missing.
        bool kept_as_backup = false;
        const int err =
            counts.force
                ? (umx::os::renameat(dirfd, backup.c_str(), dirfd, leaf.c_str()) == 0 ? 0 : errno)
                : put_backup_in_place(dirfd, leaf, backup, fd, file_st, leased, &kept_as_backup);
        umx::os::close(fd);
        if (err == ECANCELED)
            return refuse(counts, shown,
                          kept_as_backup ? "changed while being restored: the original is back, "
                                           "the changed file is kept as " + backup_shown
                                         : "changed while being restored");
        if (err)
            return refuse(counts, shown, std::string("cannot restore (") + std::strerror(err) + ")");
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
    clear_dead_temporaries_in(dirfd, folder_shown_of(name, leaf));
    struct stat st;
    const std::string id = entry_identity(dirfd, leaf);
    if (!id.empty() && counts.done.count(id)) {
        // Restored, or taken as a backup, earlier in this run.
    } else if (is_backup_name(leaf) &&
               umx::os::fstatat(dirfd, (leaf + kBackupSuffix).c_str(), &st,
                                AT_SYMLINK_NOFOLLOW) != 0 &&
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
    return umx::os::lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int restore_files(const std::vector<std::string>& files, bool recursive, bool force,
                  const Reconversion& reconvert) {
    Counts counts;
    counts.force = force;
    counts.reconvert = reconvert;
    for (const std::string& name : files) {
        if (!is_folder(name)) {
            restore_named(name, counts);
        } else if (!recursive) {
            std::fprintf(stderr, "umx: %s is a folder (use -r), skipped\n", quoted(name).c_str());
            ++counts.skipped;
        } else {
            // Every backup below the folder, its file beside it or not.
            walk_tree(
                name,
                [&](int dirfd, const char* leaf, const std::string& shown, const struct stat& st,
                    bool other_fs) {
                    if (other_fs) {
                        // As a conversion's walk passes it over.
                        std::fprintf(stderr, "umx: %s is on another file system, skipped\n",
                                     quoted(shown).c_str());
                        ++counts.skipped;
                        return;
                    }
                    const std::string_view l = leaf;
                    if (!S_ISREG(st.st_mode) || !is_backup_name(l)) return;
                    const std::string original(l.substr(0, l.size() - kSuffix.size()));
                    restore_one(dirfd, original, shown.substr(0, shown.size() - kSuffix.size()),
                                counts);
                },
                &counts.failed, nullptr, true);
        }
    }
    std::fprintf(stderr, "umx: %d restored, %d skipped, %d failed\n", counts.restored,
                 counts.skipped, counts.failed);
    return counts.failed ? 1 : 0;
}
