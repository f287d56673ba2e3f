/*
 * Holds the run's settings; left at zero, they select backup naming, drop NULs and keep TABs.
 */
#include "settings.h"

extern "C" {
int32_t pop_ind = 0;
int32_t r_modus = 0;
int32_t nyl_mod = 0;
int32_t anz_tab = 0;
}
