// Which entries a run takes to the conversion, and why it passes the
// others over: the rules of umx's selection as values.  An EntryWalk goes
// through the names a run is given (and, walking folders, what they hold)
// and yields each entry with its verdict and the words of its reason; it
// prints nothing and changes nothing, but for the one step a face asks
// for: putting an orphaned backup back under its file's name.  umx's
// messages, counts and summary are its face's (host/selection.cpp), the
// library's entries are umx_walk's (lib/umlautix.cpp).
#pragma once

#include <sys/stat.h>

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Storage.h"

// Why an entry is passed over; the order is the summary's.
enum SkipKind : int {
    kSkipFolder,
    kSkipOtherFileSystem,  // a folder below -r's FILE, on another file system
    kSkipLink,
    kSkipSpecial,  // neither folder nor regular file nor link
    kSkipEmpty,
    kSkipSetId,
    kSkipBackup,
    kSkipTemporary,  // the writer's .umx-*.tmp
    kSkipBinary,     // told by the conversion
    kSkipConverted,  // a backup there; or, told by the conversion, the stamp at the end
    kSkipTargetExists,  // -O: the result's name in the output folder is taken
    kSkipNoSource,   // told by the conversion: not UTF-8, and no German letter in it
    kSkipAlreadyUtf8,  // told by the conversion: -r found UTF-8 it would only stamp
    kSkipKindCount,
};

// The summary's words for `n` entries passed over as `kind`: "folder",
// "folders".
const char* skip_kind_words(SkipKind kind, int n);
// The kind's name among the library's words ("other_fs", "already_utf8").
const char* skip_kind_key(SkipKind kind);
// Whether -O copies an entry the selection passes over as `kind` into the
// output folder as it is (what the conversion passes over it copies too).
bool mirrored_as_it_is(SkipKind kind);
// Whether umx says the reason of an entry passed over as `kind` by
// default: always for a named FILE; for what a walk finds, all but what
// was converted before (stamped, its backup there, its result in -O's
// folder), the backups and the files already UTF-8, which the summary
// counts.
bool told_by_default(SkipKind kind, bool in_walk);

struct WalkRules {
    bool recursive = false;      // a named folder is walked
    bool force = false;          // a named backup is taken, an orphaned one too
    bool backup_naming = false;  // an existing FILE-BAK means converted before
    // The result replaces FILE itself: a backup is never taken, not even
    // named with force, since converting it would leave no copy of its
    // original; an orphaned one is put back first as in every naming.
    bool in_place = false;
    bool empty_too = false;      // empty files are taken, not passed over
    // Each entry is taken as it is found, nothing judged: every entry that
    // is not a folder to walk is kTake (folders on another file system
    // aside), and no entry is looked at once only.
    bool raw = false;
    // Before the entries of each folder walked into, and before a named
    // FILE, its folder is yielded as a kFolder entry (for the face that
    // clears the temporaries of dead runs there); once for named FILEs
    // that follow one another in the same folder (as the shell's
    // expansion of DIR/*.txt names them).
    bool folders_too = false;
    // A folder the walk does not enter (the output folder of -O), by its
    // device and inode; not_into_set false: none.
    bool not_into_set = false;
    dev_t not_into_dev = 0;
    ino_t not_into_ino = 0;
};

enum class Verdict { kTake, kPassOver, kFail, kFolder };

struct WalkEntry {
    Verdict verdict = Verdict::kTake;
    SkipKind kind = kSkipKindCount;  // kPassOver: why
    // kPassOver: the reason in umx's words ("is a symbolic link"); kFail:
    // umx's whole line after "umx: " ("cannot access 'x': ...").
    std::string words;
    std::string shown;  // as named, or found below the named folder
    std::string top;    // the named folder it was found below; "" for a named FILE
    std::string below;  // its folder below `top` ("" directly in it, "a/b" further down)
    bool in_walk = false;
    // kPassOver kSkipBackup: a backup whose file is missing, which
    // EntryWalk::restore_orphan puts back.
    bool orphan = false;
    struct stat st = {};  // kTake, kPassOver: as it was looked at
    // The open folder of the entry (AT_FDCWD for a named FILE; kFolder:
    // the folder itself, `shown` its name with a slash or empty) and the
    // entry's name there; valid until the walk's next step.
    int dirfd = -1;
    std::string leaf;
};

class EntryWalk {
public:
    EntryWalk(std::vector<std::string> names, const WalkRules& rules);
    ~EntryWalk();
    EntryWalk(const EntryWalk&) = delete;
    EntryWalk& operator=(const EntryWalk&) = delete;

    // The next entry in *out; false at the end.
    bool next(WalkEntry* out);

    // What restore_orphan did: kRestored (the file is back under its
    // name; with `then_judged` its verdict is the walk's next entry), or
    // kFailed with `error` saying why.
    struct Restored {
        bool restored = false;
        std::string error;
    };
    // Puts the orphaned backup `e` (the last entry, orphan) back under its
    // file's name, never over an entry of that name.
    Restored restore_orphan(const WalkEntry& e, bool then_judged);

    const WalkRules& rules() const { return fRules; }

private:
    struct Level;
    void judge(int dirfd, const std::string& leaf, const std::string& shown, const struct stat& st,
               const std::string& top, const std::string& below);
    void enter(int fd, const std::string& shown, const std::string& top, const std::string& below);
    std::string named_identity(std::string_view name);

    std::vector<std::string> fNames;
    size_t fNext = 0;
    WalkRules fRules;
    std::vector<std::unique_ptr<Level>> fLevels;
    int fClosing = -1;  // the folder of a level left, closed at the next step
    std::deque<WalkEntry> fPending;
    BDirectory fNamedFolder;  // a named FILE's folder (kFolder), open until the next step
    dev_t fDevice = 0;        // the walk's file system and mount
    uint64_t fMount = 0;
    bool fHasMount = false;
    std::unordered_set<std::string> fSeen;
    std::string fLastFolder, fLastFolderId;
    std::string fLastNamedFolder;  // the folder part of the last named FILE yielded as kFolder
};

// Why the backup beside FILE (`name` in `dirfd`, its status `file`) does
// not make FILE "already converted"; empty where it does.
std::string why_backup_not_trusted(int dirfd, std::string_view name, const struct stat& file,
                                   const struct stat& backup);

// Opens the folder that holds the entry `name` (as the user named it) in
// *folder, for steps taken relative to it, and gives the entry's leaf
// there.  The folder is found as the conversion finds a FILE's folder: a
// symbolic link in the path is followed only when root or this user owns
// it (another user's: B_FROM_ERRNO(EACCES)), and the folder found is
// opened with no link anywhere in its path, so that a folder swapped for
// a link meanwhile is refused, not followed.  B_OK or why not.
status_t open_folder_of(const std::string& name, BDirectory* folder, std::string* leaf);

// The entry `leaf` (a name, or a path when `dirfd` is AT_FDCWD) of the
// folder `dirfd` as its folder's device and inode and its last name: the
// same however the folder part was written ("a.txt", "./a.txt",
// "sub/../a.txt"); empty when the folder cannot be looked at.
std::string entry_identity(int dirfd, std::string_view leaf);

// What comes before `leaf` in `name` (as the user named it), the folder
// part for messages: "" for a bare name.
std::string folder_shown_of(const std::string& name, const std::string& leaf);
