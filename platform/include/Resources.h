// Application resources of our platform layer: typed, numbered, named
// blobs (icons, signature, version, flags) carried inside an executable.
//
// They live in an ELF section of their own, ".umx_rsrc", as one resource
// block.  Every number in the block is little-endian:
//
//   offset  size  field
//        0     4  magic "UMXR"
//        4     4  format version, 1
//        8     4  entry count N
//       12     4  size of the whole block in bytes
//       16  24*N  entry table, one 24-byte record per resource:
//                   +0  type code, the four_cc() value ('ICON' is
//                       0x49434F4E, so its bytes read "NOCI")
//                   +4  id, signed
//                   +8  name offset from the start of the block
//                  +12  name length in bytes; a NUL follows the name
//                  +16  data offset from the start of the block
//                  +20  data size in bytes
//     then the names and the data, in entry order, without padding.
//
// make_resource_block() builds a block at compile time, so a program can
// place it in the section with
//   [[gnu::section(".umx_rsrc"), gnu::used]] constexpr auto block = ...;
// read_resources() finds the section in an ELF64 file and parses it.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "SupportDefs.h"

inline constexpr const char* kResourceSection = ".umx_rsrc";
inline constexpr uint32 kResourceFormatVersion = 1;
inline constexpr size_t kResourceHeaderSize = 16;
inline constexpr size_t kResourceEntrySize = 24;
// A larger section is not a resource block of ours; it is refused rather
// than read into memory.
inline constexpr size_t kResourceBlockLimit = 16 << 20;

// One resource as read back.
struct resource_entry {
    uint32 type;
    int32 id;
    std::string name;
    std::vector<uint8> data;
};

// One resource to be built into a block.
struct resource_def {
    uint32 type;
    int32 id;
    const char* name;
    const uint8* data;
    size_t size;
};

namespace resource_block_detail {

constexpr size_t name_length(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

template <size_t Size>
constexpr void put32(std::array<uint8, Size>& block, size_t at, uint32 v) {
    for (int i = 0; i < 4; ++i) block[at + i] = uint8(v >> (8 * i));
}

}  // namespace resource_block_detail

constexpr size_t resource_block_size(const resource_def* defs, size_t count) {
    size_t size = kResourceHeaderSize + kResourceEntrySize * count;
    for (size_t i = 0; i < count; ++i)
        size += resource_block_detail::name_length(defs[i].name) + 1 + defs[i].size;
    return size;
}

// Size must be resource_block_size(defs, count).
template <size_t Size>
constexpr std::array<uint8, Size> make_resource_block(const resource_def* defs, size_t count) {
    using namespace resource_block_detail;
    std::array<uint8, Size> block{};
    const char magic[] = "UMXR";
    for (int i = 0; i < 4; ++i) block[i] = uint8(magic[i]);
    put32(block, 4, kResourceFormatVersion);
    put32(block, 8, uint32(count));
    put32(block, 12, uint32(Size));
    size_t at = kResourceHeaderSize + kResourceEntrySize * count;
    for (size_t i = 0; i < count; ++i) {
        const resource_def& d = defs[i];
        size_t entry = kResourceHeaderSize + kResourceEntrySize * i;
        size_t len = name_length(d.name);
        put32(block, entry, d.type);
        put32(block, entry + 4, uint32(d.id));
        put32(block, entry + 8, uint32(at));
        put32(block, entry + 12, uint32(len));
        for (size_t k = 0; k < len; ++k) block[at++] = uint8(d.name[k]);
        block[at++] = 0;
        put32(block, entry + 16, uint32(at));
        put32(block, entry + 20, uint32(d.size));
        for (size_t k = 0; k < d.size; ++k) block[at++] = d.data[k];
    }
    return block;
}

// Parses a resource block.  B_BAD_VALUE when it is malformed (wrong magic
// or version, a size or an offset outside the block, a name without its
// NUL, names and data out of entry order or sharing bytes with each other
// or with the entry table); *out is left empty then, and nothing was
// allocated.  Names and data are laid out in entry order; gaps between
// them are let pass, and empty data may have any offset within the block.
// So what comes back, names and data together, is never larger than the
// block.
status_t parse_resources(const void* block, size_t size, std::vector<resource_entry>* out);

// Reads the resources of the ELF64 little-endian file at `elf_path`.
// -errno when the file cannot be read, B_BAD_TYPE when it is not such an
// ELF file, B_NAME_NOT_FOUND when it has no ".umx_rsrc" section with
// content, B_BAD_DATA when its ELF headers are malformed (or the file
// shrinks while it is read), B_BAD_VALUE when the block is.
status_t read_resources(const char* elf_path, std::vector<resource_entry>* out);
