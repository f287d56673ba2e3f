// The translation loop: every input byte is replaced by its entry's
// string, and an entry with a skip count swallows that many following
// bytes, which are not looked at.  A lead byte too near the end for its
// skip count still writes its string, and the loop ends.
//
// The table is flattened once per file into fixed 16-byte slots with
// their lengths, so the loop costs one lookup and one fixed-size copy per
// byte.  When the table maps every printable ASCII byte to itself (every
// import profile, the exports and the dumps do), runs of such bytes are
// found with SIMD compares and copied as blocks; where it maps LF or the
// bytes 0x80..0xFF to themselves as well (LF in most tables, 0x80..0xFF
// in the base table for native text), those join the runs.  Large inputs
// are cut into pieces that start where no skip count reaches across, and
// translated by several threads (translate.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "charmap.h"
#include "kernels.h"
#include "table_entry.h"

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const char* bytes, size_t count) = 0;
};

// Passes each piece on to `out` once `watch` has taken it
// (watch.add(bytes, count)): a checksum or a check of what is written,
// taken on the way.
template <typename Watch>
class WatchedSink : public ByteSink {
public:
    WatchedSink(ByteSink& out, Watch& watch) : fOut(out), fWatch(watch) {}
    void write(const char* bytes, size_t count) override {
        fWatch.add(bytes, count);
        fOut.write(bytes, count);
    }

private:
    ByteSink& fOut;
    Watch& fWatch;
};

class CompiledTable {
public:
    // keepNul: write a NUL byte before entry 0's string for each input
    // NUL (the table itself can never produce one).  `chars`: an export's
    // map, which then writes every character from U+0080 on in place of
    // the entries of the bytes 0x80..0xFF (it must outlive the table).
    CompiledTable(TableEntry* table, bool keepNul, const CharacterMap* chars = nullptr);

    // Translates data[0, length) into `sink`.  A length of 0 or below
    // writes nothing.  A large input is translated by several threads in
    // pieces, and the sink's write is called on whichever thread has the
    // next piece; the calls still come one at a time, in order, and all
    // are done when translate returns.  Returns the stand-ins the map
    // wrote (none without a map).
    CharacterMap::Tally translate(const unsigned char* data, long length, ByteSink& sink) const;

    // Whether a CR directly followed by a LF writes nothing (see fCrLfPair):
    // a caller that translates a text in parts holds a part's last CR back
    // for the next.
    bool joins_cr_lf() const { return fCrLfPair; }

private:
    class Output;
    friend struct WindowLoop;
    template <Kernel kKernel, bool kChars>
    char* translate_window(const unsigned char* data, int64_t base, int64_t length,
                           int64_t& pos, char* out, CharacterMap::Tally& tally) const;
    char* translate_range(const unsigned char* data, int64_t n, int64_t begin, int64_t end,
                          Output& output, char* out, CharacterMap::Tally& tally) const;
    bool starts_fresh(const unsigned char* data, int64_t s) const;
    std::vector<int64_t> piece_starts(const unsigned char* data, int64_t n) const;
    bool translate_in_pieces(const unsigned char* data, int64_t n, ByteSink& sink,
                             CharacterMap::Tally& tally) const;

    struct alignas(16) Slot {
        char bytes[16];
    };
    Slot fSlot[256];
    uint8_t fLength[256];
    int32_t fSkip[256];
    int64_t fMaxSkip = 0;
    const CharacterMap* fChars;
    // Which bytes the block copy may take as they stand, because each of
    // them writes exactly itself and swallows nothing: the printable bytes
    // 0x20..0x7E (when one of them does not, the loop goes byte by byte
    // through the slots), and with them LF and 0x80..0xFF where they do.
    struct Runs {
        bool printable;
        bool lineFeed;
        bool high;
    };
    Runs fRuns;
    // CR and LF write the same line end (imports, exports): a CR directly
    // followed by a LF writes nothing, so that CR LF is one line end.
    bool fCrLfPair;
};

// Whether `table` (entry 0 of a whole one) writes CR LF as one line end:
// its CR and LF entries write the same, and something.
bool joins_cr_lf(const TableEntry* table);

// The plain loop: one entry at a time straight from the `TableEntry` table, with
// no slots, blocks or threads.  Kept as the reference the fast loop is
// checked against.
CharacterMap::Tally translate_plain(TableEntry* table, bool keepNul, const unsigned char* data,
                                    long length, ByteSink& sink,
                                    const CharacterMap* chars = nullptr);
