// Decimal and hexadecimal dumps.
#include "mt.h"

// Placeholder bodies: they leave the base table as it is.
void mt::SetHexa() {}
void mt::SetDezimal() {}
