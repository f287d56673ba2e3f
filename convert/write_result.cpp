// The output writer: table set-up, naming and backup, body and stamp.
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
#include "detect.h"
#include "in_place_batch.h"
#include "messages.h"
#include "safe_write.h"
#include "state.h"
#include "translate.h"

namespace {

constexpr int kNameSize = 1024;

// The export profile a mode gives native text, or null for the modes
// that have none (native text through the base table).  The export
// profiles act on UTF-8 text alone.
using Profile = void (TableEntry::*)();
Profile native_export(int mode) {
    switch (mode) {
        case kModeHtml: return &TableEntry::ExportToHtml;
        case kMode7bit: return &TableEntry::ExportTo7bit;
        case kModeTos: return &TableEntry::ExportToTos;
        case kModeMac: return &TableEntry::ExportToMac;
        case kModeUpper: return &TableEntry::ToUpper;
        case kModePc: return &TableEntry::ExportToPc;
        case kModeAnsi: return &TableEntry::ExportToAnsi;
        default: return nullptr;
    }
}

void run_import(TableEntry* table, int style, bool utf8_text) {
    switch (style) {
        case kStyleTos: table->ImportTos(); break;
        case kStylePc: table->ImportPc(); break;
        case kStyleMac: table->ImportMac(); break;
        case kStyleAnsi: table->ImportAnsi(); break;
        case kStyleWin: table->ImportWin(); break;
        case kStyleLatex: table->ImportLatex(utf8_text); break;
        default: break;  // nothing found: the base table
    }
}

void fail(const char* what, const char* path, int err) {
    if (err)
        report_left_as_it_is(path, "%s (%s)", what, std::strerror(err));
    else
        report_left_as_it_is(path, "%s", what);
    count_outcome(&umx_stats::failed);
}

// An existing backup, or target beside the file (`what` says which), is
// never replaced unasked: the file stays as it is.
void refuse_existing(const char* what, const char* name, const char* path) {
    conv_printf(" %s '%s' exists, '%s' left as it is\n", what, name, path);
    // Beside the file, so its leaf says it.
    const char* slash = std::strrchr(name, '/');
    char reason[kNameSize + 32];
    std::snprintf(reason, sizeof reason, "%s '%s' exists, left as it is", what,
                  slash ? slash + 1 : name);
    note_failed(path, reason);
    count_outcome(&umx_stats::failed);
}

// Writes the body and, unless no_stamp is set, the trailer into `tmp`,
// which stays open.  Returns 0 or an errno value.
int write_target(TempFile& tmp, TableEntry* table, const unsigned char* data, long length) {
    FdSink sink(tmp.fd());
    int err = 0;
    try {
        CompiledTable compiled(table, nyl_mod == kNulKeep);
        if (ostyle == kStyleLatex)
            translate_latex(compiled, data, length, sink);
        else
            compiled.translate(data, length, sink);
        if (!no_stamp) {
            char trailer[kStampSize + sizeof kStampClosing];
            int n = std::snprintf(trailer, sizeof trailer, "%s%s", stampline, kStampClosing);
            sink.write(trailer, size_t(n));
        }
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

// The size, the content's time and the change time of the source are as
// they were when it was read: nothing was written to it, truncated or
// appended in the meantime.
bool unchanged(const struct stat& now, const struct stat& read) {
    auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return now.st_size == read.st_size && same(now.st_mtim, read.st_mtim) &&
           same(now.st_ctim, read.st_ctim);
}

// In a sticky folder only the folder's owner and a file's owner may
// remove or replace the file's name, and the second name a backup makes
// is the source's owner's: where this user is neither, the converted
// file could not take the source's name, and the backup name could not
// be taken away again.  Root may.
bool sticky_folder_refuses(const struct stat& folder, const struct stat& source) {
    static const uid_t me = ::geteuid();
    return (folder.st_mode & S_ISVTX) && me != 0 && me != folder.st_uid && me != source.st_uid;
}

// The source style an export mode imported instead of exporting, or 0.
// The export table only runs on UTF-8; a foreign file was imported by its
// own table, which the user did not ask for.
int imported_instead() {
    return native_export(pop_ind) && ostyle != kStyleNone && ostyle != kStyleNative ? ostyle : 0;
}

// The converted file has taken its name.
void report_converted(const char* path, const char* backup, int imported_style) {
    if (backup) conv_printf("\n rename: '%s' \n \t to: '%s'", path, backup);
    conv_printf("\n");  // target opened
    conv_printf("\n");  // body written
    conv_printf("\n");  // trailer written
    if (imported_style) note_imported_instead(path, imported_style);
    count_outcome(&umx_stats::converted);
}

// A batch holds no more files than this, nor files of this many bytes
// together: about as many as the fastest batch size measured, and a
// bound on the text waiting in memory to be written out.
constexpr size_t kBatchFiles = 256;
constexpr long kBatchBytes = 64L << 20;
// Files in the batches of all threads together, within the table of
// steps in work that a signal undoes (unfinished_steps.cpp).
constexpr size_t kBatchedInAll = 3072;
// A file of this size or more is synced alone: its own sync costs little
// beside its writing, and it need not wait for a batch.
constexpr long kBatchedBelow = 1L << 20;

thread_local InPlaceBatch* active_batch = nullptr;

}  // namespace

InPlaceBatch::InPlaceBatch(unsigned jobs)
    : fMost(std::clamp<size_t>(kBatchedInAll / std::max(jobs, 1u), 1, kBatchFiles)) {
    active_batch = this;
}

InPlaceBatch::~InPlaceBatch() {
    clear();
    active_batch = nullptr;
}

InPlaceBatch* InPlaceBatch::active() { return active_batch; }

bool InPlaceBatch::takes(long length, int folder) {
    if (length >= kBatchedBelow || (fFolder >= 0 && folder != fFolder)) return false;
    if (fSyncFd < 0) {
        // Opened before the batch's first write is synced: syncfs reports
        // the write errors of the file system since its descriptor was
        // opened.  A folder that cannot be read gives none; its files are
        // synced alone.
        fSyncFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fSyncFd < 0) return false;
        fFolder = folder;
    }
    return true;
}

void InPlaceBatch::add(Waiting waiting) {
    fBytes += waiting.read.st_size;
    fWaiting.push_back(std::move(waiting));
}

bool InPlaceBatch::full() const { return fWaiting.size() >= fMost || fBytes >= kBatchBytes; }

int InPlaceBatch::sync() {
    if (fWaiting.empty()) return 0;
    return ::syncfs(fSyncFd) == 0 ? 0 : errno;
}

void InPlaceBatch::commit(size_t which, int synced) {
    Waiting& file = fWaiting[which];
    const char* path = file.path.c_str();
    if (synced) return fail("Write error", path, synced);
    // The source's descriptor is closed by now (a batch of them open would
    // run out of descriptors): its name in the folder is looked at, and it
    // must still be the file that was read, unchanged.
    struct stat now;
    if (::fstatat(fFolder, file.leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return fail("Cannot read the source again", path, errno);
    if (now.st_dev != file.read.st_dev || now.st_ino != file.read.st_ino ||
        !unchanged(now, file.read))
        return fail("Changed while being converted", path, 0);
    if (int err = commit_replace(*file.tmp, file.leaf.c_str(), true))
        return fail("Cannot put the target in place", path, err);
    report_converted(path, nullptr, file.imported_instead);
}

void InPlaceBatch::clear() {
    fWaiting.clear();  // a temporary not committed is removed with it
    fBytes = 0;
    if (fSyncFd >= 0) ::close(fSyncFd);
    fSyncFd = -1;
    fFolder = -1;
}

void translate_latex(const CompiledTable& table, const unsigned char* data, long count,
                     ByteSink& sink, long piece) {
    if (count <= 0) return;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[size_t(piece) + 1]);
    long from = 0;     // where the remap starts in the next piece
    int carried = -1;  // the next piece's first byte, as a pair ending there made it
    for (long begin = 0; begin < count; begin += piece) {
        const long n = std::min(piece, count - begin);
        std::memcpy(buffer.get(), data + begin, size_t(n) + 1);
        if (carried >= 0) buffer[0] = (unsigned char)carried;
        from = remap_latex_pairs(buffer.get(), n, from) - n;
        carried = buffer[n] != data[begin + n] ? buffer[n] : -1;
        table.translate(buffer.get(), n, sink);
    }
}

void setup_table(TableEntry* table, int mode, int style, int flags, bool utf8_text) {
    table->SetBase();
    table->SetLineEnds(flags);
    if (is_import_mode(mode)) {
        if (style == kStyleNative) {
            if (const Profile profile = native_export(mode)) (table->*profile)();
        } else {
            run_import(table, style, utf8_text);
        }
    }
    if (mode == kModeAddNL) table->AddBlankBeforeLineEnd();
    if (mode == kModeDecimal) table->DecimalDump();
    if (mode == kModeHex) table->HexDump();
}

void write_result(char* data, long length, const OpenSource& source) {
    std::array<TableEntry, kTableSize> table;
    setup_table(table.data(), pop_ind, ostyle, fstyle, utf8_text);

    // The reader has reported why there are no data; nothing is touched.
    if (length < 0) {
        count_outcome(&umx_stats::failed);
        return;
    }
    const SelectedFile& file = *source.selected;
    const char* path = file.path;
    const struct stat& src = source.opened;

    // The names in full for the messages, and their leaves in the folder.
    // Into another folder the result takes a free name there, as beside
    // the source, and the source's folder is not touched.
    char target[kNameSize];
    char backup[kNameSize];
    const bool elsewhere = file.target_folder != nullptr;
    const bool with_backup = !elsewhere && r_modus == kNamingBackup;
    const bool beside = elsewhere || r_modus == kNamingBeside;
    const bool in_place = !with_backup && !beside;
    const char* ext = r_modus == kNamingBeside ? table[0].ext : "";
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
        fail("Cannot create the target", path, err);
        return;
    }
    if (!same_owners && ::fchown(tmp.fd(), src.st_uid, src.st_gid) != 0) {
        // In place nothing else keeps the original's owners.
        if (in_place) {
            const char* what = src.st_uid != my_uid ? "owner" : "group";
            conv_printf(" Converting would change the %s of '%s', left as it is\n", what, path);
            char reason[64];
            std::snprintf(reason, sizeof reason, "converting would change its %s, left as it is",
                          what);
            note_failed(path, reason);
            count_outcome(&umx_stats::failed);
            return;
        }
        // Beside a copy or a backup the result is this user's; its group
        // bits go to nobody when the group cannot be kept.
        if (::fchown(tmp.fd(), uid_t(-1), src.st_gid) != 0) perm &= ~mode_t(070);
    }
    if (int err = write_target(tmp, table.data(), reinterpret_cast<unsigned char*>(data), length)) {
        return fail("Write error", path, err);
    }
    // After the writes, which would take security.capability away again.
    const char* failed_attribute = "";
    if (int err = write_attributes(tmp.fd(), kept, &failed_attribute)) {
        report_left_as_it_is(path, "Cannot keep the attribute %s (%s)", failed_attribute,
                             std::strerror(err));
        count_outcome(&umx_stats::failed);
        return;
    }
    // Without an ACL of the source's, the one from the folder goes: the
    // permission bits alone decide, as they did for the source.
    if (inherits_acl && !kept.acl) {
        if (int err = remove_access_acl(tmp.fd())) return fail("Cannot keep the permissions", path, err);
    }
    if ((private_first || (perm & process_umask()) != 0) && ::fchmod(tmp.fd(), perm) != 0)
        return fail("Cannot keep the permissions", path, errno);
    set_file_type(tmp.fd(), pop_ind == kModeHtml && ostyle == kStyleNative ? "text/html" : "text/plain",
             kept.type ? kept.type->c_str() : nullptr);
    if (with_backup) {
        // What umx --restore looks for before it puts the backup over the
        // result.  Where the file system keeps no such attribute, the
        // stamp still names the backup's leaf and size.
        const std::string record = backup_record(src);
        (void)::fsetxattr(tmp.fd(), kBackupRecordAttribute, record.data(), record.size(), 0);
    }
    if (umx_keep_date == 1) {
        const timespec times[2] = {src.st_atim, src.st_mtim};
        if (::futimens(tmp.fd(), times) != 0) return fail("Cannot keep the date", path, errno);
    }
    // Overwriting in place leaves no other copy, so that target is on disk
    // before it replaces the source: synced now, or with its batch.
    InPlaceBatch* const batch = in_place ? InPlaceBatch::active() : nullptr;
    const bool batched = batch && batch->takes(length, file.folder->FD());
    if (int err = in_place && !batched ? tmp.sync() : 0) return fail("Write error", path, err);
    if (int err = tmp.close_file()) return fail("Write error", path, err);

    // Cut short while it was read, what was written is no conversion of it.
    if (source_lost_pages()) return fail("Changed while being converted", path, 0);
    if (batched) {
        batch->add({std::move(held_tmp), path, file.leaf, src, imported_instead()});
        return;
    }
    // What another program wrote to the source meanwhile would be lost.
    struct stat now;
    if (::fstat(source.fd, &now) != 0) return fail("Cannot read the source again", path, errno);
    if (!unchanged(now, src)) return fail("Changed while being converted", path, 0);

    // Beside the source, an entry at the target name may be the user's
    // only copy of something else: it is replaced only when asked to.
    const bool replace = !beside || umx_force == 1;
    BackupFailure backup_failure;
    int err = with_backup ? commit_with_backup(tmp, file.leaf, backup_leaf, &backup_failure)
                          : commit_replace(tmp, target_leaf, replace);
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
        conv_printf(" Cannot put the target in place (%s), '%s' is kept as '%s'\n",
                    std::strerror(err), path, backup);
        char reason[kNameSize + 64];
        std::snprintf(reason, sizeof reason, "cannot put the target in place (%s), kept as '%s'",
                      std::strerror(err), backup + leaf_at);
        note_failed(path, reason);
        count_outcome(&umx_stats::failed);
        return;
    }
    if (err) return fail("Cannot put the target in place", path, err);

    report_converted(path, with_backup ? backup : nullptr, imported_instead());
}
