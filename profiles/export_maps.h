// The character maps of the exports (export.cpp): what each writes for the
// characters of UTF-8 text from U+0080 on.
#pragma once

#include "charmap.h"

namespace umx_profiles {

enum ExportSet {
    kExportAnsi,
    kExportWin,
    kExportPc,
    kExportMac,
    kExportTos,
    kExport7bit,
    kExportHtml,
};

// Built once, on first use; safe to share between threads.
const CharacterMap& export_characters(ExportSet set);

}  // namespace umx_profiles
