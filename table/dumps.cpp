// Decimal and hexadecimal dumps: printable ASCII, DEL, LF and CR are
// copied, every other byte is written as its value in brackets.  Skip
// counts stay 0, so each byte of a multi-byte character is dumped alone.
//
// The loops run to 256 inclusive: entry 256, which no byte reaches, gets
// "[256]" / "[x100]" as well.
#include "table_entry.h"

namespace {

using ValueFormat = void (TableEntry::*)(int);

void dump_table(TableEntry* table, ValueFormat byValue) {
    for (int i = 0; i < 32; ++i) (table[i].*byValue)(i);
    for (int i = 32; i < 128; ++i) table[i].set_bytes(i);
    for (int i = 128; i < kTableSize; ++i) (table[i].*byValue)(i);
    table[10].set_bytes(10);  // the line structure stays, CR LF pairs included
    table[13].set_bytes(13);
}

}  // namespace

void TableEntry::DecimalDump() {
    dump_table(this, &TableEntry::set_decimal);
    set_ext("d");
}

void TableEntry::HexDump() {
    dump_table(this, &TableEntry::set_hex);
    set_ext("h");
}
