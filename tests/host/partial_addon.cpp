// An add-on image with every symbol umx looks for, save the one renamed
// away on the compiler's command line (-DNAME=umx_left_out): the settings,
// counts and note hook come from the add-on's own common/settings.cpp,
// built into the image with the same renaming.  Its process_refs does
// nothing, so a run of it converts nothing.
#include "Application.h"
#include "Storage.h"

extern "C" {
void process_refs(entry_ref, BMessage*, void*) {}
}

// The filter's calls too, answering success and doing nothing: what an
// add-on that converts nothing gives umx -.
#include "addon_abi.h"

extern "C" {
int32_t umx_detect_descriptor(int, umx_detection*) { return 0; }
int32_t umx_convert_descriptor(int, int, const char*, umx_descriptor_result*) { return 0; }
int32_t umx_filter_stream(int, int, umx_descriptor_result*) { return 0; }
}
