// The settings, the run's counts and the note hook, as the add-on image
// exports them.
#include "addon_abi.h"
#include "convert_options.h"

extern "C" {
#define UMX_DEFINE_SETTING(symbol, Name) int32_t symbol = 0;
UMX_SETTINGS(UMX_DEFINE_SETTING)
#undef UMX_DEFINE_SETTING

umx_stats umx_run_stats = {0, 0};
umx_progress umx_run_progress = {0, 0, 0};
umx_note_function umx_note = nullptr;
}

ConvertOptions options_from_settings() {
    ConvertOptions o;
    o.mode = pop_ind;
    o.naming = r_modus;
    o.nul = nyl_mod;
    o.tabs = anz_tab;
    o.source = von_stil;
    o.stamp = no_stamp == 0;
    o.force = umx_force == 1;
    o.keep_date = umx_keep_date == 1;
    o.pass_over = umx_pass_over;
    o.strict = umx_strict == 1;
    o.jobs = umx_jobs;
    return o;
}
