#include "result_check.h"

#include <cstring>
#include <string_view>

#include "Utf8.h"
#include "addon_abi.h"
#include "byte_runs.h"
#include "profile_rows.h"

namespace {

const umx_profiles::ImportCells* cells_of_export(int32_t mode) {
    switch (mode) {
        case kModeTos: return &umx_profiles::kTosImport;
        case kModePc: return &umx_profiles::kPcImport;
        case kModeMac: return &umx_profiles::kMacImport;
        case kModeAnsi: return &umx_profiles::kAnsiImport;
        case kModeWin: return &umx_profiles::kWinImport;
        default: return nullptr;
    }
}

const char* name_of_export(int32_t mode) {
    switch (mode) {
        case kModeTos: return "the Atari ST character set";
        case kModePc: return "code page 437";
        case kModeMac: return "the Mac character set";
        case kModeAnsi: return "ISO 8859-1";
        case kModeWin: return "code page 1252";
        default: return "ASCII";
    }
}

// Whether bytes[0, n) are whole UTF-8 characters.
bool whole_characters(const unsigned char* bytes, size_t n) {
    for (size_t i = 0; i < n;) {
        uint32_t cp = 0;
        const size_t k = umx::decode_utf8(bytes + i, n - i, &cp);
        if (k == 0) return false;
        i += k;
    }
    return true;
}

// An entry's string: its bytes, and whether all are ASCII.
struct EntryText {
    const unsigned char* bytes;
    size_t n;
    bool ascii;
};

EntryText text_of(const TableEntry& e) {
    const auto* s = reinterpret_cast<const unsigned char*>(e.str);
    size_t n = 0;
    unsigned any = 0;
    while (n < sizeof e.str && s[n]) any |= s[n++];
    return {s, n, any < 0x80};
}

// Whether translating through `table` cannot make anything but UTF-8: no
// entry swallows bytes, and each writes whole characters, or (for text
// known to be well-formed UTF-8) each byte from 0x80 on writes itself and
// the others ASCII, which leaves every sequence whole.  Run for every
// file: only the entries beyond ASCII are decoded.
bool table_makes_utf8(const TableEntry* table, bool utf8_text) {
    bool whole = true, passes = utf8_text;
    for (int i = 0; i < 256; ++i) {
        if (table[i].skip != 0) return false;
        const EntryText t = text_of(table[i]);
        if (whole && !t.ascii) whole = whole_characters(t.bytes, t.n);
        if (passes) passes = i < 0x80 ? t.ascii : t.n == 1 && t.bytes[0] == i;
        if (!whole && !passes) return false;
    }
    return true;
}

// Whether an export cannot write anything `holds` refuses (the bytes of
// one output): with a map, the table's rows below 0x80 write the ASCII
// (whatever they swallow, each byte left from 0x80 on goes to the map),
// and the map every character from U+0080 on: its listed outputs, its
// fallback, and "?" for a byte that is no UTF-8.  `copies`: whether
// `holds` takes any well-formed UTF-8, which the copying fallback writes.
template <class Holds>
bool export_writes_only(const TableEntry* table, const CharacterMap& chars, bool copies,
                        Holds holds) {
    for (int i = 0; i < 0x80; ++i) {
        const EntryText t = text_of(table[i]);
        if (!holds(std::string_view(reinterpret_cast<const char*>(t.bytes), t.n))) return false;
    }
    // A reference ("&#228;") and the stand-in are ASCII, which every
    // target holds.
    if (chars.fallback() == CharacterMap::kFallbackCopy && !copies) return false;
    return chars.every_output(holds);
}

}  // namespace

ResultCheck::ResultCheck(const ConvertOptions& options, const TableEntry* table,
                         const CharacterMap* chars, bool utf8_text) {
    const int32_t mode = options.mode;
    // The blank before line ends and the dumps keep or show the bytes as
    // they are, whatever set they are in; a decoder's error handler takes
    // what is no UTF-8 (ConvertOptions::unchecked_result).
    if (!is_import_mode(mode) || options.unchecked_result) return;
    if (!chars) {
        fTarget = kUtf8;
        fProven = table_makes_utf8(table, utf8_text);
        return;
    }
    if (mode == kModeHtml || mode == kModeUpper) {
        fTarget = kUtf8;
        fProven = export_writes_only(table, *chars, true, [](std::string_view out) {
            return whole_characters(reinterpret_cast<const unsigned char*>(out.data()), out.size());
        });
        return;
    }
    fTarget = kBytes;
    fName = name_of_export(mode);
    for (int b = 0; b < 0x80; ++b) fValid[b] = true;
    if (const umx_profiles::ImportCells* cells = cells_of_export(mode)) {
        for (int b = 0x80; b < 0x100; ++b) {
            const auto* text = reinterpret_cast<const unsigned char*>(cells->upper[size_t(b - 0x80)]);
            uint32_t cp = 0;
            const size_t n = umx::decode_utf8(text, std::strlen(reinterpret_cast<const char*>(text)), &cp);
            // U+FFFD holds a byte the set leaves empty.  1252's five are
            // read as the C1 controls, as Windows reads them, and written
            // back the same way.
            const bool undefined = n == 0 || cp == 0xFFFD;
            fValid[b] = !undefined;
        }
    }
    fProven = export_writes_only(table, *chars, false, [this](std::string_view out) {
        for (const char c : out)
            if (!fValid[static_cast<unsigned char>(c)]) return false;
        return true;
    });
}

void ResultCheck::add(const char* bytes, size_t count) {
    if (fTarget == kNothing || fBad >= 0) {
        fAt += int64_t(count);
        return;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    if (fTarget == kBytes) {
        // Every byte below 0x80 is valid in each set: only the others are
        // looked up.
        const long n = long(count);
        for (long i = byte_runs::next_non_ascii(p, 0, n); i < n; i = byte_runs::next_non_ascii(p, i + 1, n))
            if (!fValid[p[i]]) {
                fBad = fAt + int64_t(i);
                break;
            }
        fAt += int64_t(count);
        return;
    }
    size_t i = 0;
    // A sequence the last piece cut: completed with this one's first bytes.
    while (fHeldCount > 0 && i < count) {
        fHeld[fHeldCount++] = p[i++];
        uint32_t cp = 0;
        if (umx::decode_utf8(fHeld, fHeldCount, &cp) != 0) {
            fHeldCount = 0;
        } else if (fHeldCount == 4 || (fHeld[fHeldCount - 1] & 0xC0) != 0x80) {
            fBad = fHeldAt;
            fAt += int64_t(count);
            return;
        }
    }
    while (i < count) {
        // The ASCII up to the next byte from 0x80 on, sixteen at a time.
        i = size_t(byte_runs::next_non_ascii(p, long(i), long(count)));
        if (i >= count) break;
        uint32_t cp = 0;
        const size_t n = umx::decode_utf8(p + i, count - i, &cp);
        if (n != 0) {
            i += n;
            continue;
        }
        // Malformed, or cut by the piece's end: the rest is held, if it
        // can still become a sequence.
        const size_t left = count - i;
        const unsigned char lead = p[i];
        const size_t wants = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        bool prefix = wants > left;
        for (size_t k = 1; prefix && k < left; ++k) prefix = (p[i + k] & 0xC0) == 0x80;
        if (wants && prefix) {
            std::memcpy(fHeld, p + i, left);
            fHeldCount = left;
            fHeldAt = fAt + int64_t(i);
            break;
        }
        fBad = fAt + int64_t(i);
        break;
    }
    fAt += int64_t(count);
}

int64_t ResultCheck::finish() {
    if (fBad < 0 && fHeldCount > 0) fBad = fHeldAt;
    return fBad;
}
