// The system calls of the storage code, behind one table of function
// pointers, so that tests can inject interrupts, short transfers and
// failures.  The helpers below are the only places that retry.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace umx::os {

struct Calls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* buffer, size_t size);
    ssize_t (*write)(int fd, const void* buffer, size_t size);
    int (*fstat)(int fd, struct stat* st);
    int (*lstat)(const char* path, struct stat* st);
    int (*fcntl)(int fd, int command, int argument);
    int (*ftruncate)(int fd, off_t size);
    ssize_t (*fgetxattr)(int fd, const char* name, void* buffer, size_t size);
    int (*fsetxattr)(int fd, const char* name, const void* buffer, size_t size, int flags);
    char* (*realpath)(const char* path, char* resolved);
};

// The table in use; starts with the real calls.  Tests swap entries and
// put them back (see RealCalls()).
Calls& calls();
const Calls& RealCalls();

// open(2), retried after EINTR.  Returns the descriptor or -1 with errno.
int open_file(const char* path, int flags, mode_t mode = 0);
// Reads until `size` bytes or the end of the file, retrying after EINTR
// and short reads.  Returns the count or -1 with errno.
ssize_t read_fully(int fd, void* buffer, size_t size);
// Writes all `size` bytes, retrying after EINTR and short writes.
ssize_t write_fully(int fd, const void* buffer, size_t size);

}  // namespace umx::os
