// ISO 8859-15 import: Unix text of the euro locale (de_DE@euro) -> UTF-8.
//
// Follows ISO 8859-15 as the Unicode Consortium's mapping has it, byte by
// byte, every byte of the upper half mapped (0x80-0x9F its control codes
// U+0080-U+009F), so the output is always valid UTF-8.  It is ISO 8859-1
// but for eight cells: A4 € (8859-1: ¤), A6 Š, A8 š, B4 Ž, B8 ž, BC Œ,
// BD œ, BE Ÿ.  Bytes below 0x80 keep the base table.
#include "table_entry.h"
#include "profile_rows.h"

namespace {

using umx_profiles::UpperHalf;

constexpr UpperHalf kLatin9 = {{
    /* 8_ */ u8"\u0080", u8"\u0081", u8"\u0082", u8"\u0083", u8"\u0084", u8"\u0085", u8"\u0086", u8"\u0087", u8"\u0088", u8"\u0089", u8"\u008A", u8"\u008B", u8"\u008C", u8"\u008D", u8"\u008E", u8"\u008F",
    /* 9_ */ u8"\u0090", u8"\u0091", u8"\u0092", u8"\u0093", u8"\u0094", u8"\u0095", u8"\u0096", u8"\u0097", u8"\u0098", u8"\u0099", u8"\u009A", u8"\u009B", u8"\u009C", u8"\u009D", u8"\u009E", u8"\u009F",
    /* A_ */ u8"\u00A0", u8"¡", u8"¢", u8"£", u8"€", u8"¥", u8"Š", u8"§", u8"š", u8"©", u8"ª", u8"«", u8"¬", u8"\u00AD", u8"®", u8"¯",
    /* B_ */ u8"°", u8"±", u8"²", u8"³", u8"Ž", u8"µ", u8"¶", u8"·", u8"ž", u8"¹", u8"º", u8"»", u8"Œ", u8"œ", u8"Ÿ", u8"¿",
    /* C_ */ u8"À", u8"Á", u8"Â", u8"Ã", u8"Ä", u8"Å", u8"Æ", u8"Ç", u8"È", u8"É", u8"Ê", u8"Ë", u8"Ì", u8"Í", u8"Î", u8"Ï",
    /* D_ */ u8"Ð", u8"Ñ", u8"Ò", u8"Ó", u8"Ô", u8"Õ", u8"Ö", u8"×", u8"Ø", u8"Ù", u8"Ú", u8"Û", u8"Ü", u8"Ý", u8"Þ", u8"ß",
    /* E_ */ u8"à", u8"á", u8"â", u8"ã", u8"ä", u8"å", u8"æ", u8"ç", u8"è", u8"é", u8"ê", u8"ë", u8"ì", u8"í", u8"î", u8"ï",
    /* F_ */ u8"ð", u8"ñ", u8"ò", u8"ó", u8"ô", u8"õ", u8"ö", u8"÷", u8"ø", u8"ù", u8"ú", u8"û", u8"ü", u8"ý", u8"þ", u8"ÿ",
}};
static_assert(umx_profiles::every_cell_mapped(kLatin9));

}  // namespace

const umx_profiles::ImportCells umx_profiles::kLatin9Import = {{}, kLatin9};

void TableEntry::ImportLatin9() { umx_profiles::set_import(this, umx_profiles::kLatin9Import); }
