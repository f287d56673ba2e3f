// The compiled kernels of the two passes over a whole text, detection's
// scan (convert/detect.cpp) and the translation loop (table/translate.cpp):
// one list for both.  Each pass takes the best kernel the processor runs,
// unless one is forced (ForcedKernel), which is how the tests, the fuzzer
// and the benchmark run every kernel on a processor that has them all.
#pragma once

#include <atomic>

enum class Kernel : int {
    kPlain = 0,  // one byte at a time, no vector instruction
    kSsse3 = 1,  // 16-byte vectors (the translation loop needs no more than SSE2 of them)
    kAvx2 = 2,   // 32-byte vectors
};

#if defined(__x86_64__) || defined(__i386__)
#define UMX_VECTOR_KERNELS 1
inline constexpr Kernel kKernels[] = {Kernel::kPlain, Kernel::kSsse3, Kernel::kAvx2};
#else
inline constexpr Kernel kKernels[] = {Kernel::kPlain};
#endif

inline const char* kernel_name(Kernel kernel) {
    switch (kernel) {
        case Kernel::kPlain: return "plain";
        case Kernel::kSsse3: return "ssse3";
        case Kernel::kAvx2: return "avx2";
    }
    return "?";
}

// Whether this processor runs `kernel`.
inline bool kernel_runs_here(Kernel kernel) {
    switch (kernel) {
        case Kernel::kPlain: return true;
#ifdef UMX_VECTOR_KERNELS
        case Kernel::kSsse3: return __builtin_cpu_supports("ssse3");
        case Kernel::kAvx2: return __builtin_cpu_supports("avx2");
#else
        default: return false;
#endif
    }
    return false;
}

// The kernel forced, or -1: the best one.
inline std::atomic<int> umx_forced_kernel{-1};

// The kernel the passes use now.
inline Kernel kernel_in_use() {
    const int forced = umx_forced_kernel.load(std::memory_order_relaxed);
    if (forced >= 0 && kernel_runs_here(Kernel(forced))) return Kernel(forced);
    static const Kernel best = kernel_runs_here(Kernel::kAvx2)    ? Kernel::kAvx2
                               : kernel_runs_here(Kernel::kSsse3) ? Kernel::kSsse3
                                                                  : Kernel::kPlain;
    return best;
}

// While alive, every pass uses `kernel` (which must run here).
class ForcedKernel {
public:
    explicit ForcedKernel(Kernel kernel) { umx_forced_kernel.store(int(kernel)); }
    ~ForcedKernel() { umx_forced_kernel.store(-1); }
    ForcedKernel(const ForcedKernel&) = delete;
    ForcedKernel& operator=(const ForcedKernel&) = delete;
};
