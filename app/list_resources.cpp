// umx-resources FILE: lists the application resources stored in an
// executable, one line each: type code, id, name, size and a short look
// at the content.  Exit status 0, 1 when the file has no readable
// resources, 2 for a usage error.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "Application.h"
#include "Resources.h"
#include "version_record.h"
#include "version_text.h"

namespace {

// Takes the highest byte first, so 0x49434F4E gives "ICON". A byte outside printable ASCII becomes
// '?', which keeps the result at four characters.
std::string four_chars(uint32 code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char(code >> shift);
        s += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s;
}

// Writes one character per byte, with '.' for control bytes, NUL and anything from 0x7F up, so a
// stray newline in the data cannot split a resource's line.
std::string printable(const uint8* p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += (p[i] >= 0x20 && p[i] < 0x7F) ? char(p[i]) : '.';
    return s;
}

// A NUL-padded text field of `size` bytes, up to its first NUL.
std::string padded_text(const uint8* p, size_t size) {
    // strnlen stops at `size`, so a field filled to the end without a NUL is shown whole and
    // nothing behind it is read.
    return printable(p, strnlen(reinterpret_cast<const char*>(p), size));
}

// The caller must have four bytes at `p`. The bytes 02 01 00 00 give 0x102, which is 258.
uint32 le32(const uint8* p) {
    return uint32(p[0]) | uint32(p[1]) << 8 | uint32(p[2]) << 16 | uint32(p[3]) << 24;
}

// NUL-terminated printable text with nothing behind its NUL.
bool is_text(const std::vector<uint8>& d) {
    // The empty test has to come first, since back() on an empty vector is undefined.
    if (d.empty() || d.back() != 0) return false;
    for (size_t i = 0; i + 1 < d.size(); ++i)
        if (d[i] < 0x20 || d[i] >= 0x7F) return false;
    return true;
}

// Shows at most 16 bytes: 20 bytes of data give 16 pairs and then "...", while empty data gives an
// empty string.
std::string hex_preview(const std::vector<uint8>& d) {
    std::string s;
    char hex[4];
    size_t n = d.size() < 16 ? d.size() : 16;
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(hex, sizeof hex, "%02X ", d[i]);
        s += hex;
    }
    if (n < d.size()) s += "...";
    return s;
}

// A known type whose size does not fit its layout falls through to the text test and last to the
// hex bytes, so a malformed resource still gets a preview.
std::string preview(const resource_entry& e) {
    const std::vector<uint8>& d = e.data;
    char buf[160];
    // Rounds to the nearest whole root, and squaring it back tells whether the data is a square:
    // 1024 bytes give 32 and pass, 1000 also give 32 but fail.
    size_t side = size_t(std::lround(std::sqrt(double(d.size()))));
    if ((e.type == four_cc("ICON") || e.type == four_cc("MICN")) && side * side == d.size()) {
        std::set<uint8> colours(d.begin(), d.end());
        std::snprintf(buf, sizeof buf, "%zux%zu pixels, %zu colours", side, side, colours.size());
        return buf;
    }
    // The size test keeps the fixed offsets below within the data. Longer data passes too, but
    // only its first record is shown; snprintf cuts the line to fit `buf`.
    if (e.type == four_cc("APPV") && d.size() >= kVersionRecordSize) {
        std::snprintf(buf, sizeof buf, "%u.%u.%u variety %u internal %u \"%s\" \"%s\"",
                      le32(&d[0]), le32(&d[4]), le32(&d[8]), le32(&d[12]), le32(&d[16]),
                      padded_text(&d[kShortInfoOffset], kShortInfoSize).c_str(),
                      padded_text(&d[kLongInfoOffset], kLongInfoSize).c_str());
        return buf;
    }
    if (e.type == four_cc("APPF") && d.size() == 4) {
        std::snprintf(buf, sizeof buf, "flags 0x%08X", le32(d.data()));
        return buf;
    }
    if (is_text(d)) {
        std::string text = "\"";
        // Leaves out the final NUL that is_text has made sure of.
        text.append(d.begin(), d.end() - 1);
        text += '"';
        return text;
    }
    return hex_preview(d);
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kUsage = "Usage: umx-resources FILE\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("%sList the resources attached to the executable FILE (umlautix): type,\n"
                    "id, name, size and a preview of each, one a line.\n"
                    "\n"
                    "  -h, --help     show this help\n"
                    "  -V, --version  show the version\n",
                    kUsage);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
        print_version("umx-resources", UMX_VERSION);
        return 0;
    }
    // An option it does not know is no FILE to look for.
    if (argc != 2 || (argv[1][0] == '-' && argv[1][1] != '\0')) {
        std::fprintf(stderr, "%sTry 'umx-resources --help' for more information.\n", kUsage);
        return 2;
    }
    std::vector<resource_entry> entries;
    status_t s = read_resources(argv[1], &entries);
    // Nothing has been printed yet, so a failed read leaves standard output empty.
    if (s != B_OK) {
        const char* why = s == B_NAME_NOT_FOUND ? "no resources"
                          : s == B_BAD_TYPE     ? "not an ELF64 little-endian file"
                          : s == B_BAD_DATA     ? "damaged ELF headers"
                          : s == B_BAD_VALUE    ? "damaged resources"
                                                : status_text(s, "cannot read");
        std::fprintf(stderr, "umx-resources: %s: %s\n", argv[1], why);
        return 1;
    }
    for (const resource_entry& e : entries) {
        // The quotes are added before the padding, so the column width counts them; a longer name
        // is not cut and pushes the rest to the right.
        std::string name = "\"" + printable(reinterpret_cast<const uint8*>(e.name.data()), e.name.size()) + "\"";
        std::printf("'%s' %5d %-20s %6zu bytes  %s\n", four_chars(e.type).c_str(), int(e.id),
                    name.c_str(), e.data.size(), preview(e).c_str());
    }
    return 0;
}
