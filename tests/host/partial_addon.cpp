// An add-on image with every symbol umx looks for, save the one renamed
// away on the compiler's command line (-DNAME=umx_left_out).  Its
// process_refs does nothing, so a run of it converts nothing.
#include "Application.h"
#include "Storage.h"
#include "addon_abi.h"

extern "C" {
#define UMX_DEFINE_SETTING(symbol, Name) int32_t symbol = 0;
UMX_SETTINGS(UMX_DEFINE_SETTING)
#undef UMX_DEFINE_SETTING

umx_stats umx_run_stats = {0, 0};
umx_note_function umx_note = nullptr;

void process_refs(entry_ref, BMessage*, void*) {}
}
