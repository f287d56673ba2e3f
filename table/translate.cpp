#include "translate.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "kernels.h"
#include "parallel.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __x86_64__
#include <immintrin.h>
#endif

bool joins_cr_lf(const TableEntry* table) {
    const TableEntry& cr = table[0x0D];
    const TableEntry& lf = table[0x0A];
    return cr.str[0] != '\0' && cr.skip == 0 && lf.skip == 0 &&
           strncmp(cr.str, lf.str, sizeof cr.str) == 0;
}

CompiledTable::CompiledTable(TableEntry* table, bool keepNul, const CharacterMap* chars)
    : fChars(chars), fCrLfPair(::joins_cr_lf(table)) {
    fRuns = {true, true, true};
    for (int x = 0; x < 256; ++x) {
        TableEntry& e = table[x];
        size_t n = strnlen(e.str, sizeof e.str);
        Slot& s = fSlot[x];
        std::memset(s.bytes, 0, sizeof s.bytes);
        size_t pos = 0;
        if (x == 0 && keepNul) s.bytes[pos++] = '\0';
        std::memcpy(s.bytes + pos, e.str, n);
        fLength[x] = uint8_t(pos + n);
        fSkip[x] = e.skip_count();
        fMaxSkip = std::max<int64_t>(fMaxSkip, fSkip[x]);
        const bool identity = fSkip[x] == 0 && fLength[x] == 1 && uint8_t(s.bytes[0]) == x;
        if (x >= 0x20 && x <= 0x7E && !identity) fRuns.printable = false;
        if (x == 0x0A && !identity) fRuns.lineFeed = false;
        if (x >= 0x80 && (!identity || chars)) fRuns.high = false;
    }
}

namespace {

// Output is gathered in a buffer and handed to the sink in large pieces.
// The loop checks the buffer's limit once per window of input (kWindow
// bytes, each of which writes at most one 16-byte slot), and every copy
// may store up to 64 bytes beyond its end, so the buffer has room for a
// whole window's output behind its limit.
constexpr int64_t kBlock = 64;
constexpr int64_t kWindow = 2048;
constexpr size_t kChunk = 1 << 18;
constexpr size_t kSlack = kWindow * 16 + 2 * kBlock;
// From this input size on, several threads translate it, taking turns
// over pieces of kPiece bytes (see translate_in_pieces), each into a
// buffer of kPieceChunk, which most pieces' output fits at once.  More
// than three threads measured no faster: the writes, one piece at a time,
// are then what they wait for.
constexpr long kPiecesFrom = 8L << 20;
constexpr unsigned kMaxTranslators = 3;
constexpr int64_t kPiece = 1 << 20;
constexpr size_t kPieceChunk = 2 << 20;
// How far past its nominal place a piece's end may move to find a byte
// no skip count crosses.
constexpr int64_t kCutSearch = 4096;
static_assert(kCutSearch < kPiece);

// One bit per byte of p[0, 64): set for each byte the block copy must not
// take as it stands: not printable ASCII, and neither LF nor 0x80..0xFF
// where those may be taken too.  kVector: from 16-byte compares (SSE2),
// else a byte at a time (the plain kernel).
template <bool kVector>
[[gnu::always_inline]] inline uint64_t bytes_to_translate(const unsigned char* p, bool lineFeed,
                                                          bool high) {
    uint64_t other = 0;
    for (int part = 0; part < 4; ++part) {
        unsigned take = 0;
#ifdef __SSE2__
        if constexpr (kVector) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
            // Signed compares: the bytes 0x80..0xFF are the negative ones.
            __m128i ok = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F)),
                                       _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
            if (lineFeed) ok = _mm_or_si128(ok, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x0A)));
            if (high) ok = _mm_or_si128(ok, _mm_cmplt_epi8(v, _mm_setzero_si128()));
            take = unsigned(_mm_movemask_epi8(ok));
        } else
#endif
        {
            for (int k = 0; k < 16; ++k) {
                const unsigned char c = p[16 * part + k];
                take |= unsigned((c >= 0x20 && c <= 0x7E) || (lineFeed && c == 0x0A) ||
                                 (high && c >= 0x80))
                        << k;
            }
        }
        other |= uint64_t(~take & 0xFFFF) << (16 * part);
    }
    return other;
}

// The masks of the blocks of p[0, length), a whole number of blocks: one
// call per window, so that the AVX2 build (a function of its own, since
// only it may use those instructions) costs no call per block.
template <bool kVector>
void window_masks(const unsigned char* p, int64_t length, bool lineFeed, bool high,
                  uint64_t* masks) {
    for (int64_t block = 0; block < length; block += kBlock)
        *masks++ = bytes_to_translate<kVector>(p + block, lineFeed, high);
}

#ifdef __x86_64__
// The same masks from 32-byte compares.
[[gnu::target("avx2")]] void window_masks_avx2(const unsigned char* p, int64_t length,
                                               bool lineFeed, bool high, uint64_t* masks) {
    for (int64_t block = 0; block < length; block += kBlock) {
        uint64_t other = 0;
        for (int part = 0; part < 2; ++part) {
            const __m256i v =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + block + 32 * part));
            __m256i ok = _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(0x1F)),
                                          _mm256_cmpgt_epi8(_mm256_set1_epi8(0x7F), v));
            if (lineFeed) ok = _mm256_or_si256(ok, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x0A)));
            if (high) ok = _mm256_or_si256(ok, _mm256_cmpgt_epi8(_mm256_setzero_si256(), v));
            other |= uint64_t(~unsigned(_mm256_movemask_epi8(ok))) << (32 * part);
        }
        *masks++ = other;
    }
}
#endif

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

// The order in which the pieces of a translation reach the sink: piece k
// is written only after every piece before it.
class PieceTurns {
public:
    explicit PieceTurns(ByteSink& sink) : fSink(sink) {}

    // Writes bytes of piece k, once it is k's turn.
    void write(size_t k, const char* bytes, size_t count) {
        wait_for(k);
        fSink.write(bytes, count);
    }

    // Piece k is done: the turn passes to k + 1.
    void pass(size_t k) {
        wait_for(k);
        {
            std::lock_guard<std::mutex> lock(fMutex);
            fTurn = k + 1;
        }
        fChanged.notify_all();
    }

private:
    void wait_for(size_t k) {
        std::unique_lock<std::mutex> lock(fMutex);
        fChanged.wait(lock, [&] { return fTurn == k; });
    }

    ByteSink& fSink;
    std::mutex fMutex;
    std::condition_variable fChanged;
    size_t fTurn = 0;
};

// One translating thread's way to the sink: its current piece's bytes in
// their turn.
class PieceSink : public ByteSink {
public:
    explicit PieceSink(PieceTurns& turns) : fTurns(turns) {}
    void write(const char* bytes, size_t count) override { fTurns.write(fPiece, bytes, count); }
    size_t fPiece = 0;

private:
    PieceTurns& fTurns;
};

}  // namespace

// Where the loop writes: a buffer that goes to the sink whenever it is
// full, and once more at the end.
class CompiledTable::Output {
public:
    Output(ByteSink& sink, size_t chunk)
        : fSink(sink),
          // Not cleared: a small file's conversion touches only the first
          // bytes of its buffer.
          fBuffer(std::make_unique_for_overwrite<char[]>(chunk + kSlack)),
          fLimit(fBuffer.get() + chunk) {}

    // Where the loop starts writing.
    char* begin() const { return fBuffer.get(); }

    // Hands the buffer over when `out` has reached its limit; returns where
    // the loop goes on writing.
    char* flush_if_full(char* out) {
        if (out < fLimit) return out;
        return flush(out);
    }

    // Hands over what is before `out`; returns the buffer's start.
    char* flush(char* out) {
        if (out > begin()) fSink.write(begin(), size_t(out - begin()));
        return begin();
    }

private:
    ByteSink& fSink;
    std::unique_ptr<char[]> fBuffer;
    char* const fLimit;
};

// The window loop.  A window of input (a whole number of 64-byte blocks)
// is done in two passes: the first finds the bytes to translate with SIMD
// compares and lists their offsets; the second walks that list, copying
// the run before each such byte and writing its slot.  Walking one list
// per window keeps the second pass a long loop whose branches the
// processor can predict; a loop over each block's own few bytes ends at a
// different count in every block, a branch it cannot.  (On the German
// benchmark text the import's CPU time fell by about a tenth.)
namespace {

// Offsets of the bytes to translate in p[0, length), eight written at a
// time from each block's bit mask (the entries beyond a block's count are
// overwritten by the next block's); returns how many there are.  `to`
// has room for length + 8 entries.
template <Kernel kKernel>
[[gnu::always_inline]] inline int list_bytes_to_translate(const unsigned char* p, int64_t length,
                                                          bool lineFeed, bool high,
                                                          uint16_t* to) {
    uint64_t masks[kWindow / kBlock];
#ifdef __x86_64__
    if constexpr (kKernel == Kernel::kAvx2) {
        window_masks_avx2(p, length, lineFeed, high, masks);
    } else
#endif
        window_masks<kKernel != Kernel::kPlain>(p, length, lineFeed, high, masks);
    uint16_t* w = to;
    for (int64_t block = 0; block < length; block += kBlock) {
        uint64_t todo = masks[block / kBlock];
        uint16_t* const next = w + __builtin_popcountll(todo);
        while (w < next) {
            for (int k = 0; k < 8; ++k) {
                // The high bit keeps the count defined once todo is empty.
                w[k] = uint16_t(block + __builtin_ctzll(todo | uint64_t(1) << 63));
                todo &= todo - 1;
            }
            w += 8;
        }
        w = next;
    }
    return int(w - to);
}

}  // namespace

// Translates the window data[base, base + length) from `pos` on, the
// input position the previous window's last skip may have carried past
// base; leaves pos at the window's end or beyond it.  kChars: the table
// has a character map, which writes the bytes from 0x80 on (compiled
// apart, so that an import's loop has no test for it).
template <Kernel kKernel, bool kChars>
[[gnu::always_inline]] inline char* CompiledTable::translate_window(const unsigned char* data,
                                                                    int64_t base, int64_t length,
                                                                    int64_t& pos_ref,
                                                                    char* out,
                                                                    CharacterMap::Tally& tally) const {
    constexpr bool kWide = kKernel == Kernel::kAvx2;
    uint16_t offsets[kWindow + 8];
    const int count = list_bytes_to_translate<kKernel>(data + base, length, fRuns.lineFeed,
                                                       fRuns.high, offsets);
    int64_t pos = pos_ref;
    for (int j = 0; j < count; ++j) {
        const int64_t k = base + offsets[j];
        if (k < pos) continue;  // swallowed by a skip
        const int64_t run = k - pos;
        if (run <= kBlock)
            copy_run<kWide>(out, data + pos);
        else
            std::memcpy(out, data + pos, size_t(run));
        out += run;
        const unsigned x = data[k];
        if constexpr (kChars) {
            if (x >= 0x80) {
                // A character may end beyond the window, as a skip may: no
                // window ends less than a block before the data's end, so
                // its bytes are there to read.
                out = fChars->encode(data, k, base + length + 3, out, &pos, tally);
                continue;
            }
        }
        // No window ends less than a block before the data's end, so the
        // byte after a CR is there to read.
        if (x == 0x0D && fCrLfPair && data[k + 1] == 0x0A) {
            pos = k + 1;
            continue;
        }
        std::memcpy(out, fSlot[x].bytes, sizeof(Slot));
        out += fLength[x];
        pos = k + 1 + fSkip[x];
    }
    const int64_t end = base + length;
    if (pos < end) {
        std::memcpy(out, data + pos, size_t(end - pos));
        out += end - pos;
        pos = end;
    }
    pos_ref = pos;
    return out;
}

// The window loop over data[begin, end), compiled once per kernel: a byte
// at a time, with 16-byte compares (the base instruction set) and, where
// the processor has it, with AVX2, whose 32-byte compares and moves halve
// the work of finding and copying the runs.  A run copy reads up to 64
// bytes beyond a window, so no window ends less than a block before the
// data's end n; returns the input position the byte loop goes on from.
struct WindowLoop {
    using Output = CompiledTable::Output;
    template <Kernel kKernel, bool kChars>
    [[gnu::always_inline]] static inline int64_t windows(const CompiledTable& table,
                                                         const unsigned char* data, int64_t n,
                                                         int64_t begin, int64_t end,
                                                         Output& output, char*& out,
                                                         CharacterMap::Tally& tally) {
        const int64_t limit = std::min(end, n - kBlock);
        int64_t pos = begin;
        for (int64_t base = begin; limit - base >= kBlock;) {
            const int64_t length = std::min(kWindow, (limit - base) / kBlock * kBlock);
            out = output.flush_if_full(out);
            out = table.translate_window<kKernel, kChars>(data, base, length, pos, out, tally);
            base += length;
        }
        return pos;
    }
#ifdef __x86_64__
    template <bool kChars>
    [[gnu::target("avx2")]] static int64_t windows_avx2(const CompiledTable& table,
                                                        const unsigned char* data, int64_t n,
                                                        int64_t begin, int64_t end,
                                                        Output& output, char*& out,
                                                        CharacterMap::Tally& tally) {
        return windows<Kernel::kAvx2, kChars>(table, data, n, begin, end, output, out, tally);
    }
#endif
    template <bool kChars>
    static int64_t windows_base(const CompiledTable& table, const unsigned char* data, int64_t n,
                                int64_t begin, int64_t end, Output& output, char*& out,
                                CharacterMap::Tally& tally) {
        return windows<Kernel::kSsse3, kChars>(table, data, n, begin, end, output, out, tally);
    }
    template <bool kChars>
    static int64_t windows_plain(const CompiledTable& table, const unsigned char* data, int64_t n,
                                 int64_t begin, int64_t end, Output& output, char*& out,
                                 CharacterMap::Tally& tally) {
        return windows<Kernel::kPlain, kChars>(table, data, n, begin, end, output, out, tally);
    }
    template <bool kChars>
    static int64_t run_kernel(const CompiledTable& table, const unsigned char* data, int64_t n,
                              int64_t begin, int64_t end, Output& output, char*& out,
                              CharacterMap::Tally& tally) {
        switch (kernel_in_use()) {
#ifdef __x86_64__
            case Kernel::kAvx2:
                return windows_avx2<kChars>(table, data, n, begin, end, output, out, tally);
#endif
            case Kernel::kPlain:
                return windows_plain<kChars>(table, data, n, begin, end, output, out, tally);
            default: return windows_base<kChars>(table, data, n, begin, end, output, out, tally);
        }
    }
    static int64_t run(const CompiledTable& table, const unsigned char* data, int64_t n,
                       int64_t begin, int64_t end, Output& output, char*& out,
                       CharacterMap::Tally& tally) {
        return table.fChars ? run_kernel<true>(table, data, n, begin, end, output, out, tally)
                            : run_kernel<false>(table, data, n, begin, end, output, out, tally);
    }
};

char* CompiledTable::translate_range(const unsigned char* data, int64_t n, int64_t begin,
                                     int64_t end, Output& output, char* out,
                                     CharacterMap::Tally& tally) const {
    int64_t i = begin;
    if (fRuns.printable) i = WindowLoop::run(*this, data, n, begin, end, output, out, tally);
    // The rest (or everything, for a table without runs) byte by byte.  A
    // skip may carry i past the end: the string of a lead byte too near
    // the end is still written.
    while (i < end) {
        out = output.flush_if_full(out);
        const unsigned x = data[i];
        if (x >= 0x80 && fChars) {
            out = fChars->encode(data, i, n, out, &i, tally);
            continue;
        }
        // A piece's last CR looks at the next piece's first byte.
        if (x == 0x0D && fCrLfPair && i + 1 < n && data[i + 1] == 0x0A) {
            ++i;
            continue;
        }
        i += fSkip[x];
        std::memcpy(out, fSlot[x].bytes, sizeof(Slot));
        out += fLength[x];
        ++i;
    }
    return out;
}

// A piece may start at s when no skip count from before s reaches s: the
// fMaxSkip bytes before it swallow nothing, so whichever of them are lead
// bytes end there, and a lead byte further back reaches no further than
// they do.
//
// With a map, a piece starts at a byte that begins a character (no
// continuation byte): the map reads a character's bytes whole.
bool CompiledTable::starts_fresh(const unsigned char* data, int64_t s) const {
    if (fChars && (data[s] & 0xC0) == 0x80) return false;
    for (int64_t j = 1; j <= fMaxSkip; ++j)
        if (fSkip[data[s - j]] != 0) return false;
    return true;
}

// Where the pieces of data[0, n) begin, and n at the end; empty when some
// piece found no place to end (data made of lead bytes).
std::vector<int64_t> CompiledTable::piece_starts(const unsigned char* data, int64_t n) const {
    std::vector<int64_t> starts{0};
    for (int64_t nominal = kPiece; nominal < n; nominal += kPiece) {
        const int64_t limit = std::min(n, nominal + kCutSearch);
        // The search never reaches the next nominal place (kCutSearch <
        // kPiece), so the pieces' starts keep their order.
        int64_t s = nominal;
        while (s < limit && !starts_fresh(data, s)) ++s;
        if (s == limit) {
            if (limit == n) break;
            return {};
        }
        starts.push_back(s);
    }
    starts.push_back(n);
    return starts;
}

// Threads, this one and up to two helpers, take the pieces in turn, each
// translating its piece into its own buffer and writing it once the piece
// before it is written: while one writes, the others translate.  False
// (nothing written) when the pieces cannot be cut or the processor runs
// one thread at a time.
bool CompiledTable::translate_in_pieces(const unsigned char* data, int64_t n, ByteSink& sink,
                                        CharacterMap::Tally& tally) const {
    const ThreadShare share(kMaxTranslators);
    const unsigned threads = share.count();
    if (threads < 2) return false;
    const std::vector<int64_t> starts = piece_starts(data, n);
    if (starts.size() < 3) return false;
    PieceTurns turns(sink);
    std::atomic<size_t> next{0};
    // All buffers are set up here, so that memory refused throws where the
    // caller can catch it.  Reserved: each output refers to its sink.
    std::vector<PieceSink> sinks;
    std::vector<Output> outputs;
    sinks.reserve(threads);
    outputs.reserve(threads);
    for (unsigned t = 0; t < threads; ++t) {
        sinks.emplace_back(turns);
        outputs.emplace_back(sinks.back(), kPieceChunk);
    }
    // Each thread takes the next piece until none is left; a thread that
    // could not start finds none left when its turn comes on this one.
    // Each keeps its own tally, joined once all are done.
    std::vector<CharacterMap::Tally> tallies(threads);
    run_in_parallel(threads, [&](unsigned which) {
        Output& output = outputs[which];
        for (size_t k; (k = next++) + 1 < starts.size();) {
            sinks[which].fPiece = k;
            output.flush(translate_range(data, n, starts[k], starts[k + 1], output, output.begin(),
                                         tallies[which]));
            turns.pass(k);
        }
    });
    for (const CharacterMap::Tally& t : tallies) tally.join(t);
    return true;
}

CharacterMap::Tally CompiledTable::translate(const unsigned char* data, long length,
                                             ByteSink& sink) const {
    CharacterMap::Tally tally;
    if (length <= 0) return tally;
    if (length >= kPiecesFrom && translate_in_pieces(data, length, sink, tally)) return tally;
    Output output(sink, kChunk);
    output.flush(translate_range(data, length, 0, length, output, output.begin(), tally));
    return tally;
}

CharacterMap::Tally translate_plain(TableEntry* table, bool keepNul, const unsigned char* data,
                                    long length, ByteSink& sink, const CharacterMap* chars) {
    CharacterMap::Tally tally;
    const bool pairs = joins_cr_lf(table);
    for (long i = 0; i < length;) {
        unsigned x = data[i];
        if (x == 0x0D && pairs && i + 1 < length && data[i + 1] == 0x0A) {
            ++i;
            continue;
        }
        if (x >= 0x80 && chars) {
            char out[CharacterMap::kMostBytes + 1];
            int64_t next = 0;
            sink.write(out, size_t(chars->encode(data, i, length, out, &next, tally) - out));
            i = long(next);
            continue;
        }
        i += table[x].skip_count();
        if (x == 0 && keepNul) sink.write("", 1);
        sink.write(table[x].str, strnlen(table[x].str, sizeof table[x].str));
        ++i;
    }
    return tally;
}
