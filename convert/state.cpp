#include "state.h"

int ostyle = 0;
int fstyle = 0;
char stampline[kStampSize];

extern "C" {
umx_stats umx_run_stats = {0, 0};
}
