// The settings, the run's counts and the note hook, as the add-on image
// exports them.
#include "addon_abi.h"

extern "C" {
#define UMX_DEFINE_SETTING(symbol, Name) int32_t symbol = 0;
UMX_SETTINGS(UMX_DEFINE_SETTING)
#undef UMX_DEFINE_SETTING

umx_stats umx_run_stats = {0, 0};
umx_note_function umx_note = nullptr;
}
