// ANSI import: ANSI text (ISO 8859-1) -> UTF-8.
//
// Follows ISO 8859-1, byte = code point, for 0x80 and 0xA0-0xFF, the no-break
// space 0xA0 and the soft hyphen 0xAD included (written, not dropped).
// 0x80 stays the control character U+0080 rather than the Windows euro.
// 0x81-0x9F follow Windows code page 1252, where ANSI text written on
// Windows has its quotes, dashes and the letters Š š Ž ž Œ œ Ÿ; the five
// bytes 1252 leaves undefined (81 8D 8F 90 9D) keep their ISO 8859-1
// reading, U+0081 etc., as 0x80 does.  Two bytes depart from 1252 for a
// character of the plain set: 0x92 (1252: ’) gives the acute accent ´
// U+00B4, 0x94 (1252: ”) the plain quotation mark.  Every byte of the upper
// half is mapped, so the output is always valid UTF-8.  Bytes below 0x80
// keep the base table.
#include "table_entry.h"
#include "profile_rows.h"

namespace {

using umx_profiles::UpperHalf;

constexpr UpperHalf kAnsi = {{
    /* 8_ */ u8"\u0080", u8"\u0081", u8"‚", u8"ƒ", u8"„", u8"…", u8"†", u8"‡", u8"ˆ", u8"‰", u8"Š", u8"‹", u8"Œ", u8"\u008D", u8"Ž", u8"\u008F",
    /* 9_ */ u8"\u0090", u8"‘", u8"´", u8"“", u8"\"", u8"•", u8"–", u8"—", u8"˜", u8"™", u8"š", u8"›", u8"œ", u8"\u009D", u8"ž", u8"Ÿ",
    /* A_ */ u8"\u00A0", u8"¡", u8"¢", u8"£", u8"¤", u8"¥", u8"¦", u8"§", u8"¨", u8"©", u8"ª", u8"«", u8"¬", u8"\u00AD", u8"®", u8"¯",
    /* B_ */ u8"°", u8"±", u8"²", u8"³", u8"´", u8"µ", u8"¶", u8"·", u8"¸", u8"¹", u8"º", u8"»", u8"¼", u8"½", u8"¾", u8"¿",
    /* C_ */ u8"À", u8"Á", u8"Â", u8"Ã", u8"Ä", u8"Å", u8"Æ", u8"Ç", u8"È", u8"É", u8"Ê", u8"Ë", u8"Ì", u8"Í", u8"Î", u8"Ï",
    /* D_ */ u8"Ð", u8"Ñ", u8"Ò", u8"Ó", u8"Ô", u8"Õ", u8"Ö", u8"×", u8"Ø", u8"Ù", u8"Ú", u8"Û", u8"Ü", u8"Ý", u8"Þ", u8"ß",
    /* E_ */ u8"à", u8"á", u8"â", u8"ã", u8"ä", u8"å", u8"æ", u8"ç", u8"è", u8"é", u8"ê", u8"ë", u8"ì", u8"í", u8"î", u8"ï",
    /* F_ */ u8"ð", u8"ñ", u8"ò", u8"ó", u8"ô", u8"õ", u8"ö", u8"÷", u8"ø", u8"ù", u8"ú", u8"û", u8"ü", u8"ý", u8"þ", u8"ÿ",
}};
static_assert(umx_profiles::every_cell_mapped(kAnsi));

}  // namespace

const umx_profiles::ImportCells umx_profiles::kAnsiImport = {{}, kAnsi};

void TableEntry::ImportAnsi() { umx_profiles::set_import(this, umx_profiles::kAnsiImport); }
