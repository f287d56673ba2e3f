#include "unfinished_steps.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <cstring>

#include "signal_table.h"

namespace {

struct Step {
    int dirfd;
    char name[NAME_MAX + 1];     // the temporary file, or the backup name moved to
    char back_to[NAME_MAX + 1];  // empty for a temporary file; else the source's name
};

// More steps than a run has at once: one per file in work, and the files
// waiting in the batches of the in-place naming (at most 3072 in all,
// in_place_batch.h).
SignalTable<Step, 4096> steps;

}  // namespace

bool HeldStep::hold_temporary(int dirfd, const char* name) { return hold_move(dirfd, name, ""); }

bool HeldStep::hold_move(int dirfd, const char* moved_to, const char* moved_from) {
    release();
    const size_t to_length = std::strlen(moved_to);
    const size_t from_length = std::strlen(moved_from);
    if (to_length >= sizeof Step::name || from_length >= sizeof Step::back_to) return false;
    fSlot = steps.claim([&](Step& held) {
        held.dirfd = dirfd;
        std::memcpy(held.name, moved_to, to_length + 1);
        std::memcpy(held.back_to, moved_from, from_length + 1);
    });
    return fSlot >= 0;
}

void HeldStep::release() {
    if (fSlot < 0) return;
    steps.release(fSlot);
    fSlot = -1;
}

void umx_undo_unfinished() {
    // A step held before it was taken, or after nothing is left to undo,
    // finds nothing to do: no such temporary, no backup name to move back.
    steps.any_of([](const Step& held) {
        if (held.back_to[0])
            ::renameat2(held.dirfd, held.name, held.dirfd, held.back_to, RENAME_NOREPLACE);
        else
            ::unlinkat(held.dirfd, held.name, 0);
        return false;
    });
}
