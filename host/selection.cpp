#include "selection.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "addon_abi.h"
#include "backup_record.h"
#include "messages.h"
#include "output_dir.h"
#include "safe_write.h"
#include "storage/os.h"

namespace {

// The summary's words for each SkipKind: one, several.
struct KindWords {
    const char* one;
    const char* many;
};
constexpr KindWords kKindWords[kSkipKindCount] = {
    {"folder", "folders"},
    {"folder on another file system", "folders on other file systems"},
    {"symbolic link", "symbolic links"},
    {"special file", "special files"},
    {"empty file", "empty files"},
    {"set-ID file", "set-ID files"},
    {"backup", "backups"},
    {"temporary file", "temporary files"},
    {"binary file", "binary files"},
    {"already converted", "already converted"},
    {"target there", "targets there"},
    {"without a German letter", "without a German letter"},
    {"already UTF-8", "already UTF-8"},
};

bool exists_at(int dirfd, const std::string& leaf) {
    struct stat st;
    return umx::os::fstatat(dirfd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void skip(const SelectionRules& rules, Selection& out, SkipKind kind, const std::string& shown,
          const std::string& why, bool in_walk) {
    if (tells_skip(rules.telling, kind, in_walk))
        std::fprintf(stderr, "umx: %s %s, skipped\n", quoted(shown).c_str(), why.c_str());
    ++out.skipped[kind];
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

// entry_identity of a named FILE (`dirfd` AT_FDCWD), its folder part
// looked at once for the FILEs that follow in the same one.
std::string named_identity(std::string_view name, Selection& out) {
    std::string folder = folder_part(name);
    if (folder != out.last_folder || out.last_folder_id.empty()) {
        out.last_folder_id = folder_identity(AT_FDCWD, folder);
        out.last_folder = std::move(folder);
    }
    if (out.last_folder_id.empty()) return {};
    return out.last_folder_id + "/" + last_part(name);
}

// Why the backup beside FILE (`name` in `dirfd`, its status `file`) does
// not make FILE "already converted"; empty where it does.  In a sticky
// folder anyone may make a name: a backup that belongs to neither FILE's
// owner nor the folder's was planted, and FILE may never have been
// converted.  A FILE that is still the result its record describes, beside
// a backup of another size than the record's, is a conversion whose
// original was written to after the commit (a writer that had it open
// before the rename): the backup holds bytes the result lacks, and
// umx --restore puts it back.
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

// Decides about one entry that is not a folder to walk.  Found by -r
// below the named folder `top` (empty for a named FILE), every *-BAK is
// a backup; a named FILE is one only when the file it backs up is there.
void select_entry(int dirfd, const char* leaf, const std::string& shown, const struct stat& st,
                  const SelectionRules& rules, const std::string& top, Selection& out) {
    const bool in_walk = !top.empty();
    const std::string_view name = leaf;
    // An entry named twice, or reached again through another FILE, is
    // looked at once: converted a second time it would stack a second
    // stamp in place, or fail on the backup its first conversion made.
    const std::string id =
        dirfd == AT_FDCWD ? named_identity(name, out) : entry_identity(dirfd, name);
    if (!id.empty() && !out.seen.insert(id).second)
        return;
    auto skip_as = [&](SkipKind kind, const std::string& why) {
        skip(rules, out, kind, shown, why, in_walk);
        const bool copied = kind == kSkipLink || kind == kSkipEmpty || kind == kSkipSetId ||
                            kind == kSkipBackup || kind == kSkipConverted;
        if (rules.keep_passed_over && copied) {
            out.copies.push_back(shown);
            out.copies_at.push_back(
                {top, in_walk ? folder_below(top, shown) : std::string(), st.st_size});
        }
    };
    if (S_ISDIR(st.st_mode)) return skip_as(kSkipFolder, "is a folder (use -r)");
    if (S_ISLNK(st.st_mode)) return skip_as(kSkipLink, "is a symbolic link");
    if (!S_ISREG(st.st_mode)) return skip_as(kSkipSpecial, "is not a regular file");
    if (st.st_size == 0 && !rules.empty_too) return skip_as(kSkipEmpty, "is empty");
    if (uint32_t(st.st_mode) > 0102000u)
        return skip_as(kSkipSetId, "has the set-user-ID or set-group-ID bit");
    if (is_temporary_name(last_part(name)))
        return skip_as(kSkipTemporary, "is a temporary file of umx");
    // A walk never converts a backup; a named one only with --force.  A
    // backup whose file is missing (a run ended between the backup's two
    // steps, or the file was removed) is put back first, so that the file
    // is not missing under its name, nor converted as FILE-BAK into
    // FILE-BAK-BAK; then the file is looked at as any other.
    if (is_backup_name(name)) {
        constexpr std::string_view suffix = kBackupSuffix;
        const std::string original(name.substr(0, name.size() - suffix.size()));
        const std::string original_shown = shown.substr(0, shown.size() - suffix.size());
        const bool orphan = (in_walk || !rules.force) && !exists_at(dirfd, original);
        if (orphan && !rules.restore_orphans)
            return skip_as(kSkipBackup, "is a backup whose file is missing (umx --restore puts it back)");
        if (orphan) {
            // A named one in its folder opened as a conversion opens it.
            BDirectory folder;
            std::string backup_leaf = leaf;
            const status_t opened =
                dirfd == AT_FDCWD ? open_folder_of(shown, &folder, &backup_leaf) : B_OK;
            const int in = dirfd == AT_FDCWD ? folder.FD() : dirfd;
            const std::string original_leaf =
                backup_leaf.substr(0, backup_leaf.size() - suffix.size());
            if (opened != B_OK ||
                umx::os::rename_noreplace(in, backup_leaf.c_str(), original_leaf.c_str()) != 0) {
                std::fprintf(stderr, "umx: %s has no file beside it and cannot be restored: %s\n",
                             quoted(shown).c_str(),
                             opened != B_OK ? status_text(opened, "bad name") : std::strerror(errno));
                ++out.failed;
                return;
            }
            if (rules.in_place) {
                // In place the conversion would leave no other copy of the
                // original: the backup would be used up.
                std::fprintf(stderr,
                             "umx: %s had no file beside it: restored as %s, which is not "
                             "converted in place (no copy of its original would be left), "
                             "skipped\n",
                             quoted(shown).c_str(), quoted(original_shown).c_str());
                ++out.skipped[kSkipBackup];
                return;
            }
            std::fprintf(stderr, "umx: %s had no file beside it: restored as %s\n",
                         quoted(shown).c_str(), quoted(original_shown).c_str());
            return select_entry(dirfd, original.c_str(), original_shown, st, rules, top, out);
        }
        if (in_walk) return skip_as(kSkipBackup, "is a backup");
        if (!rules.force) return skip_as(kSkipBackup, "is a backup (use --force)");
    }
    // The backup of an earlier run is never replaced, not even with --force.
    const std::string backup = std::string(name) + kBackupSuffix;
    struct stat backup_st;
    if (rules.backup_naming &&
        umx::os::fstatat(dirfd, backup.c_str(), &backup_st, AT_SYMLINK_NOFOLLOW) == 0) {
        // A backup that is a second name of the file itself is what a run
        // cut short between making the backup and the result taking its
        // name leaves: the file was never converted.
        if (backup_st.st_dev == st.st_dev && backup_st.st_ino == st.st_ino) {
            std::fprintf(stderr,
                         "umx: %s: %s is a second name of the same unconverted file (a run was "
                         "cut short; umx --restore removes that name), left as it is\n",
                         quoted(shown).c_str(), quoted(shown + kBackupSuffix).c_str());
            ++out.failed;
            return;
        }
        if (const std::string why = why_backup_not_trusted(dirfd, name, st, backup_st);
            !why.empty()) {
            std::fprintf(stderr, "umx: %s: %s, left as it is\n", quoted(shown).c_str(),
                         (quoted(shown + kBackupSuffix) + why).c_str());
            ++out.failed;
            return;
        }
        return skip_as(kSkipConverted,
                       "already converted: " + quoted(shown + kBackupSuffix) + " exists");
    }
    // Binary files and files that end with the stamp are passed over by
    // the conversion (umx_pass_over), which reads the file anyway: opened
    // here too, each would be opened twice.
    out.files.push_back(shown);
    out.found_at.push_back({top, in_walk ? folder_below(top, shown) : std::string(), st.st_size});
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

bool same_node(const struct stat& a, const struct stat* b) {
    return b && a.st_dev == b->st_dev && a.st_ino == b->st_ino;
}

// Where a walk stays: the top folder's file system and mount.  A bind
// mount of the same file system has the same device: only the mount's
// ID (statx, from Linux 5.8 on; else the device alone) tells it.
struct WalkBounds {
    dev_t device;
    uint64_t mount;
    bool has_mount;
};

bool mount_of(int fd, uint64_t* id) {
    struct statx sx = {};
    if (umx::os::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &sx) != 0 ||
        !(sx.stx_mask & STATX_MNT_ID))
        return false;
    *id = sx.stx_mnt_id;
    return true;
}

// Whether the open folder `fd` is on another mount than the walk's.
bool another_mount(int fd, const WalkBounds& bounds) {
    uint64_t id = 0;
    return bounds.has_mount && mount_of(fd, &id) && id != bounds.mount;
}

void walk_folder(int dirfd, const std::string& shown, const WalkBounds& bounds,
                 const TreeVisitor& visit, int* failed, const struct stat* not_into,
                 bool clear_temporaries) {
    if (clear_temporaries)
        clear_dead_temporaries_in(dirfd, shown + (shown.back() == '/' ? "" : "/"));
    for (const std::string& leaf : sorted_names(dirfd)) {
        const std::string path = shown + (shown.back() == '/' ? "" : "/") + leaf;
        struct stat st;
        if (umx::os::fstatat(dirfd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            std::fprintf(stderr, "umx: cannot access %s: %s\n", quoted(path).c_str(),
                         std::strerror(errno));
            ++*failed;
            continue;
        }
        if (S_ISDIR(st.st_mode) && same_node(st, not_into)) continue;
        if (!S_ISDIR(st.st_mode) || st.st_dev != bounds.device) {
            visit(dirfd, leaf.c_str(), path, st, S_ISDIR(st.st_mode));
            continue;
        }
        const int sub =
            umx::os::openat(dirfd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            std::fprintf(stderr, "umx: cannot open the folder %s: %s\n", quoted(path).c_str(),
                         std::strerror(errno));
            ++*failed;
            continue;
        }
        if (another_mount(sub, bounds)) {
            umx::os::close(sub);
            visit(dirfd, leaf.c_str(), path, st, true);
            continue;
        }
        walk_folder(sub, path, bounds, visit, failed, not_into, clear_temporaries);
        umx::os::close(sub);
    }
}

}  // namespace


bool tells_skip(Telling telling, SkipKind kind, bool in_walk) {
    if (telling != Telling::kUsual) return telling == Telling::kEvery;
    const bool done_before = kind == kSkipConverted || kind == kSkipBackup ||
                             kind == kSkipTargetExists || kind == kSkipAlreadyUtf8;
    return !in_walk || !done_before;
}


std::string entry_identity(int dirfd, std::string_view leaf) {
    const std::string folder = folder_identity(dirfd, folder_part(leaf));
    return folder.empty() ? folder : folder + "/" + last_part(leaf);
}

int Selection::skipped_total() const {
    int n = 0;
    for (int k : skipped) n += k;
    return n;
}

status_t open_folder_of(const std::string& name, BDirectory* folder, std::string* leaf) {
    entry_ref ref;
    if (status_t s = get_ref_for_path(name.c_str(), &ref); s != B_OK) return s;
    if (status_t s = folder->SetTo(ref.directory.c_str()); s != B_OK) return s;
    *leaf = ref.name;
    return B_OK;
}

void clear_dead_temporaries_in(int dirfd, const std::string& folder_shown) {
    struct stat folder;
    if (umx::os::fstat(dirfd, &folder) != 0) return;
    FileReport report;
    remove_dead_temporaries(report, dirfd, folder, folder_shown);
    for (const HeldNote& note : report.notes) tell_removed_temporary(quoted(note.path));
}

std::string folder_shown_of(const std::string& name, const std::string& leaf) {
    if (name.size() >= leaf.size() && name.compare(name.size() - leaf.size(), leaf.size(), leaf) == 0)
        return name.substr(0, name.size() - leaf.size());
    const std::string folder = folder_part(name);
    return folder + (folder.back() == '/' ? "" : "/");
}

void tell_removed_temporary(const std::string& name_shown) {
    std::fprintf(stderr, "umx: removed %s, a temporary file of a run that no longer exists\n",
                 name_shown.c_str());
}

void walk_tree(const std::string& top, const TreeVisitor& visit, int* failed,
               const struct stat* not_into, bool clear_temporaries) {
    // The top folder by the rule of open_folder_of; the root, which has
    // no folder above it, as it is.
    BDirectory parent;
    std::string leaf;
    int fd = -1;
    status_t s = B_OK;
    if (top.find_first_not_of('/') == std::string::npos) {
        fd = umx::os::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else if (s = open_folder_of(top, &parent, &leaf); s == B_OK) {
        fd = umx::os::openat(parent.FD(), leaf.c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    struct stat st;
    if (s == B_OK && (fd < 0 || umx::os::fstat(fd, &st) != 0)) s = B_FROM_ERRNO(errno);
    if (s != B_OK) {
        std::fprintf(stderr, "umx: cannot open the folder %s: %s\n", quoted(top).c_str(),
                     status_text(s, "bad name"));
        if (fd >= 0) umx::os::close(fd);
        ++*failed;
        return;
    }
    WalkBounds bounds{st.st_dev, 0, false};
    bounds.has_mount = mount_of(fd, &bounds.mount);
    walk_folder(fd, top, bounds, visit, failed, not_into, clear_temporaries);
    umx::os::close(fd);
}

void select_file(const std::string& name, const SelectionRules& rules, Selection& out) {
    struct stat st;
    if (umx::os::lstat(name.c_str(), &st) != 0) {
        std::fprintf(stderr, "umx: cannot access %s: %s\n", quoted(name).c_str(),
                     std::strerror(errno));
        ++out.failed;
        return;
    }
    if (!(rules.recursive && S_ISDIR(st.st_mode))) {
        if (rules.clear_dead_temporaries) {
            // The FILE's folder opened as its conversion opens it.
            BDirectory folder;
            std::string leaf;
            if (open_folder_of(name, &folder, &leaf) == B_OK)
                clear_dead_temporaries_in(folder.FD(), folder_shown_of(name, leaf));
        }
        select_entry(AT_FDCWD, name.c_str(), name, st, rules, std::string(), out);
        return;
    }
    walk_tree(
        name,
        [&](int dirfd, const char* leaf, const std::string& shown, const struct stat& entry,
            bool other_fs) {
            if (other_fs)
                return skip(rules, out, kSkipOtherFileSystem, shown, "is on another file system",
                            true);
            select_entry(dirfd, leaf, shown, entry, rules, name, out);
        },
        &out.failed, rules.not_into, rules.clear_dead_temporaries);
}

const char* skip_kind_words(SkipKind kind, int n) {
    return n == 1 ? kKindWords[kind].one : kKindWords[kind].many;
}

std::string skipped_by_kind(const Selection& s, int others) {
    std::string words;
    auto add = [&](int n, const char* one, const char* many) {
        if (n == 0) return;
        if (!words.empty()) words += ", ";
        words += std::to_string(n) + " " + (n == 1 ? one : many);
    };
    for (int k = 0; k < kSkipKindCount; ++k)
        add(s.skipped[k], skip_kind_words(SkipKind(k), 1), skip_kind_words(SkipKind(k), 2));
    add(others, "changed before its turn", "changed before their turn");
    return words;
}
