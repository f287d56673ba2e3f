// Preloaded into a program, counts the bytes its pread calls return and,
// when it ends, writes the sum into the file UMX_READ_COUNT names: how
// much of a file a reader read, whatever the file claims.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<unsigned long long> g_read{0};

using PreadFunction = ssize_t (*)(int, void*, size_t, off_t);

ssize_t counted(const char* name, int fd, void* buffer, size_t count, off_t offset) {
    static const auto real = reinterpret_cast<PreadFunction>(::dlsym(RTLD_NEXT, name));
    const ssize_t n = real(fd, buffer, count, offset);
    if (n > 0) g_read += static_cast<unsigned long long>(n);
    return n;
}

struct Report {
    ~Report() {
        const char* path = std::getenv("UMX_READ_COUNT");
        if (!path) return;
        if (FILE* f = std::fopen(path, "w")) {
            std::fprintf(f, "%llu\n", g_read.load());
            std::fclose(f);
        }
    }
} g_report;

}  // namespace

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    return counted("pread", fd, buffer, count, offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
    return counted("pread64", fd, buffer, count, offset);
}
