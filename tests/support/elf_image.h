// A minimal ELF64 little-endian file that holds one named section, for
// feeding the resource reader blocks of any content.  Header-only, and
// free of the test framework, so that the fuzzers can use it too.
//
// Layout: the file header, the section's bytes, the section-name table,
// then three section headers (the empty one, the name table, the section).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace umxtest {

inline std::string elf_with_section(const std::string& name, const void* content, size_t size) {
    constexpr size_t kHeader = 64, kSectionHeader = 64;
    const std::string names = std::string("\0.shstrtab\0", 11) + name + '\0';
    const size_t content_at = kHeader;
    const size_t names_at = content_at + size;
    const size_t table_at = (names_at + names.size() + 7) & ~size_t(7);

    std::string elf(table_at + 3 * kSectionHeader, '\0');
    auto put = [&elf](size_t at, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) elf[at + size_t(i)] = char(v >> (8 * i));
    };
    elf.replace(0, 7, "\x7F" "ELF\2\1\1", 7);  // 64-bit, little-endian, version 1
    put(0x10, 2, 2);                           // an executable
    put(0x12, 62, 2);                          // x86-64
    put(0x14, 1, 4);
    put(0x28, table_at, 8);
    put(0x34, kHeader, 2);
    put(0x3A, kSectionHeader, 2);
    put(0x3C, 3, 2);  // sections
    put(0x3E, 1, 2);  // the name table's index
    if (size) elf.replace(content_at, size, static_cast<const char*>(content), size);
    elf.replace(names_at, names.size(), names);

    auto section = [&](size_t index, uint32_t name_at, uint32_t type, size_t at, size_t bytes) {
        size_t h = table_at + index * kSectionHeader;
        put(h, name_at, 4);
        put(h + 4, type, 4);
        put(h + 0x18, at, 8);
        put(h + 0x20, bytes, 8);
        put(h + 0x30, 1, 8);  // alignment
    };
    section(1, 1, 3 /* SHT_STRTAB */, names_at, names.size());
    section(2, 11, 1 /* SHT_PROGBITS */, content_at, size);
    return elf;
}

}  // namespace umxtest
