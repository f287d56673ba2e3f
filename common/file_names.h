// The names the conversion gives files besides the result's own: the
// backup beside the file, and the temporary file a result is written into
// before it takes its name.  The writer makes them and umx tells them
// apart (selection, filter, --restore) by these definitions alone.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "storage/os.h"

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

// The moment the process `pid` started, from its /proc entry; false where
// there is no such process, or /proc cannot tell.
inline bool process_start(long pid, unsigned long long* start) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int fd = umx::os::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[1024];
    const ssize_t n = umx::os::read(fd, text, sizeof text - 1);
    umx::os::close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    // The name, in parentheses, may hold blanks; the start time is the
    // 20th field after it.
    const char* at = std::strrchr(text, ')');
    for (int field = 0; at && field < 20; ++field)
        if ((at = std::strchr(at, ' '))) ++at;
    if (!at) return false;
    char* end = nullptr;
    *start = std::strtoull(at, &end, 10);
    return end != at;
}

// A tag of `text`, FNV-1a.
inline unsigned tag_of(const char* text, unsigned tag = 2166136261u) {
    for (; *text; ++text) tag = (tag ^ (unsigned char)*text) * 16777619u;
    return tag;
}

// This process's run, read once (umx never forks while it converts), and
// whether /proc told it: where it did not, no temporary is taken for a
// dead run's, since no run could be told to be alive.
struct ThisRun {
    RunIdentity run;
    bool known = false;
};
inline const ThisRun& this_run() {
    static const ThisRun me = [] {
        ThisRun r;
        r.run.pid = long(::getpid());
        r.known = process_start(r.run.pid, &r.run.start);
        char boot[64] = "";
        if (const int fd = umx::os::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
            fd >= 0) {
            const ssize_t n = umx::os::read(fd, boot, sizeof boot - 1);
            boot[n > 0 ? n : 0] = '\0';
            umx::os::close(fd);
        }
        char space[64] = "";
        const ssize_t n = umx::os::readlink("/proc/self/ns/pid", space, sizeof space - 1);
        space[n > 0 ? n : 0] = '\0';
        r.known = r.known && boot[0] && space[0];
        r.run.space = tag_of(space, tag_of(boot));
        return r;
    }();
    return me;
}

// Whether the run `run`, of this machine and process id space, still
// exists: a process of that id that started at that moment.
inline bool run_exists(const RunIdentity& run) {
    unsigned long long start = 0;
    return process_start(run.pid, &start) && start == run.start;
}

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
