/*
 * Holds per-thread conversion state, zeroed at thread start; values from one file persist until
 * overwritten.
 */
#include "state.h"

thread_local int ostyle = 0;
thread_local int fstyle = 0;
thread_local bool utf8_text = false;
thread_local char stampline[kStampSize];
