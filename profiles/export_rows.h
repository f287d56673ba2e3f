// Export profiles' table rows.
//
// An export's rows give a few table entries below 0x80 a new output string
// (its line end, a control byte); rows are applied in the order listed,
// and entries no row names keep their base value.  The characters from
// U+0080 on are written by the export's character map (export_maps.h).
#pragma once

#include <cstdint>
#include <span>

#include "table_entry.h"

namespace umx_profiles {

struct ExportRow {
    uint8_t entry;
    const char* text;  // the bytes written for the entry ("" = nothing)
};

constexpr ExportRow out(uint8_t entry, const char* text) { return {entry, text}; }

// `table` is entry 0 of a whole table in its base state.
inline void apply_rows(TableEntry* table, std::span<const ExportRow> rows) {
    for (const ExportRow& r : rows) table[r.entry].set_text(r.text);
}

}  // namespace umx_profiles
