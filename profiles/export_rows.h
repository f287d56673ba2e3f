// Export profiles as data.
//
// An export profile turns native text (UTF-8) into another form by giving a
// short list of table entries a new output string or a skip count.  Each
// row sets one field of one entry; rows are applied in the order listed,
// and entries no row names keep their base value (the byte itself).
//
// How single-byte entries meet UTF-8: a lead byte with an empty string and
// no skip (C2, C3) lets the continuation byte's entry speak for the whole
// character, so a row for byte xx acts on both C2 xx and C3 xx.  A lead
// byte with skip count k writes its own string and swallows k bytes: with
// k = 1 on a three-byte lead (E2) the third byte's entry still speaks.
#pragma once

#include <cstdint>
#include <span>

#include "table_entry.h"

namespace umx_profiles {

struct ExportRow {
    enum Kind : uint8_t { Output, Skip };
    uint8_t entry;
    Kind kind;
    const char* text;  // Output: the bytes written for the entry ("" = nothing)
    int skip;          // Skip: following bytes the entry swallows
};

constexpr ExportRow out(uint8_t entry, const char* text) {
    return {entry, ExportRow::Output, text, 0};
}

constexpr ExportRow skip(uint8_t entry, int count) {
    return {entry, ExportRow::Skip, nullptr, count};
}

// `table` is entry 0 of a whole table in its base state.
inline void apply_rows(TableEntry* table, std::span<const ExportRow> rows) {
    for (const ExportRow& r : rows) {
        if (r.kind == ExportRow::Output)
            table[r.entry].set_text(r.text);
        else
            table[r.entry].set_skip(r.skip);
    }
}

}  // namespace umx_profiles
