// The temporary files in work, by name, for the one thing that must still
// happen when a signal (SIGINT, SIGTERM, SIGHUP) ends the run: removing
// them.  A fixed table that a signal handler can walk: no allocation, no
// lock, and nothing but unlinkat on the way out.
#pragma once

// One temporary name held in the table while it exists.  Held before the
// name is made (a signal in between removes nothing, or a name just made)
// and let go once the name is gone: removed, or renamed to its final name.
// The folder descriptor must stay open while the name is held.
class HeldTempName {
public:
    HeldTempName() = default;
    ~HeldTempName() { release(); }
    HeldTempName(const HeldTempName&) = delete;
    HeldTempName& operator=(const HeldTempName&) = delete;

    // `name`, a leaf, relative to the folder `dirfd` (AT_FDCWD: to the
    // current folder).  False when the table is full or the name too long: the
    // name is then not removed by a signal, which changes nothing else.
    bool hold(int dirfd, const char* name);
    void release();

private:
    int fSlot = -1;
};

// A source moved to its backup name, held from just before the move until
// the converted file has taken the source's name (or the move is undone),
// so that a signal that ends the run in between moves it back: the file
// is never left under its backup name alone.  Both names are leaves in
// the folder `dirfd`, which must stay open while the move is held.
class HeldMove {
public:
    HeldMove() = default;
    ~HeldMove() { release(); }
    HeldMove(const HeldMove&) = delete;
    HeldMove& operator=(const HeldMove&) = delete;

    // False when the table is full or a name too long: the move is then
    // not undone by a signal, which changes nothing else.
    bool hold(int dirfd, const char* moved_to, const char* moved_from);
    void release();

private:
    int fSlot = -1;
};

extern "C" {
// Undoes what a run leaves unfinished: removes every temporary file the
// table holds and moves every held source back to its name (never over an
// entry that has taken the name).  Async-signal-safe: umx calls it from
// its handler of the signals that end a run, before the signal takes its
// default action.
void umx_undo_unfinished();
}
