// Mac import: Macintosh text -> UTF-8.
//
// Follows Apple's published mapping of Mac OS Roman for every byte of the
// upper half, so the output is always valid UTF-8: † at A0, € at DB (the
// euro of Mac OS 8.5 on), ‹ › ﬁ ﬂ ‡ at DC-E0, the signs German Mac text
// has (typeset text its ligatures), where the Icelandic variant has its
// letters, which German text has not.  One cell departs:
//   FB ° U+00B0 degree sign (Roman: ˚ U+02DA ring above), as A1 does
// Roman cells that are easy to mistake or do not print, by code point:
//   B8 ∏ U+220F n-ary product   CA U+00A0 no-break space   D9 Ÿ U+0178
//   DA ⁄ U+2044 fraction slash  DE ﬁ U+FB01   DF ﬂ U+FB02
//   E2 ‚ U+201A   E3 „ U+201E   E4 ‰ U+2030
//   F0 U+F8FF Apple logo (private use)   F5 ı U+0131 dotless i
//   F6 ˆ U+02C6   F7 ˜ U+02DC   F9 ˘ U+02D8   FA ˙ U+02D9   FD ˝ U+02DD
//   FE ˛ U+02DB   FF ˇ U+02C7 (the spacing accents, not combining marks)
// Bytes below 0x80 keep the base table; a Mac's CR line ends become LF
// there.
#include "table_entry.h"
#include "profile_rows.h"

namespace {

using umx_profiles::UpperHalf;

constexpr UpperHalf kMac = {{
    /* 8_ */ u8"Ä", u8"Å", u8"Ç", u8"É", u8"Ñ", u8"Ö", u8"Ü", u8"á", u8"à", u8"â", u8"ä", u8"ã", u8"å", u8"ç", u8"é", u8"è",
    /* 9_ */ u8"ê", u8"ë", u8"í", u8"ì", u8"î", u8"ï", u8"ñ", u8"ó", u8"ò", u8"ô", u8"ö", u8"õ", u8"ú", u8"ù", u8"û", u8"ü",
    /* A_ */ u8"†", u8"°", u8"¢", u8"£", u8"§", u8"•", u8"¶", u8"ß", u8"®", u8"©", u8"™", u8"´", u8"¨", u8"≠", u8"Æ", u8"Ø",
    /* B_ */ u8"∞", u8"±", u8"≤", u8"≥", u8"¥", u8"µ", u8"∂", u8"∑", u8"∏", u8"π", u8"∫", u8"ª", u8"º", u8"Ω", u8"æ", u8"ø",
    /* C_ */ u8"¿", u8"¡", u8"¬", u8"√", u8"ƒ", u8"≈", u8"∆", u8"«", u8"»", u8"…", u8"\u00A0", u8"À", u8"Ã", u8"Õ", u8"Œ", u8"œ",
    /* D_ */ u8"–", u8"—", u8"“", u8"”", u8"‘", u8"’", u8"÷", u8"◊", u8"ÿ", u8"Ÿ", u8"⁄", u8"€", u8"‹", u8"›", u8"ﬁ", u8"ﬂ",
    /* E_ */ u8"‡", u8"·", u8"‚", u8"„", u8"‰", u8"Â", u8"Ê", u8"Á", u8"Ë", u8"È", u8"Í", u8"Î", u8"Ï", u8"Ì", u8"Ó", u8"Ô",
    /* F_ */ u8"\uF8FF", u8"Ò", u8"Ú", u8"Û", u8"Ù", u8"ı", u8"ˆ", u8"˜", u8"¯", u8"˘", u8"˙", u8"°", u8"¸", u8"˝", u8"˛", u8"ˇ",
}};
static_assert(umx_profiles::every_cell_mapped(kMac));

}  // namespace

const umx_profiles::ImportCells umx_profiles::kMacImport = {{}, kMac};

void TableEntry::ImportMac() { umx_profiles::set_import(this, umx_profiles::kMacImport); }
