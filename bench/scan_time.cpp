// umx_scan_time: the detection scan alone on a whole file, as a conversion
// meets it.
//
//   umx_scan_time FILE [RUNS]
//
// Maps FILE and brings its pages in as the reader does, then times
// scan_data over it, RUNS times (default 7), and prints the median in
// seconds.  The file is larger than the processor's caches, so the scan
// reads it from memory, as in the run it is a share of; the microbenchmark
// of the scan, on a buffer that stays in the last-level cache, is faster.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "detect.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: umx_scan_time FILE [RUNS]\n");
        return 2;
    }
    const int runs = argc == 3 ? std::atoi(argv[2]) : 7;
    const int fd = open(argv[1], O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0 || runs < 1) {
        std::perror("umx_scan_time");
        return 1;
    }
    const size_t size = size_t(st.st_size);
    std::vector<double> seconds;
    for (int r = 0; r < runs; ++r) {
        // A fresh mapping each run, so that no run finds the pages mapped.
        void* area = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (area == MAP_FAILED) {
            std::perror("umx_scan_time: mmap");
            return 1;
        }
#ifdef MADV_POPULATE_READ
        madvise(area, size, MADV_POPULATE_READ);
#endif
        const auto t0 = std::chrono::steady_clock::now();
        // The scan reads one byte beyond the data (the reader's NUL): stop
        // a byte short, which changes nothing of its cost.
        const ScanResult result =
            scan_data(static_cast<const unsigned char*>(area), long(size) - 1);
        const auto t1 = std::chrono::steady_clock::now();
        if (result.flags < 0) std::printf("?");  // keeps the scan from being left out
        seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
        munmap(area, size);
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%.6f\n", seconds[seconds.size() / 2]);
    return 0;
}
