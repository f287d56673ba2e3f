// The four process-wide settings.  All are 0 by default.  They are read
// during each conversion and set only by the host, once, before a run;
// nothing in the conversion writes them.  Plain C names, so the host finds
// them in the add-on image.
#pragma once

#include <cstdint>

extern "C" {
extern int32_t pop_ind;  // conversion mode
extern int32_t r_modus;  // output naming: 0 backup, 1 beside, else in place
extern int32_t nyl_mod;  // NUL bytes: 1 blank, 2 keep, else drop
extern int32_t anz_tab;  // TAB: 1, 2, 4 or 8 blanks, else keep
}
