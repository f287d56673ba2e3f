#include "state.h"

int ostyle = 0;
int fstyle = 0;
char stampline[kStampSize];
