#include "mt.h"

// Placeholder bodies: they leave the base table as it is.
void mt::SetBe2Html() {}
void mt::SetBe27bit() {}
void mt::SetBe2Tos() {}
void mt::SetBe2Mac() {}
void mt::SetBe2Pc() {}
void mt::SetBe2Ansi() {}
