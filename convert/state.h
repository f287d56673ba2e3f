// State of the one file in work, carried from stage to stage.  Two
// conversions must never overlap: one run converts one file at a time.
#pragma once

#include <cstdint>

// Source styles.
enum SourceStyle : int {
    kStyleNone = 0,
    kStyleNative = 1,
    kStyleTos = 2,
    kStylePc = 3,
    kStyleMac = 4,
    kStyleAnsi = 5,
    kStyleLatex = 6,
};

// Line-end flags.
inline constexpr int kHasLF = 1;
inline constexpr int kHasCR = 2;

inline constexpr int kStampSize = 500;

extern int ostyle;                  // source style of the file in work
extern int fstyle;                  // its line-end flags
extern char stampline[kStampSize];  // its stamp

extern "C" {
// What a run did, for the host's exit status and summary.  A file counts
// as converted once its target is complete under its final name, and as
// failed when it was selected for conversion but left as it was.
struct umx_stats {
    int32_t converted;
    int32_t failed;
};
extern umx_stats umx_run_stats;
}
