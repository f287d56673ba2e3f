// The output writer: table set-up, naming and backup, body and stamp.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "addon_abi.h"
#include "convert.h"
#include "messages.h"
#include "safe_write.h"
#include "state.h"
#include "translate.h"

namespace {

constexpr int kNameSize = 1024;
constexpr const char kBackupSuffix[] = "-BAK";

void run_native_export(mt* table, int mode) {
    switch (mode) {
        case kModeHtml: table->SetBe2Html(); break;
        case kMode7bit: table->SetBe27bit(); break;
        case kModeTos: table->SetBe2Tos(); break;
        case kModeMac: table->SetBe2Mac(); break;
        case kModeUpper: table->SetUpper(); break;
        case kModePc: table->SetBe2Pc(); break;
        case kModeAnsi: table->SetBe2Ansi(); break;
        default: break;  // native text through the base table
    }
}

void run_import(mt* table, int style) {
    switch (style) {
        case kStyleTos: table->SetTos(); break;
        case kStylePc: table->SetPc(); break;
        case kStyleMac: table->SetMac(); break;
        case kStyleAnsi: table->SetAnsi(); break;
        case kStyleLatex: table->SetLatex(); break;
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

// The export modes: they act on UTF-8 text alone.
bool is_export_mode(int mode) {
    switch (mode) {
        case kModeHtml: case kMode7bit: case kModeTos: case kModeMac: case kModeUpper:
        case kModePc: case kModeAnsi: return true;
        default: return false;
    }
}

// Writes the body and, unless no_stamp is set, the trailer into `tmp`.
// Returns 0 or an errno value.
int write_target(TempFile& tmp, mt* table, const unsigned char* data, long length,
                 bool durable) {
    FdSink sink(tmp.fd());
    int err = 0;
    try {
        CompiledTable compiled(table, nyl_mod == kNulKeep);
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
    if (!err && durable) err = tmp.sync();
    int close_err = tmp.close_file();
    return err ? err : close_err;
}

}  // namespace

void setup_table(mt* table, int mode, int style, int flags) {
    table->Clear();
    table->SetNewline(flags);
    if (is_import_mode(mode)) {
        if (style == kStyleNative)
            run_native_export(table, mode);
        else
            run_import(table, style);
    }
    if (mode == kModeAddNL) table->SetAddNL();
    if (mode == kModeDecimal) table->SetDezimal();
    if (mode == kModeHex) table->SetHexa();
}

void toNFile(char* data, long length, char* path) {
    std::array<mt, kTableSize> table;
    setup_table(table.data(), pop_ind, ostyle, fstyle);

    // The reader has reported why there are no data; nothing is touched.
    if (length < 0) {
        count_outcome(&umx_stats::failed);
        return;
    }

    char target[kNameSize];
    char backup[kNameSize];
    const bool with_backup = r_modus == kNamingBackup;
    const bool beside = r_modus == kNamingBeside;
    // Names that do not fit the 1024-byte buffers are refused, never cut.
    const int target_len =
        std::snprintf(target, sizeof target, "%s%s", path, beside ? table[0].ext : "");
    const int backup_len = std::snprintf(backup, sizeof backup, "%s%s", path, kBackupSuffix);
    if (with_backup && backup_len >= kNameSize) {
        return fail("Name too long for the backup", path, 0);
    }
    if (target_len >= kNameSize) return fail("Name too long for the target", path, 0);

    struct stat source_st;
    if (::lstat(path, &source_st) != 0) return fail("Source gone", path, errno);
    if (with_backup && ::access(backup, F_OK) == 0) {
        return refuse_existing("Backup", backup, path);
    }

    // A new target gets the permissions fopen "w" would give it.  In
    // place, the file starts private and then takes the source's owner and
    // permission bits, so the converted text is never more open than the
    // source was.
    const bool in_place = !with_backup && !beside;
    // Beside the source the target is a new name, which an unnamed file
    // can take in one step; replacing a name needs a named one.
    TempFile tmp;
    if (int err = tmp.create_beside(target, in_place ? 0600 : 0666, beside)) {
        conv_printf("\n No Target access !\n");
        fail("Cannot create the target", path, err);
        return;
    }
    if (in_place) {
        if (::fchown(tmp.fd(), source_st.st_uid, source_st.st_gid) != 0) {
            // Another user's file: it becomes ours, with its permission bits.
        }
        if (::fchmod(tmp.fd(), source_st.st_mode & 07777) != 0)
            return fail("Cannot keep the permissions", path, errno);
    }
    // Overwriting in place leaves no other copy, so that target is on disk
    // before it replaces the source.
    if (int err = write_target(tmp, table.data(), reinterpret_cast<unsigned char*>(data),
                               length, in_place)) {
        return fail("Write error", path, err);
    }
    // Cut short by another program while it was read: what was written is
    // no conversion of the file.
    if (source_lost_pages()) return fail("Changed while being converted", path, 0);

    // Beside the source, an entry at the target name may be the user's
    // only copy of something else: it is replaced only when asked to.
    const bool replace = !beside || umx_force == 1;
    int err = with_backup ? commit_with_backup(tmp, path, backup)
                          : commit_replace(tmp, target, replace);
    if (err == EEXIST && with_backup) {
        return refuse_existing("Backup", backup, path);
    }
    if (err == EEXIST && beside) {
        return refuse_existing("Target", target, path);
    }
    if (err) return fail("Cannot put the target in place", path, err);

    if (with_backup) conv_printf("\n rename: '%s' \n \t to: '%s'", path, backup);
    conv_printf("\n");  // target opened
    conv_printf("\n");  // body written
    conv_printf("\n");  // trailer written

    char type[32];
    std::snprintf(type, sizeof type, "%s",
                  pop_ind == kModeHtml && ostyle == kStyleNative ? "text/html" : "text/plain");
    mim_setA(target, type);

    // The export table only runs on UTF-8; a foreign file was imported by
    // its own table, which the user did not ask for.
    if (is_export_mode(pop_ind) && ostyle != kStyleNone && ostyle != kStyleNative)
        note_imported_instead(path, ostyle);
    count_outcome(&umx_stats::converted);
}
