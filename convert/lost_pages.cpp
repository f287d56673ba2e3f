#include "lost_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "signal_table.h"
#include "storage/os.h"

namespace {

struct Watched {
    uintptr_t begin;
    uintptr_t end;
    std::atomic<bool> lost;
};

// More mappings than a run has at once (one per file in work).
SignalTable<Watched, 128> mappings;

static_assert(std::atomic<bool>::is_always_lock_free, "the handler sets it");

}  // namespace

bool WatchedMapping::watch(void* begin, size_t length) {
    unwatch();
    fSlot = mappings.claim([&](Watched& w) {
        w.begin = reinterpret_cast<uintptr_t>(begin);
        w.end = w.begin + length;
        w.lost.store(false);
    });
    return fSlot >= 0;
}

void WatchedMapping::unwatch() {
    if (fSlot < 0) return;
    mappings.release(fSlot);
    fSlot = -1;
}

bool WatchedMapping::lost_pages() const { return fSlot >= 0 && mappings[fSlot].lost.load(); }

int umx_replace_lost_pages(void* address) {
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    return mappings.any_of([&](Watched& w) {
        if (at < w.begin || at >= w.end) return false;
        const uintptr_t from = at / page * page;
        // Several threads may fault at once; each replaces its own range,
        // and a range already replaced is replaced by zeros again.
        // Read-only, as the mapping was: nothing writes into a file's bytes.
        void* zeros = umx::os::mmap(reinterpret_cast<void*>(from), w.end - from, PROT_READ,
                                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
        if (zeros == MAP_FAILED) return false;
        w.lost.store(true);
        return true;
    });
}

static_assert(std::is_same_v<decltype(&umx_replace_lost_pages), umx_replace_lost_pages_function>);
