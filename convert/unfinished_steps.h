// The steps in work that a signal (SIGINT, SIGTERM, SIGHUP) ending the run
// must undo: a temporary file to remove, or a source moved to its backup
// name to move back.  A fixed table that a signal handler can walk: no
// allocation, no lock, and nothing but unlinkat and renameat2 on the way
// out.
#pragma once

// One step held in the table while it is in work.  Held before the step
// is taken (a signal in between finds nothing to undo) and let go once
// nothing is left to undo: the temporary file renamed to its final name
// or removed; the converted file in the source's name, or the source
// moved back.  Every name is a leaf in the folder `dirfd` (AT_FDCWD: the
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
    // The source `moved_from`, moved to `moved_to`: a signal moves it back,
    // never over an entry that has taken the name.
    bool hold_move(int dirfd, const char* moved_to, const char* moved_from);
    void release();

private:
    int fSlot = -1;
};

extern "C" {
// Undoes every step the table holds.  Async-signal-safe: umx calls it
// from its handler of the signals that end a run, before the signal takes
// its default action.
void umx_undo_unfinished();
}
