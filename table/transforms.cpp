// Transforms that do not depend on a character set: upper case and a blank
// before each line end.
#include "mt.h"

// Placeholder bodies: they leave the base table as it is.
void mt::SetUpper() {}
void mt::SetAddNL() {}
