// State of the file in work, carried from stage to stage.  Each thread
// converts one file at a time and has its own copy: files converted at
// once never see each other's state.  New per-file state goes here, also
// thread_local.
#pragma once

#include <atomic>
#include <cstdint>

#include "addon_abi.h"

inline constexpr int kStampSize = 500;

extern thread_local int ostyle;                  // source style of the file in work
extern thread_local int fstyle;                  // its line-end flags
extern thread_local bool utf8_text;              // its data is well-formed UTF-8 with a byte >= 0x80
extern thread_local char stampline[kStampSize];  // its stamp

// Adds one to a count of the run (umx_run_stats): every count goes
// through here, since files converted at once count at the same time.
inline void count_outcome(int32_t umx_stats::*field) {
    std::atomic_ref<int32_t>(umx_run_stats.*field).fetch_add(1, std::memory_order_relaxed);
}
