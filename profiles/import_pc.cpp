// PC import: DOS text (code page 437) -> UTF-8.
//
// Follows the Unicode Consortium's mapping of code page 437, with nine
// exceptions:
//   A9 ® (437: ⌐ U+2310)   B7 · U+00B7 (437: ╖)   B8 © (437: ╕), except
//     inside box drawing (kPcBoxCorners below)
//   E6 μ U+03BC Greek mu (437: µ U+00B5 micro sign)
//   E8 ξ U+03BE (437: Φ)   E9 θ U+03B8 (437: Θ)    ED Ø U+00D8 (437: φ)
//   F9 ˙ U+02D9 dot above (437: ∙ U+2219)
//   FF ˉ U+02C9 modifier macron (437: no-break space U+00A0)
// So B7 and FA both give the middle dot.  EE is 437's ε U+03B5: every byte
// of the upper half is mapped, so the output is always valid UTF-8.  Below
// 0x80 two bytes are characters: 14 ¶ and 15 §, the only places code page
// 437 has them, and where every German DOS text wrote "§ 823 BGB".  The
// other bytes below 0x80 keep the base table: control bytes stay control
// bytes, not the glyphs a PC screen showed for them.
#include "table_entry.h"
#include "profile_rows.h"

namespace {

using umx_profiles::ByteCell;
using umx_profiles::UpperHalf;

constexpr ByteCell kPcLow[] = {{0x14, u8"¶"}, {0x15, u8"§"}};

constexpr UpperHalf kPc = {{
    /* 8_ */ u8"Ç", u8"ü", u8"é", u8"â", u8"ä", u8"à", u8"å", u8"ç", u8"ê", u8"ë", u8"è", u8"ï", u8"î", u8"ì", u8"Ä", u8"Å",
    /* 9_ */ u8"É", u8"æ", u8"Æ", u8"ô", u8"ö", u8"ò", u8"û", u8"ù", u8"ÿ", u8"Ö", u8"Ü", u8"¢", u8"£", u8"¥", u8"₧", u8"ƒ",
    /* A_ */ u8"á", u8"í", u8"ó", u8"ú", u8"ñ", u8"Ñ", u8"ª", u8"º", u8"¿", u8"®", u8"¬", u8"½", u8"¼", u8"¡", u8"«", u8"»",
    /* B_ */ u8"░", u8"▒", u8"▓", u8"│", u8"┤", u8"╡", u8"╢", u8"·", u8"©", u8"╣", u8"║", u8"╗", u8"╝", u8"╜", u8"╛", u8"┐",
    /* C_ */ u8"└", u8"┴", u8"┬", u8"├", u8"─", u8"┼", u8"╞", u8"╟", u8"╚", u8"╔", u8"╩", u8"╦", u8"╠", u8"═", u8"╬", u8"╧",
    /* D_ */ u8"╨", u8"╤", u8"╥", u8"╙", u8"╘", u8"╒", u8"╓", u8"╫", u8"╪", u8"┘", u8"┌", u8"█", u8"▄", u8"▌", u8"▐", u8"▀",
    /* E_ */ u8"α", u8"ß", u8"Γ", u8"π", u8"Σ", u8"σ", u8"μ", u8"τ", u8"ξ", u8"θ", u8"Ω", u8"δ", u8"∞", u8"Ø", u8"ε", u8"∩",
    /* F_ */ u8"≡", u8"±", u8"≥", u8"≤", u8"⌠", u8"⌡", u8"÷", u8"≈", u8"°", u8"˙", u8"·", u8"√", u8"ⁿ", u8"²", u8"■", u8"ˉ",
}};
static_assert(umx_profiles::every_cell_mapped(kPc));

}  // namespace

const umx_profiles::ImportCells umx_profiles::kPcImport = {kPcLow, kPc};

// Beside a byte of 437's box drawing and blocks (B0-DF), A9 B7 B8 are what
// 437 has there: the corners of a frame (╒══╕, ╓──╖), not · © ®.
constexpr ByteCell kBoxCorners[] = {{0xA9, u8"⌐"}, {0xB7, u8"╖"}, {0xB8, u8"╕"}};
const std::span<const ByteCell> umx_profiles::kPcBoxCorners = kBoxCorners;

void TableEntry::ImportPc() { umx_profiles::set_import(this, umx_profiles::kPcImport); }
