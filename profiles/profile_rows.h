// Import profiles as data.
//
// An import profile turns text in a foreign character set into UTF-8 by
// giving table entries new output strings.  Its upper half is written as
// 128 cells, one per byte 0x80-0xFF, 16 to a row: each cell is the UTF-8
// text the byte becomes (u8 literals: the character itself where it prints
// plainly, a \u escape where it does not).  Every byte of the upper half
// gets a character, so that whatever the file holds, the output is valid
// UTF-8; a byte left as the base table has it would be written raw.  A
// profile that also maps bytes below 0x80, or changes a few cells of
// another profile, lists them as (byte, text) pairs.
//
// Applying cells only calls set_text: no skip count, no extension text and no
// entry outside the listed cells changes, so applying a profile twice
// leaves the same table as applying it once.
#pragma once

#include <array>
#include <span>

#include "table_entry.h"

namespace umx_profiles {

using Cell = const char8_t*;

using UpperHalf = std::array<Cell, 128>;  // bytes 0x80-0xFF

// For a static_assert beside each upper half: a row written one cell short
// leaves the last cells empty rather than failing to compile.
constexpr bool every_cell_mapped(const UpperHalf& cells) {
    for (Cell c : cells)
        if (c == nullptr) return false;
    return true;
}

struct ByteCell {
    unsigned char byte;
    Cell text;
};

inline void set_cell(TableEntry* table, int byte, Cell text) {
    table[byte].set_text(reinterpret_cast<const char*>(text));
}

// `table` is entry 0 of a whole table.
inline void set_upper_half(TableEntry* table, const UpperHalf& cells) {
    for (int i = 0; i < 128; ++i) set_cell(table, 0x80 + i, cells[size_t(i)]);
}

inline void set_cells(TableEntry* table, std::span<const ByteCell> cells) {
    for (const ByteCell& c : cells) set_cell(table, c.byte, c.text);
}

// An import profile's whole mapping: the bytes below 0x80 it maps and its
// upper half.  The export to the same set is built from it (export.cpp),
// so that the two stay each other's inverse.
struct ImportCells {
    std::span<const ByteCell> low;
    const UpperHalf& upper;
};

inline void set_import(TableEntry* table, const ImportCells& cells) {
    set_cells(table, cells.low);
    set_upper_half(table, cells.upper);
}

// The upper half `base` with the cells `changes` set to other texts.
constexpr UpperHalf with_cells(UpperHalf base, std::span<const ByteCell> changes) {
    for (const ByteCell& c : changes) base[size_t(c.byte - 0x80)] = c.text;
    return base;
}

// The import profiles' mappings (import_*.cpp).
extern const ImportCells kAnsiImport;
extern const ImportCells kWinImport;
extern const ImportCells kPcImport;
// Code page 437 bytes the PC import reads as another character, except
// beside box drawing (B0-DF), where they are these.
extern const std::span<const ByteCell> kPcBoxCorners;
constexpr bool is_pc_box_byte(unsigned char b) { return b >= 0xB0 && b <= 0xDF; }
extern const ImportCells kMacImport;
extern const ImportCells kTosImport;
extern const ImportCells kLatin9Import;
extern const ImportCells kCp850Import;
extern const ImportCells kDin66003Import;

}  // namespace umx_profiles
