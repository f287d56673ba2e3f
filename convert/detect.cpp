#include "detect.h"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include "parallel.h"
#include "state.h"

namespace {

// Single bytes and the mask bits they set, per source style: the German
// letters of each set, and a few bytes typical of it (Mac • ™ “ ’, the
// Windows form of ANSI ’, code page 437 °).  C2 (a UTF-8 lead byte) and
// the TOS bytes E6 and FA set every bit at once.
struct ByteRow {
    uint8_t byte;
    SourceStyle style;
    uint8_t bits;
};

constexpr ByteRow kByteRows[] = {
    // native: ü also from a lone B4; C2 leads U+0080..U+00BF
    {0xB4, kStyleNative, kBitUe}, {0xC2, kStyleNative, kBitAll},
    // TOS (Atari ST)
    {0x84, kStyleTos, kBitAe}, {0x81, kStyleTos, kBitUe}, {0xED, kStyleTos, kBitUe},
    {0x94, kStyleTos, kBitOe}, {0x8E, kStyleTos, kBitAE}, {0x9A, kStyleTos, kBitUE},
    {0x99, kStyleTos, kBitOE}, {0x82, kStyleTos, kBitSz}, {0x9E, kStyleTos, kBitSz},
    {0xBD, kStyleTos, kBitSz}, {0xE6, kStyleTos, kBitAll}, {0xFA, kStyleTos, kBitAll},
    // PC (code page 437)
    {0x84, kStylePc, kBitAe}, {0x81, kStylePc, kBitUe}, {0xED, kStylePc, kBitUe},
    {0x94, kStylePc, kBitOe}, {0x8E, kStylePc, kBitAE}, {0x9A, kStylePc, kBitUE},
    {0x99, kStylePc, kBitOE}, {0xE1, kStylePc, kBitSz}, {0xF8, kStylePc, kBitSz},
    // Mac (Mac OS Roman)
    {0x8A, kStyleMac, kBitAe}, {0x9F, kStyleMac, kBitUe}, {0x9A, kStyleMac, kBitOe},
    {0x80, kStyleMac, kBitAE}, {0x86, kStyleMac, kBitUE}, {0x85, kStyleMac, kBitOE},
    {0xD5, kStyleMac, kBitOE}, {0xA5, kStyleMac, kBitSz}, {0xA7, kStyleMac, kBitSz},
    {0xAA, kStyleMac, kBitSz}, {0xD2, kStyleMac, kBitSz},
    // ANSI (ISO 8859-1, Windows 92)
    {0xE4, kStyleAnsi, kBitAe}, {0xFC, kStyleAnsi, kBitUe}, {0xF6, kStyleAnsi, kBitOe},
    {0xC4, kStyleAnsi, kBitAE}, {0xDC, kStyleAnsi, kBitUE}, {0xD6, kStyleAnsi, kBitOE},
    {0x92, kStyleAnsi, kBitOE}, {0xDF, kStyleAnsi, kBitSz},
};

// Pairs: C3 followed by a byte (UTF-8; note ö sets the ü bit and ü the
// ö bit for the native style), and a double quote followed by a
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

// The scan works on all masks at once: a 64-bit word has one byte, a
// lane, for each style detection looks for (the first such style has
// lane 0, the next lane 1, ...), and bits 56 and 57 carry the line-end
// flags.
constexpr int kFlagShift = 56;

struct Lanes {
    int of[kStyleCount];  // -1 for a style detection does not look for
    int count;
};

constexpr Lanes make_lanes() {
    Lanes l{};
    for (int s = 0; s < kStyleCount; ++s) l.of[s] = kSourceStyles[s].detected ? l.count++ : -1;
    return l;
}

constexpr Lanes kLanes = make_lanes();
static_assert(8 * kLanes.count <= kFlagShift, "the masks would run into the line-end flags");

// Where a style's mask lies in the word.  Not defined for a style that is
// not detected, so a scan row naming one does not compile.
constexpr int lane_shift(SourceStyle style) { return 8 * kLanes.of[style]; }

struct ScanTables {
    uint64_t single[256];
    uint64_t afterC3[256];
    uint64_t afterQuote[256];
};

constexpr ScanTables make_scan_tables() {
    ScanTables t{};
    for (const ByteRow& r : kByteRows)
        t.single[r.byte] |= uint64_t(r.bits) << lane_shift(r.style);
    t.single[0x0A] |= uint64_t(kHasLF) << kFlagShift;
    t.single[0x0D] |= uint64_t(kHasCR) << kFlagShift;
    for (const PairRow& r : kUtf8Pairs)
        t.afterC3[r.next] |= uint64_t(r.bits) << lane_shift(kStyleNative);
    for (const PairRow& r : kLatexPairs)
        t.afterQuote[r.next] |= uint64_t(r.bits) << lane_shift(kStyleLatex);
    return t;
}

constexpr ScanTables kScan = make_scan_tables();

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
    ScanResult r{};
    for (int s = 0; s < kStyleCount; ++s)
        if (kLanes.of[s] >= 0) r.mask[s] = uint8_t(acc >> (8 * kLanes.of[s]));
    // A CR followed by a LF also sets the LF flag; the LF does that itself.
    r.flags = int((acc >> kFlagShift) & 3);
    return r;
}

#if defined(__x86_64__) || defined(__i386__)
#define UMX_SCAN_SSSE3 1
constexpr long kScanBlock = 64;

constexpr uint64_t any_of(const uint64_t (&table)[256]) {
    uint64_t bits = 0;
    for (uint64_t t : table) bits |= t;
    return bits;
}

// The byte values the scan still has to look at: those that can set a bit
// that is not set yet.  At the start these are LF, CR, the double quote
// and 0x80..0xFF (no other byte of 0x00..0x7F sets anything); a byte
// leaves the set once all it can set (for a pair's lead: all that any
// pair it leads can set) is set.  In German text that is soon every byte
// that occurs.
//
// Membership is tested 16 bytes at a time with two table lookups on the
// low nibble of each byte (pshufb), one for the bytes below 0x80 and one
// for the others, each giving a bit per value of the high nibble.
class LookSet {
public:
    LookSet() {
        add(0x0A);
        add(0x0D);
        add(0x22);
        for (unsigned x = 0x80; x <= 0xFF; ++x) add(x);
    }

    // Takes x out once `acc` holds everything it can set.
    void settle(unsigned x, uint64_t acc) {
        const uint64_t reach = kScan.single[x] | (x == 0xC3 ? kAnyAfterC3 : 0) |
                               (x == 0x22 ? kAnyAfterQuote : 0);
        if ((reach & ~acc) == 0) half(x)[x & 15] &= uint8_t(~bit(x));
    }

    // The set as the two tables members() takes.
    struct Tables {
        __m128i low, high;
    };
    __attribute__((target("ssse3"))) Tables tables() const {
        return {_mm_load_si128(reinterpret_cast<const __m128i*>(fLow)),
                _mm_load_si128(reinterpret_cast<const __m128i*>(fHigh))};
    }

    // One bit per byte of p[0, 16) that is in the set.
    __attribute__((target("ssse3"))) static unsigned members(const unsigned char* p,
                                                             const Tables& t) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i powers =
            _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
        // pshufb gives 0 where the index byte has its high bit set.
        const __m128i flipped = _mm_xor_si128(v, _mm_set1_epi8(-128));
        const __m128i row =
            _mm_or_si128(_mm_shuffle_epi8(t.low, v), _mm_shuffle_epi8(t.high, flipped));
        const __m128i column =
            _mm_shuffle_epi8(powers, _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(7)));
        const __m128i in = _mm_cmpeq_epi8(_mm_and_si128(row, column), column);
        return unsigned(_mm_movemask_epi8(in));
    }

private:
    uint8_t* half(unsigned x) { return x < 0x80 ? fLow : fHigh; }
    static uint8_t bit(unsigned x) { return uint8_t(1u << ((x >> 4) & 7)); }
    void add(unsigned x) { half(x)[x & 15] |= bit(x); }

    static constexpr uint64_t kAnyAfterC3 = any_of(kScan.afterC3);
    static constexpr uint64_t kAnyAfterQuote = any_of(kScan.afterQuote);
    alignas(16) uint8_t fLow[16] = {};   // bytes 0x00..0x7F by low nibble
    alignas(16) uint8_t fHigh[16] = {};  // bytes 0x80..0xFF by low nibble
};

// The scan over whole blocks of 64 bytes; returns how far it got.  Blocks
// of 64 rather than 16 keep the loop's branches predictable while bytes
// are still being looked at.
__attribute__((target("ssse3"))) long scan_blocks(const unsigned char* data, long count,
                                                  uint64_t& acc) {
    LookSet look_set;
    LookSet::Tables tables = look_set.tables();
    long i = 0;
    for (; i + kScanBlock <= count; i += kScanBlock) {
        const unsigned char* p = data + i;
        uint64_t look = uint64_t(LookSet::members(p, tables)) |
                        uint64_t(LookSet::members(p + 16, tables)) << 16 |
                        uint64_t(LookSet::members(p + 32, tables)) << 32 |
                        uint64_t(LookSet::members(p + 48, tables)) << 48;
        if (!look) continue;
        for (; look; look &= look - 1) {
            const unsigned char* q = p + __builtin_ctzll(look);
            acc |= scan_step(q);
            look_set.settle(*q, acc);
        }
        tables = look_set.tables();
    }
    return i;
}
#endif

// Only bytes that can still set something are looked at one by one; the
// others are passed over 64 at a time.
uint64_t scan_part(const unsigned char* data, long count) {
    uint64_t acc = 0;
    long i = 0;
#ifdef UMX_SCAN_SSSE3
    if (__builtin_cpu_supports("ssse3")) i = scan_blocks(data, count, acc);
#endif
    for (; i < count; ++i) acc |= scan_step(data + i);
    return acc;
}

// From this size on, parts of the data are scanned at once, one thread
// each, as many as the processor runs at once up to kMaxParallel: the
// scan waits on memory, and more threads read it faster (a 200 MB file
// took 9 ms in four parts, 6 ms in eight).  The bits
// only ever get ORed together, so the parts' results combine into the one
// scan; each part's last byte has the next part's first as its
// look-ahead, as in one pass.
constexpr long kScanSplitFrom = 8L << 20;

}  // namespace

ScanResult scan_data(const unsigned char* data, long count) {
    const ThreadShare share(count >= kScanSplitFrom ? kMaxParallel : 1);
    const unsigned parts = share.count();
    const long part = count / long(parts);
    uint64_t acc[kMaxParallel] = {};
    run_in_parallel(parts, [&](unsigned k) {
        const long begin = long(k) * part;
        const long end = k + 1 == parts ? count : begin + part;
        acc[k] = scan_part(data + begin, end - begin);
    });
    uint64_t all = 0;
    for (unsigned k = 0; k < parts; ++k) all |= acc[k];
    return scan_result(all);
}

ScanResult scan_data_plain(const unsigned char* data, long count) {
    uint64_t acc = 0;
    for (long i = 0; i < count; ++i) acc |= scan_step(data + i);
    return scan_result(acc);
}

int rank_styles(const ScanResult& scan, int mode) {
    unsigned best = 0;
    int style = kStyleNone;
    for (int s = 0; s < kStyleCount; ++s) {
        if (!kSourceStyles[s].detected || (s == kStyleLatex && mode != kModeLatex)) continue;
        if (scan.mask[s] > best) {
            best = scan.mask[s];
            style = s;
        }
    }
    return style;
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
