// The add-on's entry points, looked up by name in the loaded image.
#pragma once

#include "Application.h"
#include "Storage.h"
#include "addon_abi.h"

// process_refs is declared with the rest of the add-on's boundary in
// addon_abi.h.

// The conversion rule, is_convertible, is in addon_abi.h: umx applies it too.
