// What a conversion is asked to do, as one value handed down from the
// caller to every step that needs it: the add-on reads its settings into
// one of these once per run (options_from_settings), libumlautix fills
// one from its caller's umx_options.  Nothing below the caller reads a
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
};

// The add-on's settings as they are now, read into one value.
ConvertOptions options_from_settings();
