#include "selection_rules.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "backup_record.h"
#include "file_names.h"
#include "quoted.h"
#include "storage/os.h"

namespace {

// The summary's words for each SkipKind (one, several) and its key.
struct KindWords {
    const char* one;
    const char* many;
    const char* key;
};
constexpr KindWords kKindWords[kSkipKindCount] = {
    {"folder", "folders", "folder"},
    {"folder on another file system", "folders on other file systems", "other_fs"},
    {"symbolic link", "symbolic links", "link"},
    {"special file", "special files", "special"},
    {"empty file", "empty files", "empty"},
    {"set-ID file", "set-ID files", "set_id"},
    {"backup", "backups", "backup"},
    {"temporary file", "temporary files", "temporary"},
    {"binary file", "binary files", "binary"},
    {"already converted", "already converted", "converted"},
    {"target there", "targets there", "target"},
    {"without a German letter", "without a German letter", "no_source"},
    {"already UTF-8", "already UTF-8", "already_utf8"},
};

bool exists_at(int dirfd, const std::string& leaf) {
    struct stat st;
    return umx::os::fstatat(dirfd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The folder part of `leaf`, a name or a path.
std::string folder_part(std::string_view leaf) {
    const size_t slash = leaf.rfind('/');
    return slash == std::string_view::npos ? "."
           : slash == 0                    ? "/"
                                           : std::string(leaf.substr(0, slash));
}

// The folder's device and inode, "dev:ino"; empty when it cannot be
// looked at.
std::string folder_identity(int dirfd, const std::string& folder) {
    struct stat st;
    if (umx::os::fstatat(dirfd, folder.c_str(), &st, 0) != 0) return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string last_part(std::string_view leaf) {
    const size_t slash = leaf.rfind('/');
    return std::string(slash == std::string_view::npos ? leaf : leaf.substr(slash + 1));
}

std::string with_slash(const std::string& folder) {
    return folder + (folder.back() == '/' ? "" : "/");
}

std::vector<std::string> sorted_names(int dirfd) {
    std::vector<std::string> names;
    const int fd = umx::os::dup(dirfd);
    if (fd < 0) return names;
    DIR* d = umx::os::fdopendir(fd);
    if (!d) {
        umx::os::close(fd);
        return names;
    }
    while (const dirent* e = umx::os::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    umx::os::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// A bind mount of the same file system has the same device: only the
// mount's ID (statx, from Linux 5.8 on; else the device alone) tells it.
bool mount_of(int fd, uint64_t* id) {
    struct statx sx = {};
    if (umx::os::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &sx) != 0 ||
        !(sx.stx_mask & STATX_MNT_ID))
        return false;
    *id = sx.stx_mnt_id;
    return true;
}

}  // namespace

const char* skip_kind_words(SkipKind kind, int n) {
    return n == 1 ? kKindWords[kind].one : kKindWords[kind].many;
}

const char* skip_kind_key(SkipKind kind) { return kKindWords[kind].key; }

bool mirrored_as_it_is(SkipKind kind) {
    return kind == kSkipLink || kind == kSkipEmpty || kind == kSkipSetId || kind == kSkipBackup ||
           kind == kSkipConverted || kind == kSkipBinary || kind == kSkipNoSource ||
           kind == kSkipAlreadyUtf8;
}

bool told_by_default(SkipKind kind, bool in_walk) {
    const bool done_before = kind == kSkipConverted || kind == kSkipBackup ||
                             kind == kSkipTargetExists || kind == kSkipAlreadyUtf8;
    return !in_walk || !done_before;
}

std::string entry_identity(int dirfd, std::string_view leaf) {
    const std::string folder = folder_identity(dirfd, folder_part(leaf));
    return folder.empty() ? folder : folder + "/" + last_part(leaf);
}

status_t open_folder_of(const std::string& name, BDirectory* folder, std::string* leaf) {
    entry_ref ref;
    if (status_t s = get_ref_for_path(name.c_str(), &ref); s != B_OK) return s;
    if (status_t s = folder->SetTo(ref.directory.c_str()); s != B_OK) return s;
    *leaf = ref.name;
    return B_OK;
}

std::string folder_shown_of(const std::string& name, const std::string& leaf) {
    if (name.size() >= leaf.size() && name.compare(name.size() - leaf.size(), leaf.size(), leaf) == 0)
        return name.substr(0, name.size() - leaf.size());
    return with_slash(folder_part(name));
}

// In a sticky folder anyone may make a name: a backup that belongs to
// neither FILE's owner nor the folder's was planted, and FILE may never
// have been converted.  A FILE that is still the result its record
// describes, beside a backup of another size than the record's, is a
// conversion whose original was written to after the commit (a writer
// that had it open before the rename): the backup holds bytes the result
// lacks, and umx --restore puts it back.
std::string why_backup_not_trusted(int dirfd, std::string_view name, const struct stat& file,
                                   const struct stat& backup) {
    struct stat folder;
    const bool folder_seen = dirfd == AT_FDCWD
                                 ? umx::os::stat(folder_part(name).c_str(), &folder) == 0
                                 : umx::os::fstat(dirfd, &folder) == 0;
    if (backup.st_uid != file.st_uid && folder_seen && (folder.st_mode & S_ISVTX) &&
        backup.st_uid != folder.st_uid)
        return " belongs to another user";
    const int fd = umx::os::openat(dirfd, std::string(name).c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    char text[128];
    const ssize_t n = umx::os::fgetxattr(fd, kBackupRecordAttribute, text, sizeof text);
    umx::os::close(fd);
    ResultRecord record;
    if (n < 0 || !read_record(std::string_view(text, size_t(n)), &record) ||
        record.size != file.st_size || record.mtime_sec != file.st_mtim.tv_sec ||
        record.mtime_nsec != file.st_mtim.tv_nsec || record.backup_size == backup.st_size)
        return {};
    if (backup.st_size > record.backup_size)
        return " grew by " + std::to_string(backup.st_size - record.backup_size) +
               " bytes after the conversion (written to by another program); "
               "umx --restore puts it back";
    return " changed after the conversion";
}

// A folder being walked: its descriptor, its name as shown, where it lies
// below the named folder, and its entries in sorted order.
struct EntryWalk::Level {
    int fd;
    std::string shown, top, below;
    std::vector<std::string> names;  // read at the level's first step
    bool listed = false;
    size_t at = 0;
};

EntryWalk::EntryWalk(std::vector<std::string> names, const WalkRules& rules)
    : fNames(std::move(names)), fRules(rules) {}

EntryWalk::~EntryWalk() {
    for (const auto& level : fLevels) umx::os::close(level->fd);
}

std::string EntryWalk::named_identity(std::string_view name) {
    // The FILEs of one folder, named one after the other, have it looked
    // at once.
    std::string folder = folder_part(name);
    if (folder != fLastFolder || fLastFolderId.empty()) {
        fLastFolderId = folder_identity(AT_FDCWD, folder);
        fLastFolder = std::move(folder);
    }
    if (fLastFolderId.empty()) return {};
    return fLastFolderId + "/" + last_part(name);
}

void EntryWalk::enter(int fd, const std::string& shown, const std::string& top,
                      const std::string& below) {
    // Its entries are read at its first step, after the face has seen the
    // kFolder entry (and removed what it clears there).
    fLevels.push_back(std::make_unique<Level>(Level{fd, shown, top, below, {}}));
    if (fRules.folders_too) {
        WalkEntry e;
        e.verdict = Verdict::kFolder;
        e.shown = with_slash(shown);
        e.top = top;
        e.below = below;
        e.in_walk = true;
        e.dirfd = fd;
        fPending.push_back(std::move(e));
    }
}

// Decides about one entry that is not a folder to walk.  Found below the
// named folder `top` (empty for a named FILE), every *-BAK is a backup; a
// named FILE is one only when the file it backs up is there.
void EntryWalk::judge(int dirfd, const std::string& leaf, const std::string& shown,
                      const struct stat& st, const std::string& top, const std::string& below) {
    WalkEntry e;
    e.shown = shown;
    e.top = top;
    e.below = below;
    e.in_walk = !top.empty();
    e.st = st;
    e.dirfd = dirfd;
    e.leaf = leaf;
    if (fRules.raw) return fPending.push_back(std::move(e));
    const bool in_walk = e.in_walk;
    const std::string_view name = leaf;
    // An entry named twice, or reached again through another FILE, is
    // looked at once: converted a second time it would stack a second
    // stamp in place, or fail on the backup its first conversion made.
    const std::string id = dirfd == AT_FDCWD ? named_identity(name) : entry_identity(dirfd, name);
    if (!id.empty() && !fSeen.insert(id).second) return;
    auto pass_over = [&](SkipKind kind, std::string words) {
        e.verdict = Verdict::kPassOver;
        e.kind = kind;
        e.words = std::move(words);
        fPending.push_back(std::move(e));
    };
    auto fail = [&](std::string words) {
        e.verdict = Verdict::kFail;
        e.words = std::move(words);
        fPending.push_back(std::move(e));
    };
    if (S_ISDIR(st.st_mode)) return pass_over(kSkipFolder, "is a folder (use -r)");
    if (S_ISLNK(st.st_mode)) return pass_over(kSkipLink, "is a symbolic link");
    if (!S_ISREG(st.st_mode)) return pass_over(kSkipSpecial, "is not a regular file");
    if (st.st_size == 0 && !fRules.empty_too) return pass_over(kSkipEmpty, "is empty");
    if (uint32_t(st.st_mode) > 0102000u)
        return pass_over(kSkipSetId, "has the set-user-ID or set-group-ID bit");
    if (is_temporary_name(last_part(name)))
        return pass_over(kSkipTemporary, "is a temporary file of umx");
    // A walk never converts a backup; a named one only with --force.  A
    // backup whose file is missing (a run ended between the backup's two
    // steps, or the file was removed) is an orphan, which a face that
    // writes beside its files puts back first (restore_orphan), so that
    // the file is not missing under its name, nor converted as FILE-BAK
    // into FILE-BAK-BAK.
    if (is_backup_name(name)) {
        constexpr std::string_view suffix = kBackupSuffix;
        const std::string original(name.substr(0, name.size() - suffix.size()));
        if ((in_walk || !fRules.force || fRules.in_place) && !exists_at(dirfd, original)) {
            e.orphan = true;
            return pass_over(kSkipBackup,
                             "is a backup whose file is missing (umx --restore puts it back)");
        }
        if (in_walk) return pass_over(kSkipBackup, "is a backup");
        if (!fRules.force) return pass_over(kSkipBackup, "is a backup (use --force)");
        if (fRules.in_place)
            return pass_over(kSkipBackup,
                             "is a backup, which in place would leave no copy of its original");
    }
    // The backup of an earlier run is never replaced, not even with --force.
    const std::string backup = std::string(name) + kBackupSuffix;
    struct stat backup_st;
    if (fRules.backup_naming &&
        umx::os::fstatat(dirfd, backup.c_str(), &backup_st, AT_SYMLINK_NOFOLLOW) == 0) {
        // A backup that is a second name of the file itself is what a run
        // cut short between making the backup and the result taking its
        // name leaves: the file was never converted.
        if (backup_st.st_dev == st.st_dev && backup_st.st_ino == st.st_ino)
            return fail(quoted(shown) + ": " + quoted(shown + kBackupSuffix) +
                        " is a second name of the same unconverted file (a run was cut short; "
                        "umx --restore removes that name), left as it is");
        if (const std::string why = why_backup_not_trusted(dirfd, name, st, backup_st);
            !why.empty())
            return fail(quoted(shown) + ": " + quoted(shown + kBackupSuffix) + why +
                        ", left as it is");
        return pass_over(kSkipConverted,
                         "already converted: " + quoted(shown + kBackupSuffix) + " exists");
    }
    // Binary files and files that end with the stamp are passed over by
    // the conversion, which reads the file anyway: opened here too, each
    // would be opened twice.
    fPending.push_back(std::move(e));
}

EntryWalk::Restored EntryWalk::restore_orphan(const WalkEntry& e, bool then_judged) {
    constexpr std::string_view suffix = kBackupSuffix;
    Restored r;
    // A named one in its folder opened as a conversion opens it.
    BDirectory folder;
    std::string backup_leaf = e.leaf;
    const status_t opened = e.dirfd == AT_FDCWD ? open_folder_of(e.shown, &folder, &backup_leaf) : B_OK;
    const int in = e.dirfd == AT_FDCWD ? folder.FD() : e.dirfd;
    if (!e.orphan || backup_leaf.size() <= suffix.size()) {
        r.error = std::strerror(EINVAL);
        return r;
    }
    const std::string original_leaf = backup_leaf.substr(0, backup_leaf.size() - suffix.size());
    if (opened != B_OK ||
        umx::os::rename_noreplace(in, backup_leaf.c_str(), original_leaf.c_str()) != 0) {
        r.error = opened != B_OK ? status_text(opened, "bad name") : std::strerror(errno);
        return r;
    }
    r.restored = true;
    // In place the file put back is not judged: its conversion would
    // replace the only copy of its original.
    if (then_judged && !fRules.in_place)
        judge(e.dirfd, e.leaf.substr(0, e.leaf.size() - suffix.size()),
              e.shown.substr(0, e.shown.size() - suffix.size()), e.st, e.top, e.below);
    return r;
}

bool EntryWalk::next(WalkEntry* out) {
    fNamedFolder.Unset();
    for (;;) {
        if (!fPending.empty()) {
            *out = std::move(fPending.front());
            fPending.pop_front();
            return true;
        }
        auto fail = [&](std::string words, const std::string& shown) {
            WalkEntry e;
            e.verdict = Verdict::kFail;
            e.words = std::move(words);
            e.shown = shown;
            fPending.push_back(std::move(e));
        };
        if (!fLevels.empty()) {
            Level& l = *fLevels.back();
            if (!l.listed) {
                l.names = sorted_names(l.fd);
                l.listed = true;
            }
            if (l.at == l.names.size()) {
                umx::os::close(l.fd);
                fLevels.pop_back();
                continue;
            }
            const std::string leaf = l.names[l.at++];
            const std::string path = with_slash(l.shown) + leaf;
            struct stat st;
            if (umx::os::fstatat(l.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                fail("cannot access " + quoted(path) + ": " + std::strerror(errno), path);
                continue;
            }
            const bool folder = S_ISDIR(st.st_mode);
            if (folder && fRules.not_into_set && st.st_dev == fRules.not_into_dev &&
                st.st_ino == fRules.not_into_ino)
                continue;
            auto other_file_system = [&] {
                WalkEntry e;
                e.verdict = Verdict::kPassOver;
                e.kind = kSkipOtherFileSystem;
                e.words = "is on another file system";
                e.shown = path;
                e.top = l.top;
                e.below = l.below;
                e.in_walk = true;
                e.st = st;
                e.dirfd = l.fd;
                e.leaf = leaf;
                fPending.push_back(std::move(e));
            };
            if (folder && st.st_dev != fDevice) {
                other_file_system();
                continue;
            }
            if (!folder) {
                judge(l.fd, leaf, path, st, l.top, l.below);
                continue;
            }
            const int sub = umx::os::openat(l.fd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                fail("cannot open the folder " + quoted(path) + ": " + std::strerror(errno), path);
                continue;
            }
            uint64_t mount = 0;
            if (fHasMount && mount_of(sub, &mount) && mount != fMount) {
                umx::os::close(sub);
                other_file_system();
                continue;
            }
            const std::string below = l.below.empty() ? leaf : l.below + "/" + leaf;
            const std::string top = l.top;
            enter(sub, path, top, below);
            continue;
        }
        if (fNext == fNames.size()) return false;
        const std::string& name = fNames[fNext++];
        struct stat st;
        if (!fRules.raw) {
            if (umx::os::lstat(name.c_str(), &st) != 0) {
                fail("cannot access " + quoted(name) + ": " + std::strerror(errno), name);
                continue;
            }
            if (!(fRules.recursive && S_ISDIR(st.st_mode))) {
                std::string leaf;
                // Opening the folder by its path again for each of 10,000
                // FILEs in it was most of the selection's time.
                std::string folder = folder_part(name);
                if (fRules.folders_too && folder != fLastNamedFolder &&
                    open_folder_of(name, &fNamedFolder, &leaf) == B_OK) {
                    fLastNamedFolder = std::move(folder);
                    WalkEntry e;
                    e.verdict = Verdict::kFolder;
                    e.shown = folder_shown_of(name, leaf);
                    e.dirfd = fNamedFolder.FD();
                    fPending.push_back(std::move(e));
                }
                judge(AT_FDCWD, name, name, st, std::string(), std::string());
                continue;
            }
        }
        // The named folder by the rule of open_folder_of; the root, which
        // has no folder above it, as it is.
        BDirectory parent;
        std::string leaf;
        int fd = -1;
        status_t s = B_OK;
        if (name.find_first_not_of('/') == std::string::npos) {
            fd = umx::os::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } else if (s = open_folder_of(name, &parent, &leaf); s == B_OK) {
            fd = umx::os::openat(parent.FD(), leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (s == B_OK && (fd < 0 || umx::os::fstat(fd, &st) != 0)) s = B_FROM_ERRNO(errno);
        if (s != B_OK) {
            if (fd >= 0) umx::os::close(fd);
            fail("cannot open the folder " + quoted(name) + ": " + status_text(s, "bad name"), name);
            continue;
        }
        fDevice = st.st_dev;
        fHasMount = mount_of(fd, &fMount);
        enter(fd, name, name, std::string());
    }
}
