// Export profiles, upper case, blank before line end and the dumps: what
// native text comes out as, which entries each profile changes, and that
// the exports read back through the import profiles.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "support.h"
#include "table_harness.h"

namespace {

using umxtest::escaped;
using umxtest::Profile;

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

// A conversion mode by its `umx --mode` name and the operation it runs.
struct Mode {
    const char* name;
    Profile fn;
};

const Mode Ansi{"ansi", &TableEntry::ExportToAnsi}, Pc{"pc", &TableEntry::ExportToPc}, Mac{"mac", &TableEntry::ExportToMac},
    Tos{"tos", &TableEntry::ExportToTos}, Bit7{"7bit", &TableEntry::ExportTo7bit}, Html{"html", &TableEntry::ExportToHtml},
    Upper{"upper", &TableEntry::ToUpper}, AddNL{"addnl", &TableEntry::AddBlankBeforeLineEnd}, Dez{"dec", &TableEntry::DecimalDump},
    Hex{"hex", &TableEntry::HexDump};

struct Case {
    Mode mode;
    std::string in;   // native text (for the dumps and addnl: any bytes)
    int flags;        // line-end flags of the file: 1 LF, 2 CR only, 3 both
    std::string want;
    int nul = kNulDrop;  // kNulKeep keeps NUL bytes (the writer writes them)
    int tabs = 0;
};

// clang-format off
const std::vector<Case> kCases = {
    // Grüße and LF in every profile.
    {Ansi, U(u8"Grüße\n"), 1, B("Gr{FC DF}e\r\n")},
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
    // Ω and μ (CE BC): the lead byte CE speaks for every Greek letter.
    {Ansi, U(u8"5 Ω, 3 μ"), 1, "5 Ohm, 3 Ohm"},
    {Bit7, U(u8"5 Ω, 3 μ"), 1, "5 Ohm, 3 Ohm"},
    {Html, U(u8"5 Ω, 3 μ"), 1, "5 Ohm, 3 Ohm"},
    {Mac,  U(u8"5 Ω, 3 μ"), 1, B("5 {BD}, 3 {BD}")},
    {Tos,  U(u8"5 Ω, 3 μ"), 1, B("5 {EA}, 3 {EA}")},
    {Pc,   U(u8"5 Ω, 3 μ"), 1, B("5 {EA}, 3 {EA}")},    // our choice for CE: Ω
    // ™ and • (E2 80 A2) both reach the trademark row A2 where E2 skips one.
    {Bit7, U(u8"™•"), 1, "(TM)(TM)"},
    {Html, U(u8"™•"), 1, "&#153;&#153;"},
    {Mac,  U(u8"™•"), 1, B("{AA AA}")},
    {Tos,  U(u8"™•"), 1, B("{BF BF}")},
    // Our choice for E2 in ANSI and PC: one "?" for the whole character.
    {Ansi, U(u8"™•"), 1, "??"},
    {Pc,   U(u8"™•"), 1, "??"},
    {Ansi, U(u8"„Grüße“ – 5 € …\n"), 1, B("?Gr{FC DF}e? ? 5 ? ?\r\n")},
    {Pc,   U(u8"„Grüße“ – 5 € …\n"), 1, B("?Gr{81 E1}e? ? 5 ? ?\r\n")},
    {Ansi, B("x{E2 80}"), 1, "x?"},                 // cut short at the end
    // € (E2 82 AC): the lone third byte is left where E2 skips one.
    {Mac,  U(u8"€"), 1, B("{AC}")},
    {Tos,  U(u8"€"), 1, B("{AC}")},
    {Bit7, U(u8"€"), 1, B("{AC}")},
    {Html, U(u8"€"), 1, B("{AC}")},
    // ¼ (C2 BC) shares the entry of ü.
    {Tos,  U(u8"¼"), 1, B("{81}")},
    {Pc,   U(u8"¼"), 1, B("{81}")},
    {Ansi, U(u8"¼"), 1, B("{FC}")},
    {Mac,  U(u8"¼"), 1, B("{9F}")},
    {Bit7, U(u8"¼"), 1, "ue"},
    {Html, U(u8"¼"), 1, "&uuml;"},
    // â shares A2 with ™, é shares A9 with ©.
    {Ansi, U(u8"â"), 1, "(TM)"},
    {Bit7, U(u8"â"), 1, "(TM)"},
    {Bit7, U(u8"é"), 1, "(c)"},
    {Html, U(u8"é"), 1, "&#169;"},
    // Characters without a row keep their ISO 8859-1 code; C3 ones 40 lower.
    {Ansi, U(u8"©°½ñ"), 1, B("{A9 B0 BD B1}")},
    {Bit7, U(u8"·½"), 1, B("{B7 BD}")},
    // ´: 92 in ANSI, an apostrophe in PC, Mac, TOS and 7-bit.
    {Ansi, U(u8"´"), 1, B("{92}")},
    {Pc,   U(u8"´"), 1, "'"},
    {Mac,  U(u8"´"), 1, "'"},
    {Tos,  U(u8"´"), 1, "'"},
    {Bit7, U(u8"´"), 1, "'"},
    // The reference for ´ is closed, so a digit after it stays a digit.
    {Html, U(u8"´5"), 1, "&#146;5"},
    // Symbols with rows.
    {Pc,   U(u8"©®°·Ø"), 1, B("{B8 A9 F8 B7 ED}")},
    {Pc,   B("a{FF}b"), 1, "ab"},
    {Mac,  U(u8"®°·Øµ§"), 1, B("{A8 FB A5 AF B5 A7}")},
    {Tos,  U(u8"©®°·½µØ"), 1, B("{BD BE F8 FA AB E6 ED}")},
    {Tos,  U(u8"ý"), 1, B("{AB}")},
    {Bit7, U(u8"µØ©®°"), 1, "microDurchm.(c)(R)*"},
    {Html, U(u8"§©®°Øµ·½"), 1, "&#167;&#169;&#174;&#176;&#216;&#181;&#183;&#189;"},
    // HTML replaces characters only.
    {Html, "<p class=\"x\">a & b</p>\n", 1, "<p class=\"x\">a & b</p>\n"},
    // CR LF source: the base table drops the CR, each profile writes its own.
    {Ansi, U(u8"ä\r\nb\r\n"), 3, B("{E4}\r\nb\r\n")},
    {Pc,   U(u8"ä\r\nb\r\n"), 3, B("{84}\r\nb\r\n")},
    {Tos,  U(u8"ä\r\nb\r\n"), 3, B("{84}\r\nb\r\n")},
    {Mac,  U(u8"ä\r\nb\r\n"), 3, B("{8A}\rb\r")},
    {Bit7, U(u8"ä\r\nb\r\n"), 3, "ae\nb\n"},
    {Html, U(u8"ä\r\nb\r\n"), 3, "&auml;\nb\n"},
    // CR-only source: each CR becomes LF, and no profile changes entry 0D.
    {Ansi, U(u8"ä\rb\r"), 2, B("{E4}\nb\n")},
    {Pc,   U(u8"ä\rb\r"), 2, B("{84}\nb\n")},
    {Tos,  U(u8"ä\rb\r"), 2, B("{84}\nb\n")},
    {Mac,  U(u8"ä\rb\r"), 2, B("{8A}\nb\n")},
    {Bit7, U(u8"ä\rb\r"), 2, "ae\nb\n"},
    {Html, U(u8"ä\rb\r"), 2, "&auml;\nb\n"},
    // Upper case.
    {Upper, U(u8"Straße\n"), 1, "STRASSE\n"},
    {Upper, U(u8"ärger öde über ÄÖÜ"), 1, U(u8"ÄRGER ÖDE ÜBER ÄÖÜ")},
    {Upper, U(u8"™"), 1, "(TM)"},
    {Upper, "a\tb", 1, "A\tB", 0, 8},               // tabs never expanded
    {Upper, B("a{00}b"), 1, "AB", kNulBlank},       // NUL dropped even with kNulBlank
    {Upper, B("a{00}b"), 1, B("A{00}B"), kNulKeep}, // kept by the writer
    {Upper, "a\r\nb\r\n", 3, "A\r\nB\r\n"},        // CR LF stays
    {Upper, B("a{07 1B}"), 1, B("A{07 1B}")},       // control characters stay
    {Upper, U(u8"é°€"), 1, B("{A9 B0 AC}")},        // lead bytes C2, C3, E2 emptied
    {Upper, U(u8"¤¶¼"), 1, U(u8"ÄÖÜ")},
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
    {Hex, B("a{00}"), 1, B("a{00}[x 0]"), kNulKeep},
    {Hex, "a\r\nb\rc", 3, "a\r\nb\rc"},
    {Dez, U(u8"ü\r\n"), 3, "[195][188]\r\n"},
    {Dez, B("{09 7F 80 00}"), 1, B("[9]{7F}[128][0]")},
    {Dez, B("{00}"), 1, B("{00}[0]"), kNulKeep},
    {Dez, B("{00}"), 1, "[0]", kNulBlank},
};
// clang-format on

TEST(ExportCases, NativeTextComesOutAsEachModeWrites) {
    for (const Case& c : kCases) {
        umxtest::Table t(c.mode.fn, c.flags, c.tabs, c.nul);
        std::string got = umxtest::translate(t, c.in, c.nul == kNulKeep);
        EXPECT_EQ(escaped(got), escaped(c.want))
            << c.mode.name << " of " << escaped(c.in) << " (flags " << c.flags
            << ", nul " << c.nul << ", tabs " << c.tabs << ")";
    }
}

// The entries each profile changes, without their values: those are the
// case table's business.  A profile that changed one entry more or one less
// would convert characters the cases may not hold.  ä ü ö Ä Ü Ö ß are
// entries A4 BC B6 84 9C 96 9F in every export.  PC's · row writes B7 as
// the base table does, so B7 is not among PC's changes.
std::set<int> german_letters_and(std::initializer_list<int> own) {
    std::set<int> entries = {0xA4, 0xBC, 0xB6, 0x84, 0x9C, 0x96, 0x9F};
    entries.insert(own);
    return entries;
}

struct ChangedEntries {
    Mode mode;
    std::set<int> entries;
};

// clang-format off
const ChangedEntries kChanged[] = {
    {Ansi, german_letters_and({0x0A, 0xC2, 0xC3, 0xCE, 0xE2, 0x98, 0xA2, 0xB4})},
    {Pc,   german_letters_and({0x0A, 0xC2, 0xC3, 0xCE, 0xE2, 0x98, 0xA9, 0xAE, 0xB0,
                               0xB4, 0xFF})},
    {Mac,  german_letters_and({0x0A, 0xC2, 0xC3, 0xCE, 0xE2, 0x98, 0xA2, 0xAE, 0xB0,
                               0xB4, 0xB7})},
    {Tos,  german_letters_and({0x0A, 0xC2, 0xC3, 0xCE, 0xE2, 0x98, 0xA2, 0xA9, 0xAE,
                               0xB0, 0xB4, 0xB5, 0xB7, 0xBD})},
    {Bit7, german_letters_and({0xC2, 0xC3, 0xCE, 0xE2, 0x98, 0xA2, 0xA9, 0xAE, 0xB0,
                               0xB4, 0xB5})},
    {Html, german_letters_and({0xC2, 0xC3, 0xCE, 0xE2, 0x98, 0xA2, 0xA7, 0xA9, 0xAE,
                               0xB0, 0xB4, 0xB5, 0xB7, 0xBD})},
    {AddNL, {0x0A, 0x0D}},
};
// clang-format on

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
        {Html, ".html"}, {Bit7, "7"}, {Tos, "T"}, {Mac, "M"}, {Upper, "U"},
        {Pc, "P"},       {Ansi, "A"}, {AddNL, "a"}, {Dez, "d"}, {Hex, "h"}};
    for (const auto& [mode, ext] : want) EXPECT_EQ(umxtest::Table(mode.fn).ext(), ext) << mode.name;
    EXPECT_EQ(umxtest::Table().ext(), "-N");
}

// Line-end flags as the source detection finds them.
int line_end_flags(const std::string& bytes) {
    return (bytes.find('\n') != std::string::npos ? 1 : 0) |
           (bytes.find('\r') != std::string::npos ? 2 : 0);
}

std::string round_trip(Mode exporter, Profile importer, const std::string& native) {
    std::string exported = umxtest::convert(exporter.fn, native);
    return umxtest::convert(importer, exported, line_end_flags(exported));
}

struct Trip {
    Mode exporter;
    Profile importer;
};
const Trip kTrips[] = {{Ansi, &TableEntry::ImportAnsi}, {Pc, &TableEntry::ImportPc}, {Mac, &TableEntry::ImportMac},
                       {Tos, &TableEntry::ImportTos}};

TEST(ExportRoundTrip, GermanTextComesBack) {
    const std::string text = U(
        u8"Grüße aus Köln, Äpfel und Öl, Übermut.\n"
        u8"ärgerlich, öde, über; SÜSS, süß.\n"
        u8"\tDrei Zeilen, ASCII 0-9 ~!@#$%^&*()_+{}|:<>?\n");
    for (const Trip& t : kTrips)
        EXPECT_EQ(escaped(round_trip(t.exporter, t.importer, text)), escaped(text))
            << t.exporter.name;
}

// Where a character does not come back as itself, and what it becomes.
struct Change {
    Mode exporter;
    const char8_t* native;
    const char8_t* back;
};

// clang-format off
const Change kChanges[] = {
    // ANSI: ´ goes out as 92 and the import reads 92 as ´ again.
    {Ansi, u8"´", u8"´"}, {Ansi, u8"©°µ§½", u8"©°µ§½"},
    {Ansi, u8"Ω", u8"Ohm"}, {Ansi, u8"μ", u8"Ohm"},
    {Ansi, u8"™", u8"?"}, {Ansi, u8"€", u8"?"},           // every E2 character: "?"
    {Ansi, u8"â", u8"(TM)"}, {Ansi, u8"¢", u8"(TM)"},
    {Ansi, u8"¤¼¶", u8"äüö"}, {Ansi, u8"é", u8"©"},        // shared entries
    // PC: ´ becomes an apostrophe; every Greek letter becomes Ω.
    {Pc, u8"´", u8"'"}, {Pc, u8"©®°·Ø", u8"©®°·Ø"},
    {Pc, u8"Ω", u8"Ω"}, {Pc, u8"μ", u8"Ω"}, {Pc, u8"™", u8"?"}, {Pc, u8"“", u8"?"},
    {Pc, u8"¼", u8"ü"},
    // Mac: · goes out as A5, which is •; § keeps A7, which is ß.
    {Mac, u8"·", u8"•"}, {Mac, u8"´", u8"'"}, {Mac, u8"§", u8"ß"},
    {Mac, u8"°®™ØΩ©", u8"°®™ØΩ©"}, {Mac, u8"μ", u8"Ω"}, {Mac, u8"•", u8"™"},
    // TOS: ´ becomes an apostrophe, • shares the trademark row, ¼ the ü.
    {Tos, u8"´", u8"'"}, {Tos, u8"©®™°·½Ωµ", u8"©®™°·½Ωµ"}, {Tos, u8"Ø", u8"Ø"},
    {Tos, u8"•", u8"™"}, {Tos, u8"¼", u8"ü"}, {Tos, u8"μ", u8"Ω"},
};
// clang-format on

TEST(ExportRoundTrip, WhereCharactersDiffer) {
    for (const Change& c : kChanges) {
        Profile importer = nullptr;
        for (const Trip& t : kTrips)
            if (t.exporter.fn == c.exporter.fn) importer = t.importer;
        std::string line = U(c.native) + "\n";
        EXPECT_EQ(escaped(round_trip(c.exporter, importer, line)), escaped(U(c.back) + "\n"))
                << c.exporter.name << " of " << escaped(line);
    }
}

}  // namespace
