#pragma once

#include "SupportDefs.h"

// A blocking information alert titled "--" with one button " OK ".
// Returns the index of the button that closed it.
int32 AlertInf2(const char* text);
