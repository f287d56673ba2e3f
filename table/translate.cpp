#include "translate.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

CompiledTable::CompiledTable(mt* table, bool keepNul) {
    fRuns = {true, true, true};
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
        const bool identity = fSkip[x] == 0 && fLength[x] == 1 && uint8_t(s.bytes[0]) == x;
        if (x >= 0x20 && x <= 0x7E && !identity) fRuns.printable = false;
        if (x == 0x0A && !identity) fRuns.lineFeed = false;
        if (x >= 0x80 && !identity) fRuns.high = false;
    }
}

namespace {

// Output is gathered in a buffer and handed to the sink in large pieces.
// One block of 64 input bytes writes at most 64 slots of 12 bytes, and
// every copy may store up to 64 bytes beyond its end, so the buffer has
// room for a whole block behind its limit.
constexpr size_t kChunk = 1 << 18;
constexpr size_t kSlack = 1024;
// From this input size on, the output is written on a thread of its own
// (see Output), in larger pieces so that handing them over costs little.
constexpr long kOverlapFrom = 8L << 20;
constexpr size_t kOverlapChunk = 1 << 20;
constexpr int64_t kBlock = 64;
// A block's copies read up to 64 bytes beyond the block.
constexpr int64_t kBlockReach = 2 * kBlock;

// One bit per byte of p[0, 64): set for each byte the block copy must not
// take as it stands: not printable ASCII, and neither LF nor 0x80..0xFF
// where those may be taken too.
[[gnu::always_inline]] inline uint64_t bytes_to_translate(const unsigned char* p, bool lineFeed, bool high) {
    uint64_t other = 0;
    for (int part = 0; part < 4; ++part) {
        unsigned take;
#ifdef __SSE2__
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
        // Signed compares: the bytes 0x80..0xFF are the negative ones.
        __m128i ok = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F)),
                                   _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
        if (lineFeed) ok = _mm_or_si128(ok, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x0A)));
        if (high) ok = _mm_or_si128(ok, _mm_cmplt_epi8(v, _mm_setzero_si128()));
        take = unsigned(_mm_movemask_epi8(ok));
#else
        take = 0;
        for (int k = 0; k < 16; ++k) {
            const unsigned char c = p[16 * part + k];
            take |= unsigned((c >= 0x20 && c <= 0x7E) || (lineFeed && c == 0x0A) ||
                             (high && c >= 0x80))
                    << k;
        }
#endif
        other |= uint64_t(~take & 0xFFFF) << (16 * part);
    }
    return other;
}

// Copies a run of at most 64 bytes: always 64, whatever its length, which
// needs no branch and measured no slower than copying only the run's own
// pieces of 16.  kWide: in 32-byte moves, for the AVX2 loop.
template <bool kWide>
[[gnu::always_inline]] inline void copy_run(char* out, const unsigned char* in) {
    // Fixed-size copies of unaligned bytes: inlined into the AVX2 loop
    // they become two unaligned 32-byte moves, never an aligned load.
    if constexpr (kWide) {
        std::memcpy(out, in, 32);
        std::memcpy(out + 32, in + 32, 32);
        return;
    }
    std::memcpy(out, in, 64);
}

// Calls sink.write on a thread of its own, one piece at a time.
class BackgroundWriter {
public:
    explicit BackgroundWriter(ByteSink& sink) : fSink(sink), fThread([this] { run(); }) {}

    // Writes what is still pending, then ends the thread.
    ~BackgroundWriter() {
        {
            std::lock_guard<std::mutex> lock(fMutex);
            fDone = true;
        }
        fChanged.notify_all();
        fThread.join();
    }

    // Queues bytes[0, count) and returns once the piece queued before it
    // has been written: the buffer that piece came from is free again.
    void write(const char* bytes, size_t count) {
        std::unique_lock<std::mutex> lock(fMutex);
        fChanged.wait(lock, [this] { return fPending == nullptr; });
        fPending = bytes;
        fCount = count;
        fChanged.notify_all();
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(fMutex);
        for (;;) {
            fChanged.wait(lock, [this] { return fPending != nullptr || fDone; });
            if (!fPending) return;
            lock.unlock();
            fSink.write(fPending, fCount);
            lock.lock();
            fPending = nullptr;
            fChanged.notify_all();
        }
    }

    ByteSink& fSink;
    std::mutex fMutex;
    std::condition_variable fChanged;
    const char* fPending = nullptr;
    size_t fCount = 0;
    bool fDone = false;
    std::thread fThread;  // last: starts once the rest is set up
};

// Where the loop writes: a buffer that goes to the sink in large pieces.
// For a large input two buffers take turns and a writer thread hands them
// to the sink, so that writing one piece (for a file the copy into the
// page cache, about as costly as translating it) overlaps translating the
// next; when no thread can be started, the loop writes them itself.  The
// sink sees the same pieces in the same order either way, one call at a
// time, all done by finish().
class Output {
public:
    Output(ByteSink& sink, bool overlap)
        : fSink(sink),
          fChunk(overlap ? kOverlapChunk : kChunk),
          // Not cleared: a small file's conversion touches only the first
          // bytes of its buffer.
          fBuffer{std::make_unique_for_overwrite<char[]>(fChunk + kSlack), nullptr} {
        if (overlap) {
            try {
                fWriter = std::make_unique<BackgroundWriter>(sink);
                fBuffer[1] = std::make_unique_for_overwrite<char[]>(fChunk + kSlack);
            } catch (const std::system_error&) {
                fWriter.reset();
            }
        }
        start(0);
    }

    // Where the loop starts writing.
    char* begin() const { return fStart; }

    // Hands the buffer over when `out` has reached its limit; returns where
    // the loop goes on writing.
    char* flush_if_full(char* out) {
        if (out < fLimit) return out;
        hand_over(out);
        return fStart;
    }

    // Hands over what is left before `out` and waits until all is written.
    void finish(char* out) {
        if (out > fStart) hand_over(out);
        fWriter.reset();
    }

private:
    void start(int which) {
        fCurrent = which;
        fStart = fBuffer[which].get();
        fLimit = fStart + fChunk;
    }

    void hand_over(char* out) {
        if (!fWriter) {
            fSink.write(fStart, size_t(out - fStart));
            return;
        }
        fWriter->write(fStart, size_t(out - fStart));
        start(1 - fCurrent);
    }

    ByteSink& fSink;
    const size_t fChunk;
    std::unique_ptr<char[]> fBuffer[2];
    std::unique_ptr<BackgroundWriter> fWriter;
    int fCurrent = 0;
    char* fStart;
    char* fLimit;
};

}  // namespace

// A block of 64 bytes from p: the runs between the bytes to translate are
// copied, each such byte writes its slot.  Returns how far the input
// advanced (beyond the block when the last slot's skip reaches past it).
// The order of the work keeps the bit mask, not the loaded bytes, on the
// loop's critical path; a skip, which only rare lead bytes have, takes a
// branch of its own.
//
// `out` is copied into a local: stores through a char pointer could alias
// a pointer variable in memory, which would then be reloaded after each.
template <bool kWide>
[[gnu::always_inline]] inline int64_t CompiledTable::translate_block(const unsigned char* p,
                                                                     char*& out_ref) const {
    char* out = out_ref;
    uint64_t todo = bytes_to_translate(p, fRuns.lineFeed, fRuns.high);
    int64_t pos = 0;
    while (todo) {
        const int64_t k = __builtin_ctzll(todo);
        copy_run<kWide>(out, p + pos);
        out += k - pos;
        const unsigned x = p[k];
        std::memcpy(out, fSlot[x].bytes, sizeof(Slot));
        out += fLength[x];
        pos = k + 1;
        todo &= todo - 1;
        if (fSkip[x]) {
            pos += fSkip[x];
            if (pos >= kBlock) {
                out_ref = out;
                return pos;
            }
            todo &= ~uint64_t(0) << pos;
        }
    }
    copy_run<kWide>(out, p + pos);
    out_ref = out + (kBlock - pos);
    return kBlock;
}

// The block loop over data[i, n - kBlockReach), compiled twice: for the
// base instruction set and, where the processor has it, for AVX2, whose
// 32-byte moves halve the loads and stores of each run copy (the copies
// are most of the loop's work where many bytes are translated).
struct BlockLoop {
    template <bool kWide>
    [[gnu::always_inline]] static inline char* blocks(const CompiledTable& table,
                                                      const unsigned char* data, int64_t n,
                                                      int64_t& i, Output& output, char* out) {
        while (i + kBlockReach <= n) {
            out = output.flush_if_full(out);
            i += table.translate_block<kWide>(data + i, out);
        }
        return out;
    }
#ifdef __x86_64__
    [[gnu::target("avx2")]] static char* blocks_avx2(const CompiledTable& table,
                                                     const unsigned char* data, int64_t n,
                                                     int64_t& i, Output& output, char* out) {
        return blocks<true>(table, data, n, i, output, out);
    }
#endif
    static char* blocks_base(const CompiledTable& table, const unsigned char* data, int64_t n,
                             int64_t& i, Output& output, char* out) {
        return blocks<false>(table, data, n, i, output, out);
    }
    static char* run(const CompiledTable& table, const unsigned char* data, int64_t n,
                     int64_t& i, Output& output, char* out) {
#ifdef __x86_64__
        if (__builtin_cpu_supports("avx2")) return blocks_avx2(table, data, n, i, output, out);
#endif
        return blocks_base(table, data, n, i, output, out);
    }
};

void CompiledTable::translate(const unsigned char* data, long length, ByteSink& sink) const {
    if (length <= 0) return;
    Output output(sink, length >= kOverlapFrom);
    char* out = output.begin();
    const int64_t n = length;
    int64_t i = 0;
    if (fRuns.printable) out = BlockLoop::run(*this, data, n, i, output, out);
    // The rest (or everything, for a table without runs) byte by byte.  A
    // skip may carry i past the end: the string of a lead byte too near
    // the end is still written.
    while (i < n) {
        out = output.flush_if_full(out);
        const unsigned x = data[i];
        i += fSkip[x];
        std::memcpy(out, fSlot[x].bytes, sizeof(Slot));
        out += fLength[x];
        ++i;
    }
    output.finish(out);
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
