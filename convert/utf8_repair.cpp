#include "utf8_repair.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "Utf8.h"
#include "byte_runs.h"
#include "detect.h"
#include "kernels.h"
#include "parallel.h"
#include "profile_rows.h"

namespace {

// From this size on a whole-text pass here is made in parts at once, as
// the scan is.
constexpr long kSplitFrom = 8L << 20;

// Characters German text holds beyond ASCII, in any of the sets it came
// from: Latin-1's, code page 1252's punctuation, Greek letters (437 and the
// Atari have some), arrows, mathematics, box drawing, ligatures, emoji.
// Left out: what bytes of an 8-bit text make as UTF-8 by chance, measured
// on 437's frames (─┐ is C4 BF, U+013F; ═╗ CD BB, U+037B), Mac's quotes
// before capitals (“Ä is D2 80, U+0480) and Latin-1's letters before
// signs (ß« DF AB, U+07EB; ä°± and the like make CJK).
bool is_german_text_character(uint32_t cp) {
    if (cp >= 0xA0 && cp <= 0xFF) return true;
    if (cp >= 0x100 && cp <= 0x17F) return !(cp >= 0x134 && cp <= 0x13F);  // Latin Extended-A
    switch (cp) {
        case 0x80: case 0x192: case 0x2C6: case 0x2C7: case 0x2C9: case 0x2D8: case 0x2D9:
        case 0x2DA: case 0x2DB: case 0x2DC: case 0x2DD: case 0xFB01: case 0xFB02: case 0xFEFF:
        case 0xFFFD:
            return true;
        default: break;
    }
    if ((cp >= 0x391 && cp <= 0x3A9) || (cp >= 0x3B1 && cp <= 0x3C9)) return true;  // Greek
    if (cp >= 0x2000 && cp <= 0x206F) return true;  // punctuation: – „ “ … ‹ ›
    if (cp >= 0x20A0 && cp <= 0x20BF) return true;  // currency: €
    if (cp >= 0x2100 && cp <= 0x214F) return true;  // letterlike: ™ №
    if (cp >= 0x2190 && cp <= 0x23FF) return true;  // arrows, mathematics, technical
    if (cp >= 0x2500 && cp <= 0x27BF) return true;  // box drawing, shapes, signs
    if (cp >= 0x1F300 && cp <= 0x1FAFF) return true;  // emoji
    return false;
}

bool is_ascii_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Code page 1252 leaves these five undefined.
bool undefined_in_1252(unsigned char c) {
    return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

const umx_profiles::ImportCells& cells_of(int32_t set) {
    switch (set) {
        case kStyleTos: return umx_profiles::kTosImport;
        case kStylePc: return umx_profiles::kPcImport;
        case kStyleMac: return umx_profiles::kMacImport;
        case kStyleAnsi: return umx_profiles::kAnsiImport;
        default: return umx_profiles::kWinImport;
    }
}

// The byte Windows 1252 or ISO 8859-1 gives `cp`, or -1: what a text
// encoded twice was read as.  ISO 8859-1 has every code point from U+0080
// to U+00FF; 1252 puts these in its range 80..9F.
int byte_read_as(uint32_t cp) {
    if (cp >= 0x80 && cp <= 0xFF) return int(cp);
    static constexpr struct {
        uint16_t cp;
        uint8_t byte;
    } kWin[] = {
        {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85},
        {0x2020, 0x86}, {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A},
        {0x2039, 0x8B}, {0x0152, 0x8C}, {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92},
        {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97},
        {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B}, {0x0153, 0x9C},
        {0x017E, 0x9E}, {0x0178, 0x9F},
    };
    for (const auto& w : kWin)
        if (w.cp == cp) return w.byte;
    return -1;
}

// A character a text encoded twice is read back into: one that Windows
// 1252 holds (ISO 8859-1's from U+00A0 on, and 1252's signs).  Others
// that a character before signs happens to make (Ä« is U+012B, ß« U+07EB)
// are no such text.
bool is_twice_character(uint32_t cp) { return cp >= 0xA0 && byte_read_as(cp) >= 0; }

// The German letters and signs whose UTF-8 read through 1252 or ISO
// 8859-1 tells a text encoded twice: at least one of them is read back.
bool is_german_letter_or_sign(uint32_t cp) {
    switch (cp) {
        case 0xE4: case 0xF6: case 0xFC: case 0xC4: case 0xD6: case 0xDC: case 0xDF:  // äöüÄÖÜß
        case 0x201E: case 0x201C: case 0x201D: case 0x201A: case 0x2018: case 0x2019:  // „“”‚‘’
        case 0x2013: case 0x2014: case 0x2026: case 0x20AC: case 0xA7: case 0xB0:       // –—…€§°
        case 0xAB: case 0xBB:                                                           // «»
            return true;
        default: return false;
    }
}

// How many bytes a UTF-8 sequence led by `lead` has (0: no lead).
int sequence_length(int lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Where the first sequence of two characters or more may begin that a
// round reads back, or `count`: its lead is read as a byte from C2 to F4,
// which only U+00C2..U+00F4 are (C3 82..C3 B4), and the character after
// it as one from 80 to BF, whose UTF-8 begins with C2 (U+0080..U+00BF),
// C5, C6, CB or E2 (1252's signs).  No sequence holds C3 past its first
// byte, so the walk from the start steps on this place too, and reads
// nothing back and refuses nothing before it.
// German UTF-8 holds C3 every few words (ä ß Ä Ö Ü are C3 82..C3 B4 too):
// the three bytes are looked at sixteen places at a time, and a large
// text's places in parts at once (first_twice_lead_in_parts).
long first_twice_lead(const unsigned char* data, long count);

}  // namespace

long first_twice_lead_in_parts(const unsigned char* data, long count, unsigned parts) {
    static constexpr unsigned char kSignLeads[] = {0xC2, 0xC5, 0xC6, 0xCB, 0xE2};
    parts = std::clamp(parts, 1u, kMaxParallel);
    // Part k looks at the places [k * count / parts, (k + 1) * count / parts),
    // the last two bytes of its last one in the next part's.
    long found[kMaxParallel];
    run_in_parallel(parts, [&](unsigned k) {
        const long from = long(k) * (count / long(parts));
        const long to = k + 1 == parts ? count : long(k + 1) * (count / long(parts));
        const long end = std::min(count, to + 2);
        const long at = byte_runs::next_triple(data, from, end, 0xC3, 0x82, 0xB4, kSignLeads);
        found[k] = at < end ? at : count;
    });
    for (unsigned k = 0; k < parts; ++k)
        if (found[k] < count) return found[k];
    return count;
}

namespace {

long first_twice_lead(const unsigned char* data, long count) {
    const ThreadShare share(count >= kSplitFrom ? kMaxParallel : 1);
    return first_twice_lead_in_parts(data, count, share.count());
}

// One round of read_twice_encoded.  -1: a sequence that does not read
// back where all_or_nothing asks for every one.
long twice_round(const unsigned char* data, long count, bool all_or_nothing, std::string& out,
                 bool* gave_german, bool whole_walk) {
    struct Char {
        long at;
        size_t n;
        int byte;  // its 1252 or 8859-1 byte, or -1
    };
    auto char_at = [&](long at) {
        uint32_t cp = 0;
        const size_t n = umx::decode_utf8(data + at, size_t(count - at), &cp);
        return Char{at, n ? n : 1, n ? byte_read_as(cp) : -1};
    };
    long read_back = 0;
    long kept = 0;
    bool german = false;
    std::string result;
    for (long at = whole_walk ? 0 : first_twice_lead(data, count);;) {
        at = byte_runs::next_non_ascii(data, at, count);
        if (at >= count) break;
        const Char lead = char_at(at);
        const int length = lead.byte >= 0 ? sequence_length(lead.byte) : 0;
        long next = at + long(lead.n);
        if (length == 0 || next >= count) {
            at = next;
            continue;
        }
        unsigned char bytes[4] = {uint8_t(lead.byte)};
        int have = 1;
        long end = next;
        while (have < length && end < count) {
            const Char c = char_at(end);
            if (c.byte < 0x80 || c.byte > 0xBF) break;
            bytes[have++] = uint8_t(c.byte);
            end += long(c.n);
        }
        if (have == 1) {  // a letter before plain text: no sequence
            at = next;
            continue;
        }
        uint32_t cp = 0;
        const bool reads_back = have == length &&
                                umx::decode_utf8(bytes, size_t(have), &cp) == size_t(have) &&
                                is_twice_character(cp);
        if (!reads_back) {
            if (all_or_nothing) return -1;
            at = next;
            continue;
        }
        result.append(reinterpret_cast<const char*>(data + kept), size_t(at - kept));
        result.append(reinterpret_cast<const char*>(bytes), size_t(have));
        kept = at = end;
        ++read_back;
        german = german || is_german_letter_or_sign(cp);
    }
    if (read_back == 0) return 0;
    *gave_german = german;
    result.append(reinterpret_cast<const char*>(data + kept), size_t(count - kept));
    out = std::move(result);
    return read_back;
}

// Calls `stray(at)` for each byte of data[0, count) that is no part of a
// well-formed UTF-8 sequence, and `character(cp)` for each sequence of two
// bytes or more.
template <class Stray, class Character>
void walk_utf8(const unsigned char* data, long count, Stray stray, Character character) {
    for (long at = 0;;) {
        at = byte_runs::next_non_ascii(data, at, count);
        if (at >= count) break;
        uint32_t cp = 0;
        const size_t n = umx::decode_utf8(data + at, size_t(count - at), &cp);
        if (n == 0) {
            stray(at++);
        } else {
            character(cp);
            at += long(n);
        }
    }
}

}  // namespace

namespace {

StrayBytes stray_bytes_in(const unsigned char* data, long count) {
    StrayBytes s;
    walk_utf8(
        data, count,
        [&](long at) {
            if (s.count++ == 0) s.first_at = at;
        },
        [&](uint32_t cp) { ++(is_german_text_character(cp) ? s.letters : s.odd); });
    return s;
}

}  // namespace

StrayBytes find_stray_bytes_in_parts(const unsigned char* data, long count, unsigned parts) {
    parts = std::clamp(parts, 1u, kMaxParallel);
    // Each part begins on an ASCII byte, which no sequence holds, so the
    // walk from the start steps on it too: the parts' counts add up to the
    // whole walk's.
    long begin[kMaxParallel + 1];
    begin[0] = 0;
    for (unsigned k = 1; k < parts; ++k) {
        long at = std::max(begin[k - 1], long(k) * (count / long(parts)));
        while (at < count && data[at] >= 0x80) ++at;
        begin[k] = at;
    }
    begin[parts] = count;
    StrayBytes found[kMaxParallel];
    run_in_parallel(parts, [&](unsigned k) {
        found[k] = stray_bytes_in(data + begin[k], begin[k + 1] - begin[k]);
    });
    StrayBytes s;
    for (unsigned k = 0; k < parts; ++k) {
        if (s.count == 0 && found[k].count > 0) s.first_at = begin[k] + found[k].first_at;
        s.count += found[k].count;
        s.letters += found[k].letters;
        s.odd += found[k].odd;
    }
    return s;
}

StrayBytes find_stray_bytes(const unsigned char* data, long count) {
    const ThreadShare share(count >= kSplitFrom ? kMaxParallel : 1);
    return find_stray_bytes_in_parts(data, count, share.count());
}

namespace {

bool is_lead(unsigned char c) { return c >= 0xC2 && c <= 0xF4; }
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The counts of the bytes data[from, to), a lead's look-ahead at data[to]
// where that is below `count`.
HighBytes count_high_plain(const unsigned char* data, long from, long to, long count) {
    HighBytes h;
    for (long i = from; i < to; ++i) {
        h.high += data[i] >= 0x80;
        h.leads += is_lead(data[i]) && i + 1 < count && is_continuation(data[i + 1]);
    }
    return h;
}

#ifdef UMX_VECTOR_KERNELS
// A vector at p and the one a byte after it (p + 1 + width <= the end).
// The leads C2..F4 are 42..74 with the top bit flipped, signed; the
// continuations 80..BF are the bytes below C0 as signed (-64).  Vectors
// without a high byte, most of a German text, are passed over whole.
__attribute__((target("sse2"))) HighBytes count_high_sse2(const unsigned char* data, long from,
                                                          long to, long count) {
    HighBytes h;
    long i = from;
    const __m128i flip = _mm_set1_epi8(char(0x80)), below_lead = _mm_set1_epi8(0x41),
                  past_lead = _mm_set1_epi8(0x75), continuation = _mm_set1_epi8(char(0xC0));
    for (; i + 17 <= count && i + 16 <= to; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const unsigned high = unsigned(_mm_movemask_epi8(v));
        if (!high) continue;
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
        const __m128i x = _mm_xor_si128(v, flip);
        const __m128i lead = _mm_and_si128(_mm_cmpgt_epi8(x, below_lead), _mm_cmplt_epi8(x, past_lead));
        const __m128i pair = _mm_and_si128(lead, _mm_cmplt_epi8(next, continuation));
        h.high += std::popcount(high);
        h.leads += std::popcount(unsigned(_mm_movemask_epi8(pair)));
    }
    const HighBytes rest = count_high_plain(data, i, to, count);
    return {h.high + rest.high, h.leads + rest.leads};
}

__attribute__((target("avx2"))) HighBytes count_high_avx2(const unsigned char* data, long from,
                                                          long to, long count) {
    HighBytes h;
    long i = from;
    const __m256i flip = _mm256_set1_epi8(char(0x80)), below_lead = _mm256_set1_epi8(0x41),
                  past_lead = _mm256_set1_epi8(0x75), continuation = _mm256_set1_epi8(char(0xC0));
    for (; i + 33 <= count && i + 32 <= to; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        const unsigned high = unsigned(_mm256_movemask_epi8(v));
        if (!high) continue;
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 1));
        const __m256i x = _mm256_xor_si256(v, flip);
        const __m256i lead =
            _mm256_and_si256(_mm256_cmpgt_epi8(x, below_lead), _mm256_cmpgt_epi8(past_lead, x));
        const __m256i pair = _mm256_and_si256(lead, _mm256_cmpgt_epi8(continuation, next));
        h.high += std::popcount(high);
        h.leads += std::popcount(unsigned(_mm256_movemask_epi8(pair)));
    }
    const HighBytes rest = count_high_plain(data, i, to, count);
    return {h.high + rest.high, h.leads + rest.leads};
}
#endif

HighBytes count_high(const unsigned char* data, long from, long to, long count) {
#ifdef UMX_VECTOR_KERNELS
    switch (kernel_in_use()) {
        case Kernel::kAvx2: return count_high_avx2(data, from, to, count);
        case Kernel::kSsse3: return count_high_sse2(data, from, to, count);
        case Kernel::kPlain: break;
    }
#endif
    return count_high_plain(data, from, to, count);
}

}  // namespace

HighBytes count_high_bytes_plain(const unsigned char* data, long count) {
    return count_high_plain(data, 0, count, count);
}

HighBytes count_high_bytes(const unsigned char* data, long count) {
    const ThreadShare share(count >= kSplitFrom ? kMaxParallel : 1);
    const unsigned parts = share.count();
    HighBytes found[kMaxParallel];
    run_in_parallel(parts, [&](unsigned k) {
        found[k] = count_high(data, long(k) * (count / long(parts)),
                              k + 1 == parts ? count : long(k + 1) * (count / long(parts)), count);
    });
    HighBytes h;
    for (unsigned k = 0; k < parts; ++k) {
        h.high += found[k].high;
        h.leads += found[k].leads;
    }
    return h;
}

bool too_few_sequences(const HighBytes& counted) { return 5 * counted.leads < counted.high; }

bool is_utf8_with_stray_bytes(const StrayBytes& stray) {
    return stray.count > 0 && stray.odd == 0 && stray.letters >= stray.count;
}

int32_t stray_byte_set(const unsigned char* data, long count) {
    // 1252 unless a stray byte is none of its characters, or a sign of its
    // range 80..9F stands between two letters where a letter belongs: then
    // the set whose German letters the stray bytes are, as detection finds
    // it in them alone.
    std::string strays;
    bool not_1252 = false;
    walk_utf8(
        data, count,
        [&](long at) {
            const unsigned char c = data[at];
            const bool between_letters = at > 0 && at + 1 < count && is_ascii_letter(data[at - 1]) &&
                                         is_ascii_letter(data[at + 1]);
            if (undefined_in_1252(c) || (c <= 0x9F && between_letters)) not_1252 = true;
            strays += char(c);
            strays += ' ';
        },
        [](uint32_t) {});
    if (!not_1252) return kStyleWin;
    const auto* bytes = reinterpret_cast<const unsigned char*>(strays.c_str());
    const Detection d = detect_source(scan_data(bytes, long(strays.size())), bytes,
                                      long(strays.size()), kModeImport);
    // Where the Atari set and 437 share the letters and nothing tells them
    // apart, the commoner DOS set is named; both read them alike.
    if (d.style == kStyleTos && d.rule == kRuleTie) return kStylePc;
    return d.style == kStyleTos || d.style == kStylePc || d.style == kStyleMac ? d.style : kStyleWin;
}

void read_stray_bytes(const unsigned char* data, long count, int32_t set, std::string& out) {
    const umx_profiles::UpperHalf& upper = cells_of(set).upper;
    long kept = 0;
    walk_utf8(
        data, count,
        [&](long at) {
            out.append(reinterpret_cast<const char*>(data + kept), size_t(at - kept));
            out += reinterpret_cast<const char*>(upper[size_t(data[at] - 0x80)]);
            kept = at + 1;
        },
        [](uint32_t) {});
    out.append(reinterpret_cast<const char*>(data + kept), size_t(count - kept));
}

const char* stray_set_name(int32_t set) {
    switch (set) {
        case kStyleTos: return "the Atari ST character set";
        case kStylePc: return "code page 437";
        case kStyleMac: return "the Mac character set";
        case kStyleAnsi: return "ISO 8859-1";
        default: return "code page 1252";
    }
}

long read_twice_encoded(const unsigned char* data, long count, bool all_or_nothing,
                        std::string& out, bool whole_walk) {
    // Three rounds read back a text encoded four times; more is not met.
    constexpr int kRounds = 3;
    long total = 0;
    bool german = false;
    std::string current;
    for (int round = 0; round < kRounds; ++round) {
        std::string next;
        bool gave_german = false;
        const long n = twice_round(data, count, all_or_nothing, next, &gave_german, whole_walk);
        if (n < 0 && round == 0) return 0;
        if (n <= 0) break;
        total = n;  // the characters the last round gave
        german = gave_german;
        current = std::move(next);
        data = reinterpret_cast<const unsigned char*>(current.data());
        count = long(current.size());
    }
    // Read back, the text must show German letters or signs where it
    // showed their UTF-8 (a text that merely holds "Ã©" stays as it is).
    if (total == 0 || (all_or_nothing && !german)) return 0;
    out = std::move(current);
    return total;
}

Utf8Repair repair_utf8(const unsigned char* data, long count, bool not_utf8, bool sequences,
                       int32_t stated, bool sign_leads) {
    Utf8Repair r;
    if (count <= 0) return r;
    // Stated as UTF-8, the text is taken as it is: a caller that names the
    // source handles what is no UTF-8 itself (Python's error handlers).
    const bool stated_twice = stated == kStyleTwice;
    if (stated != kStyleNone && !stated_twice) return r;
    const unsigned char* utf8 = data;
    long utf8_count = count;
    std::string strays_read;
    if (not_utf8) {
        // Named as encoded twice, its stray bytes are read whatever else it
        // holds: written raw they would make the result no UTF-8.  Else text
        // without a sequence of two bytes has stray bytes only, and no
        // letter to outweigh them.
        if (!stated_twice && (!sequences || too_few_sequences(count_high_bytes(data, count))))
            return r;
        const StrayBytes stray = find_stray_bytes(data, count);
        if (!stated_twice && !is_utf8_with_stray_bytes(stray)) return r;
        r.kind = Utf8Repair::kStrayBytes;
        r.count = stray.count;
        r.first_at = stray.first_at;
        r.set = stray_byte_set(data, count);
        read_stray_bytes(data, count, r.set, strays_read);
        utf8 = reinterpret_cast<const unsigned char*>(strays_read.data());
        utf8_count = long(strays_read.size());
    }
    if (stated == kStyleNone || stated_twice) {
        // Cheap first looks: every sequence read back starts with the UTF-8
        // of a character from U+00C2 to U+00F4 (Â Ã ... ô), lead C3, and
        // goes on with that of one from 80 to BF, led by a sign lead (the
        // scan's mark, of the text before its stray bytes were read).
        const bool signs = sign_leads || r.kind == Utf8Repair::kStrayBytes;
        const void* c3 = signs ? std::memchr(utf8, 0xC3, size_t(utf8_count)) : nullptr;
        std::string twice;
        const long n = c3 ? read_twice_encoded(utf8, utf8_count, !stated_twice, twice) : 0;
        if (n > 0) {
            if (r.kind == Utf8Repair::kNone) r.kind = Utf8Repair::kTwice;
            // Stray bytes and sequences encoded twice in one text: told as
            // the stray bytes, which are the uncertain part.
            if (r.kind == Utf8Repair::kTwice) r.count = n;
            r.text = std::move(twice);
            return r;
        }
    }
    if (r.kind == Utf8Repair::kStrayBytes) r.text = std::move(strays_read);
    return r;
}
