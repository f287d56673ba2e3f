// Export profiles: native text (UTF-8) -> ANSI, PC, Mac, TOS, 7-bit ASCII,
// HTML character references.
//
// Each profile is a fixed list of rows on the base table, aimed at German
// text: the German letters ä ö ü Ä Ö Ü ß and a handful of symbols.  Every
// other byte keeps its base entry and is written as itself, so a C2 xx
// character without a row comes out as its ISO 8859-1 code xx, and a C3 xx
// character as xx, the code 40 (hex) positions below its own.
//
// Shared entries: an entry is chosen by the byte alone, so a row for a
// continuation byte xx converts both C2 xx and C3 xx (¤ like ä, ¼ like ü,
// ¶ like ö, ¢ and â like the trademark row A2, © like é, ...), and where E2
// swallows one byte the third byte's row speaks too (™ E2 84 A2 and
// • E2 80 A2 both reach A2).  A lead byte CE with skip 1 gives every
// two-byte Greek letter (U+0380-U+03BF) the one replacement for Ω.
//
// A row's comment says what it converts; prose names rows by their entry
// ("the E2 rows").
#include "export_rows.h"
#include "table_entry.h"

namespace {

using umx_profiles::ExportRow;
using umx_profiles::out;
using umx_profiles::skip;

// ANSI: ISO 8859-1, with ´ as 92 of Windows code page 1252.
//
// The E2 rows (our choice): every character led by E2 becomes one "?".
// ANSI has none of the U+2000-U+2FFF characters, and no choice of the
// table can tell them apart: the alternative, E2 empty with skip 1, lets
// the third byte speak, which is right for ™ alone ("(TM)" through the A2
// row) and puts a wrong character in place of the others, German letters
// among them: “ E2 80 9C -> DC Ü, ‘ E2 80 98 -> D8 Ø, • -> "(TM)", € -> AC ¬,
// … -> A6 ¦, „ – — ” -> C1 control codes.  German text holds far more of
// these quotes and dashes than trademark signs, so one visible "?" per
// character leaves the reader fewer wrong letters.  Skip 2 swallows the
// whole three-byte character.
constexpr ExportRow kBe2Ansi[] = {
    out(0x0A, "\x0D\x0A"),  // LF to CR LF
    out(0xC2, ""),
    out(0xC3, ""),
    out(0xA4, "\xE4"),      // ä
    out(0xBC, "\xFC"),      // ü
    out(0xB6, "\xF6"),      // ö
    out(0x84, "\xC4"),      // Ä
    out(0x9C, "\xDC"),      // Ü
    out(0x96, "\xD6"),      // Ö
    out(0x9F, "\xDF"),      // ß
    out(0x98, "\xD8"),      // Ø
    out(0xCE, "Ohm"),       // Ω and every CE xx
    skip(0xCE, 1),
    out(0xA2, "(TM)"),      // ¢ and â
    out(0xB4, "\x92"),      // ´
    out(0xE2, "?"),         // every E2 xx xx character
    skip(0xE2, 2),
};

// PC: code page 437 (© and ® at their code page 850 places).
//
// The CE and E2 rows (our choice).  Without them the lead byte comes
// out as a box character and the continuation bytes as code page 437
// letters (Ω CE A9 -> ╬╕, μ CE BC -> ╬ü, „ E2 80 9E -> ΓÇ₧, “ -> ΓÇÜ).
// CE gets Ω (EA) with skip 1, as every other export profile treats CE:
// Ω (the ohm of technical texts) is the Greek letter German text holds
// most, the PC import reads EA back as Ω, and the other Greek letters
// (μ among them) then show as Ω - one wrong character each, where "?"
// would make Ω itself wrong as well.  Code page 437 has none of the
// common E2 characters (quotes, dashes, …, €, •, ™), so E2 becomes one
// "?" with skip 2 for the whole character; letting the third byte speak
// would put a code page 437 letter in its place (– -> ô, “ -> Ü).
constexpr ExportRow kBe2Pc[] = {
    out(0x0A, "\x0D\x0A"),  // LF to CR LF
    out(0xC2, ""),
    out(0xC3, ""),
    out(0xA4, "\x84"),      // ä
    out(0xBC, "\x81"),      // ü
    out(0xB6, "\x94"),      // ö
    out(0x84, "\x8E"),      // Ä
    out(0x9C, "\x9A"),      // Ü
    out(0x96, "\x99"),      // Ö
    out(0x9F, "\xE1"),      // ß
    out(0xA9, "\xB8"),      // ©
    out(0xAE, "\xA9"),      // ®
    out(0xB0, "\xF8"),      // °
    out(0xFF, ""),          // the byte FF, never part of UTF-8
    out(0xB4, "'"),         // ´ to an apostrophe
    out(0xB7, "\xB7"),      // ·
    out(0x98, "\xED"),      // Ø
    out(0xCE, "\xEA"),      // Ω and every CE xx
    skip(0xCE, 1),
    out(0xE2, "?"),         // every E2 xx xx character
    skip(0xE2, 2),
};

// Mac: Mac OS Roman; ° as FB and · as A5, which the Mac import reads back
// as ° and •.
constexpr ExportRow kBe2Mac[] = {
    out(0x0A, "\x0D"),      // LF to CR
    out(0xC2, ""),
    out(0xC3, ""),
    out(0x9F, "\xA7"),      // ß
    out(0xA4, "\x8A"),      // ä
    out(0xBC, "\x9F"),      // ü
    out(0xB6, "\x9A"),      // ö
    out(0x84, "\x80"),      // Ä
    out(0x9C, "\x86"),      // Ü
    out(0x96, "\x85"),      // Ö
    out(0xE2, ""),
    skip(0xE2, 1),
    out(0xCE, "\xBD"),      // Ω and every CE xx
    skip(0xCE, 1),
    out(0xAE, "\xA8"),      // ®
    out(0xA2, "\xAA"),      // ™
    out(0xB0, "\xFB"),      // °
    out(0xB7, "\xA5"),      // ·
    out(0x98, "\xAF"),      // Ø
    out(0xB4, "'"),         // ´ to an apostrophe
};

// TOS: the Atari ST character set; every code but the apostrophe reads
// back as the same character through the TOS import.
constexpr ExportRow kBe2Tos[] = {
    out(0x0A, "\x0D\x0A"),  // LF to CR LF
    out(0xC3, ""),
    out(0x9F, "\x9E"),      // ß
    out(0xA4, "\x84"),      // ä
    out(0xBC, "\x81"),      // ü
    out(0xB6, "\x94"),      // ö
    out(0x84, "\x8E"),      // Ä
    out(0x9C, "\x9A"),      // Ü
    out(0x96, "\x99"),      // Ö
    out(0xC2, ""),
    out(0xE2, ""),
    skip(0xE2, 1),
    out(0xA9, "\xBD"),      // ©
    out(0xAE, "\xBE"),      // ®
    out(0xA2, "\xBF"),      // ™
    out(0xB0, "\xF8"),      // °
    out(0xB7, "\xFA"),      // ·
    out(0xBD, "\xAB"),      // ½
    out(0xCE, "\xEA"),      // Ω and every CE xx
    skip(0xCE, 1),
    out(0xB5, "\xE6"),      // µ
    out(0x98, "\xED"),      // Ø
    out(0xB4, "'"),         // ´ to an apostrophe
};

// 7-bit: ASCII with spelled-out replacements; line ends stay LF.
// Characters without a row still leave their continuation byte.
constexpr ExportRow kBe27bit[] = {
    out(0xC2, ""),
    out(0xC3, ""),
    out(0xA4, "ae"),        // ä
    out(0xBC, "ue"),        // ü
    out(0xB6, "oe"),        // ö
    out(0x84, "Ae"),        // Ä
    out(0x9C, "Ue"),        // Ü
    out(0x96, "Oe"),        // Ö
    out(0x9F, "ss"),        // ß
    out(0xCE, "Ohm"),       // Ω and every CE xx
    skip(0xCE, 1),
    out(0xB5, "micro"),     // µ
    out(0x98, "Durchm."),   // Ø as the diameter sign
    out(0xE2, ""),
    skip(0xE2, 1),
    out(0xA9, "(c)"),       // ©
    out(0xAE, "(R)"),       // ®
    out(0xA2, "(TM)"),      // ™
    out(0xB0, "*"),         // ° to an asterisk
    out(0xB4, "'"),         // ´ to an apostrophe
};

// HTML: character references, decimal; ™ and ´ at their Windows code page
// 1252 positions.  Only characters are replaced: < > & and quotes pass
// unchanged (the source may itself be HTML), no head or body is added,
// line ends stay LF.
//
// The ´ row (B4) closes its reference with ";": without it a digit after ´
// would join the number ("&#1462" is a Hebrew point).
constexpr ExportRow kBe2Html[] = {
    out(0xC2, ""),
    out(0xC3, ""),
    out(0xA4, "&auml;"),    // ä
    out(0xBC, "&uuml;"),    // ü
    out(0xB6, "&ouml;"),    // ö
    out(0x84, "&Auml;"),    // Ä
    out(0x9C, "&Uuml;"),    // Ü
    out(0x96, "&Ouml;"),    // Ö
    out(0x9F, "&szlig;"),   // ß
    out(0xE2, ""),
    skip(0xE2, 1),
    out(0xA7, "&#167;"),    // §
    out(0xA9, "&#169;"),    // ©
    out(0xAE, "&#174;"),    // ®
    out(0xB0, "&#176;"),    // °
    out(0xA2, "&#153;"),    // ™
    out(0x98, "&#216;"),    // Ø
    out(0xCE, "Ohm"),       // Ω and every CE xx
    skip(0xCE, 1),
    out(0xB5, "&#181;"),    // µ
    out(0xB7, "&#183;"),    // ·
    out(0xBD, "&#189;"),    // ½
    out(0xB4, "&#146;"),    // ´
};

}  // namespace

void TableEntry::ExportToAnsi() {
    umx_profiles::apply_rows(this, kBe2Ansi);
    set_ext("A");
}

void TableEntry::ExportToPc() {
    umx_profiles::apply_rows(this, kBe2Pc);
    set_ext("P");
}

void TableEntry::ExportToMac() {
    umx_profiles::apply_rows(this, kBe2Mac);
    set_ext("M");
}

void TableEntry::ExportToTos() {
    umx_profiles::apply_rows(this, kBe2Tos);
    set_ext("T");
}

void TableEntry::ExportTo7bit() {
    umx_profiles::apply_rows(this, kBe27bit);
    set_ext("7");
}

void TableEntry::ExportToHtml() {
    umx_profiles::apply_rows(this, kBe2Html);
    set_ext(".html");
}
