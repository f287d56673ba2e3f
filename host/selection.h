// Which FILEs go to the conversion, as umx tells it.  umx looks at each
// named FILE (and, with -r, at everything a named folder holds) before the
// conversion sees it, by the rules of convert/selection_rules.h, and says
// the reason of what it passes over on standard error: what the
// conversion would refuse in silence or should not touch (folders, links,
// backups, files whose backup is there).  What only a file's bytes tell (a
// binary file, a file that ends with the stamp) the conversion finds in
// the bytes it reads, and umx says it as the conversion tells it.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Storage.h"
#include "file_names.h"
#include "quoted.h"
#include "selection_rules.h"

// Which reasons of entries passed over go to standard error, one line
// each: with -q none (failures only; the summary is left out too); by
// default those of named FILEs, and of what -r finds all but the files
// converted before (stamped, their backup there, their result in -O's
// folder), the backups and the files already UTF-8, which the summary
// counts; with -v every one.
enum class Telling { kFailuresOnly, kUsual, kEvery };
// Whether the reason of an entry passed over as `kind` is told; `in_walk`:
// found by -r rather than named.
bool tells_skip(Telling telling, SkipKind kind, bool in_walk);

struct SelectionRules {
    Telling telling = Telling::kUsual;
    bool recursive = false;      // a folder is walked
    bool force = false;          // binary files, backups and stamped files too
    bool backup_naming = false;  // an existing FILE-BAK means converted before
    // A backup whose file is missing is put back under the file's name
    // first: only a run that writes beside its files does so; a survey, a
    // dry run, --detect and a run into another folder leave the tree as it is.
    bool restore_orphans = false;
    // The temporaries that dead runs left in each folder selected in are
    // removed (and said), so that a run that converts nothing there still
    // clears them: as restore_orphans, only a run that writes beside its
    // files.
    bool clear_dead_temporaries = false;
    // The result replaces FILE with no backup (-o inplace): a backup put
    // back is not converted then, which would use it up.
    bool in_place = false;
    // A folder the walk does not enter (the output folder of -O); null:
    // none.
    const struct stat* not_into = nullptr;
    // -O: the files and links passed over (empty, set-ID, backups,
    // converted before) are kept in `copies`, to be copied as they are,
    // and the folders a walk enters in `folders`, to be made there.
    bool keep_passed_over = false;
    // Empty files are taken, not passed over (--detect -r).
    bool empty_too = false;
};

// Where a file to be converted was found: below the named folder `top`
// (empty for a named FILE), in its folder `below` ("" directly in it, "a/b"
// further down).
struct FoundAt {
    std::string top;
    std::string below;
    long long size = 0;  // its size when it was looked at
};

struct Selection {
    std::vector<std::string> files;  // to be converted, in this order
    std::vector<FoundAt> found_at;   // by the index of `files`
    std::vector<std::string> copies;  // passed over, to be copied (keep_passed_over)
    std::vector<FoundAt> copies_at;   // by the index of `copies`
    // keep_passed_over: each folder a walk entered below its top (`below`
    // the folder itself), an empty one too.
    std::vector<FoundAt> folders;
    int failed = 0;                  // names that could not be looked at
    int skipped[kSkipKindCount] = {};
    int skipped_total() const;
};

// Looks at each of `names` under `rules` (an EntryWalk): adds it (or,
// with -r and a folder, the files below it, in sorted order) to
// `out.files`, or counts and reports it as skipped or failed on standard
// error; with `rules.restore_orphans` puts orphaned backups back first.
void select_files(const std::vector<std::string>& names, const SelectionRules& rules,
                  Selection& out);

// "2 folders, 1 already converted" for the summary, with `others` (entries
// the conversion passed over by itself) last; empty when nothing was
// skipped.
std::string skipped_by_kind(const Selection& s, int others);

// Calls `visit` for every entry below the folder `top` (named as the user
// named it), folder by folder in sorted order, a folder's entries where
// its name sorts; symbolic links are not followed and folders on another
// file system than `top` are not entered (`visit` gets them with
// `other_fs`).  `dirfd` is the entry's folder, open, `leaf` its name
// there, `shown` its name for messages.  A folder that cannot be read is
// reported and counted in *failed.
using TreeVisitor = std::function<void(int dirfd, const char* leaf, const std::string& shown,
                                       const struct stat& st, bool other_fs)>;
// A folder whose status record matches `not_into` (device and inode) is
// neither entered nor given to `visit`.
// With `clear_temporaries`, each folder entered loses the temporaries of
// dead runs first (clear_dead_temporaries_in).
void walk_tree(const std::string& top, const TreeVisitor& visit, int* failed,
               const struct stat* not_into = nullptr, bool clear_temporaries = false);

// Removes the temporary files that runs which no longer exist left in the
// open folder `dirfd` (named `folder_shown`, with its slash, or empty),
// once per folder and run, and says each on standard error.
void clear_dead_temporaries_in(int dirfd, const std::string& folder_shown);

// The line umx says for a temporary file of a dead run it removed.
void tell_removed_temporary(const std::string& name_shown);

// open_folder_of, entry_identity, folder_shown_of: selection_rules.h.
// is_backup_name and is_temporary_name: file_names.h.
