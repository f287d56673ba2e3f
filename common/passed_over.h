// What a file's bytes say about whether umx converts it: the first bytes
// of binary files, which converted would be destroyed (or, UTF-16 and
// UTF-32 text, come out as garbage), and the stamp that ends a file
// converted before.  umx asks the conversion to pass such files over
// (umx_pass_over), which looks at the bytes it has read anyway; umx's
// filter looks at standard input's first bytes itself.
#pragma once

#include <cstddef>
#include <string_view>

#include "addon_abi.h"

namespace passed_over_detail {

struct Signature {
    const char* what;
    std::string_view bytes;
    bool digit_follows;  // then a digit 1 to 9
};
using namespace std::string_view_literals;
inline constexpr Signature kSignatures[] = {
    {"UTF-32 text", "\x00\x00\xFE\xFF"sv, false},
    {"UTF-16 or UTF-32 text", "\xFF\xFE"sv, false},
    {"UTF-16 text", "\xFE\xFF"sv, false},
    {"ELF program", "\x7F" "ELF"sv, false},
    {"PNG image", "\x89PNG\r\n\x1A\n"sv, false},
    {"JPEG image", "\xFF\xD8\xFF"sv, false},
    {"GIF image", "GIF87a"sv, false},
    {"GIF image", "GIF89a"sv, false},
    {"PDF document", "%PDF-"sv, false},
    {"ZIP archive", "PK\x03\x04"sv, false},
    {"gzip file", "\x1F\x8B"sv, false},
    {"bzip2 file", "BZh"sv, true},
    {"xz file", "\xFD" "7zXZ\x00"sv, false},
    {"zstd file", "\x28\xB5\x2F\xFD"sv, false},
    {"7-Zip archive", "7z\xBC\xAF\x27\x1C"sv, false},
};

}  // namespace passed_over_detail

// What kind of binary file begins with `head` (its first bytes, at most
// kBinaryHeadSize of them are looked at): "PNG image", ...; null for
// anything else.
inline constexpr size_t kBinaryHeadSize = 8;
inline const char* binary_kind(std::string_view head) {
    for (const auto& s : passed_over_detail::kSignatures) {
        if (head.substr(0, s.bytes.size()) != s.bytes) continue;
        if (!s.digit_follows) return s.what;
        if (head.size() > s.bytes.size() && head[s.bytes.size()] >= '1' &&
            head[s.bytes.size()] <= '9')
            return s.what;
    }
    return nullptr;
}

// The stamp is at most a few hundred bytes; its frame is looked for in
// the file's last kStampTail bytes.
inline constexpr size_t kStampTail = 1024;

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
