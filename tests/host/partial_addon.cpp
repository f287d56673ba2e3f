// An add-on image with every symbol umx looks for, save the one renamed
// away on the compiler's command line (-DNAME=umx_left_out): the settings
// come from the add-on's own common/settings.cpp,
// built into the image with the same renaming.  Its process_refs does
// nothing, so a run of it converts nothing.
#include "Application.h"
#include "Storage.h"

extern "C" {
void process_refs(entry_ref, BMessage*, void*) {}
}
