// Preloaded into umx by the sync order test: records, in the file named by
// UMX_SYNC_LOG, one line per sync of a writer's temporary file (".umx-*")
// and one per rename of such a file:
//   sync NAME IN_FLIGHT    IN_FLIGHT: the syncs under way when this one
//                          began, itself included
//   rename NAME TARGET durable|not-durable
// A sync of a temporary is an fsync or fdatasync of its descriptor, or a
// syncfs during which nothing was written to it (which makes every file
// of the file system durable whose writes were done by then): one line
// for each temporary it covers that was not durable yet.  An unnamed
// temporary (O_TMPFILE) is known by its descriptor until it is linked to
// a temporary name, which takes over what was synced of it.
// "durable" when a sync of that temporary had returned 0 before the
// rename began.  UMX_SYNC_DELAY_MS makes each sync last that long at
// least, as on a slow disk, so syncs that can overlap do.  With
// UMX_SYNC_MEET_MS the first sync also waits (that many ms at most) until
// a second one has begun: a run whose syncs can overlap always shows it,
// however loaded the machine, and one that syncs one file after another
// never does.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "preload.h"

namespace {

// Everything below is reached from several of umx's threads at once.
std::mutex lock;
std::map<int, std::string>& open_temps() {  // descriptor -> temporary name
    static auto* m = new std::map<int, std::string>;
    return *m;
}
std::set<std::string>& durable() {  // temporaries synced
    static auto* s = new std::set<std::string>;
    return *s;
}
std::map<std::string, unsigned>& writes() {  // temporary -> writes to it so far
    static auto* m = new std::map<std::string, unsigned>;
    return *m;
}
std::atomic<int> in_flight{0};
std::atomic<unsigned> unnamed_count{0};

bool is_temporary(const char* leaf) { return leaf && strncmp(leaf, ".umx-", 5) == 0; }

void log_line(const std::string& line) {
    static const int fd = [] {
        const char* path = getenv("UMX_SYNC_LOG");
        return path ? int(syscall(SYS_openat, AT_FDCWD, path,
                                  O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644))
                    : -1;
    }();
    if (fd >= 0) (void)!write(fd, line.data(), line.size());  // one write: one whole line
}

void opened(const std::string& name, int fd) {
    if (fd < 0) return;
    std::lock_guard<std::mutex> guard(lock);
    open_temps()[fd] = name;
    durable().erase(name);  // a new file of that name
    writes()[name] = 0;
}

std::mutex meeting;
std::condition_variable second_began;

// The handshake of UMX_SYNC_MEET_MS, called with the syncs under way
// once this one has begun (itself included).
void meet_another(int now) {
    static const char* ms = getenv("UMX_SYNC_MEET_MS");
    static std::atomic<bool> first_taken{false};
    if (!ms) return;
    std::unique_lock<std::mutex> guard(meeting);
    if (now > 1) {
        second_began.notify_all();
        return;
    }
    if (first_taken.exchange(true)) return;
    second_began.wait_for(guard, std::chrono::milliseconds(atoi(ms)),
                          [] { return in_flight.load() > 1; });
}

void slow_down() {
    if (const char* ms = getenv("UMX_SYNC_DELAY_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(atoi(ms)));
}

// Runs `sync` (0 or -1 with errno), logged as a sync of each of the
// temporaries `covered`; once it returned 0 they are durable (with
// `unwritten`, those not written to meanwhile).
template <class Sync>
int sync_covering(const std::set<std::string>& covered, bool unwritten, Sync sync) {
    std::map<std::string, unsigned> before;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& temp : covered) before[temp] = writes()[temp];
    }
    const int now = ++in_flight;
    for (const auto& temp : covered) log_line("sync " + temp + " " + std::to_string(now) + "\n");
    meet_another(now);
    slow_down();
    const int r = sync();
    const int err = errno;
    --in_flight;
    if (r == 0) {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& temp : covered)
            if (!unwritten || writes()[temp] == before[temp]) durable().insert(temp);
    }
    errno = err;
    return r;
}

template <class Sync>
int sync_with(int fd, Sync real) {
    std::string temp;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = open_temps().find(fd);
        if (it != open_temps().end()) temp = it->second;
    }
    if (temp.empty()) return real(fd);
    return sync_covering({temp}, false, [&] { return real(fd); });
}

void renaming(const char* from, const char* to) {
    if (!is_temporary(from)) return;
    bool synced;
    {
        std::lock_guard<std::mutex> guard(lock);
        synced = durable().count(from) != 0;
    }
    log_line(std::string("rename ") + from + " " + to + (synced ? " durable\n" : " not-durable\n"));
}

int open_and_note(OpenatFunction real, int dirfd, const char* path, int flags, mode_t mode) {
    const int fd = real(dirfd, path, flags, mode);
    if ((flags & O_TMPFILE) == O_TMPFILE)
        opened("#unnamed-" + std::to_string(++unnamed_count), fd);
    else if (is_temporary(path))
        opened(path, fd);
    return fd;
}

}  // namespace

UMX_PRELOAD_OPENAT(open_and_note)

// An unnamed file given a temporary name through its /proc entry: the
// name takes over what was synced of it.
extern "C" int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                      int flags) {
    static const auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    const int r = real(olddirfd, oldpath, newdirfd, newpath, flags);
    int fd;
    if (r == 0 && is_temporary(newpath) && sscanf(oldpath, "/proc/self/fd/%d", &fd) == 1) {
        std::lock_guard<std::mutex> guard(lock);
        auto it = open_temps().find(fd);
        bool was_durable = false;
        unsigned written = 0;
        if (it != open_temps().end()) {
            was_durable = durable().erase(it->second) != 0;
            written = writes()[it->second];
            writes().erase(it->second);
            it->second = newpath;
        } else {
            open_temps()[fd] = newpath;
        }
        writes()[newpath] = written;
        if (was_durable) durable().insert(newpath);
        else durable().erase(newpath);
    }
    return r;
}

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = open_temps().find(fd);
        if (it != open_temps().end()) ++writes()[it->second];
    }
    return real(fd, buffer, count);
}

extern "C" int close(int fd) {
    static const auto real = next<int (*)(int)>("close");
    {
        std::lock_guard<std::mutex> guard(lock);
        open_temps().erase(fd);
    }
    return real(fd);
}

extern "C" int syncfs(int fd) {
    static const auto real = next<int (*)(int)>("syncfs");
    std::set<std::string> covered;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& [temp, count] : writes())
            if (!durable().count(temp)) covered.insert(temp);
    }
    return sync_covering(covered, true, [&] { return real(fd); });
}

extern "C" int fsync(int fd) { return sync_with(fd, next<int (*)(int)>("fsync")); }

extern "C" int fdatasync(int fd) {
    return sync_with(fd, next<int (*)(int)>("fdatasync"));
}

extern "C" int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) {
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    renaming(oldpath, newpath);
    return real(olddirfd, oldpath, newdirfd, newpath);
}

extern "C" int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                         unsigned flags) {
    static const auto real =
        next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    renaming(oldpath, newpath);
    return real(olddirfd, oldpath, newdirfd, newpath, flags);
}
