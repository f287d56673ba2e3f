// Helpers of the fast-path tests: text-like random data and the two
// translation loops run into strings.
#pragma once

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kernels.h"
#include "table_entry.h"
#include "table_harness.h"
#include "translate.h"

namespace fastpaths {

using Bytes = std::vector<unsigned char>;

// Bytes that text holds between its printable runs, and the lead bytes
// the export profiles give skip counts.
constexpr unsigned char kSpecial[] = {0x00, 0x09, 0x0A, 0x0D, 0x22, 0x7F, 0x81, 0x84,
                                      0x94, 0x9A, 0xB7, 0xC2, 0xC3, 0xCE, 0xE1, 0xE2, 0xFF};

// Text-like random data: mostly printable ASCII, the rest special or any
// byte at all.
inline Bytes random_text(std::mt19937& rng, size_t length) {
    Bytes b(length);
    for (auto& c : b) {
        const unsigned r = rng() % 100;
        if (r < 75)
            c = static_cast<unsigned char>(0x20 + rng() % 0x5F);
        else if (r < 92)
            c = kSpecial[rng() % sizeof kSpecial];
        else
            c = static_cast<unsigned char>(rng());
    }
    return b;
}

// Random UTF-8 text: mostly ASCII words, German letters, and characters
// of two, three and four bytes; with `damage`, one byte of it is then
// overwritten with any value, which mostly leaves it ill-formed.
inline Bytes random_utf8(std::mt19937& rng, size_t characters, bool damage) {
    static const char* const kChars[] = {
        "\xC3\xA4", "\xC3\xB6", "\xC3\xBC", "\xC3\x9F", "\xC3\x84", "\xC2\xB0",
        "\xC2\xB7", "\xE2\x80\x93", "\xE2\x82\xAC", "\xE2\x80\x9E", "\xED\x9F\xBF",
        "\xEF\xBF\xBD", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\r\n", "\""};
    Bytes b;
    for (size_t k = 0; k < characters; ++k) {
        if (rng() % 4) {
            b.push_back(static_cast<unsigned char>(0x20 + rng() % 0x5F));
        } else {
            const char* c = kChars[rng() % (sizeof kChars / sizeof *kChars)];
            b.insert(b.end(), c, c + std::char_traits<char>::length(c));
        }
    }
    if (damage && !b.empty()) b[rng() % b.size()] = static_cast<unsigned char>(rng());
    return b;
}

// The kernels of the scan and the translation loop this processor runs:
// each is checked against the plain reference.  Where it lacks one, the
// run says so once.
inline std::vector<Kernel> kernels_here() {
    std::vector<Kernel> here;
    for (Kernel kernel : kKernels) {
        if (kernel_runs_here(kernel)) {
            here.push_back(kernel);
            continue;
        }
        static bool told = false;
        if (!told) std::fprintf(stderr, "note: this processor runs no %s kernel\n", kernel_name(kernel));
        told = true;
    }
    return here;
}

inline Bytes all_byte_values() {
    Bytes b(256);
    for (int i = 0; i < 256; ++i) b[size_t(i)] = static_cast<unsigned char>(i);
    return b;
}

// What a loop wrote, with the stand-ins it counted (a character map's).
struct Written {
    std::string text;
    CharacterMap::Tally stand_ins;
    bool operator==(const Written& o) const {
        return text == o.text && stand_ins.count == o.stand_ins.count &&
               stand_ins.first_at == o.stand_ins.first_at && stand_ins.first == o.stand_ins.first;
    }
};

inline Written fast(const CompiledTable& compiled, const Bytes& in) {
    umxtest::StringSink sink;
    const CharacterMap::Tally t = compiled.translate(in.data(), long(in.size()), sink);
    return {sink.s, t};
}

inline Written plain(TableEntry* table, bool keepNul, const Bytes& in,
                     const CharacterMap* chars = nullptr) {
    umxtest::StringSink sink;
    const CharacterMap::Tally t =
        translate_plain(table, keepNul, in.data(), long(in.size()), sink, chars);
    return {sink.s, t};
}

}  // namespace fastpaths
