#include "detect.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "Utf8.h"
#include "byte_runs.h"
#include "german_reading.h"
#include "kernels.h"
#include "latex.h"
#include "parallel.h"
#include "passed_over.h"
#include "profile_rows.h"
#include "addon_abi.h"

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

// Byte ranges and the sign they show (kSign*).  In a tie between TOS and
// PC code page 437's box lines and blocks C2..DC and ¶ 14 § 15 tell a DOS
// text: there the Atari set has Hebrew letters and control codes, which
// German Atari text hardly holds.  B4..C1 and DD..DF are the Atari's
// © ® ™ † ´ ¨ § ∞ and others, where 437 has box pieces that hardly come
// without a line.  B0..B3 tell nothing: 437's ░ ▒ ▓ │, the Atari's
// ã õ Ø ø, both in German text (measured: as PC signs they took Atari
// text with an ø for PC).
struct SignRow {
    uint8_t first, last;
    int sign;
};

constexpr SignRow kSignRows[] = {
    {0x80, 0x9F, kSignC1},
    {0x14, 0x15, kSignPc}, {0xC2, 0xDC, kSignPc},
    {0xB4, 0xC1, kSignTos}, {0xDD, 0xDF, kSignTos},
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
// lane 0, the next lane 1, ...), bits 48 to 55 the marks, bits 56 and 57
// carry the line-end flags, bits 58 and up the signs.
constexpr int kMarkShift = 48;
constexpr int kFlagShift = 56;
constexpr int kSignShift = 58;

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
static_assert(8 * kLanes.count <= kMarkShift, "the masks would run into the marks");

// Where a style's mask lies in the word.  Not defined for a style that is
// not detected, so a scan row naming one does not compile.
constexpr int lane_shift(SourceStyle style) { return 8 * kLanes.of[style]; }

struct ScanTables {
    uint64_t single[256];
    uint64_t afterC3[256];
    uint64_t afterQuote[256];
    uint64_t afterBackslash[256];
    uint64_t afterLead[256];  // after any of C2..F4
};

constexpr ScanTables make_scan_tables() {
    ScanTables t{};
    for (const ByteRow& r : kByteRows)
        t.single[r.byte] |= uint64_t(r.bits) << lane_shift(r.style);
    t.single[0x0A] |= uint64_t(kHasLF) << kFlagShift;
    t.single[0x0D] |= uint64_t(kHasCR) << kFlagShift;
    for (const SignRow& r : kSignRows)
        for (unsigned x = r.first; x <= r.last; ++x) t.single[x] |= uint64_t(r.sign) << kSignShift;
    for (unsigned x = 0; x < 0x20; ++x)
        if (!passed_over_detail::is_text_control(static_cast<unsigned char>(x)))
            t.single[x] |= uint64_t(kMarkBinaryControl) << kMarkShift;
    for (unsigned x = 0x80; x <= 0xFF; ++x)
        if (umx_profiles::is_pc_box_byte(static_cast<unsigned char>(x)))
            t.single[x] |= uint64_t(kMarkPcBox) << kMarkShift;
    for (const PairRow& r : kUtf8Pairs)
        t.afterC3[r.next] |= uint64_t(r.bits) << lane_shift(kStyleNative);
    for (const PairRow& r : kLatexPairs)
        t.afterQuote[r.next] |= uint64_t(r.bits) << lane_shift(kStyleLatex);
    t.afterQuote['z'] |= uint64_t(kMarkQuoteZ) << kMarkShift;
    t.afterBackslash['"'] |= uint64_t(kMarkBackslash) << kMarkShift;
    t.afterBackslash['s'] |= uint64_t(kMarkBackslash) << kMarkShift;
    for (unsigned x = 0x80; x <= 0xBF; ++x) t.afterLead[x] |= uint64_t(kMarkSequence) << kMarkShift;
    for (unsigned x : {0xC2u, 0xC5u, 0xC6u, 0xCBu, 0xE2u}) t.single[x] |= uint64_t(kMarkSignLead) << kMarkShift;
    return t;
}

constexpr ScanTables kScan = make_scan_tables();

// The rules for the byte at p, with p[1] as its look-ahead.  The byte
// after a pair's lead is examined again as a current byte in the next
// step, as every byte is.  Without branches: which byte comes next is
// not predictable in text.
inline uint64_t scan_step(const unsigned char* p) {
    const unsigned x = p[0];
    const uint64_t c3 = uint64_t(0) - uint64_t(x == 0xC3);
    const uint64_t quote = uint64_t(0) - uint64_t(x == 0x22);
    const uint64_t backslash = uint64_t(0) - uint64_t(x == 0x5C);
    const uint64_t lead = uint64_t(0) - uint64_t(x - 0xC2 <= 0xF4 - 0xC2);
    return kScan.single[x] | (kScan.afterC3[p[1]] & c3) | (kScan.afterQuote[p[1]] & quote) |
           (kScan.afterBackslash[p[1]] & backslash) | (kScan.afterLead[p[1]] & lead);
}

ScanResult scan_result(uint64_t acc, TextKind text) {
    ScanResult r{};
    r.text = text;
    for (int s = 0; s < kStyleCount; ++s)
        if (kLanes.of[s] >= 0) r.mask[s] = uint8_t(acc >> (8 * kLanes.of[s]));
    // A CR followed by a LF also sets the LF flag; the LF does that itself.
    r.flags = int((acc >> kFlagShift) & 3);
    r.signs = int(acc >> kSignShift);
    r.marks = int((acc >> kMarkShift) & 0xFF);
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

#ifdef UMX_VECTOR_KERNELS
constexpr long kScanBlock = 64;

constexpr uint64_t any_of(const uint64_t (&table)[256]) {
    uint64_t bits = 0;
    for (uint64_t t : table) bits |= t;
    return bits;
}

// The vector operations of the block scan, 16 bytes at a time (SSSE3)
// and 32 (AVX2).  Each carries its instruction set, and so does all the
// code that calls them (scan_blocks.inc, below).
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
    UMX_SSSE3 T greater(T a, T b) { return _mm_cmpgt_epi8(a, b); }  // signed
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
    UMX_AVX2 T greater(T a, T b) { return _mm256_cmpgt_epi8(a, b); }  // signed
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

// The loop with everything it calls compiled for each set: every
// function between UMX_TARGET_BEGIN(set) and UMX_TARGET_END gets the
// set's target attribute.
#define UMX_PRAGMA(words) _Pragma(#words)
#ifdef __clang__  // which has no target pragma of GCC's (the fuzzers' build)
#define UMX_TARGET_BEGIN(set) \
    UMX_PRAGMA(clang attribute push(__attribute__((target(set))), apply_to = function))
#define UMX_TARGET_END UMX_PRAGMA(clang attribute pop)
#else
#define UMX_TARGET_BEGIN(set) UMX_PRAGMA(GCC push_options) UMX_PRAGMA(GCC target(set))
#define UMX_TARGET_END UMX_PRAGMA(GCC pop_options)
#endif

namespace ssse3 {
UMX_TARGET_BEGIN("ssse3")
#include "scan_blocks.inc"
UMX_TARGET_END
}  // namespace ssse3

namespace avx2 {
UMX_TARGET_BEGIN("avx2")
#include "scan_blocks.inc"
UMX_TARGET_END
}  // namespace avx2

#undef UMX_TARGET_BEGIN
#undef UMX_TARGET_END
#undef UMX_PRAGMA

__attribute__((target("ssse3"), flatten)) long scan_blocks_ssse3(const unsigned char* data,
                                                                 long count, uint64_t& acc,
                                                                 TextKind& text) {
    return ssse3::scan_blocks<V128>(data, count, acc, text);
}

__attribute__((target("avx2"), flatten)) long scan_blocks_avx2(const unsigned char* data,
                                                               long count, uint64_t& acc,
                                                               TextKind& text) {
    return avx2::scan_blocks<V256>(data, count, acc, text);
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
#ifdef UMX_VECTOR_KERNELS
    switch (kernel_in_use()) {
        case Kernel::kAvx2:
            i = scan_blocks_avx2(data, count, r.acc, r.text);
            blocks = true;
            break;
        case Kernel::kSsse3:
            i = scan_blocks_ssse3(data, count, r.acc, r.text);
            blocks = true;
            break;
        case Kernel::kPlain: break;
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

uint8_t latex_letters_bound(const ScanResult& scan) {
    if (scan.marks & kMarkBackslash) return kBitAll;
    return uint8_t(scan.mask[kStyleLatex] | (scan.marks & kMarkQuoteZ ? kBitSz : 0));
}

bool is_candidate(int style, int mode) {
    return kSourceStyles[style].detected && (style != kStyleLatex || mode == kModeLatex);
}

namespace {

// The candidates holding the greatest of the masks, as bits by style
// (none when every mask is 0).
unsigned greatest(const uint8_t (&mask)[kStyleCount], int mode) {
    unsigned best = 0, held = 0;
    for (int s = 0; s < kStyleCount; ++s) {
        if (!is_candidate(s, mode) || mask[s] == 0 || mask[s] < best) continue;
        if (mask[s] > best) held = 0;
        best = mask[s];
        held |= 1u << s;
    }
    return held;
}

constexpr unsigned bit_of(int style) { return 1u << style; }
int first_of(unsigned styles) { return styles ? __builtin_ctz(styles) : kStyleNone; }

// Between the candidates `tied`, which hold the same greatest mask: what
// the file shows, else the earliest.
Detection break_tie(unsigned tied, const uint8_t (&counted)[kStyleCount], const ScanResult& scan) {
    // A Mac's lines end in CR alone; TOS, PC and Windows end them in CR
    // LF.  Text with CR line ends in which Mac found a letter is Mac's,
    // also where the sets whose letters tie read its ö (9A) as their Ü.
    if (scan.flags == kHasCR && counted[kStyleMac]) return {kStyleMac, kRuleTieLineEnds};
    if ((scan.flags & kHasLF) && (tied & bit_of(kStyleMac)) && (tied & ~bit_of(kStyleMac))) {
        tied &= ~bit_of(kStyleMac);
        if (!(tied & (tied - 1))) return {first_of(tied), kRuleTieLineEnds};
    }
    const unsigned dos_or_atari = bit_of(kStyleTos) | bit_of(kStylePc);
    if ((tied & dos_or_atari) == dos_or_atari) {
        if (scan.signs & kSignPc) return {kStylePc, kRuleTieBox};
        if (scan.signs & kSignTos) return {kStyleTos, kRuleTieSigns};
    }
    return {first_of(tied), kRuleTie};
}

Detection decide_letters(const ScanResult& scan, int mode, uint8_t (&counted)[kStyleCount]) {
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
    // No Mac ends its lines in CR LF: in such text Mac's letters (• … ’
    // in Windows text) count only where no other set found one.
    bool mac_left_out = false;
    if (scan.flags == (kHasLF | kHasCR) && counted[kStyleMac]) {
        const uint8_t mac = counted[kStyleMac];
        const bool mac_first = first_of(greatest(counted, mode)) == kStyleMac;
        counted[kStyleMac] = 0;
        if (greatest(counted, mode))
            mac_left_out = mac_first;
        else
            counted[kStyleMac] = mac;
    }
    // LaTeX spellings are read on top of the text's own set, which decodes
    // its 8-bit letters: spellings of a small letter the set did not find
    // make the text LaTeX even where the set found more.  Where the set
    // has every letter they spell, or they spell capitals only (a quote
    // before a capital word), they are more likely quotes or code.
    if (is_candidate(kStyleLatex, mode) && counted[kStyleLatex]) {
        uint8_t others[kStyleCount];
        std::copy(std::begin(counted), std::end(counted), others);
        others[kStyleLatex] = 0;
        const int set = first_of(greatest(others, mode));
        constexpr uint8_t kSmall = kBitAe | kBitOe | kBitUe | kBitSz;
        if (set != kStyleNone && (counted[kStyleLatex] & ~counted[set] & kSmall))
            return {kStyleLatex, kRuleLatex};
    }
    const unsigned held = greatest(counted, mode);
    const int style = first_of(held);
    if (style == kStyleLatex) return {style, kRuleLatex};
    if (scan.text == kTextUtf8) return {style, kRuleUtf8};
    if (scan.text == kTextNotUtf8 && first_of(greatest(scan.mask, mode)) == kStyleNative &&
        !(held & (held - 1)))
        return {style, kRuleNotUtf8};
    if (held & (held - 1)) return break_tie(held, counted, scan);
    return {style, mac_left_out ? kRuleLineEnds : kRuleRanking};
}

constexpr unsigned kEightBitSets =
    bit_of(kStyleTos) | bit_of(kStylePc) | bit_of(kStyleMac) | bit_of(kStyleAnsi);

bool is_tie_rule(DetectRule rule) {
    return rule == kRuleTie || rule == kRuleTieLineEnds || rule == kRuleTieBox ||
           rule == kRuleTieSigns;
}

// Where more than one 8-bit set found letters, or Windows' bytes 80..9F
// stand beside another set's letters, the set in which the text reads as
// German (german_reading.h) wins over the letter masks: in a tie, where
// the masks' choice misreads some byte (a sign inside a word, an ä before
// a capital, a doubled umlaut), where the set reading better found no
// letter at all (its reading has quotes and dashes where the other set
// counted letters), or where it reads clearly better (by two or more,
// misreading nothing itself).
// Otherwise the masks' choice stays, so a text each set reads alike
// keeps the choice it always had.
Detection read_german(Detection d, const uint8_t (&counted)[kStyleCount],
                      const ScanResult& scan, const unsigned char* data, long count) {
    if (scan.text != kTextNotUtf8 || !(kEightBitSets & bit_of(d.style))) return d;
    unsigned sets = 0;
    for (int s = 0; s < kStyleCount; ++s)
        if ((kEightBitSets & bit_of(s)) && counted[s]) sets |= bit_of(s);
    // Windows text whose only bytes of 0x80 and up are its quotes and
    // dashes holds no letter of its own to count: „ is TOS's ä.
    if (scan.signs & kSignC1) sets |= bit_of(kStyleAnsi);
    if (!(sets & (sets - 1))) return d;
    const GermanReading r = read_as_german(data, count, sets | bit_of(d.style));
    int best = d.style;
    for (int s = 0; s < kStyleCount; ++s)
        if ((sets & bit_of(s)) && r.score[s] > r.score[best]) best = s;
    const bool clearly = r.score[best] >= r.score[d.style] + 2 && r.misread[best] == 0;
    if (best == d.style ||
        (!is_tie_rule(d.rule) && r.misread[d.style] == 0 && counted[best] != 0 && !clearly))
        return d;
    return {best, kRuleReadsGerman};
}

// Whether a byte A4 stands beside a number in data[0, count), a blank
// between them or not ("5 ¤", "¤5"): ISO 8859-15's €, where ISO 8859-1's
// currency sign ¤ is no sign anybody writes amounts with.
bool euro_beside_number(const unsigned char* data, long count) {
    auto digit_at = [&](long i) { return i >= 0 && i < count && data[i] >= '0' && data[i] <= '9'; };
    for (const unsigned char* p = data; (p = static_cast<const unsigned char*>(
                                             std::memchr(p, 0xA4, size_t(data + count - p))));
         ++p) {
        const long i = long(p - data);
        const long before = i > 0 && data[i - 1] == ' ' ? i - 2 : i - 1;
        const long after = i + 1 < count && data[i + 1] == ' ' ? i + 2 : i + 1;
        if (digit_at(before) || digit_at(after)) return true;
    }
    return false;
}

Detection decide_with(const ScanResult& scan, int mode, const unsigned char* data, long count) {
    uint8_t counted[kStyleCount];
    Detection d = decide_letters(scan, mode, counted);
    if (data) d = read_german(d, counted, scan, data, count);
    if (d.style == kStyleAnsi && (scan.signs & kSignC1))
        d = {kStyleWin, d.rule == kRuleReadsGerman ? kRuleReadsGerman : kRuleWindows};
    else if (d.style == kStyleAnsi && data && euro_beside_number(data, count))
        d = {kStyleLatin9, kRuleEuro};
    return d;
}

}  // namespace

Detection decide_style(const ScanResult& scan, int mode) { return decide_with(scan, mode, nullptr, 0); }

ScanResult without_box_runs(const ScanResult& scan, const unsigned char* data, long count) {
    struct BoxByte {
        unsigned char byte;
        uint8_t bit;
    };
    static constexpr BoxByte kBoxBytes[] = {{0xC4, kBitAE}, {0xDC, kBitUE}, {0xDF, kBitSz}};
    uint8_t runs_only = 0;  // the box letters the mask holds, until seen alone
    for (const BoxByte& b : kBoxBytes)
        if (scan.mask[kStyleAnsi] & b.bit) runs_only |= b.bit;
    if (scan.text != kTextNotUtf8 || !runs_only) return scan;
    // Another byte of 437's box drawing (B0..DF) that ISO 8859-1 does not
    // read as a German letter: ├─ (C3 C4) is Ã Ä there, └─ À Ä.
    auto other_box = [](unsigned char b) {
        return umx_profiles::is_pc_box_byte(b) && b != 0xC4 && b != 0xD6 && b != 0xDC && b != 0xDF;
    };
    for (long i = 0; runs_only; ++i) {
        i = byte_runs::next_of(data, i, count, kBoxBytes[0].byte, kBoxBytes[1].byte, kBoxBytes[2].byte);
        if (i >= count) break;
        const unsigned char x = data[i];
        const unsigned char before = i > 0 ? data[i - 1] : 0;
        const unsigned char after = i + 1 < count ? data[i + 1] : 0;
        if (before == x || after == x || other_box(before) || other_box(after)) continue;
        for (const BoxByte& b : kBoxBytes)
            if (x == b.byte) runs_only &= uint8_t(~b.bit);
    }
    ScanResult r = scan;
    r.mask[kStyleAnsi] &= uint8_t(~runs_only);
    return r;
}

Detection detect_source(const ScanResult& scan, const unsigned char* data, long count, int mode) {
    ScanResult r = without_box_runs(scan, data, count);
    // The LaTeX mode counts every spelling of a letter (\"a, {\ss}, ...),
    // beyond the scan's "a pairs.
    if (is_candidate(kStyleLatex, mode)) r.mask[kStyleLatex] = latex_letters(data, count);
    return decide_with(r, mode, data, count);
}

uint8_t letters_found(int style, uint8_t mask) {
    if (style != kStyleNative) return mask;
    // The native scan has ö in the ü bit and ü in the ö bit.
    const uint8_t swapped = kBitUe | kBitOe;
    const bool ue = mask & kBitOe, oe = mask & kBitUe;
    return uint8_t((mask & ~swapped) | (ue ? kBitUe : 0) | (oe ? kBitOe : 0));
}
