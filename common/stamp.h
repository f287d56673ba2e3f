// The stamp behind a converted body: the opening, a line with the leaf
// name, size and date, a line "from:" and the source's label, and the
// closing.  Built here, for the add-on's files and for libumlautix's
// buffers, and recognised here, by the conversion and by umx's filter.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "Utf8.h"

#include "addon_abi.h"

inline constexpr char kStampOpening[] = "\n\n/* --- converted with Umlautix :\n";
inline constexpr char kStampClosing[] = "\n--- */\n";

// The opening and the line with `leaf`, `bytes` and the date of `mtime`
// in local time: "'NAME'   N Bytes    H:MM   M/ D/YYYY", each number of
// the date in its field's width.
// The name as the stamp shows it: in UTF-8, as the text it ends.  A name
// that is no UTF-8 (an old archive's ISO 8859-1 "K\xE4se.txt") has each
// byte that is not read as ISO 8859-1.
inline std::string stamp_leaf(std::string_view leaf) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(leaf.data());
    std::string shown;
    for (size_t i = 0; i < leaf.size();) {
        uint32_t code = 0;
        const size_t n = umx::decode_utf8(bytes + i, leaf.size() - i, &code);
        if (n != 0) {
            shown.append(leaf, i, n);
            i += n;
        } else {
            shown += char(0xC0 | (bytes[i] >> 6));
            shown += char(0x80 | (bytes[i] & 0x3F));
            ++i;
        }
    }
    return shown;
}

inline std::string stamp_header(std::string_view leaf, uint64_t bytes, time_t mtime) {
    struct tm local = {};
    localtime_r(&mtime, &local);
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "'   %" PRIu64 " Bytes    %2i:%2i   %2i/%2i/%4i", bytes,
                  local.tm_hour, local.tm_min, local.tm_mon + 1, local.tm_mday,
                  local.tm_year + 1900);
    std::string header(kStampOpening);
    header += '\'';
    header += stamp_leaf(leaf);
    header += numbers;
    return header;
}

// The whole stamp: `header` (stamp_header), the label of the source
// `style` the body was converted from, and the closing.
inline std::string stamp_trailer(const std::string& header, int32_t style) {
    return header + "\nfrom:" + source_label(style) + kStampClosing;
}

// Whether `tail`, a file's last bytes, is a stamp's end: the opening, the
// line with name, size and date, "from:" and one of the source labels,
// the closing.
inline bool ends_with_stamp(std::string_view tail) {
    constexpr std::string_view opening = kStampOpening, closing = kStampClosing;
    if (tail.size() < closing.size() || tail.substr(tail.size() - closing.size()) != closing)
        return false;
    const size_t open = tail.rfind(opening);
    if (open == std::string_view::npos) return false;
    const size_t frame_at = open + opening.size();
    const std::string_view frame =
        tail.substr(frame_at, tail.size() - closing.size() - frame_at);
    const size_t from = frame.rfind("\nfrom:");
    if (from == std::string_view::npos) return false;
    const std::string_view label = frame.substr(from + 6);
    for (int style = 0; style < kStyleCount; ++style)
        if (label == source_label(style)) return true;
    return false;
}
