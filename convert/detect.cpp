#include "detect.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "state.h"

namespace {

// Single bytes and the mask bits they set, per candidate: the German
// letters of each set, and a few bytes typical of it (Mac • ™ “ ’, the
// Windows form of ANSI ’, code page 437 °).  C2 (a UTF-8 lead byte) and
// the TOS bytes E6 and FA set every bit at once.
struct ByteRow {
    uint8_t byte;
    Candidate candidate;
    uint8_t bits;
};

constexpr ByteRow kByteRows[] = {
    // native: ü also from a lone B4; C2 leads U+0080..U+00BF
    {0xB4, kCandNative, kBitUe}, {0xC2, kCandNative, kBitAll},
    // TOS (Atari ST)
    {0x84, kCandTos, kBitAe}, {0x81, kCandTos, kBitUe}, {0xED, kCandTos, kBitUe},
    {0x94, kCandTos, kBitOe}, {0x8E, kCandTos, kBitAE}, {0x9A, kCandTos, kBitUE},
    {0x99, kCandTos, kBitOE}, {0x82, kCandTos, kBitSz}, {0x9E, kCandTos, kBitSz},
    {0xBD, kCandTos, kBitSz}, {0xE6, kCandTos, kBitAll}, {0xFA, kCandTos, kBitAll},
    // PC (code page 437)
    {0x84, kCandPc, kBitAe}, {0x81, kCandPc, kBitUe}, {0xED, kCandPc, kBitUe},
    {0x94, kCandPc, kBitOe}, {0x8E, kCandPc, kBitAE}, {0x9A, kCandPc, kBitUE},
    {0x99, kCandPc, kBitOE}, {0xE1, kCandPc, kBitSz}, {0xF8, kCandPc, kBitSz},
    // Mac (Mac OS Roman)
    {0x8A, kCandMac, kBitAe}, {0x9F, kCandMac, kBitUe}, {0x9A, kCandMac, kBitOe},
    {0x80, kCandMac, kBitAE}, {0x86, kCandMac, kBitUE}, {0x85, kCandMac, kBitOE},
    {0xD5, kCandMac, kBitOE}, {0xA5, kCandMac, kBitSz}, {0xA7, kCandMac, kBitSz},
    {0xAA, kCandMac, kBitSz}, {0xD2, kCandMac, kBitSz},
    // ANSI (ISO 8859-1, Windows 92)
    {0xE4, kCandAnsi, kBitAe}, {0xFC, kCandAnsi, kBitUe}, {0xF6, kCandAnsi, kBitOe},
    {0xC4, kCandAnsi, kBitAE}, {0xDC, kCandAnsi, kBitUE}, {0xD6, kCandAnsi, kBitOE},
    {0x92, kCandAnsi, kBitOE}, {0xDF, kCandAnsi, kBitSz},
};

// Pairs: C3 followed by a byte (UTF-8; note ö sets the ü bit and ü the
// ö bit for the native candidate), and a double quote followed by a
// letter (LaTeX).
struct PairRow {
    uint8_t next;
    uint8_t bits;
};

constexpr PairRow kUtf8Pairs[] = {  // after C3
    {0xA4, kBitAe}, {0xB6, kBitUe}, {0xBC, kBitOe}, {0x84, kBitAE},
    {0x9C, kBitUE}, {0x96, kBitOE}, {0x9F, kBitSz},
};

constexpr PairRow kLatexPairs[] = {  // after 22
    {'a', kBitAe}, {'u', kBitUe}, {'o', kBitOe}, {'A', kBitAE},
    {'U', kBitUE}, {'O', kBitOE}, {'s', kBitSz},
};

// The scan works on all masks at once: byte k of a 64-bit word is the
// mask of candidate k, and bits 56 and 57 carry the line-end flags.
constexpr int kFlagShift = 56;

struct ScanTables {
    uint64_t single[256];
    uint64_t afterC3[256];
    uint64_t afterQuote[256];
};

constexpr ScanTables make_scan_tables() {
    ScanTables t{};
    for (const ByteRow& r : kByteRows)
        t.single[r.byte] |= uint64_t(r.bits) << (8 * r.candidate);
    t.single[0x0A] |= uint64_t(kHasLF) << kFlagShift;
    t.single[0x0D] |= uint64_t(kHasCR) << kFlagShift;
    for (const PairRow& r : kUtf8Pairs)
        t.afterC3[r.next] |= uint64_t(r.bits) << (8 * kCandNative);
    for (const PairRow& r : kLatexPairs)
        t.afterQuote[r.next] |= uint64_t(r.bits) << (8 * kCandLatex);
    return t;
}

constexpr ScanTables kScan = make_scan_tables();

constexpr const char* kLabels[] = {
    " OOPSS- no german 'Umlauts'!", " Be", " TOS", " PC", " MAC", " ANSI", " LATEX",
};

// LaTeX pairs: the letter after the double quote and its UTF-8 form.
struct LatexPair {
    unsigned char letter, lead, trail;
};

constexpr LatexPair kLatexRemap[] = {
    {'A', 0xC3, 0x84}, {'O', 0xC3, 0x96}, {'U', 0xC3, 0x9C}, {'a', 0xC3, 0xA4},
    {'o', 0xC3, 0xB6}, {'s', 0xC3, 0x9F}, {'u', 0xC3, 0xBC}, {0xB7, 0xC2, 0xB0},
};

// The rules for the byte at p, with p[1] as its look-ahead.  The byte
// after a pair's lead is examined again as a current byte in the next
// step, as every byte is.  Without branches: which byte comes next is
// not predictable in text.
inline uint64_t scan_step(const unsigned char* p) {
    const unsigned x = p[0];
    const uint64_t c3 = uint64_t(0) - uint64_t(x == 0xC3);
    const uint64_t quote = uint64_t(0) - uint64_t(x == 0x22);
    return kScan.single[x] | (kScan.afterC3[p[1]] & c3) | (kScan.afterQuote[p[1]] & quote);
}

ScanResult scan_result(uint64_t acc) {
    ScanResult r;
    for (int k = 0; k < kCandidateCount; ++k) r.mask[k] = uint8_t(acc >> (8 * k));
    // A CR followed by a LF also sets the LF flag; the LF does that itself.
    r.flags = int((acc >> kFlagShift) & 3);
    return r;
}

#ifdef __SSE2__
constexpr uint64_t kBothLineEnds = uint64_t(kHasLF | kHasCR) << kFlagShift;
constexpr long kScanBlock = 64;

// One bit per byte of p[0, 16): set for the bytes 0x80..0xFF and for the
// bytes equal to one of a, b, c.
inline uint64_t bytes_to_look_at(const unsigned char* p, __m128i a, __m128i b, __m128i c) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i named =
        _mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_or_si128(_mm_cmpeq_epi8(v, b), _mm_cmpeq_epi8(v, c)));
    // The movemask of v itself is the high bit of each byte.
    return uint64_t(unsigned(_mm_movemask_epi8(_mm_or_si128(v, named))));
}
#endif

}  // namespace

// Of the bytes 0x00..0x7F only LF, CR and the double quote set anything,
// so each block of 64 bytes is looked at byte by byte only where it holds
// one of these or a byte of 0x80..0xFF.  Once both line-end flags are set,
// LF and CR are passed over too: they can set nothing new.  Blocks of 64
// rather than 16 keep the loop's branches predictable in German text,
// where nearly every block holds an umlaut.
ScanResult scan_data(const unsigned char* data, long count) {
    uint64_t acc = 0;
    long i = 0;
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8(0x22);
    __m128i lf = _mm_set1_epi8(0x0A);
    __m128i cr = _mm_set1_epi8(0x0D);
    bool line_ends_done = false;
    for (; i + kScanBlock <= count; i += kScanBlock) {
        const unsigned char* p = data + i;
        uint64_t look = bytes_to_look_at(p, quote, lf, cr) |
                        bytes_to_look_at(p + 16, quote, lf, cr) << 16 |
                        bytes_to_look_at(p + 32, quote, lf, cr) << 32 |
                        bytes_to_look_at(p + 48, quote, lf, cr) << 48;
        for (; look; look &= look - 1) acc |= scan_step(p + __builtin_ctzll(look));
        if (!line_ends_done && (acc & kBothLineEnds) == kBothLineEnds) {
            line_ends_done = true;
            lf = cr = quote;
        }
    }
#endif
    for (; i < count; ++i) acc |= scan_step(data + i);
    return scan_result(acc);
}

ScanResult scan_data_plain(const unsigned char* data, long count) {
    uint64_t acc = 0;
    for (long i = 0; i < count; ++i) acc |= scan_step(data + i);
    return scan_result(acc);
}

int rank_styles(const ScanResult& scan, int mode) {
    unsigned best = 0;
    int style = kStyleNone;
    for (int k = kCandNative; k <= kCandAnsi; ++k) {
        if (scan.mask[k] > best) {
            best = scan.mask[k];
            style = k + 1;
        }
    }
    if (mode == 3 && scan.mask[kCandLatex] > best) style = kStyleLatex;
    return style;
}

const char* source_label(int style) {
    if (style < kStyleNone || style > kStyleLatex) style = kStyleNone;
    return kLabels[style];
}

void remap_latex_pairs(unsigned char* data, long count) {
    long j = 0;
    while (j < count) {
        if (data[j] != 0x22) {
            ++j;
            continue;
        }
        const LatexPair* hit = nullptr;
        for (const LatexPair& p : kLatexRemap)
            if (data[j + 1] == p.letter) hit = &p;
        if (hit) {
            data[j] = hit->lead;
            data[j + 1] = hit->trail;
            j += 1;
        } else {
            j += 2;  // the byte after a quote never starts a pair
        }
    }
}
