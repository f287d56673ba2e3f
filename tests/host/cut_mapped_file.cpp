// Preloaded into umx by a fault test: the first file umx maps is cut to
// half its size right after its pages are brought in, as another program
// truncating it at that moment would, so that the pages beyond the new end
// are gone when the scan and the translation reach them.  The same moment
// every run, instead of a race against a second process.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "preload.h"

namespace {
std::atomic<int> mapped_fd{-1};
std::atomic<bool> cut{false};
}  // namespace

extern "C" void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    static const auto real = next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
    void* mapped = real(addr, length, prot, flags, fd, offset);
    int none = -1;
    if (fd >= 0 && mapped != MAP_FAILED) mapped_fd.compare_exchange_strong(none, fd);
    return mapped;
}

extern "C" int madvise(void* addr, size_t length, int advice) {
    static const auto real = next<int (*)(void*, size_t, int)>("madvise");
    const int result = real(addr, length, advice);
#ifdef MADV_POPULATE_READ
    const int fd = mapped_fd.load();
    struct stat st;
    // By the file's name, as another program would: umx may hold it open
    // for reading only.
    char path[64];
    if (advice == MADV_POPULATE_READ && fd >= 0 && !cut.exchange(true) && ::fstat(fd, &st) == 0 &&
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd) > 0)
        (void)::truncate(path, st.st_size / 2);
#endif
    return result;
}
