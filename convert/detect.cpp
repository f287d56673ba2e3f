#include "detect.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "Utf8.h"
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

ScanResult scan_result(uint64_t acc, TextKind text) {
    ScanResult r{};
    r.text = text;
    for (int s = 0; s < kStyleCount; ++s)
        if (kLanes.of[s] >= 0) r.mask[s] = uint8_t(acc >> (8 * kLanes.of[s]));
    // A CR followed by a LF also sets the LF flag; the LF does that itself.
    r.flags = int((acc >> kFlagShift) & 3);
    return r;
}

// The UTF-8 check one character at a time: the reference of the fast one.
TextKind text_kind_plain(const unsigned char* data, long count) {
    bool high = false;
    for (long i = 0; i < count;) {
        uint32_t code;
        const size_t n = umx::decode_utf8(data + i, size_t(count - i), &code);
        if (n == 0) return kTextNotUtf8;
        high |= n > 1;
        i += long(n);
    }
    return high ? kTextUtf8 : kTextAscii;
}

#if defined(__x86_64__) || defined(__i386__)
#define UMX_SCAN_SSSE3 1
constexpr long kScanBlock = 64;

constexpr uint64_t any_of(const uint64_t (&table)[256]) {
    uint64_t bits = 0;
    for (uint64_t t : table) bits |= t;
    return bits;
}

// The vector operations of the block scan, 16 bytes at a time (SSSE3)
// and 32 (AVX2).  Each carries its instruction set; the scan loops that
// use them are flattened into one function per set (scan_blocks_*), so no
// vector is passed in a call (-Wpsabi warns of the calls' ABI all the
// same, at the end of the file, so it is off from here on).
#pragma GCC diagnostic ignored "-Wpsabi"
#define UMX_SSSE3 __attribute__((target("ssse3"))) static inline
#define UMX_AVX2 __attribute__((target("avx2"))) static inline

struct V128 {
    using T = __m128i;
    static constexpr int kBytes = 16;
    UMX_SSSE3 T load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const T*>(p)); }
    UMX_SSSE3 T zero() { return _mm_setzero_si128(); }
    UMX_SSSE3 T bytes(uint8_t b) { return _mm_set1_epi8(char(b)); }
    UMX_SSSE3 T table(const uint8_t (&t)[16]) { return load(t); }
    UMX_SSSE3 T or_(T a, T b) { return _mm_or_si128(a, b); }
    UMX_SSSE3 T and_(T a, T b) { return _mm_and_si128(a, b); }
    UMX_SSSE3 T xor_(T a, T b) { return _mm_xor_si128(a, b); }
    UMX_SSSE3 T lookup(T table, T nibbles) { return _mm_shuffle_epi8(table, nibbles); }
    UMX_SSSE3 T shr4(T x) { return _mm_srli_epi16(x, 4); }  // bits of the byte after leak in
    UMX_SSSE3 T high_nibbles(T x) { return and_(shr4(x), bytes(0x0F)); }
    UMX_SSSE3 T equal(T a, T b) { return _mm_cmpeq_epi8(a, b); }
    UMX_SSSE3 uint32_t high_bits(T x) { return uint32_t(_mm_movemask_epi8(x)); }
    UMX_SSSE3 T subs(T a, T b) { return _mm_subs_epu8(a, b); }
    // The bytes of `in` moved up by N, the last N of `before` in front.
    template <int N>
    UMX_SSSE3 T prev(T in, T before) { return _mm_alignr_epi8(in, before, 16 - N); }
    UMX_SSSE3 bool any_high(T x) { return high_bits(x) != 0; }
    UMX_SSSE3 bool any_set(T x) { return high_bits(equal(x, zero())) != 0xFFFF; }
    // 0xEF, 0xDF, 0xBF in the last three bytes, 0xFF elsewhere.
    UMX_SSSE3 T last_leads() {
        return _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, char(0xEF),
                             char(0xDF), char(0xBF));
    }
};

struct V256 {
    using T = __m256i;
    static constexpr int kBytes = 32;
    UMX_AVX2 T load(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const T*>(p)); }
    UMX_AVX2 T zero() { return _mm256_setzero_si256(); }
    UMX_AVX2 T bytes(uint8_t b) { return _mm256_set1_epi8(char(b)); }
    UMX_AVX2 T table(const uint8_t (&t)[16]) {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
    }
    UMX_AVX2 T or_(T a, T b) { return _mm256_or_si256(a, b); }
    UMX_AVX2 T and_(T a, T b) { return _mm256_and_si256(a, b); }
    UMX_AVX2 T xor_(T a, T b) { return _mm256_xor_si256(a, b); }
    UMX_AVX2 T lookup(T table, T nibbles) { return _mm256_shuffle_epi8(table, nibbles); }
    UMX_AVX2 T shr4(T x) { return _mm256_srli_epi16(x, 4); }
    UMX_AVX2 T high_nibbles(T x) { return and_(shr4(x), bytes(0x0F)); }
    UMX_AVX2 T equal(T a, T b) { return _mm256_cmpeq_epi8(a, b); }
    UMX_AVX2 uint32_t high_bits(T x) { return uint32_t(_mm256_movemask_epi8(x)); }
    UMX_AVX2 T subs(T a, T b) { return _mm256_subs_epu8(a, b); }
    // alignr works in 16-byte lanes: its second operand is `before`'s
    // upper lane followed by `in`'s lower one.
    template <int N>
    UMX_AVX2 T prev(T in, T before) {
        return _mm256_alignr_epi8(in, _mm256_permute2x128_si256(before, in, 0x21), 16 - N);
    }
    UMX_AVX2 bool any_high(T x) { return high_bits(x) != 0; }
    UMX_AVX2 bool any_set(T x) { return !_mm256_testz_si256(x, x); }
    UMX_AVX2 T last_leads() {
        return _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, char(0xEF),
                                char(0xDF), char(0xBF));
    }
};

#undef UMX_SSSE3
#undef UMX_AVX2

// The byte values the scan still has to look at: those that can set a bit
// that is not set yet.  At the start these are LF, CR, the double quote
// and 0x80..0xFF (no other byte of 0x00..0x7F sets anything); a byte
// leaves the set once all it can set (for a pair's lead: all that any
// pair it leads can set) is set.  In German text that is soon every byte
// that occurs.
//
// Membership is tested a vector at a time with two table lookups on the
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
    template <class V>
    struct Tables {
        typename V::T low, high;
    };
    template <class V>
    Tables<V> tables() const {
        return {V::table(fLow), V::table(fHigh)};
    }

    // One bit per byte of the vector at p that is in the set.
    template <class V>
    static uint32_t members(const unsigned char* p, const Tables<V>& t) {
        using T = typename V::T;
        const T v = V::load(p);
        // pshufb gives 0 where the index byte has its high bit set.
        const T flipped = V::xor_(v, V::bytes(0x80));
        const T row = V::or_(V::lookup(t.low, v), V::lookup(t.high, flipped));
        // kPowers repeats, so the high nibble's top bit does not matter
        // (and the UTF-8 check shares the nibbles).
        const T column = V::lookup(V::table(kPowers), V::high_nibbles(v));
        return V::high_bits(V::equal(V::and_(row, column), column));
    }

private:
    uint8_t* half(unsigned x) { return x < 0x80 ? fLow : fHigh; }
    static uint8_t bit(unsigned x) { return uint8_t(1u << ((x >> 4) & 7)); }
    void add(unsigned x) { half(x)[x & 15] |= bit(x); }

    static constexpr uint8_t kPowers[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                            1, 2, 4, 8, 16, 32, 64, 128};
    static constexpr uint64_t kAnyAfterC3 = any_of(kScan.afterC3);
    static constexpr uint64_t kAnyAfterQuote = any_of(kScan.afterQuote);
    alignas(16) uint8_t fLow[16] = {};   // bytes 0x00..0x7F by low nibble
    alignas(16) uint8_t fHigh[16] = {};  // bytes 0x80..0xFF by low nibble
};


// Error classes of the UTF-8 check: bits of its tables' bytes.
enum : uint8_t {
    kTooShort = 0x01,      // a lead or ASCII byte where a continuation is due
    kTooLong = 0x02,       // a continuation after ASCII
    kOverlong3 = 0x04,     // E0 80..9F
    kTooLarge = 0x08,      // F4 90..BF, F5..FF 90..BF
    kSurrogate = 0x10,     // ED A0..BF
    kOverlong2 = 0x20,     // C0 and C1 leads
    kTooLarge1000 = 0x40,  // F5..FF 80..8F
    kOverlong4 = 0x40,     // F0 80..8F
    kTwoConts = 0x80,      // a continuation after a continuation
    kCarry = kTooShort | kTooLong | kTwoConts,  // decided by the high nibbles
};

// By the high nibble of the first byte of a pair.
constexpr uint8_t kFirstHigh[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,
    kTooShort | kOverlong2,                              // C0..CF
    kTooShort,                                           // D0..DF
    kTooShort | kOverlong3 | kSurrogate,                 // E0..EF
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,  // F0..FF
};
// By its low nibble.
constexpr uint8_t kFirstLow[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,  // C0 E0 F0
    kCarry | kOverlong2,                            // C1
    kCarry,
    kCarry,
    kCarry | kTooLarge,  // F4
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate,  // ED
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
};
// By the high nibble of the second byte.
constexpr uint8_t kSecondHigh[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,  // 80..8F
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,                   // 90..9F
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,                   // A0..AF
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,                   // B0..BF
    kTooShort, kTooShort, kTooShort, kTooShort,
};

// Well-formed UTF-8, a vector at a time, by the lookup method of Keiser
// and Lemire: the high nibble of each byte and both nibbles of the byte
// before it pick three sets of error classes from the tables above, whose
// AND is not 0 where those two bytes cannot follow each other in UTF-8 (a
// continuation after ASCII, a lead without its continuation, the overlong
// forms, surrogates and values past U+10FFFF, all of which show in a
// sequence's first two bytes).  Two continuations in a row are an error
// unless the byte two or three before is a lead that asks for a third or
// fourth byte.  A lead in the last three bytes of the data that asks for
// more than there are is a sequence cut off at the end.
template <class V>
class Utf8Check {
    using T = typename V::T;

public:
    Utf8Check()
        : fFirstHigh(V::table(kFirstHigh)), fFirstLow(V::table(kFirstLow)),
          fSecondHigh(V::table(kSecondHigh)), fPrev(V::zero()), fCut(V::zero()),
          fError(V::zero()) {}

    // The next kScanBlock bytes.
    void block(const unsigned char* p) {
        T v[kScanBlock / V::kBytes];
        T any = V::zero();
        for (int k = 0; k < kScanBlock / V::kBytes; ++k) {
            v[k] = V::load(p + k * V::kBytes);
            any = V::or_(any, v[k]);
        }
        if (!V::any_high(any)) {
            fError = V::or_(fError, fCut);  // a sequence the ASCII cut off
            fCut = V::zero();
        } else {
            fHigh = true;
            for (const T& x : v) {
                add_errors(x, fPrev);
                fPrev = x;
            }
            // Leads that ask for more bytes than are left in the block.
            fCut = V::subs(fPrev, V::last_leads());
        }
        fPrev = v[kScanBlock / V::kBytes - 1];
    }

    bool failed() const { return V::any_set(fError); }

    // After the last block, which the caller fills up with zero bytes: a
    // sequence cut off at the end of the data is then one cut off by ASCII.
    TextKind verdict() const {
        return failed() ? kTextNotUtf8 : fHigh ? kTextUtf8 : kTextAscii;
    }

private:
    // Adds the error bits of the bytes of `in`, `before` the vector before
    // it.
    void add_errors(const T& in, const T& before) {
        const T prev1 = V::template prev<1>(in, before);
        const T classes =
            V::and_(V::and_(V::lookup(fFirstHigh, V::high_nibbles(prev1)),
                            V::lookup(fFirstLow, V::and_(prev1, V::bytes(0x0F)))),
                    V::lookup(fSecondHigh, V::high_nibbles(in)));
        // Bit 7 where the byte two before is E0 or more, or the byte three
        // before F0 or more: there a continuation is due.
        const T third = V::subs(V::template prev<2>(in, before), V::bytes(0xE0 - 0x80));
        const T fourth = V::subs(V::template prev<3>(in, before), V::bytes(0xF0 - 0x80));
        const T due = V::and_(V::or_(third, fourth), V::bytes(0x80));
        fError = V::or_(fError, V::xor_(due, classes));
    }

    T fFirstHigh, fFirstLow, fSecondHigh;
    T fPrev;   // the vector before the next block
    T fCut;    // where the last block ended inside a sequence
    T fError;  // not 0 once the data is known not to be UTF-8
    bool fHigh = false;  // a byte of 0x80 or more was seen
};

// The scan over whole blocks of 64 bytes, with the UTF-8 check of all the
// data in vectors of V; returns how far the blocks got, the rest is the
// caller's.  Blocks of 64 rather than 16 keep the loop's branches
// predictable while bytes are still being looked at.  Once the data is
// known not to be UTF-8 the check stops.
template <class V>
long scan_blocks(const unsigned char* data, long count,
                                                  uint64_t& acc, TextKind& text) {
    LookSet look_set;
    auto tables = look_set.tables<V>();
    Utf8Check<V> utf8;
    bool checking = true;
    long i = 0;
    for (; i + kScanBlock <= count; i += kScanBlock) {
        const unsigned char* p = data + i;
        if (checking) {
            utf8.block(p);
            checking = !utf8.failed();
        }
        uint64_t look = 0;
        for (int k = 0; k < kScanBlock; k += V::kBytes)
            look |= uint64_t(LookSet::members<V>(p + k, tables)) << k;
        if (!look) continue;
        for (; look; look &= look - 1) {
            const unsigned char* q = p + __builtin_ctzll(look);
            acc |= scan_step(q);
            look_set.settle(*q, acc);
        }
        tables = look_set.tables<V>();
    }
    if (checking) {
        // The rest as one more block, filled up with zero bytes (ASCII);
        // there is always at least one.
        alignas(32) unsigned char rest[kScanBlock] = {};
        std::memcpy(rest, data + i, size_t(count - i));
        utf8.block(rest);
    }
    text = utf8.verdict();
    return i;
}

// The loop with everything it calls in one function, for each set.
__attribute__((target("ssse3"), flatten)) long scan_blocks_ssse3(const unsigned char* data,
                                                                 long count, uint64_t& acc,
                                                                 TextKind& text) {
    return scan_blocks<V128>(data, count, acc, text);
}

__attribute__((target("avx2"), flatten)) long scan_blocks_avx2(const unsigned char* data,
                                                               long count, uint64_t& acc,
                                                               TextKind& text) {
    return scan_blocks<V256>(data, count, acc, text);
}
#endif

struct PartScan {
    uint64_t acc;
    TextKind text;
};

// Only bytes that can still set something are looked at one by one; the
// others are passed over 64 at a time.
PartScan scan_part(const unsigned char* data, long count) {
    PartScan r{0, kTextAscii};
    long i = 0;
    bool blocks = false;
#ifdef UMX_SCAN_SSSE3
    if (__builtin_cpu_supports("avx2")) {
        i = scan_blocks_avx2(data, count, r.acc, r.text);
        blocks = true;
    } else if (__builtin_cpu_supports("ssse3")) {
        i = scan_blocks_ssse3(data, count, r.acc, r.text);
        blocks = true;
    }
#endif
    if (!blocks) r.text = text_kind_plain(data, count);
    for (; i < count; ++i) r.acc |= scan_step(data + i);
    return r;
}

// Where a part that would start at `at` starts: at the first byte from
// there that is no continuation byte, so that no well-formed sequence
// spans two parts and each part's UTF-8 check is its own.  A start still
// on a continuation byte after three steps lies in a run of four, which
// is not UTF-8, and its part says so.
long part_start(const unsigned char* data, long count, long at) {
    for (int k = 0; k < 3 && at < count && (data[at] & 0xC0) == 0x80; ++k) ++at;
    return at;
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
    long begin[kMaxParallel + 1];
    begin[0] = 0;
    for (unsigned k = 1; k < parts; ++k) begin[k] = part_start(data, count, long(k) * part);
    begin[parts] = count;
    PartScan result[kMaxParallel] = {};
    run_in_parallel(parts, [&](unsigned k) {
        result[k] = scan_part(data + begin[k], begin[k + 1] - begin[k]);
    });
    uint64_t all = 0;
    TextKind text = kTextAscii;
    for (unsigned k = 0; k < parts; ++k) {
        all |= result[k].acc;
        text = std::max(text, result[k].text);
    }
    return scan_result(all, text);
}

ScanResult scan_data_plain(const unsigned char* data, long count) {
    uint64_t acc = 0;
    for (long i = 0; i < count; ++i) acc |= scan_step(data + i);
    return scan_result(acc, text_kind_plain(data, count));
}

bool is_candidate(int style, int mode) {
    return kSourceStyles[style].detected && (style != kStyleLatex || mode == kModeLatex);
}

namespace {

// The greatest of the candidates' masks; a tie goes to the earlier.
int greatest(const uint8_t (&mask)[kStyleCount], int mode) {
    unsigned best = 0;
    int style = kStyleNone;
    for (int s = 0; s < kStyleCount; ++s) {
        if (is_candidate(s, mode) && mask[s] > best) {
            best = mask[s];
            style = s;
        }
    }
    return style;
}

}  // namespace

Detection decide_style(const ScanResult& scan, int mode) {
    uint8_t counted[kStyleCount];
    std::copy(std::begin(scan.mask), std::end(scan.mask), counted);
    // UTF-8 continuation bytes are letters of the 8-bit sets (the second
    // byte of a dash or a euro sign is a Mac or TOS letter), and a C2 lead
    // gives native every letter: the masks say nothing about data that
    // is, or is not, UTF-8.
    if (scan.text == kTextUtf8) {
        for (int s = 0; s < kStyleCount; ++s)
            if (s != kStyleNative && s != kStyleLatex) counted[s] = 0;
    } else if (scan.text == kTextNotUtf8) {
        counted[kStyleNative] = 0;
    }
    const int style = greatest(counted, mode);
    if (style == kStyleLatex) return {style, kRuleLatex};
    if (scan.text == kTextUtf8) return {style, kRuleUtf8};
    if (scan.text == kTextNotUtf8 && greatest(scan.mask, mode) == kStyleNative)
        return {style, kRuleNotUtf8};
    for (int s = style + 1; s < kStyleCount; ++s)
        if (style != kStyleNone && is_candidate(s, mode) && counted[s] == counted[style])
            return {style, kRuleTie};
    return {style, kRuleRanking};
}

uint8_t letters_found(int style, uint8_t mask) {
    if (style != kStyleNative) return mask;
    // The native scan has ö in the ü bit and ü in the ö bit.
    const uint8_t swapped = kBitUe | kBitOe;
    const bool ue = mask & kBitOe, oe = mask & kBitUe;
    return uint8_t((mask & ~swapped) | (ue ? kBitUe : 0) | (oe ? kBitOe : 0));
}

long remap_latex_pairs(unsigned char* data, long count, long from) {
    long j = from;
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
    return j;
}
