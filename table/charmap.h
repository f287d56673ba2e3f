// What an export writes for each character of UTF-8 text from U+0080 on.
//
// The translation table works byte by byte, which suits an 8-bit source
// but not UTF-8: an entry chosen by a continuation byte alone acts on
// every character that ends in that byte.  An export therefore decodes
// each character and looks up its code point here.  Characters below
// U+0080 never reach the map: the table's entries write them (line ends,
// tabs, control characters).
//
// A character the map does not list gets the map's fallback: a stand-in
// "?", a decimal character reference, or the character's own bytes.  A
// listed character is either one of the target's own (written as the
// target writes it) or a stand-in; stand-ins are counted.  Bytes that are
// not well-formed UTF-8 (an export only runs on text that is, unless the
// source is stated) are each written as a stand-in "?".
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

class CharacterMap {
public:
    enum Fallback : uint8_t {
        kFallbackStandIn,   // "?", counted
        kFallbackReference, // "&#N;" with the decimal code point
        kFallbackCopy,      // the character's own UTF-8 bytes
    };
    // The most bytes one character's output may have.
    static constexpr size_t kMostBytes = 15;

    // `set_name`: the target, as the messages name it ("code page 437").
    CharacterMap(Fallback fallback, const char* set_name);
    const char* set_name() const { return fSetName; }

    // Lists `cp` (U+0080 or above) with its output `bytes` (at most
    // kMostBytes); a stand-in is counted when written.  A character listed
    // again keeps its first output.
    void add(char32_t cp, std::string_view bytes, bool stand_in);
    bool lists(char32_t cp) const;
    Fallback fallback() const { return fFallback; }

    // Whether `ok` holds for the output of every listed character (its
    // bytes, as a std::string_view): what a caller that must know every
    // byte the map may write looks at, with fallback().
    template <class Ok>
    bool every_output(Ok ok) const {
        for (const Entry& e : fEntries)
            if (e.listed && !ok(std::string_view(fPool.data() + e.offset, e.length))) return false;
        return true;
    }

    // The first stand-in of a tally when it is a byte that is not UTF-8.
    static constexpr char32_t kNotUtf8 = 0x110000;

    // What one conversion wrote as stand-ins: how many, and the first one
    // (its code point and its byte offset in the input).  Pieces of one
    // input translated apart are joined with `join`, in any order.
    struct Tally {
        int64_t count = 0;
        int64_t first_at = -1;
        char32_t first = 0;
        void join(const Tally& other);
    };

    // Writes the character that starts at data[at] (a byte of 0x80 or
    // more; the data ends at n) to `out`, which has room for kMostBytes + 1
    // bytes, and returns where the output goes on; *next is the input
    // position after the character.
    char* encode(const unsigned char* data, int64_t at, int64_t n, char* out, int64_t* next,
                 Tally& tally) const {
        // Inline, the common case of German text: a two-byte character
        // (U+0080..U+07FF) that the set holds; everything else goes the
        // whole way.
        const unsigned c = data[at];
        if (c >= 0xC2 && c <= 0xDF && at + 1 < n && (data[at + 1] & 0xC0) == 0x80) {
            const Entry* e = find(char32_t((c & 0x1F) << 6 | (data[at + 1] & 0x3F)));
            if (e && !e->stand_in) {
                *next = at + 2;
                std::memcpy(out, fPool.data() + e->offset, kPoolSlack);
                return out + e->length;
            }
        }
        return encode_any(data, at, n, out, next, tally);
    }

private:
    // One listed character: its output in fPool, and whether it is a
    // stand-in.  Length 0 and no stand-in: not listed.
    struct Entry {
        uint32_t offset;
        uint8_t length;
        bool stand_in;
        bool listed;
    };
    static constexpr unsigned kPageBits = 7;
    static constexpr unsigned kPageMask = (1u << kPageBits) - 1;
    static constexpr unsigned kPages = (0x110000 >> kPageBits);
    // Room behind the last output, so that every output is copied with one
    // fixed-size move.
    static constexpr size_t kPoolSlack = 16;
    const Entry* find(char32_t cp) const {
        if (cp >= 0x110000) return nullptr;
        const uint16_t page = fPageOf[cp >> kPageBits];
        if (page == 0) return nullptr;
        const Entry& e = fEntries[(size_t(page - 1) << kPageBits) + (cp & kPageMask)];
        return e.listed ? &e : nullptr;
    }
    // encode() for every character: stand-ins counted, bytes that are not
    // UTF-8, the fallback.
    char* encode_any(const unsigned char* data, int64_t at, int64_t n, char* out, int64_t* next,
                     Tally& tally) const;

    Fallback fFallback;
    const char* fSetName;
    // Page of cp >> kPageBits: 0 for none, else its index + 1 in fEntries
    // (each page 1 << kPageBits entries).
    std::vector<uint16_t> fPageOf;
    std::vector<Entry> fEntries;
    std::vector<char> fPool;
};

// Decodes one well-formed UTF-8 character at data[at] (ending before n):
// its code point and length, or length 0 for a byte that starts none.
struct DecodedChar {
    char32_t cp;
    int length;
};
DecodedChar decode_utf8(const unsigned char* data, int64_t at, int64_t n);

// The UTF-8 bytes of `cp` into `out` (room for 4); returns their count.
int encode_utf8(char32_t cp, char* out);
