// UTF-8 as old archives damage it: a text saved as UTF-8 with a few bytes
// of an 8-bit set among its characters (a line pasted from an old file),
// and UTF-8 read through Windows 1252 or ISO 8859-1 and saved as UTF-8
// again ("GrÃ¼ÃŸe"), once or more.  Both are read back into the UTF-8 the
// text was meant to be; where the signs are not clear the text is left to
// the ordinary detection.
#pragma once

#include <cstdint>
#include <string>

#include "addon_abi.h"

// The bytes of data[0, count) that are no part of a well-formed UTF-8
// sequence, and what the well-formed sequences of two bytes or more say.
struct StrayBytes {
    long count = 0;       // stray bytes
    long first_at = -1;   // where the first one stands
    long letters = 0;     // sequences of characters German text holds
    long odd = 0;         // sequences of characters it does not (NKo, CJK, ...):
                          // what 8-bit text makes by chance
};
StrayBytes find_stray_bytes(const unsigned char* data, long count);
// The same, walked in `parts` parts at once (at most kMaxParallel); with
// one part it is the plain walk.  find_stray_bytes splits a large text as
// the threads left allow.
StrayBytes find_stray_bytes_in_parts(const unsigned char* data, long count, unsigned parts);

// The bytes of data[0, count) from 0x80 on, and how many of them are a
// lead byte (C2..F4) followed by a continuation byte (80..BF), where every
// well-formed sequence of two bytes or more begins.  16 or 32 bytes at a
// time by the kernel in use (kernels.h), a large text in parts at once;
// the plain form counts a byte at a time, the reference of the others.
struct HighBytes {
    long high = 0;
    long leads = 0;
};
HighBytes count_high_bytes(const unsigned char* data, long count);
HighBytes count_high_bytes_plain(const unsigned char* data, long count);

// Whether the counts prove that data[0, count) is no UTF-8 with stray
// bytes: each sequence holds at most four bytes and gives at most one
// German character, so with fewer than a fifth as many leads as high
// bytes the stray bytes outnumber the characters.  Most 8-bit text, which
// then needs no walk of its stray bytes.
bool too_few_sequences(const HighBytes& counted);

// Whether `stray` describes UTF-8 with stray bytes rather than 8-bit text:
// at least one stray byte, no odd sequence, and at least as many of the
// German characters as stray bytes.  An 8-bit text's letters are all
// stray, and the sequences its bytes make by chance are few and odd.
bool is_utf8_with_stray_bytes(const StrayBytes& stray);

// The 8-bit set the stray bytes of data[0, count) most likely come from:
// the set whose German letters they are (kStyleTos, kStylePc, kStyleMac),
// else kStyleWin.
int32_t stray_byte_set(const unsigned char* data, long count);

// data[0, count) with each stray byte read as `set` (kStyleWin, kStyleAnsi,
// kStyleTos, kStylePc, kStyleMac) into UTF-8, appended to `out`; the
// well-formed sequences are kept as they are.
void read_stray_bytes(const unsigned char* data, long count, int32_t set, std::string& out);

// Which set the messages name for `set`: "code page 1252", ...
const char* stray_set_name(int32_t set);

// UTF-8 encoded twice.  A character whose code in Windows 1252 or ISO
// 8859-1 is a UTF-8 lead byte, followed by characters whose codes are
// continuation bytes, is a sequence to read back.  `all_or_nothing`: only
// where every such sequence of the text reads back into a character of
// Windows 1252, and one of them into a German letter or sign (ä „ – €),
// is anything changed (a text that merely holds "Ã©" keeps it); else each
// one that does is read back, the others stay.  Rounds go on
// while a round reads something back (text encoded three times).  The
// number of characters read back (by the last round); `out` gets the text
// where it is > 0.
// Each round begins where the first sequence that could read back stands;
// `whole_walk` walks the whole text instead, the plain reference.
long read_twice_encoded(const unsigned char* data, long count, bool all_or_nothing,
                        std::string& out, bool whole_walk = false);
// Where a round's first sequence may begin (C3 82..C3 B4 followed by C2,
// C5, C6, CB or E2), or `count`: searched in `parts` parts at once (at
// most kMaxParallel); with one part it is the plain search.  A round
// splits a large text as the threads left allow.
long first_twice_lead_in_parts(const unsigned char* data, long count, unsigned parts);

// What detection makes of damaged UTF-8 in data[0, count), given what the
// scan says of it (`not_utf8`: it is not well-formed UTF-8; `sequences`: a
// lead stands before a continuation, kMarkSequence; `stated`, the source
// the user named, or kStyleNone; `sign_leads`: it holds a lead of 1252's
// signs, kMarkSignLead, without which no sequence encoded twice is there
// to read back).  A stated source other than kStyleTwice repairs nothing.
struct Utf8Repair {
    enum Kind : uint8_t { kNone, kStrayBytes, kTwice } kind = kNone;
    long count = 0;       // stray bytes, or sequences read back
    long first_at = -1;   // the first stray byte
    int32_t set = kStyleNone;  // the set the stray bytes were read as
    std::string text;     // the repaired text (kind not kNone)
};
Utf8Repair repair_utf8(const unsigned char* data, long count, bool not_utf8, bool sequences,
                       int32_t stated, bool sign_leads = true);
