// A fixed table of entries that a signal handler may walk: the threads at
// work claim an entry, fill it and let it go again; the handler reads the
// entries in use without a lock or an allocation.
#pragma once

#include <atomic>

template <class Entry, int kSlots>
class SignalTable {
public:
    // Fills a free entry with fill(entry) and puts it in use; its index, or
    // -1 when every entry is in use.
    template <class Fill>
    int claim(Fill fill) {
        for (int k = 0; k < kSlots; ++k) {
            int expected = kFree;
            if (!fState[k].compare_exchange_strong(expected, kFilling)) continue;
            fill(fEntry[k]);
            fState[k].store(kInUse, std::memory_order_release);
            return k;
        }
        return -1;
    }
    void release(int slot) { fState[slot].store(kFree, std::memory_order_release); }
    Entry& operator[](int slot) { return fEntry[slot]; }

    // Calls visit(entry) for the entries in use until one returns true;
    // whether one did.  Async-signal-safe when visit is.
    template <class Visit>
    bool any_of(Visit visit) {
        for (int k = 0; k < kSlots; ++k)
            if (fState[k].load(std::memory_order_acquire) == kInUse && visit(fEntry[k]))
                return true;
        return false;
    }

private:
    static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the states");
    enum : int { kFree, kFilling, kInUse };
    std::atomic<int> fState[kSlots] = {};
    Entry fEntry[kSlots];
};
