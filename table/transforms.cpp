// Transforms that do not depend on a character set: upper case for native
// text, and a blank before each line end.
#include "table_entry.h"

namespace {

// German letters in UTF-8 are C3 xx; with C3 emptied, the continuation
// byte's entry writes the whole upper-case letter.
struct UpperRow {
    uint8_t entry;
    uint8_t lead, trail;
};

constexpr UpperRow kGermanUpper[] = {
    {0xA4, 0xC3, 0x84},  // ä -> Ä
    {0xBC, 0xC3, 0x9C},  // ü -> Ü
    {0xB6, 0xC3, 0x96},  // ö -> Ö
    {0x84, 0xC3, 0x84},  // Ä stays Ä
    {0x9C, 0xC3, 0x9C},  // Ü stays Ü
    {0x96, 0xC3, 0x96},  // Ö stays Ö
};

}  // namespace

// Upper case starts from the identity, not from the base table: control
// characters, TAB, CR and LF are written as themselves (tabs are never
// expanded, CR LF stays CR LF), and entries 0 and 256 write nothing.
//
// Only ASCII and German letters change case.  Emptying C2 and C3 leaves
// every other C2/C3 character as its lone continuation byte, and E2 with
// skip 1 leaves a three-byte character as its third byte, so ™ reaches A2.
void TableEntry::ToUpper() {
    for (int i = 0; i < kTableSize; ++i) {
        this[i].set_bytes(i);
        this[i].set_skip(0);
    }
    for (int c = 'a'; c <= 'z'; ++c) this[c].set_bytes(c - 0x20);
    for (const UpperRow& r : kGermanUpper) this[r.entry].set_bytes(r.lead, r.trail);
    this[0x9F].set_text("SS");    // ß
    this[0xA2].set_text("(TM)");  // ™ (and ¢, â)
    this[0xC2].set_bytes(0);
    this[0xC3].set_bytes(0);
    this[0xE2].set_bytes(0);
    this[0xE2].set_skip(1);
    set_ext("U");
}

// A blank before every line-end byte, whatever the file's line ends: these
// rows replace the base table's line-end set-up, so CR LF becomes
// blank CR blank LF and a CR-only file keeps its CRs.
void TableEntry::AddBlankBeforeLineEnd() {
    this[0x0A].set_bytes(0x20, 0x0A);
    this[0x0D].set_bytes(0x20, 0x0D);
    set_ext("a");
}
