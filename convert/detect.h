// Source detection: which German letters occur in the encoding of each
// candidate character set, and which line-end bytes the data holds.
#pragma once

#include <cstdint>

#include "addon_abi.h"

// Bits of an umlaut mask.
enum : uint8_t {
    kBitAe = 0x01,  // ä
    kBitUe = 0x02,  // ü
    kBitOe = 0x04,  // ö
    kBitAE = 0x08,  // Ä
    kBitUE = 0x10,  // Ü
    kBitOE = 0x20,  // Ö
    kBitSz = 0x40,  // ß
    kBitAll = 0x7F,
};

// The masks by source style; those of styles detection does not look for
// (kStyleNone among them) stay 0.
struct ScanResult {
    uint8_t mask[kStyleCount];
    int flags;  // kHasLF | kHasCR
};

// One pass over data[0, count): `data[count]` must be readable and is the
// look-ahead of the last byte (the reader puts a NUL there).
ScanResult scan_data(const unsigned char* data, long count);

// The same scan one byte at a time, with no skipping and no parts.  Kept
// as the reference the fast scan is checked against.
ScanResult scan_data_plain(const unsigned char* data, long count);

// The style the masks give: the greatest mask wins, ties go to the
// earlier style; LaTeX competes only in kModeLatex.
int rank_styles(const ScanResult& scan, int mode);

// Rewrites the LaTeX umlaut pairs ("a, "o, ...) into UTF-8 in place; the
// length never changes.
void remap_latex_pairs(unsigned char* data, long count);
