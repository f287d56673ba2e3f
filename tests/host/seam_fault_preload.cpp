// Preloaded into umx by faults_seam_test: through umx's system call seam
// (umx::os::calls()), the first call of one kind on a file or name in one
// folder fails once, chosen by the environment:
// - UMX_SEAM_FOLDER: the folder, as /proc/self/fd shows its path;
// - UMX_SEAM_FAULT: "CALL ERRNO" or "CALL ERRNO NAME", CALL one of read,
//   pread, write, openat, fsync, syncfs, linkat, renameat, renameat2,
//   unlinkat and fsetxattr, ERRNO one of EIO, ENOSPC and EINTR; with NAME only the call
//   on that name (the new name of a link or rename, the name removed, the
//   attribute set)
//   fails, and "seam fault injected" goes to standard error.  With EINTR
//   the wrappers are to call again;
// - UMX_SEAM_FAULT_EVERY: set, every matching call fails, not the first alone.
// The preload links the platform library umx uses, so the table it
// changes is umx's own.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "storage/os.h"

namespace {

namespace os = umx::os;

// Plain arrays, set up before any constructor runs.
char g_folder[4096];
char g_name[256];  // empty: any
int g_errno = 0;
bool g_every = false;
std::atomic<bool> g_fired{false};

// The path /proc gives the descriptor `fd`.
std::string path_of(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

bool fd_in_folder(int fd) {
    const std::string path = path_of(fd);
    const size_t length = strlen(g_folder);
    return path.size() > length && path.compare(0, length, g_folder) == 0 && path[length] == '/';
}

bool is_folder(int dir) { return dir != AT_FDCWD && path_of(dir) == g_folder; }

// Whether this call fails: the first one that matches.
bool fails(bool here, const char* name = nullptr) {
    if (!here || (g_name[0] && (!name || strcmp(g_name, name) != 0))) return false;
    if (g_fired.exchange(true)) {
        if (!g_every) return false;
    } else {
        static const char kSaid[] = "seam fault injected\n";
        (void)!::write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
    }
    errno = g_errno;
    return true;
}

ssize_t read_failing(int fd, void* buffer, size_t size) {
    return fails(fd_in_folder(fd)) ? -1 : os::RealCalls().read(fd, buffer, size);
}
ssize_t pread_failing(int fd, void* buffer, size_t size, off_t at) {
    return fails(fd_in_folder(fd)) ? -1 : os::RealCalls().pread(fd, buffer, size, at);
}
ssize_t write_failing(int fd, const void* buffer, size_t size) {
    return fails(fd_in_folder(fd)) ? -1 : os::RealCalls().write(fd, buffer, size);
}
int openat_failing(int dir, const char* path, int flags, mode_t mode) {
    return fails(is_folder(dir), path) ? -1 : os::RealCalls().openat(dir, path, flags, mode);
}
int fsync_failing(int fd) { return fails(fd_in_folder(fd)) ? -1 : os::RealCalls().fsync(fd); }
int syncfs_failing(int fd) {
    return fails(is_folder(fd) || fd_in_folder(fd)) ? -1 : os::RealCalls().syncfs(fd);
}
int linkat_failing(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    return fails(is_folder(to_dir), to) ? -1
                                        : os::RealCalls().linkat(from_dir, from, to_dir, to, flags);
}
int renameat_failing(int from_dir, const char* from, int to_dir, const char* to) {
    return fails(is_folder(to_dir), to) ? -1
                                        : os::RealCalls().renameat(from_dir, from, to_dir, to);
}
int renameat2_failing(int from_dir, const char* from, int to_dir, const char* to,
                      unsigned flags) {
    return fails(is_folder(to_dir), to)
               ? -1
               : os::RealCalls().renameat2(from_dir, from, to_dir, to, flags);
}
int unlinkat_failing(int dir, const char* name, int flags) {
    return fails(is_folder(dir), name) ? -1 : os::RealCalls().unlinkat(dir, name, flags);
}
int fsetxattr_failing(int fd, const char* name, const void* value, size_t size, int flags) {
    return fails(fd_in_folder(fd), name) ? -1
                                         : os::RealCalls().fsetxattr(fd, name, value, size, flags);
}

int errno_named(const char* word) {
    if (strcmp(word, "EIO") == 0) return EIO;
    if (strcmp(word, "ENOSPC") == 0) return ENOSPC;
    if (strcmp(word, "EINTR") == 0) return EINTR;
    return 0;
}

__attribute__((constructor)) void install() {
    const char* folder = getenv("UMX_SEAM_FOLDER");
    const char* fault = getenv("UMX_SEAM_FAULT");
    if (!folder || !fault) return;
    snprintf(g_folder, sizeof g_folder, "%s", folder);
    g_every = getenv("UMX_SEAM_FAULT_EVERY") != nullptr;
    char call[32] = "", word[32] = "";
    if (sscanf(fault, "%31s %31s %255s", call, word, g_name) < 2 ||
        !(g_errno = errno_named(word))) {
        fprintf(stderr, "UMX_SEAM_FAULT: no such fault: %s\n", fault);
        _exit(125);
    }
    os::Calls& calls = os::calls();
    const std::string c = call;
    if (c == "read") calls.read = read_failing;
    else if (c == "pread") calls.pread = pread_failing;
    else if (c == "write") calls.write = write_failing;
    else if (c == "openat") calls.openat = openat_failing;
    else if (c == "fsync") calls.fsync = fsync_failing;
    else if (c == "syncfs") calls.syncfs = syncfs_failing;
    else if (c == "linkat") calls.linkat = linkat_failing;
    else if (c == "renameat") calls.renameat = renameat_failing;
    else if (c == "renameat2") calls.renameat2 = renameat2_failing;
    else if (c == "unlinkat") calls.unlinkat = unlinkat_failing;
    else if (c == "fsetxattr") calls.fsetxattr = fsetxattr_failing;
    else {
        fprintf(stderr, "UMX_SEAM_FAULT: no such call: %s\n", call);
        _exit(125);
    }
}

}  // namespace
