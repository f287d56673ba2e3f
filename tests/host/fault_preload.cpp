// Preloaded into umx by the fault tests, which choose by the environment:
// - UMX_REPLACE_LEAF, UMX_REPLACE_WITH: the first time umx opens the
//   entry UMX_REPLACE_LEAF in a folder it holds open, the file
//   UMX_REPLACE_WITH in that folder is renamed over it first, as another
//   program doing so between umx's look at the entry and its open would;
// - UMX_FAIL_RENAME_TO ("LEAF", or "LEAF N"): the first (the N-th) rename
//   or link to that leaf in a folder umx holds open fails (EIO), as the
//   final step of a conversion may;
// - UMX_TAKE_BEFORE_LINK: the first time umx links or moves a name to
//   that leaf in a folder it holds open (the backup name, the source's
//   name the result takes, or the target beside it), another program's
//   file of that name is made first, as a second run converting the same
//   file at the same moment would;
// - UMX_SIGNAL_BEFORE_LINK: the first time umx links or moves a name to
//   that leaf in a folder it holds open, umx gets SIGTERM first, as a
//   user ending the run in that moment would;
// - UMX_SIGNAL_AT_CHANGE ("N SIGNAL" or "N SIGNAL thread"): the N-th
//   time umx makes, moves or links a name in a folder it holds open
//   (a temporary file, a backup, a result taking its name), the signal
//   goes to umx (to the thread making the change with "thread") first,
//   as a user's Ctrl-C at that moment would, and the change goes on;
//   from then on each unlinkat takes a millisecond, as on a slow disk, so
//   that whatever the other threads do while the signal's handler undoes
//   the steps in work happens meanwhile;
// - UMX_CHANGE_AT_COMMIT ("append LEAF" or "chmod LEAF"): the first time
//   umx renames to or from LEAF in a folder it holds open (the source
//   moved to its backup name, or the result taking its name in place),
//   another program first appends a line to LEAF (a child process, which
//   waits for umx's read lease to be let go where umx holds one: the
//   call goes on once the child's open has broken it or the child is
//   done; the child makes LEAF.appended when its line is written), or
//   changes its mode (group write toggled), as a user's editor or shell
//   may in that very moment; "append LEAF DIR" appends through DIR/LEAF
//   instead (the folder under a FUSE mount, whose writers no lease on the
//   mount sees) and waits for the child; "append-held LEAF DIR" opens
//   DIR/LEAF there instead and writes the line through that descriptor
//   just after the first rename or link to LEAF that succeeds (the result
//   has taken the name, the look at the source is to come), as a program
//   that had the file open writes it in that moment; "append-both LEAF
//   DIR" does that and, first, opens DIR/LEAF anew (the result now) and
//   writes another line to it, as a second program would;
// - UMX_APPEND_BEFORE_SYNCFS (a leaf), UMX_SWAP_BEFORE_SYNCFS ("LEAF OTHER"):
//   the first time umx syncs a folder's file system, another program
//   first appends a line to LEAF in that folder (a child process, as
//   with UMX_CHANGE_AT_COMMIT), or renames OTHER over it,
//   as it may while files wait there for that sync;
// - UMX_SIGNAL_AT_SYNCFS: the first sync of a file system waits 300 ms,
//   long enough for the other jobs to write what they can, and umx then
//   gets SIGTERM, as a user ending the run while files wait for that sync
//   would; later syncs wait 10 s first, so that no job goes on meanwhile.
// - UMX_PAUSE_AFTER_NAMING ("LEAF MS"): the first time umx has linked or
//   moved a name to LEAF in a folder it holds open (a LEAF ending in "*":
//   to a leaf that begins with what comes before), it makes LEAF.paused
//   there (without the "*") and waits MS milliseconds, or until another
//   program removes LEAF.paused, before it goes on, so that another
//   program, or a kill, comes in the moment after that step;
// - UMX_SLOW_OPEN_MS: each open of an entry in a folder umx holds open
//   takes that many milliseconds first, as on a slow disk, so that a run
//   of a few small files lasts long enough for its progress line.
// - UMX_SLOW_WRITE_MS: each write to a regular file takes that many
//   milliseconds first, so that the writing of a large file lasts long
//   enough for its progress line.
// The same moment every run, instead of a race against a second process.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "preload.h"

namespace {
std::atomic<bool> replaced{false};
std::atomic<bool> taken{false};
std::atomic<bool> signalled{false};
std::atomic<bool> failed{false};
std::atomic<bool> changed_before_sync{false};

// The line another program appends.
constexpr char kAppendedLine[] = "appended by another program\n";
constexpr char kResultLine[] = "written to the result by another program\n";

// What the other program's file holds.
constexpr char kTakenContent[] = "made by another program meanwhile\n";

void take_before_link(int dirfd, const char* path) {
    const char* leaf = getenv("UMX_TAKE_BEFORE_LINK");
    if (dirfd == AT_FDCWD || !leaf || strcmp(path, leaf) != 0 || taken.exchange(true)) return;
    const int fd = openat(dirfd, leaf, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const ssize_t written = write(fd, kTakenContent, sizeof kTakenContent - 1);
    (void)written;  // a short file makes the test fail, which says what it found
    close(fd);
}

void signal_before_link(int dirfd, const char* path) {
    const char* leaf = getenv("UMX_SIGNAL_BEFORE_LINK");
    if (dirfd == AT_FDCWD || !leaf || strcmp(path, leaf) != 0 || signalled.exchange(true)) return;
    raise(SIGTERM);
}

std::atomic<int> changes{0};
std::atomic<bool> signal_sent{false};

void signal_at_change(int dirfd) {
    static const char* plan = getenv("UMX_SIGNAL_AT_CHANGE");
    if (!plan || dirfd == AT_FDCWD) return;
    int at = 0, signal = 0;
    char whom[16] = "";
    if (sscanf(plan, "%d %d %15s", &at, &signal, whom) < 2 || ++changes != at) return;
    signal_sent = true;
    if (strcmp(whom, "thread") == 0)
        raise(signal);
    else
        kill(getpid(), signal);
}

// The leases this process holds on the file `st` names, as F_GETLEASE
// reports them: whether one is a read lease not yet broken.
bool holds_unbroken_lease(const struct stat& st) {
    for (int fd = 0; fd < 4096; ++fd) {
        struct stat open_st;
        if (fstat(fd, &open_st) != 0 || open_st.st_dev != st.st_dev || open_st.st_ino != st.st_ino)
            continue;
        if (fcntl(fd, F_GETLEASE) == F_RDLCK) return true;
    }
    return false;
}

// Another program appends kAppendedLine to `leaf` in the folder `dirfd`
// (`st` its status): a child process, which makes LEAF.appended once its
// line is written.  Where umx holds a read lease on the file, the child's
// open breaks it and waits for umx to let go: this returns once the lease
// is broken, or, without one, once the line is there.  (umx's own open
// for writing would wait for its own lease.)
void append_from_another_process(int dirfd, const char* leaf, const struct stat& st,
                                 const char* through = nullptr) {
    const bool leased = !through && holds_unbroken_lease(st);
    char other[600] = "";
    if (through) snprintf(other, sizeof other, "%s/%s", through, leaf);
    const pid_t child = fork();
    if (child == 0) {
        // The copies of umx's descriptors would keep its lease alive.
        for (int fd = 3; fd < 4096; ++fd)
            if (fd != dirfd) close(fd);
        const int file = through ? open(other, O_WRONLY | O_APPEND | O_CLOEXEC)
                                 : openat(dirfd, leaf, O_WRONLY | O_APPEND | O_CLOEXEC);
        if (file >= 0) {
            const ssize_t written = write(file, kAppendedLine, sizeof kAppendedLine - 1);
            (void)written;  // a short line makes the test fail, which says what it found
            close(file);
        }
        // Async-signal-safe calls alone in the child of a threaded process.
        char marker[300];
        const size_t n = strlen(leaf);
        memcpy(marker, leaf, n);
        memcpy(marker + n, ".appended", sizeof ".appended");
        close(openat(dirfd, marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        _exit(0);
    }
    // Until the child's open has broken the lease, or, without one, until
    // its line is there.
    const timespec millisecond = {0, 1000 * 1000};
    for (int waited = 0; waited < 10000; ++waited) {
        if (leased ? !holds_unbroken_lease(st) : waitpid(child, nullptr, WNOHANG) == child) break;
        nanosleep(&millisecond, nullptr);
    }
}

// `after`: called just after a rename or link to `newpath` that
// succeeded, else just before one to or from it.
void change_at_commit(int dirfd, const char* oldpath, const char* newpath, bool after = false) {
    static const char* plan = getenv("UMX_CHANGE_AT_COMMIT");
    static std::atomic<bool> done{false};
    char how[16], leaf[256], through[300] = "";
    if (!plan || dirfd == AT_FDCWD || sscanf(plan, "%15s %255s %299s", how, leaf, through) < 2)
        return;
    const bool both = strcmp(how, "append-both") == 0;
    if (both || strcmp(how, "append-held") == 0) {
        static int held = -1;
        char other[600];
        snprintf(other, sizeof other, "%s/%s", through, leaf);
        if (!after && held < 0 && (strcmp(oldpath, leaf) == 0 || strcmp(newpath, leaf) == 0)) {
            held = open(other, O_WRONLY | O_APPEND | O_CLOEXEC);
        } else if (after && held >= 0 && strcmp(newpath, leaf) == 0 && !done.exchange(true)) {
            if (both) {
                // Opened now, the name is the result's.
                const int result = open(other, O_WRONLY | O_APPEND | O_CLOEXEC);
                const ssize_t put = write(result, kResultLine, sizeof kResultLine - 1);
                (void)put;
                close(result);
            }
            const ssize_t written = write(held, kAppendedLine, sizeof kAppendedLine - 1);
            (void)written;  // a short line makes the test fail, which says what it found
            close(held);
        }
        return;
    }
    if (after) return;
    if ((strcmp(oldpath, leaf) != 0 && strcmp(newpath, leaf) != 0) || done.exchange(true)) return;
    struct stat st;
    if (fstatat(dirfd, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (strcmp(how, "chmod") == 0) {
        fchmodat(dirfd, leaf, (st.st_mode & 07777) ^ 020, 0);
        return;
    }
    append_from_another_process(dirfd, leaf, st, through[0] ? through : nullptr);
}

// After a successful link or move to `path` (`result`): the pause of
// UMX_PAUSE_AFTER_NAMING.
int pause_after_naming(int dirfd, const char* path, int result) {
    if (result == 0) change_at_commit(dirfd, "", path, true);
    static const char* plan = getenv("UMX_PAUSE_AFTER_NAMING");
    static std::atomic<bool> done{false};
    char leaf[256];
    long ms = 0;
    if (result != 0 || !plan || dirfd == AT_FDCWD || sscanf(plan, "%255s %ld", leaf, &ms) != 2)
        return result;
    const size_t length = strlen(leaf);
    const bool prefix = length > 0 && leaf[length - 1] == '*';
    if (prefix) leaf[length - 1] = '\0';
    if ((prefix ? strncmp(path, leaf, length - 1) : strcmp(path, leaf)) != 0 || done.exchange(true))
        return result;
    const int err = errno;
    char marker[300];
    snprintf(marker, sizeof marker, "%s.paused", leaf);
    close(openat(dirfd, marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    // A millisecond at a time: the marker's removal ends the pause.
    const timespec millisecond = {0, 1000 * 1000};
    for (long waited = 0; waited < ms && faccessat(dirfd, marker, F_OK, 0) == 0; ++waited)
        nanosleep(&millisecond, nullptr);
    errno = err;
    return result;
}

bool fails_naming(int dirfd, const char* path) {
    static const char* fail = getenv("UMX_FAIL_RENAME_TO");
    static std::atomic<int> seen{0};
    char leaf[256];
    int nth = 1;
    if (!fail || dirfd == AT_FDCWD || sscanf(fail, "%255s %d", leaf, &nth) < 1) return false;
    return strcmp(path, leaf) == 0 && ++seen == nth && !failed.exchange(true);
}

void replace_before_open(int dirfd, const char* path) {
    const char* leaf = getenv("UMX_REPLACE_LEAF");
    const char* with = getenv("UMX_REPLACE_WITH");
    if (dirfd == AT_FDCWD || !leaf || !with || strcmp(path, leaf) != 0) return;
    if (!replaced.exchange(true)) renameat(dirfd, with, dirfd, leaf);
}

int open_after_replacing(OpenatFunction real, int dirfd, const char* path, int flags,
                         mode_t mode) {
    replace_before_open(dirfd, path);
    if (const char* slow = getenv("UMX_SLOW_OPEN_MS"); slow && dirfd != AT_FDCWD) {
        const long ms = atol(slow);
        const timespec pause = {ms / 1000, (ms % 1000) * 1000000};
        nanosleep(&pause, nullptr);
    }
    if ((flags & O_CREAT) && (flags & O_TMPFILE) != O_TMPFILE) signal_at_change(dirfd);
    return real(dirfd, path, flags, mode);
}
}  // namespace

UMX_PRELOAD_OPENAT(open_after_replacing)

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    struct stat st;
    if (const char* slow = getenv("UMX_SLOW_WRITE_MS");
        slow && fd > 2 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const long ms = atol(slow);
        const timespec pause = {ms / 1000, (ms % 1000) * 1000000};
        nanosleep(&pause, nullptr);
    }
    return real(fd, buffer, count);
}

extern "C" int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) {
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    if (fails_naming(newdirfd, newpath)) {
        errno = EIO;
        return -1;
    }
    signal_before_link(newdirfd, newpath);
    take_before_link(newdirfd, newpath);
    signal_at_change(newdirfd);
    change_at_commit(newdirfd, oldpath, newpath);
    return pause_after_naming(newdirfd, newpath, real(olddirfd, oldpath, newdirfd, newpath));
}

extern "C" int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                         unsigned flags) {
    static const auto real =
        next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    if (fails_naming(newdirfd, newpath)) {
        errno = EIO;
        return -1;
    }
    signal_before_link(newdirfd, newpath);
    take_before_link(newdirfd, newpath);
    signal_at_change(newdirfd);
    change_at_commit(newdirfd, oldpath, newpath);
    return pause_after_naming(newdirfd, newpath,
                              real(olddirfd, oldpath, newdirfd, newpath, flags));
}

extern "C" int unlinkat(int dirfd, const char* path, int flags) {
    static const auto real = next<int (*)(int, const char*, int)>("unlinkat");
    if (signal_sent) {
        const timespec millisecond = {0, 1000 * 1000};
        nanosleep(&millisecond, nullptr);
    }
    return real(dirfd, path, flags);
}

extern "C" int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                      int flags) {
    static const auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    if (fails_naming(newdirfd, newpath)) {
        errno = EIO;
        return -1;
    }
    signal_before_link(newdirfd, newpath);
    take_before_link(newdirfd, newpath);
    signal_at_change(newdirfd);
    return pause_after_naming(newdirfd, newpath,
                              real(olddirfd, oldpath, newdirfd, newpath, flags));
}

extern "C" int syncfs(int fd) {
    static const auto real = next<int (*)(int)>("syncfs");
    if (getenv("UMX_SIGNAL_AT_SYNCFS")) {
        static std::atomic<bool> first{true};
        if (first.exchange(false)) {
            usleep(300 * 1000);
            raise(SIGTERM);
        } else {
            sleep(10);
        }
    }
    const char* append = getenv("UMX_APPEND_BEFORE_SYNCFS");
    const char* swap = getenv("UMX_SWAP_BEFORE_SYNCFS");
    if ((append || swap) && !changed_before_sync.exchange(true)) {
        struct stat st;
        if (append && fstatat(fd, append, &st, AT_SYMLINK_NOFOLLOW) == 0)
            append_from_another_process(fd, append, st);
        char leaf[256], other[256];
        if (swap && sscanf(swap, "%255s %255s", leaf, other) == 2) renameat(fd, other, fd, leaf);
    }
    return real(fd);
}
