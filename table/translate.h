// The translation loop: every input byte is replaced by its entry's
// string, and an entry with a skip count swallows that many following
// bytes, which are not looked at.  A lead byte too near the end for its
// skip count still writes its string, and the loop ends.
//
// The table is flattened once per file into fixed 16-byte slots with
// their lengths, so the loop costs one lookup and one fixed-size copy per
// byte, and runs of bytes that the table maps to themselves are copied as
// blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mt.h"

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const char* bytes, size_t count) = 0;
};

class CompiledTable {
public:
    // keepNul: write a NUL byte before entry 0's string for each input
    // NUL (the table itself can never produce one).
    CompiledTable(mt* table, bool keepNul);

    // Translates data[0, length) into `sink`.  A length of 0 or below
    // writes nothing.
    void translate(const unsigned char* data, long length, ByteSink& sink) const;

private:
    struct alignas(16) Slot {
        char bytes[16];
    };
    Slot fSlot[256];
    uint8_t fLength[256];
    int32_t fSkip[256];
    bool fIdentity[256];  // writes exactly its own byte and swallows nothing
};

// Plain one-entry-at-a-time loop over an `mt` table, as the contract reads.
// Kept as the reference the fast loop is checked against.
void translate_plain(mt* table, bool keepNul, const unsigned char* data, long length,
                     ByteSink& sink);
