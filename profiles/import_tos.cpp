// TOS import: Atari ST text -> UTF-8.
//
// The Atari ST set follows no published mapping as a whole.  Its first
// three rows, 80-AF, are those of code page 437 (Unicode's mapping) except
// 9E, the Atari's ß (437: ₧).  Its E_ and F_ rows mostly follow 437's Greek
// and mathematical glyphs, with the Atari's own differences (E4 ∑ U+2211
// n-ary sum, not Σ; E6 µ U+00B5 micro sign; EC ∮ U+222E contour integral;
// EE ∈ U+2208 element of, not ε; EF ∏; F9 • bullet; FE ³; FF ¯ macron);
// E1 gives ß as well.  B0-C1 and DD-DF are the Atari's accented letters,
// ligatures and symbols (B2 Ø U+00D8, B3 ø U+00F8); DE gives a plain ^.
// C2-DC are the Atari's 27 Hebrew letters: the 22 letters in alphabetical
// order, U+05D0-U+05EA without the final forms, then the final forms
// nun, kaf, mem, pe, tsadi (U+05DF U+05DA U+05DD U+05E3 U+05E5).  They are
// written as escapes so that the rows stay in byte order on screen.
// Against the Atari ST set's own table this differs in six cells: DE ^
// (Atari: ‸ caret), E1 ß (β), E4 ∑ (Σ), E9 Θ (θ), EA Ω U+03A9 (Ω U+2126
// ohm sign), ED Ø (φ).
// Every byte of the upper half is mapped, so the output is always valid
// UTF-8.  Below 0x80 the Atari showed glyphs for five control bytes
// (arrows, a note) and ∆ for DEL; those six are mapped too.  NUL, TAB, LF
// and CR keep the base table, so CR LF line ends become LF.
#include "table_entry.h"
#include "profile_rows.h"

namespace {

using umx_profiles::ByteCell;
using umx_profiles::UpperHalf;

constexpr ByteCell kTosLow[] = {
    {0x01, u8"↑"}, {0x02, u8"↓"}, {0x03, u8"→"}, {0x04, u8"←"},
    {0x0B, u8"♪"}, {0x7F, u8"∆"},  // ∆ U+2206 increment
};

constexpr UpperHalf kTos = {{
    /* 8_ */ u8"Ç", u8"ü", u8"é", u8"â", u8"ä", u8"à", u8"å", u8"ç", u8"ê", u8"ë", u8"è", u8"ï", u8"î", u8"ì", u8"Ä", u8"Å",
    /* 9_ */ u8"É", u8"æ", u8"Æ", u8"ô", u8"ö", u8"ò", u8"û", u8"ù", u8"ÿ", u8"Ö", u8"Ü", u8"¢", u8"£", u8"¥", u8"ß", u8"ƒ",
    /* A_ */ u8"á", u8"í", u8"ó", u8"ú", u8"ñ", u8"Ñ", u8"ª", u8"º", u8"¿", u8"⌐", u8"¬", u8"½", u8"¼", u8"¡", u8"«", u8"»",
    /* B_ */ u8"ã", u8"õ", u8"Ø", u8"ø", u8"œ", u8"Œ", u8"À", u8"Ã", u8"Õ", u8"¨", u8"´", u8"†", u8"¶", u8"©", u8"®", u8"™",
    /* C_ */ u8"ĳ", u8"Ĳ", u8"\u05D0", u8"\u05D1", u8"\u05D2", u8"\u05D3", u8"\u05D4", u8"\u05D5", u8"\u05D6", u8"\u05D7", u8"\u05D8", u8"\u05D9", u8"\u05DB", u8"\u05DC", u8"\u05DE", u8"\u05E0",
    /* D_ */ u8"\u05E1", u8"\u05E2", u8"\u05E4", u8"\u05E6", u8"\u05E7", u8"\u05E8", u8"\u05E9", u8"\u05EA", u8"\u05DF", u8"\u05DA", u8"\u05DD", u8"\u05E3", u8"\u05E5", u8"§", u8"^", u8"∞",
    /* E_ */ u8"α", u8"ß", u8"Γ", u8"π", u8"∑", u8"σ", u8"µ", u8"τ", u8"Φ", u8"Θ", u8"Ω", u8"δ", u8"∮", u8"Ø", u8"∈", u8"∏",
    /* F_ */ u8"≡", u8"±", u8"≥", u8"≤", u8"⌠", u8"⌡", u8"÷", u8"≈", u8"°", u8"•", u8"·", u8"√", u8"ⁿ", u8"²", u8"³", u8"¯",
}};
static_assert(umx_profiles::every_cell_mapped(kTos));

}  // namespace

const umx_profiles::ImportCells umx_profiles::kTosImport = {kTosLow, kTos};

void TableEntry::ImportTos() { umx_profiles::set_import(this, umx_profiles::kTosImport); }
