// The names the conversion gives files besides the result's own: the
// backup beside the file, and the temporary file a result is written into
// before it takes its name.  The writer makes them and umx tells them
// apart (selection, filter, --restore) by these definitions alone.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// What the backup's name adds to the file's.
inline constexpr char kBackupSuffix[] = "-BAK";

// Whether `name` (a leaf or a path) is a backup's: it ends with the
// backup suffix and has something before it.
inline bool is_backup_name(std::string_view name) {
    constexpr std::string_view suffix = kBackupSuffix;
    return name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

// The run that made a temporary file, as its name carries it, so that a
// later run can tell the temporaries of runs that no longer exist: its
// process id, the moment that process started (clock ticks since the
// machine started, as /proc/PID/stat gives it, so that a reused id is
// told apart) and a tag of the machine's boot and the process id space,
// without which an id means nothing (another machine on a shared file
// system, another container, an earlier boot).
struct RunIdentity {
    long pid = 0;
    unsigned long long start = 0;
    unsigned space = 0;
    bool operator==(const RunIdentity&) const = default;
};

// A temporary file's leaf: a dot (out of listings), "umx-", the run, a
// count and a random number, ".tmp".  Not made from the target's leaf,
// so it always fits the folder's name limit.
inline constexpr std::string_view kTemporaryPrefix = ".umx-";
inline constexpr std::string_view kTemporarySuffix = ".tmp";

inline std::string temporary_name(const RunIdentity& run, unsigned count, unsigned random) {
    char leaf[96];
    std::snprintf(leaf, sizeof leaf, ".umx-%ld-%llx-%08x-%u-%08x.tmp", run.pid, run.start,
                  run.space, count, random);
    return leaf;
}

// The run a temporary's leaf names; false for any other leaf, and for the
// temporaries of earlier versions, whose names carry the process id alone
// (".umx-PID-COUNT-RANDOM.tmp").
inline bool run_of_temporary(const char* leaf, RunIdentity* run) {
    long pid = 0;
    unsigned long long start = 0;
    unsigned space = 0, count = 0, random = 0;
    int end = -1;
    if (std::sscanf(leaf, ".umx-%ld-%llx-%8x-%u-%8x.tmp%n", &pid, &start, &space, &count, &random,
                    &end) != 5 ||
        end < 0 || leaf[end] != '\0')
        return false;
    *run = {pid, start, space};
    return true;
}

// Whether the leaf `leaf` is one of the writer's temporary files.
inline bool is_temporary_name(std::string_view leaf) {
    return leaf.size() >= kTemporaryPrefix.size() + kTemporarySuffix.size() &&
           leaf.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix &&
           leaf.substr(leaf.size() - kTemporarySuffix.size()) == kTemporarySuffix;
}
