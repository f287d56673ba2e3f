#include "temporaries.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>

#include "signal_table.h"

namespace {

struct TempName {
    int dirfd;
    char name[PATH_MAX];
};

// More temporary files than a run has at once (one per file in work).
SignalTable<TempName, 128> names;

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

void umx_remove_temporaries() {
    names.any_of([](const TempName& held) {
        ::unlinkat(held.dirfd, held.name, 0);
        return false;
    });
}
