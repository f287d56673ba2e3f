// Transforms that do not depend on a character set: upper case for native
// text, and a blank before each line end.
#include "table_entry.h"

#include "upper_case.h"

// Upper case starts from the identity, not from the base table: control
// characters, TAB, CR and LF are written as themselves (tabs are never
// expanded, CR LF stays CR LF), and entries 0 and 256 write nothing.
// The table upper-cases ASCII; every character from U+0080 on goes
// through upper_case_characters(), so the output is UTF-8 as the input
// is.
void TableEntry::ToUpper() {
    for (int i = 0; i < kTableSize; ++i) {
        this[i].set_bytes(i);
        this[i].set_skip(0);
    }
    for (int c = 'a'; c <= 'z'; ++c) this[c].set_bytes(c - 0x20);
    set_ext("U");
}

const CharacterMap& upper_case_characters() {
    static const CharacterMap map = [] {
        CharacterMap m(CharacterMap::kFallbackCopy, "UTF-8");
        m.add(U'\u00DF', "SS", false);    // ß has no one-letter upper case
        m.add(U'\u2122', "(TM)", false);  // ™, as upper case has always written it
        add_upper_case(m);
        return m;
    }();
    return map;
}

// A blank before every line-end byte, whatever the file's line ends: these
// rows replace the base table's line-end set-up, so CR LF becomes
// blank CR blank LF and a CR-only file keeps its CRs.
void TableEntry::AddBlankBeforeLineEnd() {
    this[0x0A].set_bytes(0x20, 0x0A);
    this[0x0D].set_bytes(0x20, 0x0D);
    set_ext("a");
}
