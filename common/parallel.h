// Work split into parts that run at once, one thread each, for the passes
// over a large file (bringing its pages in, the scan, the translation).
#pragma once

#include <sched.h>

#include <algorithm>
#include <new>
#include <atomic>
#include <system_error>
#include <thread>

// The most parts any pass is split into.
constexpr unsigned kMaxParallel = 8;

// The processor's count of threads at once, or, when set (not 0), this
// count instead: a seam for tests, which try every count on any machine.
inline unsigned umx_thread_count = 0;

// The threads the process may run at once: the processors in its
// affinity mask (as `taskset` or a container limits it), else the
// processor's count.
inline unsigned available_threads() {
    if (umx_thread_count) return umx_thread_count;
    static const unsigned cpus = [] {
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
            return unsigned(CPU_COUNT(&set));
        return std::max(std::thread::hardware_concurrency(), 1u);
    }();
    return cpus;
}

// One budget of threads for the whole process.  Files converted at once
// (one thread each) and the helpers of a pass over a large file draw on
// it, so that both kinds of work together keep to available_threads():
// the count is of the threads in work beside the first, which is always
// there.  A thread converting a file besides the first holds one for as
// long as it works (ThreadShare(1, true)); a pass takes what helpers are
// left, up to what it can use, and gives them back when it is done.
inline std::atomic<int> umx_threads_taken{0};

class ThreadShare {
public:
    // The calling thread and up to most - 1 helpers, as many as the
    // budget has left; `counted` makes the calling thread itself hold one
    // as well (a further file in work).
    explicit ThreadShare(unsigned most, bool counted = false)
        : fHeld(counted ? 1 : 0) {
        const int wanted = int(std::min(std::max(most, 1u), kMaxParallel)) - 1;
        if (counted) umx_threads_taken.fetch_add(1, std::memory_order_relaxed);
        int taken = umx_threads_taken.load(std::memory_order_relaxed);
        int helpers;
        do {
            const int free = int(available_threads()) - 1 - taken;
            helpers = std::clamp(free, 0, wanted);
        } while (helpers > 0 &&
                 !umx_threads_taken.compare_exchange_weak(taken, taken + helpers,
                                                          std::memory_order_relaxed));
        fHeld += helpers;
        fCount = unsigned(helpers) + 1;
    }
    ~ThreadShare() { umx_threads_taken.fetch_sub(fHeld, std::memory_order_relaxed); }
    ThreadShare(const ThreadShare&) = delete;
    ThreadShare& operator=(const ThreadShare&) = delete;

    // The threads the work may use, the calling one included.
    unsigned count() const { return fCount; }

private:
    int fHeld;
    unsigned fCount;
};

// Runs part(k) for every k in [0, parts): parts 1 and up on threads of
// their own, part 0 on the calling thread.  A part whose thread cannot
// start runs on the calling thread instead, so every part runs exactly
// once whatever the system allows; all are done when this returns.  The
// parts must not throw.
template <class Part>
void run_in_parallel(unsigned parts, Part part) {
    parts = std::clamp(parts, 1u, kMaxParallel);
    std::thread helpers[kMaxParallel];
    unsigned started = 1;
    try {
        for (; started < parts; ++started) helpers[started] = std::thread(part, started);
    } catch (const std::system_error&) {
        // No more threads to be had: the parts left run here.
    } catch (const std::bad_alloc&) {
        // Nor the memory to start one.
    }
    for (unsigned k = started; k < parts; ++k) part(k);
    part(0);
    for (unsigned k = 1; k < started; ++k) helpers[k].join();
}
