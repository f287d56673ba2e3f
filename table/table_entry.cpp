// Entry primitives and the base set-up of the translation table.
#include "table_entry.h"

#include <cstddef>
#include <cstdio>

#include "addon_abi.h"

TableEntry::TableEntry() : skip(0) {
    str[0] = 's';
    str[1] = '-';
    str[2] = '\0';
    // ext is left unset on purpose: only entry 0's is ever given a value.
}

void TableEntry::set_skip(int n) { skip = n; }

int TableEntry::skip_count() { return skip; }

void TableEntry::set_decimal(int v) { std::snprintf(str, sizeof str, "[%d]", v); }

void TableEntry::set_hex(int v) { std::snprintf(str, sizeof str, "[x%2X]", unsigned(v)); }

// Copies at most sizeof str - 1 bytes and ends them with a NUL, as "%s"
// into the entry would; done by hand since every entry of every file's
// table is set this way.
void TableEntry::set_text(const char* s) {
    std::size_t n = 0;
    for (; n + 1 < sizeof str && s[n] != '\0'; ++n) str[n] = s[n];
    str[n] = '\0';
}

void TableEntry::reset_ext() { set_ext("-N"); }

void TableEntry::set_ext(const char* text) { std::snprintf(ext, sizeof ext, "%s", text); }

// Each byte is the argument modulo 256, stored as "%c" would store it; a
// byte 0 ends the string there, so set_bytes(0) leaves the entry empty and
// set_bytes(65, 0) gives "A".
static char as_byte(int c) { return static_cast<char>(static_cast<unsigned char>(c)); }

void TableEntry::set_bytes(int c) {
    str[0] = as_byte(c);
    str[1] = '\0';
}

void TableEntry::set_bytes(int c1, int c2) {
    str[0] = as_byte(c1);
    str[1] = as_byte(c2);
    str[2] = '\0';
}

void TableEntry::set_bytes(int c1, int c2, int c3) {
    str[0] = as_byte(c1);
    str[1] = as_byte(c2);
    str[2] = as_byte(c3);
    str[3] = '\0';
}

void TableEntry::SetBase(int tabs, int nul) {
    for (int i = 0; i < 32; ++i) {
        this[i].set_bytes(0);
        this[i].set_skip(0);
    }
    for (int i = 32; i <= kLastByteEntry; ++i) {
        this[i].set_bytes(i);
        this[i].set_skip(0);
    }
    SetTabs(tabs);
    SetNul(nul);
    reset_ext();
}

void TableEntry::SetTabs(int tabs) {
    switch (tabs) {
        case 1: this[9].set_text(" "); break;
        case 2: this[9].set_text("  "); break;
        case 4: this[9].set_text("    "); break;
        case 8: this[9].set_text("        "); break;
        default: this[9].set_bytes(9); break;
    }
}

// A kept NUL is written by the output writer itself; no table entry can
// produce a NUL byte.
void TableEntry::SetNul(int nul) {
    if (nul == kNulBlank)
        this[0].set_text(" ");
    else
        this[0].set_bytes(0);
}

// LF, CR LF and a lone CR are each one line end, wherever they stand and
// whatever else the text holds: CR and LF both write LF, and the
// translation loop writes a CR directly followed by a LF as nothing where
// the two entries write the same (CompiledTable).  Dropping the CR instead
// joined two lines wherever a lone CR stood in text that also has LF.
void TableEntry::SetLineEnds(int /*flags*/) {
    this[10].set_bytes(10);
    this[13].set_bytes(10);
}
