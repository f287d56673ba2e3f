#include "translate.h"

#include <cstring>

CompiledTable::CompiledTable(mt* table, bool keepNul) {
    for (int x = 0; x < 256; ++x) {
        mt& e = table[x];
        size_t n = strnlen(e.str, sizeof e.str);
        Slot& s = fSlot[x];
        std::memset(s.bytes, 0, sizeof s.bytes);
        size_t pos = 0;
        if (x == 0 && keepNul) s.bytes[pos++] = '\0';
        std::memcpy(s.bytes + pos, e.str, n);
        fLength[x] = uint8_t(pos + n);
        fSkip[x] = e.getb();
        fIdentity[x] = fSkip[x] == 0 && fLength[x] == 1 && uint8_t(s.bytes[0]) == x;
    }
}

namespace {

// Output is gathered in a local buffer and handed to the sink in large
// pieces.  Each step writes at most 16 bytes.
constexpr size_t kChunk = 1 << 18;

}  // namespace

void CompiledTable::translate(const unsigned char* data, long length, ByteSink& sink) const {
    if (length <= 0) return;
    static thread_local char buffer[kChunk + 64];
    char* out = buffer;
    char* const limit = buffer + kChunk;
    const int64_t n = length;
    int64_t i = 0;
    while (i < n) {
        // A run of bytes the table maps to themselves: copy it as a block.
        int64_t run = i;
        while (run < n && fIdentity[data[run]]) ++run;
        while (i < run) {
            size_t room = size_t(limit - out);
            size_t take = size_t(run - i) < room ? size_t(run - i) : room;
            std::memcpy(out, data + i, take);
            out += take;
            i += int64_t(take);
            if (out >= limit) {
                sink.write(buffer, size_t(out - buffer));
                out = buffer;
            }
        }
        if (i >= n) break;
        const unsigned x = data[i];
        i += fSkip[x];
        std::memcpy(out, fSlot[x].bytes, sizeof(Slot));
        out += fLength[x];
        ++i;
        if (out >= limit) {
            sink.write(buffer, size_t(out - buffer));
            out = buffer;
        }
    }
    if (out > buffer) sink.write(buffer, size_t(out - buffer));
}

void translate_plain(mt* table, bool keepNul, const unsigned char* data, long length,
                     ByteSink& sink) {
    for (long i = 0; i < length;) {
        unsigned x = data[i];
        i += table[x].getb();
        if (x == 0 && keepNul) sink.write("", 1);
        sink.write(table[x].str, strnlen(table[x].str, sizeof table[x].str));
        ++i;
    }
}
