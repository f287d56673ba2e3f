// DIN 66003 import: German 7-bit text (ISO 646-DE, the German reference
// version of ISO 646, as German printers, terminals and mailboxes had it)
// -> UTF-8.
//
// Follows DIN 66003 as glibc's iconv has it (DIN_66003): ASCII but for
// seven bytes, the German letters and § in the places of ASCII's brackets,
// braces, bar, backslash, tilde and at sign:
//   40 § (@)   5B Ä ([)   5C Ö (\)   5D Ü (])
//   7B ä ({)   7C ö (|)   7D ü (})   7E ß (~)
// The set has no byte of 0x80 or more: each such byte is written as the
// replacement character U+FFFD, so the output is always valid UTF-8 and
// says where the text held what the set cannot.  Control bytes keep the
// base table.
#include "table_entry.h"
#include "profile_rows.h"

namespace {

using umx_profiles::ByteCell;
using umx_profiles::UpperHalf;

constexpr ByteCell kDinLow[] = {
    {0x40, u8"§"}, {0x5B, u8"Ä"}, {0x5C, u8"Ö"}, {0x5D, u8"Ü"},
    {0x7B, u8"ä"}, {0x7C, u8"ö"}, {0x7D, u8"ü"}, {0x7E, u8"ß"},
};

#define UMX_NONE u8"\uFFFD"
constexpr UpperHalf kNoUpperHalf = {{
    /* 8_ */ UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE,
    /* 9_ */ UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE,
    /* A_ */ UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE,
    /* B_ */ UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE,
    /* C_ */ UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE,
    /* D_ */ UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE,
    /* E_ */ UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE,
    /* F_ */ UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE, UMX_NONE,
}};
#undef UMX_NONE
static_assert(umx_profiles::every_cell_mapped(kNoUpperHalf));

}  // namespace

const umx_profiles::ImportCells umx_profiles::kDin66003Import = {kDinLow, kNoUpperHalf};

void TableEntry::ImportDin66003() { umx_profiles::set_import(this, umx_profiles::kDin66003Import); }
