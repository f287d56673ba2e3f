// The layout of a version record ('APPV'): five little-endian 32-bit
// numbers (major, middle, minor, variety, internal), then a short and a
// long text, each NUL-padded to its field.
#pragma once

#include <cstddef>

inline constexpr size_t kVersionNumbersSize = 5 * 4;
inline constexpr size_t kShortInfoSize = 64;
inline constexpr size_t kLongInfoSize = 256;
inline constexpr size_t kShortInfoOffset = kVersionNumbersSize;
inline constexpr size_t kLongInfoOffset = kShortInfoOffset + kShortInfoSize;
inline constexpr size_t kVersionRecordSize = kLongInfoOffset + kLongInfoSize;
static_assert(kVersionRecordSize == 340);
