// Source detection: which German letters occur in the encoding of each
// candidate character set, whether the data is well-formed UTF-8, and
// which line-end bytes it holds.
#pragma once

#include <cstdint>

#include "addon_abi.h"

// What the data is as UTF-8.  Ordered: parts of one scan combine to the
// greatest.
enum TextKind : uint8_t {
    kTextAscii = 0,  // no byte of 0x80 or more
    kTextUtf8,       // well-formed UTF-8 with at least one such byte
    kTextNotUtf8,    // not well-formed UTF-8
};

// The masks by source style; those of styles detection does not look for
// (kStyleNone among them) stay 0.  The bits are kBit*, except that the
// native mask has ö in kBitUe and ü in kBitOe.
// Bytes that tell a source by what they are beside the letters: where
// the letters tie, and for Windows text.
enum : int {
    kSignC1 = 1,   // a byte of 0x80..0x9F: code page 1252's punctuation
    kSignPc = 2,   // ¶ 14, § 15, 437's box lines and blocks C2..DC
    kSignTos = 4,  // the Atari's own signs B4..C1 (© ™ † ...) and DD..DF (§ ∞)
};

// Bytes the checks after detection look for, so that a check whose bytes
// the text does not hold needs no walk of its own.
enum : int {
    kMarkBinaryControl = 1,  // NUL, or a control byte text does not hold (passed_over.h)
    kMarkBackslash = 2,      // a backslash before a double quote or an s: LaTeX's \"a, \ss
    kMarkQuoteZ = 4,         // "z, babel's ß, which the LaTeX mask leaves out
    kMarkPcBox = 8,          // a byte of code page 437's box drawing, B0..DF
    // A lead byte C2..F4 before a continuation byte 80..BF, where every
    // well-formed sequence of two bytes or more begins.
    kMarkSequence = 16,
    // C2, C5, C6, CB or E2: the lead of a character of Windows 1252 from
    // 80 to BF, which UTF-8 encoded twice shows after a character read
    // as its lead (utf8_repair.h).
    kMarkSignLead = 32,
};

struct ScanResult {
    uint8_t mask[kStyleCount];
    int flags;  // kHasLF | kHasCR
    TextKind text;
    int signs;  // kSign*
    int marks;  // kMark*
};

// One pass over data[0, count): `data[count]` must be readable and is the
// look-ahead of the last byte (the reader puts a NUL there).  Well-formed
// UTF-8 has no overlong form, no surrogate, nothing past U+10FFFF and no
// sequence cut off at the end of the data.
ScanResult scan_data(const unsigned char* data, long count);

// The same scan one byte at a time, with no skipping and no parts, and
// the UTF-8 check one character at a time.  Kept as the reference the
// fast scan is checked against.
ScanResult scan_data_plain(const unsigned char* data, long count);

// At most the German letters LaTeX's spellings in the text `scan` scanned
// spell (latex_letters): the scan's "a pairs and "z, every letter where a
// backslash may begin a spelling.
uint8_t latex_letters_bound(const ScanResult& scan);

// Whether detection looks for `style` in `mode` (LaTeX only in kModeLatex).
bool is_candidate(int style, int mode);

struct Detection {
    int style;
    DetectRule rule;
};

// The style the masks give and the rule that decided.  In well-formed
// UTF-8 the 8-bit sets (TOS, PC, Mac, ANSI) count 0; in data that is not
// well-formed the native mask counts 0.  Then the greatest mask wins;
// LaTeX competes only in kModeLatex and must beat every other mask.
// Where the greatest mask is held by more than one, what the file shows
// decides: CR alone for Mac (if it found a letter), CR LF or LF against
// it; between TOS and PC, 437's box drawing or ¶ § for PC, else the
// Atari's signs for TOS; else the earlier style.  ANSI text with a byte
// of 0x80..0x9F is Windows text.
Detection decide_style(const ScanResult& scan, int mode);

// The letters ISO 8859-1 reads in 437's box lines ─ (C4 Ä), ▄ (DC Ü) and
// ▀ (DF ß) count only where the byte stands outside a run of two or more
// of itself (no German word holds ÄÄ) and beside no other byte of 437's
// box drawing that ISO 8859-1 reads as no German letter (├─ is ÃÄ there).
// `scan` is data[0, count)'s.
ScanResult without_box_runs(const ScanResult& scan, const unsigned char* data, long count);

// decide_style after without_box_runs: detection of data[0, count).
Detection detect_source(const ScanResult& scan, const unsigned char* data, long count, int mode);
inline int rank_styles(const ScanResult& scan, const unsigned char* data, long count, int mode) {
    return detect_source(scan, data, count, mode).style;
}

// The letters a style's mask stands for, as kBit* bits.
uint8_t letters_found(int style, uint8_t mask);
