// What a conversion is asked to do, as one value handed down from the
// caller to every step that needs it: umx makes one of its options, the
// add-on reads its settings into one once per run (options_from_settings),
// libumlautix fills one from its caller's umx_options.  Nothing below the caller reads a
// setting.
#pragma once

#include <cstdint>

#include "addon_abi.h"

struct ConvertOptions {
    int32_t mode = kModeImport;      // a Mode
    int32_t naming = kNamingBackup;  // a Naming
    int32_t nul = kNulDrop;          // a NulHandling
    int32_t tabs = 0;                // 1, 2, 4, 8: each TAB becomes that many blanks; else kept
    int32_t source = kStyleNone;     // a stated SourceStyle, or kStyleNone: detect
    bool stamp = true;               // the stamp follows the converted body
    bool force = false;              // beside the file: an existing target is replaced
    bool keep_date = false;          // the result keeps the source's times
    int32_t pass_over = kPassOverNone;  // binary and stamped files: a PassOver
    int32_t jobs = 1;                // files converted at once
    bool strict = false;             // an export that needs a stand-in fails the file
    // A result that is not valid in its target goes out as it is (no last
    // look, result_check.h): for a decoder that hands what is no UTF-8 to
    // its error handler, and to convert a backup again as an earlier run
    // may have written it.  Else such a text fails, --force or not: it
    // would be called converted, and stamped so, as it was.
    bool unchecked_result = false;
};

// The settings' values, by index (Setting), as one value: umx turns its
// options into one with it, the add-on its settings.
inline ConvertOptions options_from_values(const int32_t (&values)[kSettingCount]) {
    ConvertOptions o;
    o.mode = values[kSettingMode];
    o.naming = values[kSettingNaming];
    o.nul = values[kSettingNul];
    o.tabs = values[kSettingTabs];
    o.source = values[kSettingSource];
    o.stamp = values[kSettingNoStamp] == 0;
    o.force = values[kSettingForce] == 1;
    o.keep_date = values[kSettingKeepDate] == 1;
    o.pass_over = values[kSettingPassOver];
    o.strict = values[kSettingStrict] == 1;
    o.jobs = values[kSettingJobs];
    return o;
}

// The add-on's settings as they are now, read into one value (defined in
// the add-on image alone, with the settings).
ConvertOptions options_from_settings();
