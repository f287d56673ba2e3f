#include "mt.h"

// Placeholder body: leaves the base table as it is.
void mt::SetAnsi() {}
