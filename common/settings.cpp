// The settings as the add-on image exports them, under their plain C
// names: the file manager's add-on reads them once per run.
#include "addon_abi.h"
#include "convert_options.h"

extern "C" {
#define UMX_DEFINE_SETTING(symbol, Name) int32_t symbol = 0;
UMX_SETTINGS(UMX_DEFINE_SETTING)
#undef UMX_DEFINE_SETTING
}

ConvertOptions options_from_settings() {
    int32_t values[kSettingCount];
#define UMX_SETTING_VALUE(symbol, Name) values[kSetting##Name] = symbol;
    UMX_SETTINGS(UMX_SETTING_VALUE)
#undef UMX_SETTING_VALUE
    return options_from_values(values);
}
