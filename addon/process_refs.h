// The add-on's entry points, looked up by name in the loaded image.
#pragma once

#include "Application.h"
#include "Storage.h"
#include "addon_abi.h"

extern "C" {
// Converts every selected regular file with content, one after the other,
// while a status window shows the file in work.
void process_refs(entry_ref directory, BMessage* message, void* reserved);

// Detection alone, for `umx --detect`: reads the file at `path` (nothing
// is written) and stores what detection found in it.  Returns B_OK or a
// negative status.
int32 umx_detect(const char* path, umx_detection* found);
}

// The conversion rule, is_convertible, is in addon_abi.h: umx applies it too.
