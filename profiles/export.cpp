// Export profiles: native text (UTF-8) -> ANSI, Windows (code page 1252),
// PC, Mac, TOS, 7-bit ASCII, HTML character references.
//
// An export has two parts.  Its table rows act on the bytes below 0x80:
// the line end each machine writes, and (TOS) a control byte the target
// would show as a sign.  Its character map (export_characters) writes
// every character from U+0080 on, decoded whole: a byte-by-byte table
// cannot tell é (C3 A9) from © (C2 A9), since both end in A9.
//
// The map of an 8-bit set is the inverse of that set's import table, so a
// text whose every character the import can produce comes back exactly
// through the import of its export.  Where the import gives one character
// for two bytes, the lower byte is written, except where listed below.  A
// character the set lacks gets its stand-in (stand_ins.cpp), counted.
#include "export_maps.h"

#include <string_view>

#include "export_rows.h"
#include "table_entry.h"
#include "profile_rows.h"
#include "stand_ins.h"

namespace {

using umx_profiles::ExportRow;
using umx_profiles::ImportCells;
using umx_profiles::out;

// Each line end (LF, CR LF, a lone CR: the base table's) becomes the
// target's, whatever the text's own were: CR and LF get the same row, and
// the translation loop writes CR LF once.
constexpr ExportRow kLfToCrLf[] = {
    out(0x0A, "\x0D\x0A"),  // LF to CR LF
    out(0x0D, "\x0D\x0A"),  // CR to CR LF
};

constexpr ExportRow kLfToCr[] = {
    out(0x0A, "\x0D"),      // LF to CR
    out(0x0D, "\x0D"),      // CR stays
};

constexpr ExportRow kBe2Tos[] = {
    out(0x0A, "\x0D\x0A"),  // LF to CR LF
    out(0x0D, "\x0D\x0A"),  // CR to CR LF
    out(0x7F, ""),          // DEL, which the Atari shows as ∆: dropped as the
                            // base table drops the other control bytes
};

// A character the import gives for two bytes, and the byte the export
// writes for it, where that is not the lower one.
struct Preferred {
    char32_t cp;
    unsigned char byte;
};

// ANSI is ISO 8859-1: its 0x80..0x9F are the control codes U+0080..U+009F,
// not the Windows signs the ANSI import also reads there, which are
// stand-ins in this export (the Windows export writes them).  Only ´
// keeps 0x92, which the ANSI import reads as ´ and ANSI text has it at.
// 0x94, the import's plain ", is ASCII and no cell of the map.
constexpr umx_profiles::ByteCell kIsoControls[] = {
    {0x80, u8"\u0080"}, {0x81, u8"\u0081"}, {0x82, u8"\u0082"}, {0x83, u8"\u0083"},
    {0x84, u8"\u0084"}, {0x85, u8"\u0085"}, {0x86, u8"\u0086"}, {0x87, u8"\u0087"},
    {0x88, u8"\u0088"}, {0x89, u8"\u0089"}, {0x8A, u8"\u008A"}, {0x8B, u8"\u008B"},
    {0x8C, u8"\u008C"}, {0x8D, u8"\u008D"}, {0x8E, u8"\u008E"}, {0x8F, u8"\u008F"},
    {0x90, u8"\u0090"}, {0x91, u8"\u0091"}, /* 92: ´ */        {0x93, u8"\u0093"},
    {0x94, u8"\u0094"}, {0x95, u8"\u0095"}, {0x96, u8"\u0096"}, {0x97, u8"\u0097"},
    {0x98, u8"\u0098"}, {0x99, u8"\u0099"}, {0x9A, u8"\u009A"}, {0x9B, u8"\u009B"},
    {0x9C, u8"\u009C"}, {0x9D, u8"\u009D"}, {0x9E, u8"\u009E"}, {0x9F, u8"\u009F"},
};

// TOS: Ø at ED, as Atari texts wrote the diameter (the import also reads
// B2 as Ø).  Mac: ° at FB, which the Mac import reads back as °; Mac OS
// Roman has it at A1 too.
constexpr Preferred kTosPreferred[] = {{0x00D8, 0xED}};
constexpr Preferred kMacPreferred[] = {{0x00B0, 0xFB}};

// The one code point of an import cell's text, or 0 where it is ASCII
// (the table's own business) or more than one character.
char32_t cell_character(const char8_t* text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const std::string_view s(reinterpret_cast<const char*>(text));
    const DecodedChar d = decode_utf8(bytes, 0, int64_t(s.size()));
    return d.length != 0 && size_t(d.length) == s.size() ? d.cp : 0;
}

// Adds the stand-ins of every character not yet listed; `own` says which
// of them are the target's own spelling rather than stand-ins.
void add_stand_ins(CharacterMap& map, bool (*own)(char32_t) = nullptr) {
    auto add = [&](char32_t cp, const char* text) {
        map.add(cp, text, !(own && own(cp)));
    };
    for (const auto& row : umx_profiles::stand_in_rows())
        for (int k = 0; k < 16; ++k)
            if (row.text[k]) add(row.first + char32_t(k), row.text[k]);
    for (const auto& s : umx_profiles::sparse_stand_ins()) add(s.cp, s.text);
    for (const auto& r : umx_profiles::stand_in_ranges())
        for (char32_t cp = r.first; cp <= r.last; ++cp) add(cp, r.text);
}

CharacterMap inverse_of(const ImportCells& cells, std::span<const Preferred> preferred,
                        const char* set_name) {
    CharacterMap map(CharacterMap::kFallbackStandIn, set_name);
    auto add_byte = [&](char32_t cp, int byte) {
        const char b = char(byte);
        map.add(cp, std::string_view(&b, 1), false);
    };
    for (const Preferred& p : preferred) add_byte(p.cp, p.byte);
    auto add_cell = [&](int byte, const char8_t* text) {
        if (const char32_t cp = cell_character(text)) add_byte(cp, byte);
    };
    for (const auto& c : cells.low) add_cell(c.byte, c.text);
    for (int i = 0; i < 128; ++i) add_cell(0x80 + i, cells.upper[size_t(i)]);
    add_stand_ins(map);
    return map;
}

// 7-bit spells the German letters out as its own way of writing them, not
// as stand-ins: they are what the mode is for.
bool is_german_letter(char32_t cp) {
    switch (cp) {
        case U'ä': case U'ö': case U'ü': case U'Ä': case U'Ö': case U'Ü': case U'ß': return true;
        default: return false;
    }
}

CharacterMap seven_bit() {
    CharacterMap map(CharacterMap::kFallbackStandIn, "ASCII");
    add_stand_ins(map, is_german_letter);
    return map;
}

// HTML: the German letters by name; ™ and ´ by their Windows code page
// 1252 positions, which browsers read as those characters, as HTML text
// written with them has them; every other character by its code point.
// Nothing is a stand-in.
CharacterMap html() {
    CharacterMap map(CharacterMap::kFallbackReference, "HTML");
    const struct {
        char32_t cp;
        const char* reference;
    } named[] = {
        {U'ä', "&auml;"}, {U'ü', "&uuml;"}, {U'ö', "&ouml;"}, {U'Ä', "&Auml;"},
        {U'Ü', "&Uuml;"}, {U'Ö', "&Ouml;"}, {U'ß', "&szlig;"},
        {U'™', "&#153;"}, {U'´', "&#146;"},
    };
    for (const auto& n : named) map.add(n.cp, n.reference, false);
    return map;
}

}  // namespace

const CharacterMap& umx_profiles::export_characters(ExportSet set) {
    // Built once each, on first use; read only afterwards.
    static const umx_profiles::UpperHalf iso_8859_1 = with_cells(kAnsiImport.upper, kIsoControls);
    static const CharacterMap ansi = inverse_of({{}, iso_8859_1}, {}, "ISO 8859-1");
    static const CharacterMap win = inverse_of(kWinImport, {}, "code page 1252");
    static const CharacterMap pc = inverse_of(kPcImport, {}, "code page 437");
    static const CharacterMap mac = inverse_of(kMacImport, kMacPreferred, "the Mac character set");
    static const CharacterMap tos = inverse_of(kTosImport, kTosPreferred, "the Atari ST character set");
    static const CharacterMap ascii = seven_bit();
    static const CharacterMap references = html();
    switch (set) {
        case kExportAnsi: return ansi;
        case kExportWin: return win;
        case kExportPc: return pc;
        case kExportMac: return mac;
        case kExportTos: return tos;
        case kExport7bit: return ascii;
        case kExportHtml: break;
    }
    return references;
}

void TableEntry::ExportToAnsi() {
    umx_profiles::apply_rows(this, kLfToCrLf);
    set_ext("A");
}

void TableEntry::ExportToWin() {
    umx_profiles::apply_rows(this, kLfToCrLf);
    set_ext("W");
}

void TableEntry::ExportToPc() {
    umx_profiles::apply_rows(this, kLfToCrLf);
    set_ext("P");
}

void TableEntry::ExportToMac() {
    umx_profiles::apply_rows(this, kLfToCr);
    set_ext("M");
}

void TableEntry::ExportToTos() {
    umx_profiles::apply_rows(this, kBe2Tos);
    set_ext("T");
}

// 7-bit and HTML keep LF line ends.
void TableEntry::ExportTo7bit() { set_ext("7"); }

void TableEntry::ExportToHtml() { set_ext(".html"); }
