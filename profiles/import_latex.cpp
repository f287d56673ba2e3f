// LaTeX import.  The umlaut pairs ("a, "o, ...) are rewritten into UTF-8
// in the data itself before translation; the table only adds the degree
// sign for a lone 0xB7, unless the text is UTF-8, and drops 0xFF.
#include "table_entry.h"

void TableEntry::ImportLatex(bool utf8_text) {
    if (!utf8_text) this[0xB7].set_bytes(0xC2, 0xB0);
    this[0xFF].set_bytes(0);
}
