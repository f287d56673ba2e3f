// The figure of a run's progress, "4210 of 11302 files, 1.2 of 3.4 GB,
// 0:07 left": umx's progress line on a terminal and the status window of
// a run in a window both show it, made here.  Its counts are written as
// the run's summary writes them, in plain digits.
#pragma once

#include <cstdio>
#include <string>

namespace progress_figure_parts {

inline std::string grouped(long long n) {
    std::string digits = std::to_string(n);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
    return digits;
}

// `done` and `total` bytes in the unit that suits the total: "1.2 of 3.4 GB".
inline std::string bytes_of(long long done, long long total) {
    static const struct {
        double size;
        const char* name;
    } kUnits[] = {{1e9, "GB"}, {1e6, "MB"}, {1e3, "kB"}};
    for (const auto& u : kUnits) {
        if (double(total) < u.size) continue;
        char text[64];
        std::snprintf(text, sizeof text, "%.1f of %.1f %s", double(done) / u.size,
                      double(total) / u.size, u.name);
        return text;
    }
    return std::to_string(done) + " of " + std::to_string(total) + " bytes";
}

inline std::string duration(long long seconds) {
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

}  // namespace progress_figure_parts

// `done_files` and `done_bytes` of the totals after `elapsed` seconds.
inline std::string progress_figure(long long done_files, long long files, long long done_bytes,
                                   long long bytes, double elapsed) {
    using namespace progress_figure_parts;
    std::string figure = std::to_string(done_files) + " of " + std::to_string(files) +
                         " files, " + bytes_of(done_bytes, bytes);
    // What is left, at the pace so far: by bytes, or by files where the
    // bytes say nothing yet.
    const double part = bytes > 0 ? double(done_bytes) / double(bytes)
                        : files > 0 ? double(done_files) / double(files)
                                    : 0;
    if (part > 0 && part < 1 && elapsed > 0)
        figure += ", " + duration((long long)(elapsed * (1 - part) / part + 0.5)) + " left";
    return figure;
}
