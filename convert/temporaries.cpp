#include "temporaries.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

// More temporary files than a run has at once (one per file in work).
constexpr int kSlots = 128;

enum : int { kFree, kFilling, kHeld };

struct Slot {
    std::atomic<int> state{kFree};
    int dirfd = AT_FDCWD;
    char name[PATH_MAX];
};

Slot slots[kSlots];

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the states");

}  // namespace

bool HeldTempName::hold(int dirfd, const char* name) {
    release();
    const size_t length = std::strlen(name);
    if (length >= sizeof slots[0].name) return false;
    for (int k = 0; k < kSlots; ++k) {
        int expected = kFree;
        if (!slots[k].state.compare_exchange_strong(expected, kFilling)) continue;
        slots[k].dirfd = dirfd;
        std::memcpy(slots[k].name, name, length + 1);
        slots[k].state.store(kHeld, std::memory_order_release);
        fSlot = k;
        return true;
    }
    return false;
}

void HeldTempName::release() {
    if (fSlot < 0) return;
    slots[fSlot].state.store(kFree, std::memory_order_release);
    fSlot = -1;
}

void umx_remove_temporaries() {
    for (Slot& slot : slots)
        if (slot.state.load(std::memory_order_acquire) == kHeld)
            ::unlinkat(slot.dirfd, slot.name, 0);
}
