// LaTeX import.  The umlaut pairs ("a, "o, ...) are rewritten into UTF-8
// in the data itself before translation; the table only adds the degree
// sign for a lone 0xB7 and drops 0xFF.
#include "mt.h"

void mt::SetLatex() {
    this[0xB7].ud(0xC2, 0xB0);
    this[0xFF].ud(0);
}
