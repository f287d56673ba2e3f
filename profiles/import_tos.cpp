// TOS import: Atari ST text -> UTF-8.
//
// The Atari ST set follows no published mapping as a whole.  Its first
// three rows, 80-AF, are those of code page 437 (Unicode's mapping) except
// 9E, the Atari's ß (437: ₧).  Its E_ and F_ rows mostly follow 437's Greek
// and mathematical glyphs, with the Atari's own differences (E4 ∑ U+2211
// n-ary sum, not Σ; E6 µ U+00B5 micro sign; EF ∏; F9 • bullet; FE ³;
// FF ¯ macron); E1 gives ß as well.  B0-C1 and DD-DF are the Atari's
// accented letters, ligatures and symbols; DE gives a plain ^.  Unmapped
// and written unchanged: B2, B3, C2-DC (the Hebrew glyphs), EB, EC, EE, FC.
// Below 0x80 the Atari showed glyphs for five control bytes (arrows, a
// note) and ∆ for DEL; those six are mapped too.  NUL, TAB, LF and CR keep
// the base table, so CR LF line ends become LF.
#include "mt.h"
#include "profile_rows.h"

namespace {

using umx_profiles::ByteCell;
using umx_profiles::keep;
using umx_profiles::UpperHalf;

constexpr ByteCell kTosLow[] = {
    {0x01, u8"↑"}, {0x02, u8"↓"}, {0x03, u8"→"}, {0x04, u8"←"},
    {0x0B, u8"♪"}, {0x7F, u8"∆"},  // ∆ U+2206 increment
};

constexpr UpperHalf kTos = {{
    /* 8_ */ u8"Ç", u8"ü", u8"é", u8"â", u8"ä", u8"à", u8"å", u8"ç", u8"ê", u8"ë", u8"è", u8"ï", u8"î", u8"ì", u8"Ä", u8"Å",
    /* 9_ */ u8"É", u8"æ", u8"Æ", u8"ô", u8"ö", u8"ò", u8"û", u8"ù", u8"ÿ", u8"Ö", u8"Ü", u8"¢", u8"£", u8"¥", u8"ß", u8"ƒ",
    /* A_ */ u8"á", u8"í", u8"ó", u8"ú", u8"ñ", u8"Ñ", u8"ª", u8"º", u8"¿", u8"⌐", u8"¬", u8"½", u8"¼", u8"¡", u8"«", u8"»",
    /* B_ */ u8"ã", u8"õ", keep, keep, u8"œ", u8"Œ", u8"À", u8"Ã", u8"Õ", u8"¨", u8"´", u8"†", u8"¶", u8"©", u8"®", u8"™",
    /* C_ */ u8"ĳ", u8"Ĳ", keep, keep, keep, keep, keep, keep, keep, keep, keep, keep, keep, keep, keep, keep,
    /* D_ */ keep, keep, keep, keep, keep, keep, keep, keep, keep, keep, keep, keep, keep, u8"§", u8"^", u8"∞",
    /* E_ */ u8"α", u8"ß", u8"Γ", u8"π", u8"∑", u8"σ", u8"µ", u8"τ", u8"Φ", u8"Θ", u8"Ω", keep, keep, u8"Ø", keep, u8"∏",
    /* F_ */ u8"≡", u8"±", u8"≥", u8"≤", u8"⌠", u8"⌡", u8"÷", u8"≈", u8"°", u8"•", u8"·", u8"√", keep, u8"²", u8"³", u8"¯",
}};

}  // namespace

void mt::SetTos() {
    umx_profiles::set_cells(this, kTosLow);
    umx_profiles::set_upper_half(this, kTos);
}
