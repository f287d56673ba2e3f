// Export profiles, upper case, blank before line end and the dumps: what
// native text comes out as, which entries each profile changes, and that
// the exports read back through the import profiles.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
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

const Mode Ansi{"ansi", &mt::SetBe2Ansi}, Pc{"pc", &mt::SetBe2Pc}, Mac{"mac", &mt::SetBe2Mac},
    Tos{"tos", &mt::SetBe2Tos}, Bit7{"7bit", &mt::SetBe27bit}, Html{"html", &mt::SetBe2Html},
    Upper{"upper", &mt::SetUpper}, AddNL{"addnl", &mt::SetAddNL}, Dez{"dec", &mt::SetDezimal},
    Hex{"hex", &mt::SetHexa};

struct Case {
    Mode mode;
    std::string in;   // native text (for the dumps and addnl: any bytes)
    int flags;        // line-end flags of the file: 1 LF, 2 CR only, 3 both
    std::string want;
    int nul = 0;      // nyl_mod; 2 keeps NUL bytes (the writer writes them)
    int tabs = 0;     // anz_tab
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
    {Upper, B("a{00}b"), 1, "AB", 1},               // NUL dropped even with nyl_mod 1
    {Upper, B("a{00}b"), 1, B("A{00}B"), 2},        // kept by the writer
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
    {Hex, B("a{00}"), 1, B("a{00}[x 0]"), 2},
    {Hex, "a\r\nb\rc", 3, "a\r\nb\rc"},
    {Dez, U(u8"ü\r\n"), 3, "[195][188]\r\n"},
    {Dez, B("{09 7F 80 00}"), 1, B("[9]{7F}[128][0]")},
    {Dez, B("{00}"), 1, B("{00}[0]"), 2},
    {Dez, B("{00}"), 1, "[0]", 1},
};
// clang-format on

TEST(ExportCases, NativeTextComesOutAsEachModeWrites) {
    for (const Case& c : kCases) {
        umxtest::Settings settings(0, 0, c.nul, c.tabs);
        umxtest::Table t(c.mode.fn, c.flags);
        std::string got = umxtest::translate(t, c.in, c.nul == 2);
        EXPECT_EQ(escaped(got), escaped(c.want))
            << c.mode.name << " of " << escaped(c.in) << " (flags " << c.flags
            << ", nyl_mod " << c.nul << ", anz_tab " << c.tabs << ")";
    }
}

// One row of a profile as listed: an entry gets an output string or a skip
// count.
struct Row {
    int entry;
    bool isSkip;
    std::string str;
    int skip;
    Row(int e, std::string s) : entry(e), isSkip(false), str(std::move(s)), skip(0) {}
    Row(int e, int n) : entry(e), isSkip(true), skip(n) {}
};

struct ProfileRows {
    Mode mode;
    const char* ext;
    std::vector<Row> rows;
};

// clang-format off
const std::vector<ProfileRows> kProfiles = {
    {Ansi, "A", {
        /*  1 */ {0x0A, B("{0D 0A}")}, /*  2 */ {0xC2, ""}, /*  3 */ {0xC3, ""},
        /*  4 */ {0xA4, B("{E4}")}, /*  5 */ {0xBC, B("{FC}")}, /*  6 */ {0xB6, B("{F6}")},
        /*  7 */ {0x84, B("{C4}")}, /*  8 */ {0x9C, B("{DC}")}, /*  9 */ {0x96, B("{D6}")},
        /* 10 */ {0x9F, B("{DF}")}, /* 11 */ {0x98, B("{D8}")}, /* 12 */ {0xCE, "Ohm"},
        /* 13 */ {0xCE, 1}, /* 14 */ {0xA2, "(TM)"}, /* 15 */ {0xB4, B("{92}")},
        /* our choice */ {0xE2, "?"}, {0xE2, 2}}},
    {Pc, "P", {
        /*  1 */ {0x0A, B("{0D 0A}")}, /*  2 */ {0xC2, ""}, /*  3 */ {0xC3, ""},
        /*  4 */ {0xA4, B("{84}")}, /*  5 */ {0xBC, B("{81}")}, /*  6 */ {0xB6, B("{94}")},
        /*  7 */ {0x84, B("{8E}")}, /*  8 */ {0x9C, B("{9A}")}, /*  9 */ {0x96, B("{99}")},
        /* 10 */ {0x9F, B("{E1}")}, /* 11 */ {0xA9, B("{B8}")}, /* 12 */ {0xAE, B("{A9}")},
        /* 13 */ {0xB0, B("{F8}")}, /* 14 */ {0xFF, ""}, /* 15 */ {0xB4, "'"},
        /* 16 */ {0xB7, B("{B7}")}, /* 17 */ {0x98, B("{ED}")},
        /* our choice */ {0xCE, B("{EA}")}, {0xCE, 1}, {0xE2, "?"}, {0xE2, 2}}},
    {Mac, "M", {
        /*  1 */ {0x0A, B("{0D}")}, /*  2 */ {0xC2, ""}, /*  3 */ {0xC3, ""},
        /*  4 */ {0x9F, B("{A7}")}, /*  5 */ {0xA4, B("{8A}")}, /*  6 */ {0xBC, B("{9F}")},
        /*  7 */ {0xB6, B("{9A}")}, /*  8 */ {0x84, B("{80}")}, /*  9 */ {0x9C, B("{86}")},
        /* 10 */ {0x96, B("{85}")}, /* 11 */ {0xE2, ""}, /* 12 */ {0xE2, 1},
        /* 13 */ {0xCE, B("{BD}")}, /* 14 */ {0xCE, 1}, /* 15 */ {0xAE, B("{A8}")},
        /* 16 */ {0xA2, B("{AA}")}, /* 17 */ {0xB0, B("{FB}")}, /* 18 */ {0xB7, B("{A5}")},
        /* 19 */ {0x98, B("{AF}")}, /* 20 */ {0xB4, "'"}}},
    {Tos, "T", {
        /*  1 */ {0x0A, B("{0D 0A}")}, /*  2 */ {0xC3, ""}, /*  3 */ {0x9F, B("{9E}")},
        /*  4 */ {0xA4, B("{84}")}, /*  5 */ {0xBC, B("{81}")}, /*  6 */ {0xB6, B("{94}")},
        /*  7 */ {0x84, B("{8E}")}, /*  8 */ {0x9C, B("{9A}")}, /*  9 */ {0x96, B("{99}")},
        /* 10 */ {0xC2, ""}, /* 11 */ {0xE2, ""}, /* 12 */ {0xE2, 1},
        /* 13 */ {0xA9, B("{BD}")}, /* 14 */ {0xAE, B("{BE}")}, /* 15 */ {0xA2, B("{BF}")},
        /* 16 */ {0xB0, B("{F8}")}, /* 17 */ {0xB7, B("{FA}")}, /* 18 */ {0xBD, B("{AB}")},
        /* 19 */ {0xCE, B("{EA}")}, /* 20 */ {0xCE, 1}, /* 21 */ {0xB5, B("{E6}")},
        /* 22 */ {0x98, B("{ED}")}, /* 23 */ {0xB4, "'"}}},
    {Bit7, "7", {
        /*  1 */ {0xC2, ""}, /*  2 */ {0xC3, ""}, /*  3 */ {0xA4, "ae"}, /*  4 */ {0xBC, "ue"},
        /*  5 */ {0xB6, "oe"}, /*  6 */ {0x84, "Ae"}, /*  7 */ {0x9C, "Ue"}, /*  8 */ {0x96, "Oe"},
        /*  9 */ {0x9F, "ss"}, /* 10 */ {0xCE, "Ohm"}, /* 11 */ {0xCE, 1}, /* 12 */ {0xB5, "micro"},
        /* 13 */ {0x98, "Durchm."}, /* 14 */ {0xE2, ""}, /* 15 */ {0xE2, 1},
        /* 16 */ {0xA9, "(c)"}, /* 17 */ {0xAE, "(R)"}, /* 18 */ {0xA2, "(TM)"},
        /* 19 */ {0xB0, "*"}, /* 20 */ {0xB4, "'"}}},
    {Html, ".html", {
        /*  1 */ {0xC2, ""}, /*  2 */ {0xC3, ""}, /*  3 */ {0xA4, "&auml;"},
        /*  4 */ {0xBC, "&uuml;"}, /*  5 */ {0xB6, "&ouml;"}, /*  6 */ {0x84, "&Auml;"},
        /*  7 */ {0x9C, "&Uuml;"}, /*  8 */ {0x96, "&Ouml;"}, /*  9 */ {0x9F, "&szlig;"},
        /* 10 */ {0xE2, ""}, /* 11 */ {0xE2, 1}, /* 12 */ {0xA7, "&#167;"},
        /* 13 */ {0xA9, "&#169;"}, /* 14 */ {0xAE, "&#174;"}, /* 15 */ {0xB0, "&#176;"},
        /* 16 */ {0xA2, "&#153;"}, /* 17 */ {0x98, "&#216;"}, /* 18 */ {0xCE, "Ohm"},
        /* 19 */ {0xCE, 1}, /* 20 */ {0xB5, "&#181;"}, /* 21 */ {0xB7, "&#183;"},
        /* 22 */ {0xBD, "&#189;"}, /* 23 */ {0xB4, "&#146;"}}},  // ";" added
    {AddNL, "a", {{0x0A, " \n"}, {0x0D, " \r"}}},
};
// clang-format on

// Each profile changes exactly the fields its rows name, to the listed
// values, and leaves every other entry, 256 included, as the base table has
// it.
TEST(ExportProfiles, ChangeOnlyTheirRowsOfTheBaseTable) {
    for (int flags : {1, 2}) {
        umxtest::Table base(nullptr, flags);
        for (const ProfileRows& p : kProfiles) {
            SCOPED_TRACE(std::string(p.mode.name) + ", flags " + std::to_string(flags));
            umxtest::Table t(p.mode.fn, flags);
            std::map<int, std::string> wantStr;
            std::map<int, int> wantSkip;
            for (const Row& r : p.rows) {
                if (r.isSkip)
                    EXPECT_TRUE(wantSkip.emplace(r.entry, r.skip).second) << "entry " << r.entry;
                else
                    EXPECT_TRUE(wantStr.emplace(r.entry, r.str).second) << "entry " << r.entry;
            }
            for (int i = 0; i < kTableSize; ++i) {
                std::string s = wantStr.count(i) ? wantStr[i] : base.str(i);
                int k = wantSkip.count(i) ? wantSkip[i] : base.skip(i);
                EXPECT_EQ(escaped(t.str(i)), escaped(s)) << "string of entry " << i;
                EXPECT_EQ(t.skip(i), k) << "skip of entry " << i;
            }
            EXPECT_EQ(t.ext(), p.ext);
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
const Trip kTrips[] = {{Ansi, &mt::SetAnsi}, {Pc, &mt::SetPc}, {Mac, &mt::SetMac},
                       {Tos, &mt::SetTos}};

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
