// What a file's bytes say about whether umx converts it: whether it is
// binary, which converted would be destroyed (or, UTF-16 and UTF-32 text,
// come out as garbage), and the stamp that ends a file converted before.
// umx asks the conversion to pass such files over (umx_pass_over), which
// looks at the bytes it has read anyway; umx's filter looks at standard
// input's first block itself.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "addon_abi.h"
#include "byte_runs.h"
#include "stamp.h"

namespace passed_over_detail {

struct Signature {
    const char* what;
    std::string_view bytes;
    size_t at;           // where the bytes stand
    bool digit_follows;  // then a digit 1 to 9
};
using namespace std::string_view_literals;
// Signatures that make a file binary by themselves, whatever follows.
inline constexpr Signature kSignatures[] = {
    {"ELF program", "\x7F" "ELF"sv, 0, false},
    {"PNG image", "\x89PNG\r\n\x1A\n"sv, 0, false},
    {"JPEG image", "\xFF\xD8\xFF"sv, 0, false},
    {"GIF image", "GIF87a"sv, 0, false},
    {"GIF image", "GIF89a"sv, 0, false},
    {"PDF document", "%PDF-"sv, 0, false},
    {"ZIP archive", "PK\x03\x04"sv, 0, false},
    {"gzip file", "\x1F\x8B"sv, 0, false},
    {"bzip2 file", "BZh"sv, 0, true},
    {"xz file", "\xFD" "7zXZ\x00"sv, 0, false},
    {"zstd file", "\x28\xB5\x2F\xFD"sv, 0, false},
    {"7-Zip archive", "7z\xBC\xAF\x27\x1C"sv, 0, false},
    {"SQLite database", "SQLite format 3\x00"sv, 0, false},
    // POSIX's "ustar" NUL and GNU's "ustar" and two blanks: "ustar" alone
    // is a word's part ("Neustart" at byte 257 of a German text).
    {"tar archive", "ustar\x00"sv, 257, false},
    {"tar archive", "ustar  "sv, 257, false},
    {"Java class", "\xCA\xFE\xBA\xBE"sv, 0, false},
    {"OLE document", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, 0, false},
    {"RAR archive", "Rar!\x1A\x07"sv, 0, false},
    {"Ogg media", "OggS\x00"sv, 0, false},
    {"TIFF image", "II*\x00"sv, 0, false},
    {"TIFF image", "MM\x00*"sv, 0, false},
};

// Signatures too short to tell a file from a text that begins with the
// same letters ("MZ-Fahrer", "BMW"): they only name the kind of a file
// whose content is binary already.
inline constexpr Signature kWeakSignatures[] = {
    {"DOS or Windows program", "MZ"sv, 0, false},
    {"BMP image", "BM"sv, 0, false},
    {"WAV audio", "RIFF"sv, 0, false},
    {"MP3 audio", "ID3"sv, 0, false},
    {"MP3 audio", "\xFF\xFB"sv, 0, false},
    {"MP3 audio", "\xFF\xF3"sv, 0, false},
    {"Python byte code", "\r\n"sv, 2, false},
};

template <size_t N>
const char* matching(const Signature (&list)[N], std::string_view head) {
    for (const auto& s : list) {
        if (head.size() < s.at || head.substr(s.at, s.bytes.size()) != s.bytes) continue;
        const size_t after = s.at + s.bytes.size();
        if (!s.digit_follows) return s.what;
        if (head.size() > after && head[after] >= '1' && head[after] <= '9') return s.what;
    }
    return nullptr;
}

// Control bytes that text holds: BS (the overstrike of formatted manual
// pages: a tenth of their first block), TAB, LF, FF, CR, ^Z (the DOS end
// of file), ESC (printer and terminal sequences), and 14 ¶ and 15 §,
// code page 437's only places for them, where every German DOS text wrote
// "§ 823 BGB".  With a stated `source`, the bytes its import reads as
// signs are text too: the Atari's arrows and note 01-04 and 0B (the TOS
// import's cells below 0x80, profiles/import_tos.cpp; a test holds the
// two together).  NUL is looked at apart.
constexpr bool is_text_control(unsigned char c, int32_t source = kStyleNone) {
    if (source == kStyleTos && ((c >= 0x01 && c <= 0x04) || c == 0x0B)) return true;
    return c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x14 ||
           c == 0x15 || c == 0x1A || c == 0x1B;
}

}  // namespace passed_over_detail

// How much of a file the content check looks at: its first block.  Every
// binary kind measured (bench/binary_rule.py) has a NUL within its first
// 1 KiB, an MP3 without a tag as late as byte 827; 4 KiB leaves room.
inline constexpr size_t kBinaryBlock = 4096;

// Where the file begins with the byte order mark of UTF-32, that form;
// null otherwise.  Such text is not binary, but umx does not read it.
inline const char* marked_utf32(std::string_view head) {
    using namespace std::string_view_literals;
    if (head.substr(0, 4) == "\x00\x00\xFE\xFF"sv || head.substr(0, 4) == "\xFF\xFE\x00\x00"sv)
        return "UTF-32 text";
    return nullptr;
}

// Whether the file begins with the byte order mark of UTF-16 (FF FE, FE
// FF): text that umx reads into UTF-8, whatever NULs its letters leave.
inline bool marked_utf16(std::string_view head) {
    using namespace std::string_view_literals;
    return head.substr(0, 2) == "\xFF\xFE"sv || head.substr(0, 2) == "\xFE\xFF"sv;
}

// What kind of file that umx does not convert `bytes` are, the first
// bytes of a file of `size` bytes (its first kBinaryBlock bytes, or all of
// it): "PNG image", "NUL bytes", ...; null for text.  Text is what has no
// NUL before a run of NULs that pads it to its end, at most one control
// byte in 32 besides those of is_text_control (German texts measured
// have at most one in 125, binaries without a NUL one in 11), no
// signature of a binary kind and no byte order mark of UTF-32 (a UTF-16
// one makes it text).
// With `nul_is_text` (--nul given) NUL bytes make no file binary; a
// stated `source` makes the control bytes it reads as signs text.
inline const char* binary_kind(std::string_view bytes, unsigned long long size,
                               bool nul_is_text, int32_t source = kStyleNone) {
    using namespace passed_over_detail;
    if (const char* unicode = marked_utf32(bytes)) return unicode;
    if (marked_utf16(bytes)) return nullptr;
    const std::string_view block = bytes.substr(0, kBinaryBlock);
    if (const char* what = matching(kSignatures, block)) return what;
    size_t controls = 0, nul_even = 0, nul_odd = 0;
    size_t first_nul = std::string_view::npos;
    for (size_t i = 0; i < block.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(block[i]);
        if (c >= 0x20) continue;
        if (c == 0) {
            if (first_nul == std::string_view::npos) first_nul = i;
            ++(i % 2 ? nul_odd : nul_even);
        } else if (!is_text_control(c, source)) {
            ++controls;
        }
    }
    const char* content = nullptr;
    if (first_nul != std::string_view::npos && !nul_is_text) {
        // Padding: NULs from the first one to the end of the file, all
        // of which are among `bytes`.
        const size_t tail = bytes.find_first_not_of('\0', first_nul);
        // A file of NULs alone pads nothing: a disk image, a cleared file.
        const bool padding =
            first_nul > 0 && tail == std::string_view::npos && bytes.size() >= size;
        if (!padding) {
            // UTF-16 without a mark: its ASCII letters leave a NUL in
            // every other byte, all on one side.
            const size_t on_side = nul_even ? nul_even : nul_odd;
            content = (!nul_even || !nul_odd) && on_side * 4 >= block.size()
                          ? "UTF-16 text without a byte order mark"
                          : "NUL bytes";
        }
    }
    if (!content && controls >= 2 && controls * 32 > block.size()) content = "control characters";
    if (!content) return nullptr;
    const char* named = matching(kWeakSignatures, block);
    return named ? named : content;
}

// The binary check as a run asks it: by its `pass_over` (a PassOver),
// nothing is binary under kPassOverNone and NULs are text under
// kPassOverNulText.  Every path that may refuse binary data asks here.
inline const char* binary_under(int32_t pass_over, std::string_view bytes,
                                unsigned long long size, int32_t source = kStyleNone) {
    if (pass_over == kPassOverNone) return nullptr;
    return binary_kind(bytes, size, pass_over == kPassOverNulText, source);
}

// Where binary data begins in a text past its first block, which
// binary_kind judges: a NUL (unless `nul_is_text`) that is not the start
// of NULs that pad the text to its end, or a run of control bytes (those
// that is_text_control leaves out), kBinaryRun of them within
// kBinaryRunSpan bytes, where the first of them stands.  A text with a
// program or an archive behind it (a self-extracting installer) is text
// only at its start.  The run is as dense as the first block's limit, one
// in 32, but over a short stretch: data that begins anywhere in a block is
// found where it begins.  A text may come in pieces (a stream): each is
// looked at in turn, a run of control bytes counted across their seams.
inline constexpr size_t kBinaryRun = 8;
inline constexpr size_t kBinaryRunSpan = 256;

class BinaryDataWatch {
public:
    BinaryDataWatch(bool nul_is_text, int32_t source) : fNulIsText(nul_is_text), fSource(source) {}

    // Looks at the next piece of the text, `bytes`, from its byte `from`
    // on (the first piece: from kBinaryBlock).  `ends_here`: the text ends
    // with this piece, so NULs that run to its end pad it; of a piece with
    // more behind it they are binary data.  Where binary data begins,
    // counted from the text's start; npos for none.
    size_t look(std::string_view bytes, size_t from, bool ends_here) {
        using namespace passed_over_detail;
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        const long count = long(bytes.size());
        const size_t base = fSeenBytes;
        fSeenBytes += bytes.size();
        for (size_t i = from; i < bytes.size(); ++i) {
            // The bytes up to the next one below 0x20, eight at a time.
            i = size_t(byte_runs::next_control(data, long(i), count));
            if (i >= bytes.size()) break;
            const unsigned char c = data[i];
            if (is_text_control(c, fSource)) continue;
            if (c == 0) {
                if (fNulIsText) continue;
                if (ends_here && bytes.find_first_not_of('\0', i) == std::string_view::npos)
                    return std::string_view::npos;
                return base + i;
            }
            fLast[fControls++ % kBinaryRun] = base + i;
            if (fControls < kBinaryRun) continue;
            // The oldest of the ring: kBinaryRun - 1 control bytes before this one.
            const size_t first = fLast[fControls % kBinaryRun];
            if (base + i - first < kBinaryRunSpan) return first;
        }
        return std::string_view::npos;
    }
    // A piece known to hold no byte that look() stops at: counted alone.
    void skip(size_t count) { fSeenBytes += count; }

private:
    const bool fNulIsText;
    const int32_t fSource;
    size_t fLast[kBinaryRun] = {};  // where the last control bytes stood, a ring
    size_t fControls = 0;
    size_t fSeenBytes = 0;  // of the pieces before
};

// The same for a whole file, `bytes`, past its first block; `ends_here`:
// the text ends with `bytes` (a stream's first piece, with more behind
// it, has no NULs known to pad it).
inline size_t binary_data_past_first_block(std::string_view bytes, bool nul_is_text,
                                           bool ends_here = true, int32_t source = kStyleNone) {
    return BinaryDataWatch(nul_is_text, source).look(bytes, kBinaryBlock, ends_here);
}

// The stamp is at most a few hundred bytes; its frame is looked for in
// the file's last kStampTail bytes.
inline constexpr size_t kStampTail = 1024;
