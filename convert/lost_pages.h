// Mapped files whose pages can vanish under the conversion: another
// program that truncates a file while it is mapped takes away the pages
// beyond its new end, and touching one raises SIGBUS.  The mappings in
// work are listed in a fixed table; umx's SIGBUS handler asks
// umx_replace_lost_pages to put zero pages in the place of what was lost,
// so the work runs to its end, and the mapping is marked: the writer then
// refuses to put that conversion in place.
#pragma once

#include "addon_abi.h"

#include <cstddef>

class WatchedMapping {
public:
    WatchedMapping() = default;
    ~WatchedMapping() { unwatch(); }
    WatchedMapping(const WatchedMapping&) = delete;
    WatchedMapping& operator=(const WatchedMapping&) = delete;

    // Lists [begin, begin + length), page-aligned.  False when the table is
    // full: a lost page then ends the process, as it would unwatched.
    bool watch(void* begin, size_t length);
    // Off the list; before the mapping is unmapped.
    void unwatch();
    // Whether pages of the mapping were lost (and replaced by zeros).
    bool lost_pages() const;

private:
    int fSlot = -1;
};

// umx_replace_lost_pages(address), declared with the add-on's boundary in
// addon_abi.h: for a fault at `address` in a watched mapping, it replaces
// the pages from the faulting one to the mapping's end by zero pages (the
// file ends before that page, so it has no later ones either), marks the
// mapping and returns 1; 0 for an address outside every watched mapping.
// For a SIGBUS handler: it uses nothing but atomics and mmap, which is a
// bare system call.
