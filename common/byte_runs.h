// Finding the next byte a byte loop stops at, sixteen bytes at a time
// (SSE2, which every x86-64 has) or eight (in a 64-bit word): the
// passes over a whole text that look only at a few kinds of byte (those
// from 0x80 on, LaTeX's marks, the start of UTF-8 encoded twice) spend
// most of their time passing over plain ASCII.  Each fast form has its plain loop beside it, which the
// fast-path tests compare it with.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace byte_runs {

inline constexpr uint64_t kOnes = 0x0101010101010101ull;
inline constexpr uint64_t kHighs = 0x8080808080808080ull;

// The high bit of the lowest byte of `w` that is zero is set, and no bit
// below it (bits above may be set by the borrow: only the lowest counts).
inline uint64_t zero_bytes(uint64_t w) { return (w - kOnes) & ~w & kHighs; }

// The place in data[0, count) of the lowest byte that `marks` flags in the
// eight bytes at `at`.
inline long lowest(long at, uint64_t marks) { return at + long(std::countr_zero(marks) >> 3); }

inline uint64_t word_at(const unsigned char* data, long at) {
    uint64_t w;
    std::memcpy(&w, data + at, 8);
    return w;
}

inline constexpr bool kWords = std::endian::native == std::endian::little;

#ifdef __SSE2__
inline __m128i vector_at(const unsigned char* data, long at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
}
inline long lowest16(long at, int mask) { return at + long(std::countr_zero(unsigned(mask))); }
#endif

// The first place from `at` on where data[0, count) holds a byte from
// 0x80 on, or `count`.
inline long next_non_ascii_plain(const unsigned char* data, long at, long count) {
    while (at < count && data[at] < 0x80) ++at;
    return at;
}

inline long next_non_ascii(const unsigned char* data, long at, long count) {
#ifdef __SSE2__
    for (; at + 16 <= count; at += 16)
        if (const int high = _mm_movemask_epi8(vector_at(data, at))) return lowest16(at, high);
#endif
    if constexpr (kWords) {
        for (; at + 8 <= count; at += 8)
            if (const uint64_t high = word_at(data, at) & kHighs) return lowest(at, high);
    }
    return next_non_ascii_plain(data, at, count);
}

// The first place from `at` on where data[0, count) holds a control byte
// (below 0x20), or `count`.
inline long next_control_plain(const unsigned char* data, long at, long count) {
    while (at < count && data[at] >= 0x20) ++at;
    return at;
}

inline long next_control(const unsigned char* data, long at, long count) {
#ifdef __SSE2__
    const __m128i below = _mm_set1_epi8(0x1F);
    for (; at + 16 <= count; at += 16) {
        const __m128i v = vector_at(data, at);
        // min(v, 1F) == v where v is below 0x20.
        if (const int low = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, below), v)))
            return lowest16(at, low);
    }
#endif
    if constexpr (kWords) {
        for (; at + 8 <= count; at += 8) {
            const uint64_t w = word_at(data, at);
            // A byte below 0x20 borrows; the lowest flag is exact.
            if (const uint64_t low = (w - kOnes * 0x20) & ~w & kHighs) return lowest(at, low);
        }
    }
    return next_control_plain(data, at, count);
}

// The first place from `at` on where data[0, count) holds one of the
// bytes a, b or c, or `count`.
inline long next_of_plain(const unsigned char* data, long at, long count, unsigned char a,
                          unsigned char b, unsigned char c) {
    while (at < count && data[at] != a && data[at] != b && data[at] != c) ++at;
    return at;
}

inline long next_of(const unsigned char* data, long at, long count, unsigned char a,
                    unsigned char b, unsigned char c) {
#ifdef __SSE2__
    const __m128i va = _mm_set1_epi8(char(a)), vb = _mm_set1_epi8(char(b)), vc = _mm_set1_epi8(char(c));
    for (; at + 16 <= count; at += 16) {
        const __m128i v = vector_at(data, at);
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                                         _mm_cmpeq_epi8(v, vc));
        if (const int marks = _mm_movemask_epi8(hit)) return lowest16(at, marks);
    }
#endif
    if constexpr (kWords) {
        for (; at + 8 <= count; at += 8) {
            const uint64_t w = word_at(data, at);
            // Each term's lowest flag is exact, so the lowest of all three is.
            const uint64_t marks =
                zero_bytes(w ^ (kOnes * a)) | zero_bytes(w ^ (kOnes * b)) | zero_bytes(w ^ (kOnes * c));
            if (marks) return lowest(at, marks);
        }
    }
    return next_of_plain(data, at, count, a, b, c);
}

// The first place p from `at` on, with p + 3 <= count, where data[p] is
// `first`, data[p + 1] lies in [lo, hi] and data[p + 2] is one of the
// bytes of `third`; or `count`.
template <size_t kThirds>
long next_triple_plain(const unsigned char* data, long at, long count, unsigned char first,
                       unsigned char lo, unsigned char hi, const unsigned char (&third)[kThirds]) {
    for (; at + 3 <= count; ++at) {
        if (data[at] != first || data[at + 1] < lo || data[at + 1] > hi) continue;
        for (const unsigned char t : third)
            if (data[at + 2] == t) return at;
    }
    return count;
}

template <size_t kThirds>
long next_triple(const unsigned char* data, long at, long count, unsigned char first,
                 unsigned char lo, unsigned char hi, const unsigned char (&third)[kThirds]) {
#ifdef __SSE2__
    unsigned char third_lo = third[0], third_hi = third[0];
    for (const unsigned char t : third) {
        third_lo = t < third_lo ? t : third_lo;
        third_hi = t > third_hi ? t : third_hi;
    }
    const __m128i vfirst = _mm_set1_epi8(char(first)), vthird_lo = _mm_set1_epi8(char(third_lo)),
                  third_span = _mm_set1_epi8(char(third_hi - third_lo));
    // v - base, unsigned, no more than `width`: v lies in [base, base + width].
    auto within = [](__m128i v, __m128i base, __m128i width) {
        const __m128i d = _mm_sub_epi8(v, base);
        return _mm_cmpeq_epi8(_mm_min_epu8(d, width), d);
    };
    // The 16 places from `at` on, whose third bytes end 18 bytes on.  The
    // first byte and the third's range sort out nearly all of them (in
    // German UTF-8 a letter of C3 is mostly followed by ASCII); the few
    // left are looked at one by one.
    for (; at + 18 <= count; at += 16) {
        int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(vector_at(data, at), vfirst));
        if (!hits) continue;
        hits &= _mm_movemask_epi8(within(vector_at(data, at + 2), vthird_lo, third_span));
        for (; hits; hits &= hits - 1) {
            const long p = lowest16(at, hits);
            if (data[p + 1] < lo || data[p + 1] > hi) continue;
            for (const unsigned char t : third)
                if (data[p + 2] == t) return p;
        }
    }
#endif
    return next_triple_plain(data, at, count, first, lo, hi, third);
}

}  // namespace byte_runs
