// A 64-bit checksum of a file's content, fed in pieces as it is written
// or read: what tells umx --restore that a converted file still holds
// exactly what the conversion wrote.  It guards against edits, not
// against someone who forges a collision (the file's owner may replace
// it at will anyway).
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "storage/os.h"

class ContentHash {
public:
    void add(const char* bytes, size_t count) {
        fLength += count;
        if (fHeld) {
            const size_t take = count < 8 - fHeld ? count : 8 - fHeld;
            std::memcpy(fTail + fHeld, bytes, take);
            fHeld += take;
            bytes += take;
            count -= take;
            if (fHeld < 8) return;
            mix(fTail);
            fHeld = 0;
        }
        for (; count >= 8; bytes += 8, count -= 8) mix(bytes);
        std::memcpy(fTail, bytes, count);
        fHeld = count;
    }
    uint64_t value() const {
        uint64_t h = fState;
        if (fHeld) {
            char last[8] = {};
            std::memcpy(last, fTail, fHeld);
            h = step(h, last);
        }
        h ^= fLength;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ULL;
        return h ^ (h >> 33);
    }

private:
    static uint64_t step(uint64_t h, const char* eight) {
        uint64_t w;
        std::memcpy(&w, eight, 8);
        w *= 0x9e3779b97f4a7c15ULL;
        w ^= w >> 29;
        h = (h ^ w) * 0xbf58476d1ce4e5b9ULL;
        return (h << 27) | (h >> 37);
    }
    void mix(const char* eight) { fState = step(fState, eight); }
    uint64_t fState = 0x243f6a8885a308d3ULL;
    uint64_t fLength = 0;
    char fTail[8] = {};
    size_t fHeld = 0;
};

// The checksum of the first `length` bytes of the open file `fd` (all of
// it when `length` is negative), read from its start; false when they
// cannot be read.
inline bool checksum_of(int fd, off_t length, uint64_t* sum) {
    ContentHash hash;
    constexpr size_t kPiece = 1 << 16;
    const std::unique_ptr<char[]> piece(new char[kPiece]);
    for (off_t at = 0; length < 0 || at < length;) {
        const size_t want = length < 0 || length - at > off_t(kPiece) ? kPiece : size_t(length - at);
        const ssize_t n = umx::os::pread(fd, piece.get(), want, at);
        if (n < 0) return false;
        if (n == 0) {
            if (length >= 0) return false;
            break;
        }
        hash.add(piece.get(), size_t(n));
        at += n;
    }
    *sum = hash.value();
    return true;
}
