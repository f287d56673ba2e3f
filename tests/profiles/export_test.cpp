// Export profiles, upper case, blank before line end and the dumps: what
// native text comes out as, through the table and the export's character
// map as a conversion sets them up, and that the exports read back
// through the import profiles.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "export_maps.h"
#include "support.h"
#include "table_harness.h"
#include "upper_case.h"

namespace {

using umxtest::escaped;
using umxtest::Profile;
using namespace umx_profiles;

// Native text from a u8 literal.
std::string U(const char8_t* s) { return std::string(reinterpret_cast<const char*>(s)); }

// Bytes written as text with hexadecimal runs in braces: "Gr{FC DF}e\r\n".
std::string B(const std::string& spelled) {
    std::string bytes;
    for (size_t i = 0; i < spelled.size(); ++i) {
        if (spelled[i] != '{') {
            bytes += spelled[i];
            continue;
        }
        for (++i; spelled[i] != '}'; ++i) {
            if (spelled[i] == ' ') continue;
            bytes += char(std::stoi(spelled.substr(i, 2), nullptr, 16));
            ++i;
        }
    }
    return bytes;
}

// A conversion mode by its `umx --mode` name, the operation it runs and,
// for an export, its character map.
// The maps are built on first use, once the tables they invert are.
struct Mode {
    const char* name;
    Profile fn;
    const CharacterMap& (*map)() = nullptr;
    const CharacterMap* chars() const { return map ? &map() : nullptr; }
};

template <ExportSet kSet>
const CharacterMap& map_of() {
    return export_characters(kSet);
}

const Mode Ansi{"ansi", &TableEntry::ExportToAnsi, map_of<kExportAnsi>},
    Win{"win", &TableEntry::ExportToWin, map_of<kExportWin>}, Pc{"pc", &TableEntry::ExportToPc, map_of<kExportPc>},
    Mac{"mac", &TableEntry::ExportToMac, map_of<kExportMac>}, Tos{"tos", &TableEntry::ExportToTos, map_of<kExportTos>},
    Bit7{"7bit", &TableEntry::ExportTo7bit, map_of<kExport7bit>},
    Html{"html", &TableEntry::ExportToHtml, map_of<kExportHtml>},
    Upper{"upper", &TableEntry::ToUpper, upper_case_characters}, AddNL{"addnl", &TableEntry::AddBlankBeforeLineEnd},
    Dez{"dec", &TableEntry::DecimalDump}, Hex{"hex", &TableEntry::HexDump};

struct Case {
    Mode mode;
    std::string in;   // native text (for the dumps and addnl: any bytes)
    int flags;        // line-end flags of the file: 1 LF, 2 CR only, 3 both
    std::string want;
    int stand_ins = 0;   // how many the map counts
    int nul = kNulDrop;  // nyl_mod; kNulKeep keeps NUL bytes (the writer writes them)
    int tabs = 0;        // anz_tab
};

struct Written {
    std::string text;
    CharacterMap::Tally stand_ins;
};

// Through the table and the mode's map with the fast loop, checked against
// the plain loop on the way.
Written translate(umxtest::Table& t, const Mode& mode, const std::string& input,
                  bool keepNul = false) {
    CompiledTable compiled(t.e.data(), keepNul, mode.chars());
    umxtest::StringSink fast, plain;
    auto* data = reinterpret_cast<const unsigned char*>(input.data());
    const CharacterMap::Tally counted = compiled.translate(data, long(input.size()), fast);
    const CharacterMap::Tally again =
        translate_plain(t.e.data(), keepNul, data, long(input.size()), plain, mode.chars());
    if (fast.s != plain.s || counted.count != again.count || counted.first_at != again.first_at)
        return {"<fast and plain loops differ>", {}};
    return {fast.s, counted};
}

Written exported(const Mode& mode, const std::string& input, int flags = 1) {
    umxtest::Table t(mode.fn, flags);
    return translate(t, mode, input);
}

// clang-format off
const std::vector<Case> kCases = {
    // Grüße and LF in every profile.
    {Ansi, U(u8"Grüße\n"), 1, B("Gr{FC DF}e\r\n")},
    {Win,  U(u8"Grüße\n"), 1, B("Gr{FC DF}e\r\n")},
    {Pc,   U(u8"Grüße\n"), 1, B("Gr{81 E1}e\r\n")},
    {Mac,  U(u8"Grüße\n"), 1, B("Gr{9F A7}e\r")},
    {Tos,  U(u8"Grüße\n"), 1, B("Gr{81 9E}e\r\n")},
    {Bit7, U(u8"Grüße\n"), 1, "Gruesse\n"},
    {Html, U(u8"Grüße\n"), 1, "Gr&uuml;&szlig;e\n"},
    // All German letters.
    {Ansi, U(u8"äöüÄÖÜß"), 1, B("{E4 F6 FC C4 D6 DC DF}")},
    {Pc,   U(u8"äöüÄÖÜß"), 1, B("{84 94 81 8E 99 9A E1}")},
    {Mac,  U(u8"äöüÄÖÜß"), 1, B("{8A 9A 9F 80 85 86 A7}")},
    {Tos,  U(u8"äöüÄÖÜß"), 1, B("{84 94 81 8E 99 9A 9E}")},
    {Bit7, U(u8"äöüÄÖÜß"), 1, "aeoeueAeOeUess"},
    {Html, U(u8"äöüÄÖÜß"), 1, "&auml;&ouml;&uuml;&Auml;&Ouml;&Uuml;&szlig;"},
    // Each character is decoded whole: é is not ©, ¼ not ü, â not ™.
    {Pc,   U(u8"é©¼â"), 1, B("{82 B8 AC 83}")},
    {Tos,  U(u8"é©¼â"), 1, B("{82 BD AC 83}")},
    {Mac,  U(u8"é©â"), 1, B("{8E A9 89}")},
    {Ansi, U(u8"é©¼âñ"), 1, B("{E9 A9 BC E2 F1}")},
    {Html, U(u8"é©¼"), 1, "&#233;&#169;&#188;"},
    // Greek letters: each its own, where the set has it.
    {Pc,   U(u8"5 Ω, 3 μ, π"), 1, B("5 {EA}, 3 {E6}, {E3}")},
    {Tos,  U(u8"5 Ω, 3 µ, π"), 1, B("5 {EA}, 3 {E6}, {E3}")},
    {Mac,  U(u8"5 Ω, π"), 1, B("5 {BD}, {B9}")},
    {Ansi, U(u8"5 Ω, 3 μ"), 1, "5 Ohm, 3 micro", 2},
    {Bit7, U(u8"5 Ω, 3 μ, λ"), 1, "5 Ohm, 3 micro, ?", 3},
    {Html, U(u8"5 Ω, 3 μ"), 1, "5 &#937;, 3 &#956;"},
    // The typographic marks German text holds: where the set lacks them,
    // their plain forms.
    {Pc,   U(u8"„Grüße“ – 5 € …\n"), 1, B("\"Gr{81 E1}e\" - 5 EUR ...\r\n"), 5},
    {Tos,  U(u8"„Grüße“ – 5 € …\n"), 1, B("\"Gr{81 9E}e\" - 5 EUR ...\r\n"), 5},
    {Mac,  U(u8"„Grüße“ – 5 € …\n"), 1, B("{E3}Gr{9F A7}e{D2} {D0} 5 {DB} {C9}\r")},
    {Mac,  U(u8"† 1832, ‹Zitat› ﬁ ﬂ ‡"), 1, B("{A0} 1832, {DC}Zitat{DD} {DE} {DF} {E0}")},
    {Ansi, U(u8"„Grüße“ – 5 € … ‚x‘ Š\n"), 1, B("\"Gr{FC DF}e\" - 5 EUR ... 'x' S\r\n"), 8},
    {Ansi, U(u8"\u0085´"), 1, B("{85 92}")},  // ISO 8859-1's control codes; ´ at 0x92
    {Win,  U(u8"„Grüße“ – 5 € …\n"), 1, B("{84}Gr{FC DF}e{93} {96} 5 {80} {85}\r\n")},
    {Bit7, U(u8"„Grüße“ – 5 € …\n"), 1, "\"Gruesse\" - 5 EUR ...\n", 5},
    {Html, U(u8"„x“ €"), 1, "&#8222;x&#8220; &#8364;"},
    // ™ and •: each its own, never the other.
    {Bit7, U(u8"™•"), 1, "(TM)*", 2},
    {Html, U(u8"™•"), 1, "&#153;&#8226;"},
    {Mac,  U(u8"™•"), 1, B("{AA A5}")},
    {Tos,  U(u8"™•"), 1, B("{BF F9}")},
    {Pc,   U(u8"™•"), 1, "(TM)*", 2},
    {Win,  U(u8"™•"), 1, B("{99 95}")},
    // A letter the set lacks: its base letter.
    {Pc,   U(u8"Łódź, Øre, œ"), 1, B("L{A2}dz, {ED}re, oe"), 3},
    {Bit7, U(u8"ł ø Œ é"), 1, "l o OE e", 4},
    // ´: 92 in ANSI, the accent itself in Mac and TOS, an apostrophe where
    // the set has none.
    {Ansi, U(u8"´"), 1, B("{92}")},
    {Mac,  U(u8"´"), 1, B("{AB}")},
    {Tos,  U(u8"´"), 1, B("{BA}")},
    {Pc,   U(u8"´"), 1, "'", 1},
    {Bit7, U(u8"´"), 1, "'", 1},
    {Html, U(u8"´5"), 1, "&#146;5"},  // closed, so a digit after it stays a digit
    // Symbols the old rows set, where each set has them.
    {Pc,   U(u8"©®°·Ø"), 1, B("{B8 A9 F8 B7 ED}")},
    {Mac,  U(u8"®°·Øµ§"), 1, B("{A8 FB E1 AF B5 A4}")},
    {Tos,  U(u8"©®°·½µØ"), 1, B("{BD BE F8 FA AB E6 ED}")},
    {Bit7, U(u8"µØ©®°"), 1, "microDurchm.(c)(R)*", 5},
    {Html, U(u8"§©®°Øµ·½"), 1, "&#167;&#169;&#174;&#176;&#216;&#181;&#183;&#189;"},
    // Bytes that are not UTF-8 (a stated native source): each a "?".
    {Pc,   B("a{FF}b{C3}"), 1, "a?b?", 2},
    {Upper, B("a{E9}b"), 1, "A?B", 1},
    // Invisible characters the set lacks: nothing, counted.
    {Pc,   U(u8"a\u00ADb\uFEFFc"), 1, "abc", 2},
    // HTML replaces characters only.
    {Html, "<p class=\"x\">a & b</p>\n", 1, "<p class=\"x\">a & b</p>\n"},
    // CR LF source: the base table drops the CR, each profile writes its own.
    {Ansi, U(u8"ä\r\nb\r\n"), 3, B("{E4}\r\nb\r\n")},
    {Pc,   U(u8"ä\r\nb\r\n"), 3, B("{84}\r\nb\r\n")},
    {Tos,  U(u8"ä\r\nb\r\n"), 3, B("{84}\r\nb\r\n")},
    {Mac,  U(u8"ä\r\nb\r\n"), 3, B("{8A}\rb\r")},
    {Bit7, U(u8"ä\r\nb\r\n"), 3, "ae\nb\n"},
    {Html, U(u8"ä\r\nb\r\n"), 3, "&auml;\nb\n"},
    // CR-only source, and one of every line end: each profile writes its
    // own line end for each.
    {Ansi, U(u8"ä\rb\r"), 2, B("{E4}\r\nb\r\n")},
    {Pc,   U(u8"ä\rb\r"), 2, B("{84}\r\nb\r\n")},
    {Tos,  U(u8"ä\rb\r"), 2, B("{84}\r\nb\r\n")},
    {Mac,  U(u8"ä\rb\r"), 2, B("{8A}\rb\r")},
    {Html, U(u8"ä\rb\r"), 2, "&auml;\nb\n"},
    {Win,  U(u8"ä\rb\nc\r\nd"), 3, B("{E4}\r\nb\r\nc\r\nd")},
    {Mac,  U(u8"ä\rb\nc\r\nd"), 3, B("{8A}\rb\rc\rd")},
    {Bit7, U(u8"ä\rb\nc\r\nd"), 3, "ae\nb\nc\nd"},
    // TOS drops DEL, which the Atari shows as ∆, and writes ∆ there.
    {Tos,  U(u8"a\x7F∆"), 1, B("a{7F}")},
    // Upper case.
    {Upper, U(u8"Straße\n"), 1, "STRASSE\n"},
    {Upper, U(u8"ärger öde über ÄÖÜ"), 1, U(u8"ÄRGER ÖDE ÜBER ÄÖÜ")},
    {Upper, U(u8"Renée, Søren, ÿ, ł, ω, я, ǆ"), 1, U(u8"RENÉE, SØREN, Ÿ, Ł, Ω, Я, Ǆ")},
    {Upper, U(u8"™ 5 µm € ¤¶¼ 😀"), 1, U(u8"(TM) 5 µM € ¤¶¼ 😀")},
    {Upper, "a\tb", 1, "A\tB", 0, 0, 8},               // tabs never expanded
    {Upper, B("a{00}b"), 1, "AB", 0, kNulBlank},       // NUL dropped even with kNulBlank
    {Upper, B("a{00}b"), 1, B("A{00}B"), 0, kNulKeep}, // kept by the writer
    {Upper, "a\r\nb\r\n", 3, "A\r\nB\r\n"},        // CR LF stays
    {Upper, B("a{07 1B}"), 1, B("A{07 1B}")},          // control characters stay
    // Blank before each line-end byte.
    {AddNL, "a\nb\n", 1, "a \nb \n"},
    {AddNL, "a\r\nb", 3, "a \r \nb"},
    {AddNL, "a\rb\r", 2, "a \rb \r"},
    {AddNL, B("Gr{FC DF}e\t{01}"), 1, B("Gr{FC DF}e\t")},  // no character set converted
    // Dumps.
    {Hex, "Hi\n", 1, "Hi\n"},
    {Hex, B("{09 1B 00}"), 1, "[x 9][x1B][x 0]"},
    {Hex, U(u8"ß"), 1, "[xC3][x9F]"},
    {Hex, B("{7F 80 FF}"), 1, B("{7F}[x80][xFF]")},
    {Hex, B("a{00}"), 1, B("a{00}[x 0]"), 0, kNulKeep},
    {Hex, "a\r\nb\rc", 3, "a\r\nb\rc"},
    {Dez, U(u8"ü\r\n"), 3, "[195][188]\r\n"},
    {Dez, B("{09 7F 80 00}"), 1, B("[9]{7F}[128][0]")},
    {Dez, B("{00}"), 1, B("{00}[0]"), 0, kNulKeep},
    {Dez, B("{00}"), 1, "[0]", 0, kNulBlank},
};
// clang-format on

TEST(ExportCases, NativeTextComesOutAsEachModeWrites) {
    for (const Case& c : kCases) {
        umxtest::Table t(c.mode.fn, c.flags, c.tabs, c.nul);
        const Written got = translate(t, c.mode, c.in, c.nul == kNulKeep);
        const std::string what = std::string(c.mode.name) + " of " + escaped(c.in) + " (flags " +
                                 std::to_string(c.flags) + ", nyl_mod " + std::to_string(c.nul) +
                                 ", anz_tab " + std::to_string(c.tabs) + ")";
        EXPECT_EQ(escaped(got.text), escaped(c.want)) << what;
        EXPECT_EQ(got.stand_ins.count, c.stand_ins) << what;
    }
}

// The first stand-in is told by its code point and its byte offset, also
// when it is a byte that is not UTF-8.
TEST(ExportCases, FirstStandIn) {
    Written w = exported(Pc, U(u8"ä\nb „c“"));
    EXPECT_EQ(w.stand_ins.count, 2);
    EXPECT_EQ(w.stand_ins.first, U'„');
    EXPECT_EQ(w.stand_ins.first_at, 5);
    w = exported(Pc, B("ab{FF}„"));
    EXPECT_EQ(w.stand_ins.first, CharacterMap::kNotUtf8);
    EXPECT_EQ(w.stand_ins.first_at, 2);
    EXPECT_EQ(exported(Pc, "plain ASCII").stand_ins.count, 0);
}

// The rows below 0x80 each profile changes, without their values: those
// are the case table's business.
struct ChangedEntries {
    Mode mode;
    std::set<int> entries;
};

const ChangedEntries kChanged[] = {
    {Ansi, {0x0A, 0x0D}}, {Win, {0x0A, 0x0D}}, {Pc, {0x0A, 0x0D}}, {Mac, {0x0A, 0x0D}}, {Tos, {0x0A, 0x0D, 0x7F}},
    {Bit7, {}},     {Html, {}},    {AddNL, {0x0A, 0x0D}},
};

std::string hex_list(const std::set<int>& entries) {
    std::string list;
    char hex[8];
    for (int e : entries) {
        std::snprintf(hex, sizeof hex, " %02X", e);
        list += hex;
    }
    return list;
}

// Each profile changes exactly its own entries (string or skip count) and
// leaves every other one, 256 included, as the base table has it.
TEST(ExportProfiles, ChangeExactlyTheirOwnEntries) {
    for (int flags : {1, 2}) {
        umxtest::Table base(nullptr, flags);
        for (const ChangedEntries& p : kChanged) {
            umxtest::Table t(p.mode.fn, flags);
            std::set<int> changed;
            for (int i = 0; i < kTableSize; ++i)
                if (t.str(i) != base.str(i) || t.skip(i) != base.skip(i)) changed.insert(i);
            EXPECT_EQ(hex_list(changed), hex_list(p.entries))
                << p.mode.name << ", flags " << flags;
        }
    }
}

TEST(ExportProfiles, ExtensionTexts) {
    const std::pair<Mode, const char*> want[] = {
        {Html, ".html"}, {Bit7, "7"}, {Tos, "T"}, {Mac, "M"},     {Upper, "U"}, {Pc, "P"},
        {Ansi, "A"},     {Win, "W"},  {AddNL, "a"}, {Dez, "d"}, {Hex, "h"}};
    for (const auto& [mode, ext] : want) EXPECT_EQ(umxtest::Table(mode.fn).ext(), ext) << mode.name;
    EXPECT_EQ(umxtest::Table().ext(), "-N");
}

}  // namespace
