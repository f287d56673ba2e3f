#include "charmap.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kStandIn = '?';

}  // namespace

DecodedChar decode_utf8(const unsigned char* data, int64_t at, int64_t n) {
    const unsigned c = data[at];
    // The bound is tested first, so a character cut off at n is rejected without reading past it.
    auto cont = [&](int64_t k) { return k < n && (data[k] & 0xC0) == 0x80; };
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they are refused as lead bytes.
    if (c >= 0xC2 && c <= 0xDF) {
        if (!cont(at + 1)) return {0, 0};
        return {char32_t((c & 0x1F) << 6 | (data[at + 1] & 0x3F)), 2};
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(at + 1) || !cont(at + 2)) return {0, 0};
        const char32_t cp = (c & 0x0F) << 12 | (data[at + 1] & 0x3F) << 6 | (data[at + 2] & 0x3F);
        // No overlong form, no surrogate.
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
        return {cp, 3};
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(at + 1) || !cont(at + 2) || !cont(at + 3)) return {0, 0};
        const char32_t cp = (c & 0x07) << 18 | (data[at + 1] & 0x3F) << 12 |
                            (data[at + 2] & 0x3F) << 6 | (data[at + 3] & 0x3F);
        // F4 90 80 80 would give 0x110000, the value of kNotUtf8; the upper bound keeps the two
        // apart.
        if (cp < 0x10000 || cp > 0x10FFFF) return {0, 0};
        return {cp, 4};
    }
    return {0, 0};
}

int encode_utf8(char32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | cp >> 6);
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | cp >> 12);
        out[1] = char(0x80 | (cp >> 6 & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | cp >> 18);
    out[1] = char(0x80 | (cp >> 12 & 0x3F));
    out[2] = char(0x80 | (cp >> 6 & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

CharacterMap::CharacterMap(Fallback fallback, const char* set_name)
    : fFallback(fallback), fSetName(set_name), fPageOf(kPages, 0), fPool(kPoolSlack, 0) {}

bool CharacterMap::lists(char32_t cp) const { return find(cp) != nullptr; }

void CharacterMap::add(char32_t cp, std::string_view bytes, bool stand_in) {
    if (cp < 0x80 || cp >= 0x110000 || bytes.size() > kMostBytes || lists(cp)) return;
    uint16_t& page = fPageOf[cp >> kPageBits];
    if (page == 0) {
        fEntries.resize(fEntries.size() + (1u << kPageBits), Entry{0, 0, false, false});
        // Taken after growing: the first page makes 128 entries and gets number 1, so 0 still
        // means no page.
        page = uint16_t(fEntries.size() >> kPageBits);
    }
    // The pool keeps its slack at the end: the new output goes before it.
    const size_t offset = fPool.size() - kPoolSlack;
    fPool.insert(fPool.begin() + std::ptrdiff_t(offset), bytes.begin(), bytes.end());
    fEntries[(size_t(page - 1) << kPageBits) + (cp & kPageMask)] =
        Entry{uint32_t(offset), uint8_t(bytes.size()), stand_in, true};
}

void CharacterMap::Tally::join(const Tally& other) {
    if (other.count == 0) return;
    if (count == 0 || other.first_at < first_at) {
        first_at = other.first_at;
        first = other.first;
    }
    count += other.count;
}

char* CharacterMap::encode_any(const unsigned char* data, int64_t at, int64_t n, char* out,
                               int64_t* next, Tally& tally) const {
    const DecodedChar d = decode_utf8(data, at, n);
    auto count_stand_in = [&](char32_t cp) {
        if (tally.count++ == 0) {
            tally.first_at = at;
            tally.first = cp;
        }
    };
    if (d.length == 0) {
        // Not UTF-8: this byte alone, as the replacement character.
        *next = at + 1;
        count_stand_in(kNotUtf8);
        *out = kStandIn;
        return out + 1;
    }
    *next = at + d.length;
    if (const Entry* e = find(d.cp)) {
        if (e->stand_in) count_stand_in(d.cp);
        // Copies 16 bytes whatever the length: the pool's slack covers the last output, and only
        // e->length of them count.
        std::memcpy(out, fPool.data() + e->offset, kPoolSlack);
        return out + e->length;
    }
    switch (fFallback) {
        case kFallbackCopy:
            std::memcpy(out, data + at, size_t(d.length));
            return out + d.length;
        case kFallbackReference:
            // U+20AC becomes "&#8364;" and out advances by 7. The longest reference, "&#1114111;",
            // has 10 characters, so nothing is cut off.
            return out + std::snprintf(out, kMostBytes + 1, "&#%u;", unsigned(d.cp));
        case kFallbackStandIn:
            break;
    }
    count_stand_in(d.cp);
    *out = kStandIn;
    return out + 1;
}
