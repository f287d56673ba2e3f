// The output writer: table set-up, naming and backup, body and stamp,
// the kept metadata.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "addon_abi.h"
#include "backup_record.h"
#include "content_hash.h"
#include "convert.h"
#include "file_names.h"
#include "in_place_batch.h"
#include "kept_metadata.h"
#include "lost_pages.h"
#include "messages.h"
#include "passed_over.h"
#include "quoted.h"
#include "safe_write.h"
#include "convert_text.h"
#include "translate.h"
#include "storage/os.h"

namespace {

constexpr int kNameSize = 1024;

// An existing backup, or target beside the file (`what` says which), is
// never replaced unasked: the file stays as it is.
Outcome refuse_existing(FileReport& report, const char* what, const char* name, const char* path) {
    // Beside the file, so its leaf says it.
    const char* slash = std::strrchr(name, '/');
    return failed(report, path,
                  formatted(" %s '%s' exists, '%s' left as it is\n", what, shown_on_stdout(name).c_str(),
                            shown_on_stdout(path).c_str()),
                  formatted("%s %s exists, left as it is", what,
                            quoted(slash ? slash + 1 : name).c_str()));
}

// Passes the output on to `sink` and counts it into the run's progress
// (`progress`->in_work, where the run keeps one) as it goes, as much as the input it stands
// for, at most the file's `input` bytes: a large file moves the progress
// line while it is written.  What it counted is taken back when it goes;
// the whole file is counted once it is done.
class ProgressSink : public ByteSink {
public:
    ProgressSink(ByteSink& sink, long input, umx_progress* progress)
        : fSink(sink), fInput(input > 0 ? input : 0), fProgress(progress) {}
    ~ProgressSink() override { credit(-fCounted); }
    void write(const char* bytes, size_t count) override {
        fSink.write(bytes, count);
        fWritten += int64_t(count);
        const int64_t due = std::min<int64_t>(fWritten, fInput);
        if (due - fCounted >= kStep || (due == fInput && due > fCounted)) {
            credit(due - fCounted);
            fCounted = due;
        }
    }

private:
    // One count for this much output, not one for each piece.
    static constexpr int64_t kStep = 1 << 20;
    void credit(int64_t bytes) {
        if (bytes && fProgress)
            std::atomic_ref<int64_t>(fProgress->in_work).fetch_add(bytes, std::memory_order_relaxed);
    }
    ByteSink& fSink;
    const int64_t fInput;
    umx_progress* fProgress;
    int64_t fWritten = 0;
    int64_t fCounted = 0;
};

// Passes the output on to `sink`, its checksum taken on the way.
using HashingSink = WatchedSink<ContentHash>;

// In a sticky folder only the folder's owner and a file's owner may
// remove or replace the file's name, and the second name a backup makes
// is the source's owner's: where this user is neither, the converted
// file could not take the source's name, and the backup name could not
// be taken away again.  Root may.
bool sticky_folder_refuses(const struct stat& folder, const struct stat& source) {
    static const uid_t me = ::geteuid();
    return (folder.st_mode & S_ISVTX) && me != 0 && me != folder.st_uid && me != source.st_uid;
}



// The names of a result in full, for the messages, and their leaves in
// the folder: the target's (the file's own, or with the mode's ending
// beside it, or in another folder) and the backup's.
struct ResultNames {
    char target[kNameSize];
    char backup[kNameSize];
    const char* target_leaf;
    const char* backup_leaf;
    size_t leaf_at;    // where the leaf begins in the path
    bool elsewhere;    // into another folder
    bool with_backup;  // the original moves to its backup name
    bool beside;       // the result takes a free name
    bool in_place;     // the result replaces the file, no backup
};

// Names a result of `file` by options.naming, with the table's ending
// `ext` beside the file.  Into another folder the result takes a free
// name there, as beside the file, and the file's folder is not touched.
// Names that do not fit the 1024-byte buffers are refused, never cut:
// false, with the failure in *failure.
bool name_result(FileReport& report, const SelectedFile& file, const ConvertOptions& options, const char* table_ext,
                 ResultNames& names, Outcome* failure) {
    const char* path = file.path;
    names.elsewhere = file.target_folder != nullptr;
    names.with_backup = !names.elsewhere && options.naming == kNamingBackup;
    names.beside = names.elsewhere || options.naming == kNamingBeside;
    names.in_place = !names.with_backup && !names.beside;
    const char* ext = options.naming == kNamingBeside ? table_ext : "";
    const int target_len =
        names.elsewhere
            ? std::snprintf(names.target, sizeof names.target, "%s/%s%s", file.target_path,
                            file.leaf, ext)
            : std::snprintf(names.target, sizeof names.target, "%s%s", path, ext);
    const int backup_len =
        std::snprintf(names.backup, sizeof names.backup, "%s%s", path, kBackupSuffix);
    if (names.with_backup && backup_len >= kNameSize) {
        *failure = fail(report, "Name too long for the backup", path, 0);
        return false;
    }
    if (target_len >= kNameSize) {
        *failure = fail(report, "Name too long for the target", path, 0);
        return false;
    }
    // The path ends in the leaf, and so does the target's before its ending.
    names.leaf_at = std::strlen(path) - std::strlen(file.leaf);
    names.target_leaf =
        names.target + size_t(target_len) - std::strlen(file.leaf) - std::strlen(ext);
    names.backup_leaf = names.backup + names.leaf_at;
    return true;
}

// Where the result may not go, before anything is made: another folder
// that is the file's own (the result would replace the file, with no
// backup, where the user asked for it to be left alone), and another
// user's file in a sticky folder.  False with the failure in *failure.
bool folder_takes_result(FileReport& report, const SelectedFile& file, const ResultNames& names,
                         const struct stat& folder_st, const struct stat& src,
                         const char* table_ext, const ConvertOptions& options, Outcome* failure) {
    const char* path = file.path;
    if (names.elsewhere) {
        struct stat source_folder_st;
        if (status_t st = file.folder->GetStat(&source_folder_st); st != B_OK) {
            *failure = fail(report, "Cannot read the folder", path, -st);
            return false;
        }
        const bool own_name = options.naming != kNamingBeside || table_ext[0] == '\0';
        if (source_folder_st.st_dev == folder_st.st_dev &&
            source_folder_st.st_ino == folder_st.st_ino && own_name) {
            *failure = fail(report, "The target folder is the file's own folder", path, 0);
            return false;
        }
    }
    if (!names.beside && sticky_folder_refuses(folder_st, src)) {
        *failure = fail(report, "Another user's file in a sticky folder cannot be replaced", path, 0);
        return false;
    }
    return true;
}

// The last step of a complete result `tmp`: it takes its name (the file
// moving to its backup name first), or the file stays as it was.
Outcome commit_result(FileReport& report, TempFile& tmp, const OpenSource& source, const ResultNames& names,
                      const ConvertOptions& options, int32_t imported, bool script,
                      const StandInsWritten& stand_ins) {
    const SelectedFile& file = *source.selected;
    const struct stat& src = source.opened;
    const char* path = file.path;
    // Beside the source, an entry at the target name may be the user's
    // only copy of something else: it is replaced only when asked to.
    const bool replace = !names.beside || options.force;
    BackupFailure backup_failure;
    const SourceWatch watch{source.fd, source.leased, src};
    bool changed = false;
    std::string kept_as;
    std::string result_kept_as;
    int err = names.with_backup
                  ? commit_with_backup(tmp, file.leaf, names.backup_leaf, &backup_failure, &watch)
              : names.in_place
                  ? commit_in_place(tmp, names.target_leaf, watch, &changed, &kept_as, &result_kept_as)
                  : commit_replace(tmp, names.target_leaf, replace);
    if (changed || backup_failure.changed)
        return report_changed_in_place(report, path, kept_as.empty() ? nullptr : kept_as.c_str(),
                                       names.in_place ? result_kept_as
                                                      : backup_failure.result_kept_as);
    if (err == EEXIST && names.with_backup && !backup_failure.after_move)
        return refuse_existing(report, "Backup", names.backup, path);
    if (err == EEXIST && names.beside) return refuse_existing(report, "Target", names.target, path);
    if (err) return fail(report, "Cannot put the target in place", path, err);
    return report_converted(report, path, names.with_backup ? names.backup : nullptr, imported,
                            names.beside ? nullptr : &src, script, stand_ins);
}

}  // namespace

namespace {

// The reader's line of a file taken for text.
void say_read(FileReport& report, const OpenSource& source, long count) {
    if (source.in_fallback) report.printf(" Size:'%d'", int(count));
    report.printf("\t");
}

// The file's side of the conversion: once the core has described the
// text, begin() checks and prepares everything the result needs before
// its first byte (the stamp a file converted before ends with, the read
// lease, the names, the folder, the kept metadata, the temporary file and
// its owners); the body goes into that file.  Where it refuses, `outcome`
// holds what became of the file, told already.
class ResultFileSink : public ConversionSink {
public:
    ResultFileSink(const TextIn& in, const OpenSource& source, const ConvertOptions& options,
                   FileReport& report, umx_progress* progress)
        : fIn(in), fSource(source), fOptions(options), fReport(report), fRunProgress(progress) {}

    bool begin(const Conversion& text) override {
        FileReport& report = fReport;
        const SelectedFile& file = *fSource.selected;
        const char* path = file.path;
        if (fOptions.pass_over != kPassOverNone) {
            const size_t n = size_t(fIn.count);
            const size_t tail = std::min(n, kStampTail);
            if (ends_with_stamp(std::string_view(reinterpret_cast<const char*>(fIn.data) + n - tail,
                                                 tail))) {
                note_passed_over(report, path, kNoteStamped, "");
                outcome = Outcome::kPassedOver;
                return false;
            }
        }
        if (text.latex_spellings) note_passed_over(report, path, kNoteLatexSpellings, "");
        // A walk's text that needs no change: passed over as a binary file
        // is, without a word.
        if (text.unchanged) {
            note_passed_over(report, path, kNoteAlreadyUtf8, "");
            outcome = Outcome::kPassedOver;
            return false;
        }
        say_read(fReport, fSource, fIn.count);
        // Where the result takes the source's name, a writer that comes
        // before that is seen by the lease; one there already would be lost.
        const bool replaces = !file.target_folder && fOptions.naming != kNamingBeside;
        const Lease lease = replaces ? take_read_lease(fSource.fd) : Lease::kNone;
        if (lease == Lease::kInUse) return refuse(fail(report, "In use by another program", path, 0));
        fSource.leased = lease == Lease::kHeld;
        if (text.replaced) {
            report.printf(" %ld characters of '%s' that are no UTF-16 written as U+FFFD\n",
                        text.replaced, shown_on_stdout(path).c_str());
            note_replaced(report, path, text.replaced);
        }
        if (text.stray.count)
            note_stray_bytes(report, path, stray_byte_words(text.stray).c_str(), text.stray.count);
        // The writer remaps the pairs as it translates (translate_latex).
        if (text.style == kStyleLatex) report.printf("\n RAM wegen Latex gemapt..");

        const struct stat& src = fSource.opened;
        Outcome refused = Outcome::kFailed;
        if (!name_result(fReport, file, fOptions, text.ending, names, &refused)) return refuse(refused);
        out_folder = names.elsewhere ? file.target_folder : file.folder;
        if (status_t st = out_folder->GetStat(&folder_st); st != B_OK)
            return refuse(fail(report, "Cannot read the folder", path, -st));
        if (!folder_takes_result(fReport, file, names, folder_st, src, text.ending, fOptions, &refused))
            return refuse(refused);
        if (int err = kept.read(fSource.fd, src, out_folder->FD(), folder_st))
            return refuse(fail(report, "Cannot read the attributes", path, err));
        remove_dead_temporaries(report, out_folder->FD(), folder_st,
                                names.elsewhere ? std::string(file.target_path) + "/"
                                                : std::string(path, names.leaf_at));
        // The result has no name until its commit where the file system
        // has unnamed files: a run killed before that leaves nothing behind.
        tmp = std::make_unique<TempFile>();
        if (int err = tmp->create_in(out_folder->FD(), kept.creation_mode(), true)) {
            report.printf("\n No Target access !\n");
            return refuse(fail(report, "Cannot create the target", path, err));
        }
        if (const char* what = kept.take_owners(tmp->fd(), names.in_place)) {
            return refuse(failed(report, path,
                                 formatted(" Converting would change the %s of '%s', left as it is\n",
                                           what, shown_on_stdout(path).c_str()),
                                 formatted("converting would change its %s, left as it is", what)));
        }
        fFile.emplace(tmp->fd());
        // With a backup the result's checksum goes into its record.
        if (names.with_backup) fHashing.emplace(*fFile, written);
        fProgress.emplace(fHashing ? static_cast<ByteSink&>(*fHashing) : *fFile, fIn.count,
                          fRunProgress);
        return true;
    }

    void write(const char* bytes, size_t count) override {
        fProgress->write(bytes, count);
        bytes_written += count;
    }

    // 0 or the errno value of the first write that failed; 0 where the
    // text was refused before anything was begun.
    int finish() {
        if (!fFile) return 0;
        const int err = fFile->finish();
        fProgress.reset();
        return err;
    }

    const OpenSource& source() const { return fSource; }

    Outcome outcome = Outcome::kFailed;
    ResultNames names;
    const BDirectory* out_folder = nullptr;
    struct stat folder_st;
    KeptMetadata kept;
    std::unique_ptr<TempFile> tmp;
    ContentHash written;
    uint64_t bytes_written = 0;

private:
    bool refuse(Outcome why) {
        outcome = why;
        return false;
    }

    const TextIn& fIn;
    OpenSource fSource;
    const ConvertOptions& fOptions;
    FileReport& fReport;
    umx_progress* fRunProgress;
    std::optional<FdSink> fFile;
    std::optional<HashingSink> fHashing;
    std::optional<ProgressSink> fProgress;
};

}  // namespace

Outcome write_result(const TextIn& in, const OpenSource& opened, const ConvertOptions& options,
                     const std::string& stamp_header, FileWork& work) {
    FileReport& report = work.report;
    InPlaceBatch* batch = work.batch;
    const SelectedFile& file = *opened.selected;
    const char* path = file.path;
    ResultFileSink result(in, opened, options, report, work.progress);
    Conversion text;
    int err = 0;
    try {
        text = convert_text(in, options, stamp_header, result);
        err = result.finish();
        report.style = text.style;
        report.flags = text.flags;
        report.stand_ins = text.stand_ins.count;
        report.first_stand_in_at = text.stand_ins.first_at;
        report.first_stand_in_line = text.stand_ins.first_line;
        report.result_bytes = result.bytes_written;
    } catch (const std::bad_alloc&) {
        // Memory refused on the way: this file fails, the run goes on.
        if (!result.tmp) throw;
        err = ENOMEM;
    }
    switch (text.status) {
        case TextStatus::kBinary:
            note_passed_over(report, path, kNoteBinary, text.binary);
            return Outcome::kPassedOver;
        case TextStatus::kBinaryData:
            say_read(report, opened, in.count);
            return failed(report, path,
                          formatted(" Binary data at byte %ld, '%s' left as it is\n", text.binary_at,
                                    shown_on_stdout(path).c_str()),
                          formatted("binary data at byte %ld, left as it is", text.binary_at));
        case TextStatus::kNoSource:
            say_read(report, opened, in.count);
            report.printf(" No German letter tells the source of '%s', left as it is\n",
                        shown_on_stdout(path).c_str());
            note_passed_over(report, path, kNoteNoSource, kNoSourceWords);
            return Outcome::kPassedOver;
        case TextStatus::kStrayBytes: {
            say_read(report, opened, in.count);
            const std::string words = stray_byte_words(text.stray);
            return failed(report, path,
                          formatted(" Not converted: %s, '%s' left as it is\n", words.c_str(),
                                    shown_on_stdout(path).c_str()),
                          "not converted: " + words + ", left as it is");
        }
        case TextStatus::kRefused: return result.outcome;
        case TextStatus::kUnreadable: return fail(report, "Read error", path, text.read_error);
        case TextStatus::kConverted:
        case TextStatus::kStandIns: break;
    }
    if (err) return fail(report, "Write error", path, err);
    // The last look: nothing is committed that its target does not hold.
    if (text.invalid_at >= 0) {
        const std::string words = invalid_result_words(text);
        return failed(report, path,
                      formatted(" Not converted: %s, '%s' left as it is\n", words.c_str(),
                                shown_on_stdout(path).c_str()),
                      "not converted: " + words + ", left as it is");
    }
    const OpenSource& source = result.source();
    const struct stat& src = source.opened;
    const ResultNames& names = result.names;
    KeptMetadata& kept = result.kept;
    TempFile& tmp = *result.tmp;
    // Characters the target set lacks were written as stand-ins: said with
    // the result, or with --strict the file fails and stays as it was.
    StandInsWritten stand_ins;
    if (text.stand_ins.count > 0) {
        const StandInWords words = stand_in_words(text.stand_ins);
        if (text.status == TextStatus::kStandIns)
            return failed(report, path,
                          formatted(" Not converted: %s (first: %s), '%s' left as it is\n",
                                    words.count.c_str(), words.first.c_str(),
                                    shown_on_stdout(path).c_str()),
                          "not converted: " + words.count + " (first: " + words.first +
                              "), left as it is");
        stand_ins = {text.stand_ins.count,
                     words.count + ", written as stand-ins (first: " + words.first + ")"};
    }
    if (const KeptMetadata::Failure f = kept.apply(tmp.fd()); f.what) {
        if (f.attribute)
            return report_left_as_it_is(report, path, "%s %s (%s)", f.what, f.attribute,
                                        std::strerror(f.err));
        return fail(report, f.what, path, f.err);
    }
    set_file_type(tmp.fd(), text.html ? "text/html" : "text/plain",
                  kept.type() ? kept.type()->c_str() : nullptr, report);
    if (options.keep_date) {
        if (int e = kept.keep_times(tmp.fd())) return fail(report, "Cannot keep the date", path, e);
    }
    struct stat made;
    if (names.with_backup && umx::os::fstat(tmp.fd(), &made) == 0) {
        // What umx --restore looks for before it puts the backup over the
        // result, taken once the times are set (an attribute changes none
        // of them).  Where the file system keeps no such attribute, the
        // stamp still names the backup's leaf and size.
        const std::string record = record_text(record_of(made, result.written.value(), src));
        (void)umx::os::fsetxattr(tmp.fd(), kBackupRecordAttribute, record.data(), record.size(), 0);
    }
    // Overwriting in place leaves no other copy, so that target is on disk
    // before it replaces the source: synced now, or with its batch.
    const bool batched = names.in_place && batch && batch->takes(in.count, file.folder->FD());
    if (int e = names.in_place && !batched ? tmp.sync() : 0) return fail(report, "Write error", path, e);
    if (int e = tmp.close_file()) return fail(report, "Write error", path, e);

    // Cut short while it was read, what was written is no conversion of it.
    if (source.watched && source.watched->lost_pages())
        return fail(report, "Changed while being converted", path, 0);
    if (batched) {
        batch->add({std::move(result.tmp), path, file.leaf, src, text.imported_instead,
                    text.script, stand_ins, HeldSource(source.fd), source.leased});
        return Outcome::kWaiting;
    }
    // What another program wrote to the source meanwhile would be lost.
    struct stat now;
    if (umx::os::fstat(source.fd, &now) != 0)
        return fail(report, "Cannot read the source again", path, errno);
    if (!unchanged_since_read(now, src)) return fail(report, "Changed while being converted", path, 0);
    return commit_result(report, tmp, source, names, options, text.imported_instead, text.script,
                         stand_ins);
}
