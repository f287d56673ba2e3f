#include "os.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace umx::os {
namespace {

int real_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int real_fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }

const Calls kRealCalls = {
    real_open, ::close, ::read, ::write, ::fstat, ::lstat, real_fcntl,
    ::ftruncate, ::fgetxattr, ::fsetxattr, ::realpath, ::renameat2, ::linkat, ::unlinkat,
};

Calls gCalls = kRealCalls;

}  // namespace

Calls& calls() { return gCalls; }
const Calls& RealCalls() { return kRealCalls; }

int open_file(const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = gCalls.open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

ssize_t read_fully(int fd, void* buffer, size_t size) {
    if (size > SSIZE_MAX) size = SSIZE_MAX;
    char* p = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
        ssize_t n = gCalls.read(fd, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A read that fails part way is a failed read: the caller must
            // not take the first part for the whole file.
            return -1;
        }
        if (n == 0) break;
        done += size_t(n);
    }
    return ssize_t(done);
}

ssize_t write_fully(int fd, const void* buffer, size_t size) {
    if (size > SSIZE_MAX) size = SSIZE_MAX;
    const char* p = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < size) {
        ssize_t n = gCalls.write(fd, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) {
            errno = EIO;
            return -1;
        }
        done += size_t(n);
    }
    return ssize_t(done);
}

int rename_noreplace(int dir, const char* from, const char* to) {
    if (gCalls.renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS) return -1;
    if (gCalls.linkat(dir, from, dir, to, 0) != 0) return -1;
    if (gCalls.unlinkat(dir, from, 0) == 0) return 0;
    const int err = errno;
    gCalls.unlinkat(dir, to, 0);
    errno = err;
    return -1;
}

}  // namespace umx::os
