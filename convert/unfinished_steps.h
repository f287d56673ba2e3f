// What a signal (SIGINT, SIGTERM, SIGHUP) ending the run must wait for
// and undo.  It first stops the work: no name is made, moved or linked in
// a folder once the signal is seen, and a change of names already begun
// (a file's commit: its backup name and the result taking the name, or a
// rename in place) is waited for, so that it is never cut in half.  Then
// it undoes the steps in work: a temporary file to remove, or a backup
// made as a second name of the source to take away.  Fixed tables that a signal
// handler can walk: no allocation, no lock, and nothing but unlinkat,
// fstatat and nanosleep on the way out.
#pragma once

#include "addon_abi.h"

// More steps than a run has at once: one per file in work, and the files
// waiting in the batches of the in-place naming (in_place_batch.cpp
// checks that they fit).
inline constexpr int kUnfinishedStepSlots = 4096;

// One step held in the table while it is in work.  Held before the step
// is taken (a signal in between finds nothing to undo) and let go once
// nothing is left to undo: the temporary file renamed to its final name
// or removed; the converted file in the source's name, or the backup
// name taken away.  Every name is a leaf in the folder `dirfd` (AT_FDCWD: the
// current folder), which must stay open while the step is held.  A hold
// is false when the table is full or a name too long: the step is then
// not undone by a signal, which changes nothing else.
class HeldStep {
public:
    HeldStep() = default;
    ~HeldStep() { release(); }
    HeldStep(const HeldStep&) = delete;
    HeldStep& operator=(const HeldStep&) = delete;

    // The temporary file `name`: a signal removes it.
    bool hold_temporary(int dirfd, const char* name);
    // `second`, a second name of the file `name` names: a signal takes it
    // away while it still names that file.
    bool hold_second_name(int dirfd, const char* second, const char* name);
    void release();

private:
    bool hold(char kind, int dirfd, const char* name, const char* of);
    int fSlot = -1;
};

// Whether the entries `a` and `b` of the folder `dir` are one file (two
// names of it).  Async-signal-safe.
bool one_file(int dir, const char* a, const char* b);

// While alive, the calling thread changes names in a folder: creates a
// temporary file, moves, links or renames.  allowed() is false once a
// signal ending the run has been seen: the change is then not made (the
// step fails with ECANCELED) and the run ends as soon as the changes in
// work are done.  The handler waits for the changes in work (a bounded
// time) before it undoes anything.  Nested on one thread, the outermost
// change is the one waited for.
struct Changer;

class NameChange {
public:
    NameChange();
    ~NameChange();
    NameChange(const NameChange&) = delete;
    NameChange& operator=(const NameChange&) = delete;
    bool allowed() const { return fAllowed; }

private:
    Changer* fChanger = nullptr;  // null: nested, or no room in the table
    bool fAllowed = true;
};

// umx_undo_unfinished(signal), declared with the add-on's boundary in
// addon_abi.h, stops the work and undoes every step the tables hold; 0
// when done, and the caller ends the run.  1 when the signal came to a
// thread in the middle of a change of names: that thread ends the run
// itself (raising `signal` again) as soon as its change is done, and the
// handler returns to it.  Async-signal-safe: umx calls it from its
// handler of the signals that end a run, before the signal takes its
// default action.
