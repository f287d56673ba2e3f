// Reading the resource block back out of an ELF64 file.  The format is
// described in Resources.h.  Every offset and size read from the file is
// checked against what is there before it is used: the files may come
// from anywhere.
#include "Resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "storage/os.h"

namespace {

uint64 get_le(const uint8* p, int bytes) {
    uint64 v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Whether [offset, offset + length) lies within `size` bytes.
bool within(uint64 offset, uint64 length, uint64 size) {
    return offset <= size && length <= size - offset;
}

// O_NONBLOCK: opening a FIFO without a writer (or a device) would wait
// for one; it returns at once, and Open() then refuses what is not a
// regular file.  Reads of a regular file never block, so the flag stays.
// O_NOCTTY: a terminal does not become the process's controlling one.  A
// link at the leaf is followed: tools name executables through links.
constexpr int kElfOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

class ElfFile {
public:
    explicit ElfFile(const char* path) : fFd(umx::os::open(path, kElfOpenFlags)) {}
    ~ElfFile() {
        if (fFd >= 0) umx::os::close(fFd);
    }
    ElfFile(const ElfFile&) = delete;
    ElfFile& operator=(const ElfFile&) = delete;

    status_t Open() {
        struct stat st;
        if (fFd < 0 || umx::os::fstat(fFd, &st) != 0) return B_FROM_ERRNO(errno);
        if (!S_ISREG(st.st_mode)) return B_BAD_TYPE;
        fSize = uint64(st.st_size);
        return B_OK;
    }

    // Reads `length` bytes at `offset`, which the caller has checked to
    // lie within the file.
    status_t Read(uint64 offset, uint64 length, std::vector<uint8>* out) const {
        out->resize(length);
        uint64 done = 0;
        while (done < length) {
            ssize_t n =
                umx::os::pread(fFd, out->data() + done, length - done, off_t(offset + done));
            if (n < 0) return B_FROM_ERRNO(errno);
            if (n == 0) return B_BAD_DATA;  // the file shrank under us
            done += uint64(n);
        }
        return B_OK;
    }

    uint64 Size() const { return fSize; }

    // Whether [offset, offset + length) reaches into a hole: bytes the
    // file claims but does not hold (a sparse file), which read as zeros
    // at no cost to whoever made it.  False where the file system cannot
    // tell.
    bool HoleWithin(uint64 offset, uint64 length) const {
        const off_t hole = umx::os::lseek(fFd, off_t(offset), SEEK_HOLE);
        return hole >= 0 && uint64(hole) < offset + length;
    }

private:
    int fFd;
    uint64 fSize = 0;
};

// Offsets within the ELF64 file header and a section header.
constexpr size_t kElfHeaderSize = 64;
constexpr size_t kSectionHeaderSize = 64;
constexpr uint32 kSectionNoBits = 8;   // SHT_NOBITS: no bytes in the file
constexpr uint32 kExtendedIndex = 0xFFFF;  // SHN_XINDEX

struct Section {
    uint32 name;
    uint32 type;
    uint64 offset;
    uint64 size;
    uint32 link;
};

Section section_at(const uint8* p) {
    return {uint32(get_le(p, 4)), uint32(get_le(p + 4, 4)), get_le(p + 0x18, 8),
            get_le(p + 0x20, 8), uint32(get_le(p + 0x28, 4))};
}

// What the reader holds at once, however large the file says its tables
// are: the section table goes through a window of this many bytes, and of
// the string table only the name looked for is read, per section.  A
// file of a few KiB on disk can claim gigabytes (a sparse file, or one on
// a file system that makes up its size); memory follows what is read, a
// window at a time, never what a header claims.
constexpr uint64 kTableWindow = 64 << 10;
// More sections than this (64 MiB of section headers; linkers write a few
// thousand, a program with a section per function some hundred thousand)
// are not an executable of ours: refused before the table is read, so
// the time spent is bounded too.
constexpr uint64 kSectionLimit = 1 << 20;

// Finds the resource section and reads its bytes.
status_t read_resource_section(const ElfFile& file, std::vector<uint8>* bytes) {
    std::vector<uint8> header;
    if (!within(0, kElfHeaderSize, file.Size())) return B_BAD_TYPE;
    if (status_t s = file.Read(0, kElfHeaderSize, &header); s != B_OK) return s;
    const uint8* h = header.data();
    if (std::memcmp(h, "\x7F" "ELF", 4) != 0 || h[4] != 2 /* 64-bit */ ||
        h[5] != 1 /* little-endian */)
        return B_BAD_TYPE;

    uint64 shoff = get_le(h + 0x28, 8);
    uint64 entsize = get_le(h + 0x3A, 2);
    uint64 count = get_le(h + 0x3C, 2);
    uint32 strndx = uint32(get_le(h + 0x3E, 2));
    if (shoff == 0) return B_NAME_NOT_FOUND;  // no section headers at all
    if (entsize < kSectionHeaderSize || !within(shoff, entsize, file.Size()))
        return B_BAD_DATA;

    std::vector<uint8> one;
    if (status_t s = file.Read(shoff, entsize, &one); s != B_OK) return s;
    // With many sections the real count and string table index stand in
    // section 0.
    const Section first = section_at(one.data());
    if (count == 0) count = first.size;
    if (strndx == kExtendedIndex) strndx = first.link;
    // The table must be bytes the file holds: a table that runs into a
    // hole (no linker writes one; section headers are not zero) would be
    // read, window after window, as far as the header says, gigabytes of
    // zeros for a file of a few KiB.  So what is read below is bounded by
    // what the file holds.
    if (count == 0 || count > kSectionLimit || count > file.Size() / entsize ||
        !within(shoff, count * entsize, file.Size()) || strndx >= count ||
        file.HoleWithin(shoff, count * entsize))
        return B_BAD_DATA;
    if (status_t s = file.Read(shoff + strndx * entsize, entsize, &one); s != B_OK) return s;
    const Section strtab = section_at(one.data());
    if (strtab.type == kSectionNoBits || !within(strtab.offset, strtab.size, file.Size()))
        return B_BAD_DATA;

    const size_t wanted = std::strlen(kResourceSection) + 1;  // with its NUL
    std::vector<uint8> window, name;
    const uint64 per_window = std::max<uint64>(1, kTableWindow / entsize);
    for (uint64 i = 1; i < count; ++i) {
        const uint64 in_window = (i - 1) % per_window;
        if (in_window == 0) {
            // Of the last header in the window only the fields read: an
            // entry size of 64 KiB costs 64 bytes a section, not 64 KiB.
            const uint64 n = std::min(per_window, count - i);
            if (status_t s = file.Read(shoff + i * entsize, (n - 1) * entsize + kSectionHeaderSize,
                                       &window);
                s != B_OK)
                return s;
        }
        const Section sec = section_at(window.data() + in_window * entsize);
        if (!within(sec.name, wanted, strtab.size) ||
            file.Read(strtab.offset + sec.name, wanted, &name) != B_OK ||
            std::memcmp(name.data(), kResourceSection, wanted) != 0)
            continue;
        if (sec.type == kSectionNoBits) return B_NAME_NOT_FOUND;
        if (!within(sec.offset, sec.size, file.Size())) return B_BAD_DATA;
        if (sec.size > kResourceBlockLimit) return B_BAD_VALUE;
        return file.Read(sec.offset, sec.size, bytes);
    }
    return B_NAME_NOT_FOUND;
}

struct EntryFields {
    uint32 type;
    int32 id;
    uint64 name_at, name_len, data_at, data_len;
};

EntryFields entry_at(const uint8* block, uint64 index) {
    const uint8* e = block + kResourceHeaderSize + index * kResourceEntrySize;
    return {uint32(get_le(e, 4)), int32(uint32(get_le(e + 4, 4))), get_le(e + 8, 4),
            get_le(e + 12, 4),    get_le(e + 16, 4),                get_le(e + 20, 4)};
}

// Whether the names and the data lie behind the entry table in entry
// order, each name with its NUL before its data, none reaching into the
// one before it (gaps between them are let pass).  Empty data holds no
// byte and may stand anywhere in the block.  So no byte of the block
// belongs to two resources, and all that is read back is smaller than
// the block, whatever the entries say.
bool laid_out_in_order(const uint8* b, uint64 count, uint64 total) {
    uint64 next = kResourceHeaderSize + count * kResourceEntrySize;
    for (uint64 i = 0; i < count; ++i) {
        EntryFields e = entry_at(b, i);
        if (e.name_at < next || !within(e.name_at, e.name_len + 1, total) ||
            b[e.name_at + e.name_len] != 0 || std::memchr(b + e.name_at, 0, e.name_len) != nullptr)
            return false;
        next = e.name_at + e.name_len + 1;
        if (e.data_len == 0) {
            if (e.data_at > total) return false;
            continue;
        }
        if (e.data_at < next || !within(e.data_at, e.data_len, total)) return false;
        next = e.data_at + e.data_len;
    }
    return true;
}

}  // namespace

status_t parse_resources(const void* block, size_t size, std::vector<resource_entry>* out) {
    out->clear();
    const uint8* b = static_cast<const uint8*>(block);
    if (size < kResourceHeaderSize || std::memcmp(b, "UMXR", 4) != 0 ||
        get_le(b + 4, 4) != kResourceFormatVersion)
        return B_BAD_VALUE;
    uint64 count = get_le(b + 8, 4);
    uint64 total = get_le(b + 12, 4);
    // The section may be padded behind the block, never cut short.
    if (total > size || !within(kResourceHeaderSize, count * kResourceEntrySize, total) ||
        !laid_out_in_order(b, count, total))
        return B_BAD_VALUE;

    std::vector<resource_entry> entries;
    entries.reserve(count);
    for (uint64 i = 0; i < count; ++i) {
        EntryFields e = entry_at(b, i);
        entries.push_back({e.type, e.id,
                           std::string(reinterpret_cast<const char*>(b + e.name_at), e.name_len),
                           std::vector<uint8>(b + e.data_at, b + e.data_at + e.data_len)});
    }
    *out = std::move(entries);
    return B_OK;
}

status_t read_resources(const char* elf_path, std::vector<resource_entry>* out) {
    out->clear();
    ElfFile file(elf_path);
    if (status_t s = file.Open(); s != B_OK) return s;
    std::vector<uint8> bytes;
    if (status_t s = read_resource_section(file, &bytes); s != B_OK) return s;
    return parse_resources(bytes.data(), bytes.size(), out);
}
