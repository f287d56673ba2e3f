// The stand-ins every export writes for the characters its target set
// lacks (stand_ins.cpp says how they are chosen).
#pragma once

#include <span>

namespace umx_profiles {

struct StandInRow {
    char32_t first;         // the row's first code point, a multiple of 16
    const char* text[16];   // nullptr: none, the export writes "?"
};

struct StandIn {
    char32_t cp;
    const char* text;
};

struct StandInRange {
    char32_t first, last;
    const char* text;
};

std::span<const StandInRow> stand_in_rows();
std::span<const StandIn> sparse_stand_ins();
std::span<const StandInRange> stand_in_ranges();

}  // namespace umx_profiles
