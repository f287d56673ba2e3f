// The stand-ins: what every export writes for a character its target set
// does not have.  One table for all exports, so that a character gets the
// same stand-in whichever set it is written to; the manual page lists it.
//
// Direction: UTF-8 text -> ASCII.  Each stand-in is ASCII, never another
// letter of the target set:
//   - a letter becomes its base letter (é -> e, ø -> o, ł -> l), a
//     ligature its letters (Œ -> OE, ĳ -> ij), a German letter its
//     spelling (ä -> ae, ß -> ss), as 7-bit text writes them;
//   - typographic marks become their plain forms („ “ ” -> ", ‚ ‘ ’ -> ',
//     – — -> -, … -> ..., « » -> << >>), spaces a blank, and what does not
//     print (soft hyphen, zero-width characters, the byte order mark,
//     combining accents, whose letter stays) nothing;
//   - signs their usual spelling: "(c)", "(R)", "(TM)", "EUR", "Ohm",
//     "micro", Ø as "Durchm." (the diameter sign of technical texts), °
//     as "*", ´ as an apostrophe;
//   - box drawing its line: "-", "=", "|", and "+" where lines meet.
// A character with no stand-in here (an empty cell) is written as "?".
// The base letters follow Unicode's canonical decompositions (the letter
// the decomposition starts with) and, for letters that have none (ø đ ł
// ħ ŧ ...), the letter their Unicode name is built on.
#include "stand_ins.h"

namespace umx_profiles {

// Rows of 16 code points from `first` on; nullptr: no stand-in.
// clang-format off
const StandInRow kStandInRows[] = {
    {0x00A0, {" ", "!", "c", "GBP", nullptr, "JPY", "|", "Par.", "\"", "(c)", "a", "<<", nullptr, "", "(R)", "-"}},  // U+00A0 no-break space, ¡¢£¤¥¦§¨©ª«¬ U+00AD soft hyphen ®¯
    {0x00B0, {"*", "+/-", "2", "3", "'", "micro", nullptr, ".", ",", "1", "o", ">>", "1/4", "1/2", "3/4", "?"}},  // °±²³´µ¶·¸¹º»¼½¾¿
    {0x00C0, {"A", "A", "A", "A", "Ae", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I"}},  // ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏ
    {0x00D0, {"D", "N", "O", "O", "O", "O", "Oe", "x", "Durchm.", "U", "U", "U", "Ue", "Y", "TH", "ss"}},  // ÐÑÒÓÔÕÖ×ØÙÚÛÜÝÞß
    {0x00E0, {"a", "a", "a", "a", "ae", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i"}},  // àáâãäåæçèéêëìíîï
    {0x00F0, {"d", "n", "o", "o", "o", "o", "oe", ":", "o", "u", "u", "u", "ue", "y", "th", "y"}},  // ðñòóôõö÷øùúûüýþÿ
    {0x0100, {"A", "a", "A", "a", "A", "a", "C", "c", "C", "c", "C", "c", "C", "c", "D", "d"}},  // ĀāĂăĄąĆćĈĉĊċČčĎď
    {0x0110, {"D", "d", "E", "e", "E", "e", "E", "e", "E", "e", "E", "e", "G", "g", "G", "g"}},  // ĐđĒēĔĕĖėĘęĚěĜĝĞğ
    {0x0120, {"G", "g", "G", "g", "H", "h", "H", "h", "I", "i", "I", "i", "I", "i", "I", "i"}},  // ĠġĢģĤĥĦħĨĩĪīĬĭĮį
    {0x0130, {"I", "i", "IJ", "ij", "J", "j", "K", "k", "q", "L", "l", "L", "l", "L", "l", "L"}},  // İıĲĳĴĵĶķĸĹĺĻļĽľĿ
    {0x0140, {"l", "L", "l", "N", "n", "N", "n", "N", "n", "'n", "N", "n", "O", "o", "O", "o"}},  // ŀŁłŃńŅņŇňŉŊŋŌōŎŏ
    {0x0150, {"O", "o", "OE", "oe", "R", "r", "R", "r", "R", "r", "S", "s", "S", "s", "S", "s"}},  // ŐőŒœŔŕŖŗŘřŚśŜŝŞş
    {0x0160, {"S", "s", "T", "t", "T", "t", "T", "t", "U", "u", "U", "u", "U", "u", "U", "u"}},  // ŠšŢţŤťŦŧŨũŪūŬŭŮů
    {0x0170, {"U", "u", "U", "u", "W", "w", "Y", "y", "Y", "Z", "z", "Z", "z", "Z", "z", "s"}},  // ŰűŲųŴŵŶŷŸŹźŻżŽžſ
    {0x0180, {"b", "B", "B", "b", nullptr, nullptr, nullptr, "C", "c", nullptr, "D", "D", "d", nullptr, nullptr, nullptr}},  // ƀƁƂƃƄƅƆƇƈƉƊƋƌƍƎƏ
    {0x0190, {nullptr, "F", "f", "G", nullptr, nullptr, nullptr, "I", "K", "k", "l", nullptr, nullptr, "N", "n", "O"}},  // ƐƑƒƓƔƕƖƗƘƙƚƛƜƝƞƟ
    {0x01A0, {"O", "o", nullptr, nullptr, "P", "p", nullptr, nullptr, nullptr, nullptr, nullptr, "t", "T", "t", "T", "U"}},  // ƠơƢƣƤƥƦƧƨƩƪƫƬƭƮƯ
    {0x01B0, {"u", nullptr, "V", "Y", "y", "Z", "z", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},  // ưƱƲƳƴƵƶƷƸƹƺƻƼƽƾƿ
    {0x01C0, {nullptr, nullptr, nullptr, nullptr, "DZ", "Dz", "dz", "LJ", "Lj", "lj", "NJ", "Nj", "nj", "A", "a", "I"}},  // ǀǁǂǃǄǅǆǇǈǉǊǋǌǍǎǏ
    {0x01D0, {"i", "O", "o", "U", "u", "U", "u", "U", "u", "U", "u", "U", "u", nullptr, "A", "a"}},  // ǐǑǒǓǔǕǖǗǘǙǚǛǜǝǞǟ
    {0x01E0, {"A", "a", nullptr, nullptr, "G", "g", "G", "g", "K", "k", "O", "o", "O", "o", nullptr, nullptr}},  // ǠǡǢǣǤǥǦǧǨǩǪǫǬǭǮǯ
    {0x01F0, {"j", "DZ", "Dz", "dz", "G", "g", nullptr, nullptr, "N", "n", "A", "a", nullptr, nullptr, "O", "o"}},  // ǰǱǲǳǴǵǶǷǸǹǺǻǼǽǾǿ
    {0x0200, {"A", "a", "A", "a", "E", "e", "E", "e", "I", "i", "I", "i", "O", "o", "O", "o"}},  // ȀȁȂȃȄȅȆȇȈȉȊȋȌȍȎȏ
    {0x0210, {"R", "r", "R", "r", "U", "u", "U", "u", "S", "s", "T", "t", nullptr, nullptr, "H", "h"}},  // ȐȑȒȓȔȕȖȗȘșȚțȜȝȞȟ
    {0x0220, {"N", "d", nullptr, nullptr, "Z", "z", "A", "a", "E", "e", "O", "o", "O", "o", "O", "o"}},  // ȠȡȢȣȤȥȦȧȨȩȪȫȬȭȮȯ
    {0x0230, {"O", "o", "Y", "y", "l", "n", "t", nullptr, nullptr, nullptr, "A", "C", "c", "L", "T", "s"}},  // ȰȱȲȳȴȵȶȷȸȹȺȻȼȽȾȿ
    {0x0240, {"z", nullptr, nullptr, "B", nullptr, nullptr, "E", "e", "J", "j", nullptr, "q", "R", "r", "Y", "y"}},  // ɀɁɂɃɄɅɆɇɈɉɊɋɌɍɎɏ
    {0x1E00, {"A", "a", "B", "b", "B", "b", "B", "b", "C", "c", "D", "d", "D", "d", "D", "d"}},  // ḀḁḂḃḄḅḆḇḈḉḊḋḌḍḎḏ
    {0x1E10, {"D", "d", "D", "d", "E", "e", "E", "e", "E", "e", "E", "e", "E", "e", "F", "f"}},  // ḐḑḒḓḔḕḖḗḘḙḚḛḜḝḞḟ
    {0x1E20, {"G", "g", "H", "h", "H", "h", "H", "h", "H", "h", "H", "h", "I", "i", "I", "i"}},  // ḠḡḢḣḤḥḦḧḨḩḪḫḬḭḮḯ
    {0x1E30, {"K", "k", "K", "k", "K", "k", "L", "l", "L", "l", "L", "l", "L", "l", "M", "m"}},  // ḰḱḲḳḴḵḶḷḸḹḺḻḼḽḾḿ
    {0x1E40, {"M", "m", "M", "m", "N", "n", "N", "n", "N", "n", "N", "n", "O", "o", "O", "o"}},  // ṀṁṂṃṄṅṆṇṈṉṊṋṌṍṎṏ
    {0x1E50, {"O", "o", "O", "o", "P", "p", "P", "p", "R", "r", "R", "r", "R", "r", "R", "r"}},  // ṐṑṒṓṔṕṖṗṘṙṚṛṜṝṞṟ
    {0x1E60, {"S", "s", "S", "s", "S", "s", "S", "s", "S", "s", "T", "t", "T", "t", "T", "t"}},  // ṠṡṢṣṤṥṦṧṨṩṪṫṬṭṮṯ
    {0x1E70, {"T", "t", "U", "u", "U", "u", "U", "u", "U", "u", "U", "u", "V", "v", "V", "v"}},  // ṰṱṲṳṴṵṶṷṸṹṺṻṼṽṾṿ
    {0x1E80, {"W", "w", "W", "w", "W", "w", "W", "w", "W", "w", "X", "x", "X", "x", "Y", "y"}},  // ẀẁẂẃẄẅẆẇẈẉẊẋẌẍẎẏ
    {0x1E90, {"Z", "z", "Z", "z", "Z", "z", "h", "t", "w", "y", "a", nullptr, nullptr, nullptr, "SS", nullptr}},  // ẐẑẒẓẔẕẖẗẘẙẚẛẜẝẞẟ
    {0x1EA0, {"A", "a", "A", "a", "A", "a", "A", "a", "A", "a", "A", "a", "A", "a", "A", "a"}},  // ẠạẢảẤấẦầẨẩẪẫẬậẮắ
    {0x1EB0, {"A", "a", "A", "a", "A", "a", "A", "a", "E", "e", "E", "e", "E", "e", "E", "e"}},  // ẰằẲẳẴẵẶặẸẹẺẻẼẽẾế
    {0x1EC0, {"E", "e", "E", "e", "E", "e", "E", "e", "I", "i", "I", "i", "O", "o", "O", "o"}},  // ỀềỂểỄễỆệỈỉỊịỌọỎỏ
    {0x1ED0, {"O", "o", "O", "o", "O", "o", "O", "o", "O", "o", "O", "o", "O", "o", "O", "o"}},  // ỐốỒồỔổỖỗỘộỚớỜờỞở
    {0x1EE0, {"O", "o", "O", "o", "U", "u", "U", "u", "U", "u", "U", "u", "U", "u", "U", "u"}},  // ỠỡỢợỤụỦủỨứỪừỬửỮữ
    {0x1EF0, {"U", "u", "Y", "y", "Y", "y", "Y", "y", "Y", "y", nullptr, nullptr, nullptr, nullptr, "Y", "y"}},  // ỰựỲỳỴỵỶỷỸỹỺỻỼỽỾỿ
    {0x2000, {" ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", "", "", "", "", ""}},  // U+2000-U+200A spaces, U+200B-U+200F zero width and marks
    {0x2010, {"-", "-", "-", "-", "-", "-", "||", nullptr, "'", "'", "'", "'", "\"", "\"", "\"", "\""}},  // ‐‑‒–—―‖‗‘’‚‛“”„‟
    {0x2020, {"+", "++", "*", nullptr, ".", "..", "...", "-", " ", " ", nullptr, nullptr, nullptr, nullptr, nullptr, " "}},  // †‡•‣․‥…‧, U+2028 U+2029 line and paragraph separators, U+202F narrow no-break space
    {0x2030, {"o/oo", nullptr, "'", "\"", nullptr, nullptr, nullptr, nullptr, nullptr, "<", ">", nullptr, "!!", nullptr, nullptr, nullptr}},  // ‰‱′″‴‵‶‷‸‹›※‼‽‾‿
    {0x2040, {nullptr, nullptr, nullptr, nullptr, "/", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},  // ⁀⁁⁂⁃⁄⁅⁆⁇⁈⁉⁊⁋⁌⁍⁎⁏
    {0x2060, {"", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},  // U+2060 word joiner
    {0x2500, {"-", "-", "|", "|", "-", "-", "|", "|", "-", "-", "|", "|", "+", "+", "+", "+"}},  // ─━│┃┄┅┆┇┈┉┊┋┌┍┎┏
    {0x2510, {"+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+"}},  // ┐┑┒┓└┕┖┗┘┙┚┛├┝┞┟
    {0x2520, {"+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+"}},  // ┠┡┢┣┤┥┦┧┨┩┪┫┬┭┮┯
    {0x2530, {"+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+"}},  // ┰┱┲┳┴┵┶┷┸┹┺┻┼┽┾┿
    {0x2540, {"+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "-", "-", "|", "|"}},  // ╀╁╂╃╄╅╆╇╈╉╊╋╌╍╎╏
    {0x2550, {"=", "|", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+"}},  // ═║╒╓╔╕╖╗╘╙╚╛╜╝╞╟
    {0x2560, {"+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+"}},  // ╠╡╢╣╤╥╦╧╨╩╪╫╬╭╮╯
    {0x2570, {"+", "/", "\\", "*", "-", "|", "-", "|", "-", "|", "-", "|", "-", "|", "-", "|"}},  // ╰╱╲╳╴╵╶╷╸╹╺╻╼╽╾╿
};

// Characters outside those rows.
const StandIn kStandIns[] = {
    {0x03A9, "Ohm"},     // Ω
    {0x03BC, "micro"},   // μ, as the PC set gives its micro sign
    {0x20AC, "EUR"},     // €
    {0x20A7, "Pts"},     // ₧
    {0x2122, "(TM)"},    // ™
    {0x2126, "Ohm"},     // Ω ohm sign
    {0x2190, "<-"},      // ←
    {0x2192, "->"},      // →
    {0x2194, "<->"},     // ↔
    {0x21D0, "<="},      // ⇐
    {0x21D2, "=>"},      // ⇒
    {0x21D4, "<=>"},     // ⇔
    {0x2212, "-"},       // − minus sign
    {0x2215, "/"},       // ∕ division slash
    {0x2217, "*"},       // ∗ asterisk operator
    {0x2260, "<>"},      // ≠
    {0x2264, "<="},      // ≤
    {0x2265, ">="},      // ≥
    {0x2248, "~"},       // ≈
    {0xFEFF, ""},        // byte order mark, zero-width no-break space
};

// Whole blocks with one stand-in.
const StandInRange kStandInRanges[] = {
    {0x0300, 0x036F, ""},  // combining accents: the letter before them stays
    {0xFE00, 0xFE0F, ""},  // variation selectors
};
// clang-format on

std::span<const StandInRow> stand_in_rows() { return kStandInRows; }
std::span<const StandIn> sparse_stand_ins() { return kStandIns; }
std::span<const StandInRange> stand_in_ranges() { return kStandInRanges; }

}  // namespace umx_profiles
