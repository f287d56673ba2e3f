// Windows import: Windows text (code page 1252) -> UTF-8.
//
// Follows code page 1252 exactly.  It is the ANSI profile, which reads
// 0x81-0x9F as 1252 does and the five bytes 1252 leaves undefined (81 8D 8F
// 90 9D) as U+0081 etc., with the three cells where ANSI departs from 1252
// on purpose set back to 1252:
//   80 € U+20AC euro sign (ANSI: U+0080)
//   92 ’ U+2019 right single quotation mark (ANSI: ´ U+00B4)
//   94 ” U+201D right double quotation mark (ANSI: plain ")
// Bytes below 0x80 keep the base table.
#include "table_entry.h"
#include "profile_rows.h"

namespace {

using umx_profiles::ByteCell;

constexpr ByteCell kWinOverAnsi[] = {
    {0x80, u8"€"}, {0x92, u8"’"}, {0x94, u8"”"},
};

// Made when the image is loaded, before any conversion.
const umx_profiles::UpperHalf kWin = umx_profiles::with_cells(umx_profiles::kAnsiImport.upper, kWinOverAnsi);

}  // namespace

const umx_profiles::ImportCells umx_profiles::kWinImport = {{}, kWin};

void TableEntry::ImportWin() { umx_profiles::set_import(this, umx_profiles::kWinImport); }
