// The last look at a result before anyone commits it: an import's is
// well-formed UTF-8, an export's holds only what its target set has.
// A conversion whose table cannot make anything else (every entry a whole
// UTF-8 character, or UTF-8 known well-formed passing through entries that
// change ASCII alone; an export whose rows below 0x80 and whose map write
// nothing but what the target holds) needs no look; the others are looked
// at as they are written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert_options.h"
#include "table_entry.h"
#include "translate.h"

class ResultCheck {
public:
    // What a result of `options.mode` must be (nothing is looked at with
    // options.unchecked_result), and whether the table (entry
    // 0 of a whole table set up for it) with `chars` already proves it for
    // text that is `utf8_text`.
    ResultCheck(const ConvertOptions& options, const TableEntry* table, const CharacterMap* chars,
                bool utf8_text);

    // Whether the result is to be looked at, byte by byte: not where the
    // table proves it.
    bool looks() const { return fTarget != kNothing && !fProven; }

    // Looks at the next bytes of the result (whatever the proof says: the
    // tests compare the proof with the look).
    void add(const char* bytes, size_t count);
    // Once all is added: where the first byte the target does not hold stands
    // in the result, or -1.
    int64_t finish();
    // The target, as the messages name it ("UTF-8", "ASCII", "code page 437").
    const char* target_name() const { return fName; }

private:
    enum Target : uint8_t { kNothing, kUtf8, kBytes };
    Target fTarget = kNothing;
    bool fProven = false;
    const char* fName = "UTF-8";
    bool fValid[256] = {};  // kBytes: the bytes the target set holds
    int64_t fAt = 0;        // bytes fed so far
    int64_t fBad = -1;
    unsigned char fHeld[4] = {};  // kUtf8: the start of a sequence the last piece cut
    size_t fHeldCount = 0;
    int64_t fHeldAt = 0;
};

// A ByteSink that passes everything on to `out` and adds it to `check`.
using CheckedSink = WatchedSink<ResultCheck>;
