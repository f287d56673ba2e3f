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
    int (*renameat2)(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
    int (*linkat)(int from_dir, const char* from, int to_dir, const char* to, int flags);
    int (*unlinkat)(int dir, const char* name, int flags);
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

// Moves `from` to the name `to`, both in the folder `dir`, only while `to`
// is free (EEXIST where it is taken, never replaced).  Where the file
// system has no renameat2 with RENAME_NOREPLACE (EINVAL, EOPNOTSUPP or
// ENOSYS: FUSE, some network file systems), a hard link to `to`, which
// fails on a taken name as well, then the old name unlinked; where that
// unlink fails, the link is taken away again, so the file has its one
// name as before.  Between the two steps the file has both names.
// Async-signal-safe.  0, or -1 with errno.
int rename_noreplace(int dir, const char* from, const char* to);

}  // namespace umx::os
