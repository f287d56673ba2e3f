// Deterministic German text for the benchmarks: sentences drawn by a seeded
// generator from a word list of our own, wrapped at 72 columns, in UTF-8
// with LF line ends.  The same text in code page 437 with CR LF is derived
// from it, so both inputs hold the same words.
#pragma once

#include <cstdint>
#include <string>

namespace umxbench {

class GermanText {
public:
    explicit GermanText(uint64_t seed) : fState(seed) {}

    // Appends one paragraph (lines ended by LF, then an empty line) in
    // UTF-8 to `out`.
    void paragraph(std::string& out);

private:
    uint64_t next();
    unsigned below(unsigned n) { return unsigned(next() % n); }
    void sentence(std::string& words);
    uint64_t fState;
};

// At least `bytes` bytes of whole paragraphs in UTF-8.
std::string utf8_text(size_t bytes, uint64_t seed);

// The same text in code page 437 with CR LF line ends.  Only the
// characters the generator writes are mapped (ASCII, ä ö ü Ä Ö Ü ß).
std::string to_cp437_crlf(const std::string& utf8);

}  // namespace umxbench
