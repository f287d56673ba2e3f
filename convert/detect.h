// Source detection: which German letters occur in the encoding of each
// candidate character set, and which line-end bytes the data holds.
#pragma once

#include <cstdint>

// Candidates, in ranking order.  Index k is source style k + 1.
enum Candidate : int {
    kCandNative = 0,
    kCandTos,
    kCandPc,
    kCandMac,
    kCandAnsi,
    kCandLatex,
    kCandidateCount,
};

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

struct ScanResult {
    uint8_t mask[kCandidateCount];
    int flags;  // kHasLF | kHasCR
};

// One pass over data[0, count): `data[count]` must be readable and is the
// look-ahead of the last byte (the reader puts a NUL there).
ScanResult scan_data(const unsigned char* data, long count);

// The same scan one byte at a time, with no skipping and no parts.  Kept
// as the reference the fast scan is checked against.
ScanResult scan_data_plain(const unsigned char* data, long count);

// The style the masks give: the greatest mask wins, ties go to the
// earlier candidate; LaTeX competes only in mode 3 and must win outright.
int rank_styles(const ScanResult& scan, int mode);

// Text for the stamp: " Be", " TOS", ...
const char* source_label(int style);

// Rewrites the LaTeX umlaut pairs ("a, "o, ...) into UTF-8 in place; the
// length never changes.
void remap_latex_pairs(unsigned char* data, long count);
