// Random bytes through the resource reader, as a resource block and as a
// whole ELF file.  What must always hold:
//   - a refused block comes back empty, and parsing it allocated nothing;
//   - an accepted block holds what came back, laid out as the format lays
//     it out: the header, one 24-byte record per resource, every name with
//     its NUL and every data, together no more than the block;
//   - parsing allocates no more than those names and data and one
//     resource_entry per resource: a block never costs more memory than
//     its own size and its records, however its entries point;
//   - the block placed as the resource section of an ELF file reads back
//     as the block itself does;
//   - on any file, the reader allocates no more than its reads of the
//     file (each within the file, seven at most counting the window over
//     the section table) and one resource_entry per resource;
//   - a file whose size is mostly a hole (a few KiB on disk, gigabytes
//     claimed) costs no more than the bytes given, the window and one
//     resource section of the largest size read.
//
// Input layout: a byte whose bit 0 says what the rest is: 0, a resource
// block, which is placed in an ELF file with (byte >> 1) & 15 bytes of
// padding behind it in the section; 1, a whole file, which with
// k = (byte >> 1) & 15 not 0 is extended by a hole to 2^(24 + k) bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Resources.h"
#include "elf_image.h"

namespace {

// Bytes asked of operator new while `counting` is set.
bool counting = false;
size_t allocated = 0;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "resources_fuzzer: %s\n", what);
    std::abort();
}

// The bytes the reader asked for during `read`.
template <typename Read>
size_t allocated_by(Read read) {
    allocated = 0;
    counting = true;
    read();
    counting = false;
    return allocated;
}

// Fails unless `entries` fit in `size` bytes as the format lays them out.
void check_fits(const std::vector<resource_entry>& entries, size_t size) {
    if (entries.empty()) return;
    size_t need = kResourceHeaderSize;
    for (const resource_entry& e : entries)
        need += kResourceEntrySize + e.name.size() + 1 + e.data.size();
    if (need > size) fail("the resources read back are larger than what holds them");
}

void check_result(status_t status, const std::vector<resource_entry>& entries, size_t size) {
    if (status != B_OK && !entries.empty()) fail("a refused read left resources behind");
    check_fits(entries, size);
}

size_t records(const std::vector<resource_entry>& entries) {
    return entries.size() * sizeof(resource_entry);
}

// A file whose content is given anew for each input, named by a path.
class ScratchFile {
public:
    ScratchFile() : fFd(::memfd_create("resources_fuzzer", MFD_CLOEXEC)) {
        if (fFd < 0) fail("memfd_create failed");
        fPath = "/proc/self/fd/" + std::to_string(fFd);
    }
    // With `size_with_hole` above `size`, the file goes on as a hole.
    const char* Hold(const void* data, size_t size, uint64_t size_with_hole = 0) {
        if (::ftruncate(fFd, 0) != 0 || ::pwrite(fFd, data, size, 0) != ssize_t(size))
            fail("cannot write the scratch file");
        if (size_with_hole > size && ::ftruncate(fFd, off_t(size_with_hole)) != 0)
            fail("cannot extend the scratch file");
        return fPath.c_str();
    }

private:
    int fFd;
    std::string fPath;
};

bool same(const std::vector<resource_entry>& a, const std::vector<resource_entry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].type != b[i].type || a[i].id != b[i].id || a[i].name != b[i].name ||
            a[i].data != b[i].data)
            return false;
    return true;
}

void fuzz_block(const uint8_t* block, size_t block_size, size_t padding, ScratchFile& file) {
    // In a heap block of exactly its size, so that a read past it is caught.
    const size_t size = block_size + padding;
    std::unique_ptr<uint8_t[]> section(new uint8_t[size ? size : 1]());
    if (block_size) std::memcpy(section.get(), block, block_size);

    std::vector<resource_entry> parsed;
    status_t status = B_OK;
    size_t used = allocated_by([&] { status = parse_resources(section.get(), size, &parsed); });
    check_result(status, parsed, size);
    if (status != B_OK && used != 0) fail("a refused block allocated memory");
    size_t payload = 0;
    for (const resource_entry& e : parsed) payload += e.name.size() + 1 + e.data.size();
    if (used > payload + records(parsed)) fail("parsing allocated more than it read back");

    const std::string elf = umxtest::elf_with_section(kResourceSection, section.get(), size);
    std::vector<resource_entry> read;
    status_t read_status = read_resources(file.Hold(elf.data(), elf.size()), &read);
    if (read_status != status || !same(read, parsed))
        fail("the block reads back otherwise from an ELF file");
}

// The window over the section table (Resources.cpp).
constexpr size_t kTableWindow = 64 << 10;

void fuzz_file(const uint8_t* data, size_t size, unsigned hole, ScratchFile& file) {
    const uint64_t size_with_hole = hole ? uint64_t(1) << (24 + hole) : 0;
    const char* path = file.Hold(data, size, size_with_hole);
    std::vector<resource_entry> read;
    status_t status = B_OK;
    size_t used = allocated_by([&] { status = read_resources(path, &read); });
    if (!hole) {
        check_result(status, read, size);
        if (used > 7 * size + records(read)) fail("reading the file allocated more than its reads");
    } else if (used > 7 * size + kTableWindow + 2 * kResourceBlockLimit + records(read)) {
        fail("a file with a hole cost what its headers claim");
    }
}

}  // namespace

void* operator new(size_t size) {
    if (counting) allocated += size;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The array and the nothrow forms too: under the address sanitizer they do
// not go through operator new, and what they give is freed by the delete
// below.
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    if (counting) allocated += size;
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    static ScratchFile file;
    if (size < 1) return 0;
    if (input[0] & 1)
        fuzz_file(input + 1, size - 1, (input[0] >> 1) & 15, file);
    else
        fuzz_block(input + 1, size - 1, (input[0] >> 1) & 15, file);
    return 0;
}
