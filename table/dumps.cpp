// Decimal and hexadecimal dumps: printable ASCII, DEL, LF and CR are
// copied, every other byte is written as its value in brackets.  Skip
// counts stay 0, so each byte of a multi-byte character is dumped alone.
//
// The loops run to 256 inclusive: entry 256, which no byte reaches, gets
// "[256]" / "[x100]" as well.
#include "mt.h"

namespace {

using ValueFormat = void (mt::*)(int);

void dump_table(mt* table, ValueFormat byValue) {
    for (int i = 0; i < 32; ++i) (table[i].*byValue)(i);
    for (int i = 32; i < 128; ++i) table[i].ud(i);
    for (int i = 128; i < kTableSize; ++i) (table[i].*byValue)(i);
    table[10].ud(10);  // the line structure stays, CR LF pairs included
    table[13].ud(13);
}

}  // namespace

void mt::SetDezimal() {
    dump_table(this, &mt::set2dez);
    setExtText("d");
}

void mt::SetHexa() {
    dump_table(this, &mt::set2hex);
    setExtText("h");
}
