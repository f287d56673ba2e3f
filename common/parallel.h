// Work split into parts that run at once, one thread each, for the passes
// over a large file (bringing its pages in, the scan, the translation).
#pragma once

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>

// The most parts any pass is split into.
constexpr unsigned kMaxParallel = 8;

// The processor's count of threads at once, or, when set (not 0), this
// count instead: a seam for tests, which try every count on any machine.
inline unsigned umx_thread_count = 0;

// How many threads work worth up to `most` of them gets: as many as the
// processor runs at once, at least one.
inline unsigned usable_threads(unsigned most) {
    const unsigned available =
        umx_thread_count ? umx_thread_count : std::thread::hardware_concurrency();
    return std::clamp(available, 1u, std::min(most, kMaxParallel));
}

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
