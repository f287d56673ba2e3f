// State of the one file in work, carried from stage to stage.  Two
// conversions must never overlap: one run converts one file at a time.
#pragma once

#include "addon_abi.h"

inline constexpr int kStampSize = 500;

extern int ostyle;                  // source style of the file in work
extern int fstyle;                  // its line-end flags
extern char stampline[kStampSize];  // its stamp
