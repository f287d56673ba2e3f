// Code page 850 import: DOS text of later DOS versions (multilingual
// Latin-1) -> UTF-8.
//
// Follows the Unicode Consortium's mapping of code page 850, byte by byte,
// every byte of the upper half mapped, so the output is always valid
// UTF-8.  The German letters stand where code page 437 has them (84 ä,
// 94 ö, 81 ü, 8E Ä, 99 Ö, 9A Ü, E1 ß); 850 trades 437's Greek letters,
// mathematical signs and half its box pieces for Latin-1's letters and
// signs (9B ø, 9D Ø, B8 ©, A9 ®, CF ¤, F5 §, ...).  D5 is ı U+0131 (the
// dotless i; IBM's later 858 put € there).  Bytes below 0x80 keep the base
// table.
#include "table_entry.h"
#include "profile_rows.h"

namespace {

using umx_profiles::UpperHalf;

constexpr UpperHalf kCp850 = {{
    /* 8_ */ u8"Ç", u8"ü", u8"é", u8"â", u8"ä", u8"à", u8"å", u8"ç", u8"ê", u8"ë", u8"è", u8"ï", u8"î", u8"ì", u8"Ä", u8"Å",
    /* 9_ */ u8"É", u8"æ", u8"Æ", u8"ô", u8"ö", u8"ò", u8"û", u8"ù", u8"ÿ", u8"Ö", u8"Ü", u8"ø", u8"£", u8"Ø", u8"×", u8"ƒ",
    /* A_ */ u8"á", u8"í", u8"ó", u8"ú", u8"ñ", u8"Ñ", u8"ª", u8"º", u8"¿", u8"®", u8"¬", u8"½", u8"¼", u8"¡", u8"«", u8"»",
    /* B_ */ u8"░", u8"▒", u8"▓", u8"│", u8"┤", u8"Á", u8"Â", u8"À", u8"©", u8"╣", u8"║", u8"╗", u8"╝", u8"¢", u8"¥", u8"┐",
    /* C_ */ u8"└", u8"┴", u8"┬", u8"├", u8"─", u8"┼", u8"ã", u8"Ã", u8"╚", u8"╔", u8"╩", u8"╦", u8"╠", u8"═", u8"╬", u8"¤",
    /* D_ */ u8"ð", u8"Ð", u8"Ê", u8"Ë", u8"È", u8"ı", u8"Í", u8"Î", u8"Ï", u8"┘", u8"┌", u8"█", u8"▄", u8"¦", u8"Ì", u8"▀",
    /* E_ */ u8"Ó", u8"ß", u8"Ô", u8"Ò", u8"õ", u8"Õ", u8"µ", u8"þ", u8"Þ", u8"Ú", u8"Û", u8"Ù", u8"ý", u8"Ý", u8"¯", u8"´",
    /* F_ */ u8"\u00AD", u8"±", u8"‗", u8"¾", u8"¶", u8"§", u8"÷", u8"¸", u8"°", u8"¨", u8"·", u8"¹", u8"³", u8"²", u8"■", u8"\u00A0",
}};
static_assert(umx_profiles::every_cell_mapped(kCp850));

}  // namespace

const umx_profiles::ImportCells umx_profiles::kCp850Import = {{}, kCp850};

void TableEntry::ImportCp850() { umx_profiles::set_import(this, umx_profiles::kCp850Import); }
