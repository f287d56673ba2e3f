// The output writer: table set-up, naming and backup, body and stamp,
// the kept metadata.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "addon_abi.h"
#include "backup_record.h"
#include "convert.h"
#include "file_names.h"
#include "in_place_batch.h"
#include "lost_pages.h"
#include "messages.h"
#include "quoted.h"
#include "safe_write.h"
#include "convert_text.h"
#include "translate.h"

namespace {

constexpr int kNameSize = 1024;

// An existing backup, or target beside the file (`what` says which), is
// never replaced unasked: the file stays as it is.
Outcome refuse_existing(const char* what, const char* name, const char* path) {
    // Beside the file, so its leaf says it.
    const char* slash = std::strrchr(name, '/');
    return failed(path,
                  formatted(" %s '%s' exists, '%s' left as it is\n", what, shown_name(name).c_str(),
                            shown_name(path).c_str()),
                  formatted("%s %s exists, left as it is", what,
                            quoted(slash ? slash + 1 : name).c_str()));
}

// Writes the body and, with options.stamp, the stamp into `tmp`, which
// stays open; *stand_ins tells what an export wrote as stand-ins.  Returns
// 0 or an errno value.
int write_target(TempFile& tmp, const SourceText& text, TableEntry* table,
                 const CharacterMap* chars, const ConvertOptions& options,
                 const std::string& stamp_header, CharacterMap::Tally* stand_ins) {
    FdSink sink(tmp.fd());
    int err = 0;
    try {
        *stand_ins = convert_text(text, table, chars, options, stamp_header, sink);
        err = sink.finish();
    } catch (const std::bad_alloc&) {
        // Memory refused on the way: this file fails, the run goes on.
        err = ENOMEM;
    }
    return err;
}

// The process's umask.  umask() reads it only by setting it, and a file
// another thread creates in that moment would take the wrong mode (with
// several files at once a result came out 0600), so it is read from the
// kernel's status file, and only where that has no Umask line by umask(),
// as the add-on is loaded, before any conversion runs.
mode_t read_umask() {
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return mode_t(mask);
    }
    const mode_t m = ::umask(077);
    ::umask(m);
    return m;
}

const mode_t kProcessUmask = read_umask();

mode_t process_umask() { return kProcessUmask; }

// In a sticky folder only the folder's owner and a file's owner may
// remove or replace the file's name, and the second name a backup makes
// is the source's owner's: where this user is neither, the converted
// file could not take the source's name, and the backup name could not
// be taken away again.  Root may.
bool sticky_folder_refuses(const struct stat& folder, const struct stat& source) {
    static const uid_t me = ::geteuid();
    return (folder.st_mode & S_ISVTX) && me != 0 && me != folder.st_uid && me != source.st_uid;
}

}  // namespace

Outcome write_result(const SourceText& text, const OpenSource& source,
                     const ConvertOptions& options, const std::string& stamp_header,
                     InPlaceBatch* batch) {
    std::array<TableEntry, kTableSize> table;
    const CharacterMap* chars =
        setup_table(table.data(), options, text.style, text.flags, text.utf8_text);

    const SelectedFile& file = *source.selected;
    const char* path = file.path;
    const struct stat& src = source.opened;

    // The names in full for the messages, and their leaves in the folder.
    // Into another folder the result takes a free name there, as beside
    // the source, and the source's folder is not touched.
    char target[kNameSize];
    char backup[kNameSize];
    const bool elsewhere = file.target_folder != nullptr;
    const bool with_backup = !elsewhere && options.naming == kNamingBackup;
    const bool beside = elsewhere || options.naming == kNamingBeside;
    const bool in_place = !with_backup && !beside;
    const char* ext = options.naming == kNamingBeside ? table[0].ext : "";
    // Names that do not fit the 1024-byte buffers are refused, never cut.
    const int target_len =
        elsewhere ? std::snprintf(target, sizeof target, "%s/%s%s", file.target_path, file.leaf, ext)
                  : std::snprintf(target, sizeof target, "%s%s", path, ext);
    const int backup_len = std::snprintf(backup, sizeof backup, "%s%s", path, kBackupSuffix);
    if (with_backup && backup_len >= kNameSize) {
        return fail("Name too long for the backup", path, 0);
    }
    if (target_len >= kNameSize) return fail("Name too long for the target", path, 0);
    // The path ends in the leaf, and so does the target's.
    const size_t leaf_at = std::strlen(path) - std::strlen(file.leaf);
    const char* target_leaf = target + size_t(target_len) - std::strlen(file.leaf) - std::strlen(ext);
    const char* backup_leaf = backup + leaf_at;
    const BDirectory& out_folder = elsewhere ? *file.target_folder : *file.folder;

    struct stat folder_st;
    if (status_t st = out_folder.GetStat(&folder_st); st != B_OK)
        return fail("Cannot read the folder", path, -st);
    if (elsewhere) {
        // The source's own folder as the target folder would give the
        // result the source's name: the file would be replaced, with no
        // backup, where the user asked for it to be left alone.
        struct stat source_folder_st;
        if (status_t st = file.folder->GetStat(&source_folder_st); st != B_OK)
            return fail("Cannot read the folder", path, -st);
        if (source_folder_st.st_dev == folder_st.st_dev &&
            source_folder_st.st_ino == folder_st.st_ino && ext[0] == '\0')
            return fail("The target folder is the file's own folder", path, 0);
    }
    if (!beside && sticky_folder_refuses(folder_st, src))
        return fail("Another user's file in a sticky folder cannot be replaced", path, 0);
    KeptAttributes kept;
    if (int err = read_attributes(source.fd, &kept)) {
        return fail("Cannot read the attributes", path, err);
    }

    // The converted file gets the source's permission bits (never
    // set-user-ID or set-group-ID), owner and group before anyone else can
    // open it: where a new file in this folder would not have them by
    // itself, or an ACL will decide who may read it, it starts private and
    // takes them once it is the source's.
    mode_t perm = src.st_mode & (S_ISVTX | 0777);
    static const uid_t my_uid = ::geteuid();
    static const gid_t my_gid = ::getegid();
    const gid_t new_gid = (folder_st.st_mode & S_ISGID) ? folder_st.st_gid : my_gid;
    const bool same_owners = src.st_uid == my_uid && src.st_gid == new_gid;
    // A folder with a default ACL gives the new file an ACL of its own,
    // which may let in a user or group the source kept out.
    const bool inherits_acl = folder_passes_on_acl(out_folder.FD(), folder_st);
    const bool private_first = !same_owners || kept.acl || inherits_acl;
    // Beside the source, and in the source's name once it has moved to
    // its backup name, the target takes a free name, which an unnamed file
    // can take in one step; replacing a name needs a named one.
    auto held_tmp = std::make_unique<TempFile>();
    TempFile& tmp = *held_tmp;
    if (int err = tmp.create_in(out_folder.FD(), private_first ? 0600 : perm, !in_place)) {
        conv_printf("\n No Target access !\n");
        return fail("Cannot create the target", path, err);
    }
    if (!same_owners && ::fchown(tmp.fd(), src.st_uid, src.st_gid) != 0) {
        // In place nothing else keeps the original's owners.
        if (in_place) {
            const char* what = src.st_uid != my_uid ? "owner" : "group";
            return failed(
                path, formatted(" Converting would change the %s of '%s', left as it is\n", what,
                          shown_name(path).c_str()),
                formatted("converting would change its %s, left as it is", what));
        }
        // Beside a copy or a backup the result is this user's; its group
        // bits go to nobody when the group cannot be kept.
        if (::fchown(tmp.fd(), uid_t(-1), src.st_gid) != 0) perm &= ~mode_t(070);
    }
    CharacterMap::Tally tally;
    if (int err = write_target(tmp, text, table.data(), chars, options, stamp_header, &tally))
        return fail("Write error", path, err);
    // Characters the target set lacks were written as stand-ins: said with
    // the result, or with --strict the file fails and stays as it was.
    std::string stand_ins;
    if (tally.count > 0) {
        const StandInWords words = stand_in_words(tally, *chars, text);
        if (options.strict)
            return failed(path,
                          formatted(" Not converted: %s (first: %s), '%s' left as it is\n",
                                    words.count.c_str(), words.first.c_str(), path),
                          "not converted: " + words.count + " (first: " + words.first +
                              "), left as it is");
        stand_ins = words.count + ", written as stand-ins (first: " + words.first + ")";
    }
    // After the writes, which would take security.capability away again.
    const char* failed_attribute = "";
    if (int err = write_attributes(tmp.fd(), kept, &failed_attribute)) {
        return report_left_as_it_is(path, "Cannot keep the attribute %s (%s)", failed_attribute,
                                    std::strerror(err));
    }
    // Without an ACL of the source's, the one from the folder goes: the
    // permission bits alone decide, as they did for the source.
    if (inherits_acl && !kept.acl) {
        if (int err = remove_access_acl(tmp.fd())) return fail("Cannot keep the permissions", path, err);
    }
    if ((private_first || (perm & process_umask()) != 0) && ::fchmod(tmp.fd(), perm) != 0)
        return fail("Cannot keep the permissions", path, errno);
    const bool html = options.mode == kModeHtml && chars;
    set_file_type(tmp.fd(), html ? "text/html" : "text/plain",
                  kept.type ? kept.type->c_str() : nullptr);
    if (with_backup) {
        // What umx --restore looks for before it puts the backup over the
        // result.  Where the file system keeps no such attribute, the
        // stamp still names the backup's leaf and size.
        const std::string record = backup_record(src);
        (void)::fsetxattr(tmp.fd(), kBackupRecordAttribute, record.data(), record.size(), 0);
    }
    if (options.keep_date) {
        const timespec times[2] = {src.st_atim, src.st_mtim};
        if (::futimens(tmp.fd(), times) != 0) return fail("Cannot keep the date", path, errno);
    }
    // Overwriting in place leaves no other copy, so that target is on disk
    // before it replaces the source: synced now, or with its batch.
    const bool batched = in_place && batch && batch->takes(text.count, file.folder->FD());
    if (int err = in_place && !batched ? tmp.sync() : 0) return fail("Write error", path, err);
    if (int err = tmp.close_file()) return fail("Write error", path, err);

    // Cut short while it was read, what was written is no conversion of it.
    if (source.watched && source.watched->lost_pages())
        return fail("Changed while being converted", path, 0);
    const int32_t imported = imported_instead(options, text.style);
    if (batched) {
        batch->add({std::move(held_tmp), path, file.leaf, src, imported,
                    options.stamp && text.script, stand_ins, HeldSource(source.fd),
                    source.leased});
        return Outcome::kWaiting;
    }
    // What another program wrote to the source meanwhile would be lost.
    struct stat now;
    if (::fstat(source.fd, &now) != 0) return fail("Cannot read the source again", path, errno);
    if (!unchanged_since_read(now, src)) return fail("Changed while being converted", path, 0);

    // Beside the source, an entry at the target name may be the user's
    // only copy of something else: it is replaced only when asked to.
    const bool replace = !beside || options.force;
    BackupFailure backup_failure;
    const SourceWatch watch{source.fd, source.leased, src};
    bool changed = false;
    int err = with_backup ? commit_with_backup(tmp, file.leaf, backup_leaf, &backup_failure, &watch)
              : in_place  ? commit_in_place(tmp, target_leaf, watch, &changed)
                          : commit_replace(tmp, target_leaf, replace);
    if (changed || backup_failure.changed) return fail("Changed while being converted", path, 0);
    if (err == EEXIST && with_backup && !backup_failure.after_move) {
        return refuse_existing("Backup", backup, path);
    }
    if (err == EEXIST && beside) {
        return refuse_existing("Target", target, path);
    }
    if (err && backup_failure.kept_as_backup) {
        // Another program took the name in the moment between the two
        // steps: what it made stays, and the file is under its backup
        // name, unchanged.
        return failed(path,
                      formatted(" Cannot put the target in place (%s), '%s' is kept as '%s'\n",
                                std::strerror(err), shown_name(path).c_str(),
                                shown_name(backup).c_str()),
                      formatted("cannot put the target in place (%s), kept as %s",
                                std::strerror(err), quoted(backup + leaf_at).c_str()));
    }
    if (err) return fail("Cannot put the target in place", path, err);

    return report_converted(path, with_backup ? backup : nullptr, imported, beside ? nullptr : &src,
                            options.stamp && text.script, stand_ins);
}
