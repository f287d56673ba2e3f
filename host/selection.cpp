/*
 * Turns the names a user gives into lists of files to convert, to copy and to make as folders,
 * with counts of what was passed over or failed. The rules are translated once for an EntryWalk,
 * whose entries are then pulled one at a time: folders and failures go through one shared step,
 * and the rest are sorted by verdict. A second entry point hands the raw entries of one tree to a
 * callback instead. Messages go to standard error as the walk proceeds, while the counts gather in
 * the caller's Selection for the summary.
 */
#include "selection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "messages.h"
#include "safe_write.h"
#include "storage/os.h"

namespace {

// The count goes up whether or not the line is printed, so the summary still covers entries that
// `telling` keeps silent.
void skip(const SelectionRules& rules, Selection& out, SkipKind kind, const std::string& shown,
          const std::string& why, bool in_walk) {
    if (tells_skip(rules.telling, kind, in_walk))
        std::fprintf(stderr, "umx: %s %s, skipped\n", quoted(shown).c_str(), why.c_str());
    ++out.skipped[kind];
}

WalkRules walk_rules_of(const SelectionRules& rules) {
    WalkRules w;
    w.recursive = rules.recursive;
    w.force = rules.force;
    w.backup_naming = rules.backup_naming;
    w.in_place = rules.in_place;
    w.empty_too = rules.empty_too;
    // Folder entries are asked for when either of two users needs them, so receiving one does not
    // by itself mean that temporaries may be removed.
    w.folders_too = rules.clear_dead_temporaries || rules.keep_passed_over;
    // Device and inode are copied out, so the walk recognises the folder by identity, however its
    // path is spelled.
    if (rules.not_into) {
        w.not_into_set = true;
        w.not_into_dev = rules.not_into->st_dev;
        w.not_into_ino = rules.not_into->st_ino;
    }
    return w;
}

// An orphaned backup put back under its file's name, and said; in place
// its file is then passed over, else the walk judges it next.
void restore_orphan(EntryWalk& walk, const WalkEntry& e, const SelectionRules& rules,
                    Selection& out) {
    constexpr std::string_view suffix = kBackupSuffix;
    // Relies on the shown name ending in the backup suffix; the caller comes here only for entries
    // marked `orphan`.
    const std::string original_shown = e.shown.substr(0, e.shown.size() - suffix.size());
    const EntryWalk::Restored r = walk.restore_orphan(e, !rules.in_place);
    if (!r.restored) {
        std::fprintf(stderr, "umx: %s has no file beside it and cannot be restored: %s\n",
                     quoted(e.shown).c_str(), r.error.c_str());
        // Counted as failed, not as skipped. The last branch counts nothing, since the restored
        // file is counted at its own turn.
        ++out.failed;
    } else if (rules.in_place) {
        // In place the conversion would leave no other copy of the
        // original: the backup would be used up.
        std::fprintf(stderr,
                     "umx: %s had no file beside it: restored as %s, which is not "
                     "converted in place (no copy of its original would be left), "
                     "skipped\n",
                     quoted(e.shown).c_str(), quoted(original_shown).c_str());
        ++out.skipped[kSkipBackup];
    } else {
        std::fprintf(stderr, "umx: %s had no file beside it: restored as %s\n",
                     quoted(e.shown).c_str(), quoted(original_shown).c_str());
    }
}

// The steps every walk of umx's takes alike: a folder entered loses the
// temporaries of dead runs (where `clear_temporaries`), a failure is said
// and counted in *failed.  Whether `e` was one of them.
bool took_common_step(const WalkEntry& e, int* failed, bool clear_temporaries = true) {
    if (e.verdict == Verdict::kFolder) {
        if (clear_temporaries) clear_dead_temporaries_in(e.dirfd, e.shown);
        return true;
    }
    if (e.verdict != Verdict::kFail) return false;
    std::fprintf(stderr, "umx: %s\n", e.words.c_str());
    ++*failed;
    return true;
}

}  // namespace

bool tells_skip(Telling telling, SkipKind kind, bool in_walk) {
    // Outside kUsual the kind does not matter: kEvery gives true, kFailuresOnly false.
    if (telling != Telling::kUsual) return telling == Telling::kEvery;
    return told_by_default(kind, in_walk);
}

int Selection::skipped_total() const {
    int n = 0;
    for (int k : skipped) n += k;
    return n;
}

void clear_dead_temporaries_in(int dirfd, const std::string& folder_shown) {
    struct stat folder;
    // Without the folder's status the clearing is left out silently, and no failure is counted.
    if (umx::os::fstat(dirfd, &folder) != 0) return;
    FileReport report;
    remove_dead_temporaries(report, dirfd, folder, folder_shown);
    for (const HeldNote& note : report.notes) tell_removed_temporary(quoted(note.path));
}

void tell_removed_temporary(const std::string& name_shown) {
    std::fprintf(stderr, "umx: removed %s, a temporary file of a run that no longer exists\n",
                 name_shown.c_str());
}

void walk_tree(const std::string& top, const TreeVisitor& visit, int* failed,
               const struct stat* not_into, bool clear_temporaries) {
    SelectionRules rules;
    rules.recursive = true;
    rules.not_into = not_into;
    rules.clear_dead_temporaries = clear_temporaries;
    WalkRules w = walk_rules_of(rules);
    // Set here only; select_files walks without it.
    w.raw = true;
    EntryWalk walk({top}, w);
    WalkEntry e;
    while (walk.next(&e)) {
        // Else taken, or passed over as a folder on another file system.
        if (!took_common_step(e, failed))
            visit(e.dirfd, e.leaf.c_str(), e.shown, e.st, e.verdict == Verdict::kPassOver);
    }
}

void select_files(const std::vector<std::string>& names, const SelectionRules& rules,
                  Selection& out) {
    EntryWalk walk(names, walk_rules_of(rules));
    WalkEntry e;
    while (walk.next(&e)) {
        // -O mirrors every folder a walk enters, an empty one too.
        if (e.verdict == Verdict::kFolder && rules.keep_passed_over && e.in_walk &&
            !e.below.empty())
            out.folders.push_back({e.top, e.below, 0});
        // The flag must be passed on: with keep_passed_over alone folders arrive too, and the
        // default would delete temporaries there. Folders and failures both end here, so their
        // cases in the switch are not reached.
        if (took_common_step(e, &out.failed, rules.clear_dead_temporaries)) continue;
        switch (e.verdict) {
            case Verdict::kFolder:
            case Verdict::kFail: break;
            case Verdict::kTake:
                out.files.push_back(e.shown);
                // Pushed together with `files`, so that one index serves both lists.
                out.found_at.push_back({e.top, e.below, e.st.st_size});
                break;
            case Verdict::kPassOver:
                // Tested before skip(), because restore_orphan does its own telling and counting;
                // an orphan handled there is not added to `copies` either.
                if (e.orphan && rules.restore_orphans) {
                    restore_orphan(walk, e, rules, out);
                    break;
                }
                skip(rules, out, e.kind, e.shown, e.words, e.in_walk);
                if (rules.keep_passed_over && mirrored_as_it_is(e.kind)) {
                    out.copies.push_back(e.shown);
                    out.copies_at.push_back({e.top, e.below, e.st.st_size});
                }
                break;
        }
    }
}

std::string skipped_by_kind(const Selection& s, int others) {
    std::string words;
    auto add = [&](int n, const char* one, const char* many) {
        if (n == 0) return;
        if (!words.empty()) words += ", ";
        words += std::to_string(n) + " " + (n == 1 ? one : many);
    };
    // The arguments 1 and 2 fetch the singular and plural words; add() then picks by the real
    // count and drops zeros.
    for (int k = 0; k < kSkipKindCount; ++k)
        add(s.skipped[k], skip_kind_words(SkipKind(k), 1), skip_kind_words(SkipKind(k), 2));
    // With `others` 1 this adds "1 changed before its turn", with 3 "3 changed before their turn",
    // after a comma if any kind came first.
    add(others, "changed before its turn", "changed before their turn");
    return words;
}
