// The system calls of the file layer (the storage code, the file
// transaction, umx's folders, the library's files), behind one table of
// function pointers, so that tests can inject interrupts, short transfers
// and failures anywhere.
//
// Each call has a thin wrapper of the same name and signature that keeps
// errno; the ones that may be interrupted by a signal (opens, reads,
// writes, syncs, size changes) are retried after EINTR, the others are
// not (a close after EINTR has closed the descriptor on Linux, and a name
// change either happened or did not).  The helpers at the end are the only
// places that retry short transfers.  Every wrapper is async-signal-safe
// where its call is.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

struct open_how;  // <linux/openat2.h>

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
    int (*openat)(int dir, const char* path, int flags, mode_t mode);
    // ENOSYS where the system has no openat2.
    int (*openat2)(int dir, const char* path, const struct open_how* how, size_t size);
    ssize_t (*pread)(int fd, void* buffer, size_t size, off_t offset);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fstatat)(int dir, const char* path, struct stat* st, int flags);
    int (*statx)(int dir, const char* path, int flags, unsigned mask, struct statx* st);
    int (*faccessat)(int dir, const char* path, int mode, int flags);
    int (*fsync)(int fd);
    int (*syncfs)(int fd);
    int (*fallocate)(int fd, int mode, off_t offset, off_t length);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*fchownat)(int dir, const char* path, uid_t owner, gid_t group, int flags);
    int (*fchmod)(int fd, mode_t mode);
    int (*futimens)(int fd, const struct timespec times[2]);
    int (*utimensat)(int dir, const char* path, const struct timespec times[2], int flags);
    ssize_t (*flistxattr)(int fd, char* names, size_t size);
    int (*fremovexattr)(int fd, const char* name);
    ssize_t (*getxattr)(const char* path, const char* name, void* buffer, size_t size);
    int (*renameat)(int from_dir, const char* from, int to_dir, const char* to);
    int (*mkdirat)(int dir, const char* path, mode_t mode);
    ssize_t (*readlinkat)(int dir, const char* path, char* buffer, size_t size);
    int (*symlinkat)(const char* target, int dir, const char* path);
    ssize_t (*copy_file_range)(int in, off_t* in_at, int out, off_t* out_at, size_t size,
                               unsigned flags);
    int (*dup)(int fd);
    DIR* (*fdopendir)(int fd);
    struct dirent* (*readdir)(DIR* listing);
    int (*closedir)(DIR* listing);
    void* (*mmap)(void* at, size_t length, int protection, int flags, int fd, off_t offset);
    int (*munmap)(void* at, size_t length);
    int (*madvise)(void* at, size_t length, int advice);
    int (*mkostemp)(char* pattern, int flags);
    int (*memfd_create)(const char* name, unsigned flags);
};

// The table in use; starts with the real calls.  Tests swap entries and
// put them back (see RealCalls()).
Calls& calls();
const Calls& RealCalls();

// Retried after EINTR.
int open(const char* path, int flags, mode_t mode = 0);
int openat(int dir, const char* path, int flags, mode_t mode = 0);
int openat2(int dir, const char* path, const struct open_how* how, size_t size);
ssize_t read(int fd, void* buffer, size_t size);
ssize_t pread(int fd, void* buffer, size_t size, off_t offset);
ssize_t write(int fd, const void* buffer, size_t size);
int fsync(int fd);
int ftruncate(int fd, off_t size);
int fallocate(int fd, int mode, off_t offset, off_t length);
ssize_t copy_file_range(int in, off_t* in_at, int out, off_t* out_at, size_t size, unsigned flags);
int mkostemp(char* pattern, int flags);

// Not retried.
int close(int fd);
off_t lseek(int fd, off_t offset, int whence);
int fstat(int fd, struct stat* st);
int lstat(const char* path, struct stat* st);
int stat(const char* path, struct stat* st);  // fstatat from the working folder
int fstatat(int dir, const char* path, struct stat* st, int flags);
int statx(int dir, const char* path, int flags, unsigned mask, struct statx* st);
int faccessat(int dir, const char* path, int mode, int flags);
int access(const char* path, int mode);  // faccessat from the working folder
int fcntl(int fd, int command, int argument = 0);
int dup(int fd);
int syncfs(int fd);
int fchown(int fd, uid_t owner, gid_t group);
int fchownat(int dir, const char* path, uid_t owner, gid_t group, int flags);
int fchmod(int fd, mode_t mode);
int futimens(int fd, const struct timespec times[2]);
int utimensat(int dir, const char* path, const struct timespec times[2], int flags);
ssize_t fgetxattr(int fd, const char* name, void* buffer, size_t size);
int fsetxattr(int fd, const char* name, const void* buffer, size_t size, int flags);
ssize_t flistxattr(int fd, char* names, size_t size);
int fremovexattr(int fd, const char* name);
ssize_t getxattr(const char* path, const char* name, void* buffer, size_t size);
char* realpath(const char* path, char* resolved);
int renameat(int from_dir, const char* from, int to_dir, const char* to);
int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
int rename(const char* from, const char* to);  // renameat from the working folder
int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags);
int unlinkat(int dir, const char* name, int flags);
int unlink(const char* path);  // unlinkat from the working folder
int mkdirat(int dir, const char* path, mode_t mode);
int mkdir(const char* path, mode_t mode);  // mkdirat from the working folder
ssize_t readlinkat(int dir, const char* path, char* buffer, size_t size);
ssize_t readlink(const char* path, char* buffer, size_t size);  // from the working folder
int symlinkat(const char* target, int dir, const char* path);
DIR* fdopendir(int fd);
struct dirent* readdir(DIR* listing);
int closedir(DIR* listing);
void* mmap(void* at, size_t length, int protection, int flags, int fd, off_t offset);
int munmap(void* at, size_t length);
int madvise(void* at, size_t length, int advice);
int memfd_create(const char* name, unsigned flags);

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
