#include "temporaries.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <cstring>

#include "signal_table.h"

namespace {

struct TempName {
    int dirfd;
    char name[NAME_MAX + 1];  // a leaf in that folder
};

// More temporary files than a run has at once: one per file in work, and
// the files waiting in the batches of the in-place naming (at most 3072
// in all, in_place_batch.h).
SignalTable<TempName, 4096> names;

struct Move {
    int dirfd;
    char to[NAME_MAX + 1];    // the backup name
    char from[NAME_MAX + 1];  // the source's name
};

// One per file in work, as the temporary files.
SignalTable<Move, 128> moves;

}  // namespace

bool HeldTempName::hold(int dirfd, const char* name) {
    release();
    const size_t length = std::strlen(name);
    if (length >= sizeof TempName::name) return false;
    fSlot = names.claim([&](TempName& held) {
        held.dirfd = dirfd;
        std::memcpy(held.name, name, length + 1);
    });
    return fSlot >= 0;
}

void HeldTempName::release() {
    if (fSlot < 0) return;
    names.release(fSlot);
    fSlot = -1;
}

bool HeldMove::hold(int dirfd, const char* moved_to, const char* moved_from) {
    release();
    const size_t to_length = std::strlen(moved_to);
    const size_t from_length = std::strlen(moved_from);
    if (to_length >= sizeof Move::to || from_length >= sizeof Move::from) return false;
    fSlot = moves.claim([&](Move& held) {
        held.dirfd = dirfd;
        std::memcpy(held.to, moved_to, to_length + 1);
        std::memcpy(held.from, moved_from, from_length + 1);
    });
    return fSlot >= 0;
}

void HeldMove::release() {
    if (fSlot < 0) return;
    moves.release(fSlot);
    fSlot = -1;
}

void umx_undo_unfinished() {
    names.any_of([](const TempName& held) {
        ::unlinkat(held.dirfd, held.name, 0);
        return false;
    });
    // Held from just before the move: when it has not happened yet, or
    // the converted file has the name already, this finds nothing to do.
    moves.any_of([](const Move& held) {
        ::renameat2(held.dirfd, held.to, held.dirfd, held.from, RENAME_NOREPLACE);
        return false;
    });
}
