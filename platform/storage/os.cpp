/*
 * Routes the storage code's system calls through gCalls, a writable table of function pointers
 * that starts as a copy of kRealCalls. A wrapper looks up its entry at the moment it is called, so
 * an entry changed through calls() takes effect from the next call on. Some wrappers go through
 * retried(), which repeats a call interrupted by a signal; the others call once. Errors stay in
 * the C form, a failure value plus errno, which callers such as BNode turn into status codes.
 * read_fully, write_fully and rename_noreplace are built on the wrappers, not on the table, so
 * they get the same retries and swapped entries.
 */
#include "os.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace umx::os {
namespace {

// The calls whose C declarations take a variable argument list or a
// default the table cannot hold.
int real_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int real_openat(int dir, const char* path, int flags, mode_t mode) {
    return ::openat(dir, path, flags, mode);
}
int real_openat2(int dir, const char* path, const struct open_how* how, size_t size) {
#ifdef SYS_openat2
    // syscall() itself sets errno and returns -1 on failure, so the result needs only narrowing
    // from long to int.
    return int(::syscall(SYS_openat2, dir, path, how, size));
#else
    (void)dir, (void)path, (void)how, (void)size;
    // The same error an old kernel gives, so callers need one check for both: open_folder in
    // Node.cpp then falls back to a plain open.
    errno = ENOSYS;
    return -1;
#endif
}
// The third argument is an int, so commands that take a pointer, such as the record locks, do not
// fit this entry.
int real_fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int real_statx(int dir, const char* path, int flags, unsigned mask, struct statx* st) {
    return ::statx(dir, path, flags, mask, st);
}

// Designated initializers must follow the order of the members in Calls, and a member left out
// would be a null pointer that its wrapper then calls. A new call needs its entry here as well as
// in the struct.
const Calls kRealCalls = {
    .open = real_open,
    .close = ::close,
    .read = ::read,
    .write = ::write,
    .fstat = ::fstat,
    .lstat = ::lstat,
    .fcntl = real_fcntl,
    .ftruncate = ::ftruncate,
    .fgetxattr = ::fgetxattr,
    .fsetxattr = ::fsetxattr,
    .realpath = ::realpath,
    .renameat2 = ::renameat2,
    .linkat = ::linkat,
    .unlinkat = ::unlinkat,
    .openat = real_openat,
    .openat2 = real_openat2,
    .pread = ::pread,
    .lseek = ::lseek,
    .fstatat = ::fstatat,
    .statx = real_statx,
    .faccessat = ::faccessat,
    .fsync = ::fsync,
    .syncfs = ::syncfs,
    .fallocate = ::fallocate,
    .fchown = ::fchown,
    .fchownat = ::fchownat,
    .fchmod = ::fchmod,
    .futimens = ::futimens,
    .utimensat = ::utimensat,
    .flistxattr = ::flistxattr,
    .fremovexattr = ::fremovexattr,
    .getxattr = ::getxattr,
    .renameat = ::renameat,
    .mkdirat = ::mkdirat,
    .readlinkat = ::readlinkat,
    .symlinkat = ::symlinkat,
    .copy_file_range = ::copy_file_range,
    .dup = ::dup,
    .fdopendir = ::fdopendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .mmap = ::mmap,
    .munmap = ::munmap,
    .madvise = ::madvise,
    .mkostemp = ::mkostemp,
    .memfd_create = ::memfd_create,
};

// A copy, so swapping entries leaves kRealCalls intact to restore from. No lock guards it: swap
// only while no other thread is making calls.
Calls gCalls = kRealCalls;

// `call` again while it fails with EINTR: a signal came before the call
// did anything.
template <class Call>
auto retried(Call call) {
    // Declared outside the loop because the loop condition reads it; the type follows the call,
    // int or ssize_t.
    decltype(call()) r;
    do {
        r = call();
    } while (r == -1 && errno == EINTR);
    // errno is still that of the last attempt, and means something only when the result is -1.
    return r;
}

}  // namespace

Calls& calls() { return gCalls; }
const Calls& RealCalls() { return kRealCalls; }

int open(const char* path, int flags, mode_t mode) {
    return retried([&] { return gCalls.open(path, flags, mode); });
}
int openat(int dir, const char* path, int flags, mode_t mode) {
    return retried([&] { return gCalls.openat(dir, path, flags, mode); });
}
int openat2(int dir, const char* path, const struct open_how* how, size_t size) {
    return retried([&] { return gCalls.openat2(dir, path, how, size); });
}
ssize_t read(int fd, void* buffer, size_t size) {
    return retried([&] { return gCalls.read(fd, buffer, size); });
}
// The offset is passed again on each attempt and the file position does not move, so a retry reads
// the same place.
ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
    return retried([&] { return gCalls.pread(fd, buffer, size, offset); });
}
ssize_t write(int fd, const void* buffer, size_t size) {
    return retried([&] { return gCalls.write(fd, buffer, size); });
}
int fsync(int fd) {
    return retried([&] { return gCalls.fsync(fd); });
}
int ftruncate(int fd, off_t size) {
    return retried([&] { return gCalls.ftruncate(fd, size); });
}
int fallocate(int fd, int mode, off_t offset, off_t length) {
    return retried([&] { return gCalls.fallocate(fd, mode, offset, length); });
}
// A short count is handed back as it is; a caller that needs the whole range has to loop.
ssize_t copy_file_range(int in, off_t* in_at, int out, off_t* out_at, size_t size,
                        unsigned flags) {
    return retried([&] { return gCalls.copy_file_range(in, in_at, out, out_at, size, flags); });
}
int mkostemp(char* pattern, int flags) {
    return retried([&] { return gCalls.mkostemp(pattern, flags); });
}

// From here to memfd_create each wrapper makes one call, and an EINTR reaches the caller.
int close(int fd) { return gCalls.close(fd); }
off_t lseek(int fd, off_t offset, int whence) { return gCalls.lseek(fd, offset, whence); }
int fstat(int fd, struct stat* st) { return gCalls.fstat(fd, st); }
int lstat(const char* path, struct stat* st) { return gCalls.lstat(path, st); }
// Flags 0 follow a link at the leaf, unlike lstat. It uses the fstatat entry, so swapping that one
// changes stat too.
int stat(const char* path, struct stat* st) { return gCalls.fstatat(AT_FDCWD, path, st, 0); }
int fstatat(int dir, const char* path, struct stat* st, int flags) {
    return gCalls.fstatat(dir, path, st, flags);
}
int statx(int dir, const char* path, int flags, unsigned mask, struct statx* st) {
    return gCalls.statx(dir, path, flags, mask, st);
}
int faccessat(int dir, const char* path, int mode, int flags) {
    return gCalls.faccessat(dir, path, mode, flags);
}
// With flags 0 the check uses the real user and group ids, not the effective ones.
int access(const char* path, int mode) { return gCalls.faccessat(AT_FDCWD, path, mode, 0); }
int fcntl(int fd, int command, int argument) { return gCalls.fcntl(fd, command, argument); }
int dup(int fd) { return gCalls.dup(fd); }
int syncfs(int fd) { return gCalls.syncfs(fd); }
int fchown(int fd, uid_t owner, gid_t group) { return gCalls.fchown(fd, owner, group); }
int fchownat(int dir, const char* path, uid_t owner, gid_t group, int flags) {
    return gCalls.fchownat(dir, path, owner, group, flags);
}
int fchmod(int fd, mode_t mode) { return gCalls.fchmod(fd, mode); }
int futimens(int fd, const struct timespec times[2]) { return gCalls.futimens(fd, times); }
int utimensat(int dir, const char* path, const struct timespec times[2], int flags) {
    return gCalls.utimensat(dir, path, times, flags);
}
// With size 0 the result is the length of the value and the buffer is not touched.
ssize_t fgetxattr(int fd, const char* name, void* buffer, size_t size) {
    return gCalls.fgetxattr(fd, name, buffer, size);
}
int fsetxattr(int fd, const char* name, const void* buffer, size_t size, int flags) {
    return gCalls.fsetxattr(fd, name, buffer, size, flags);
}
ssize_t flistxattr(int fd, char* names, size_t size) { return gCalls.flistxattr(fd, names, size); }
int fremovexattr(int fd, const char* name) { return gCalls.fremovexattr(fd, name); }
ssize_t getxattr(const char* path, const char* name, void* buffer, size_t size) {
    return gCalls.getxattr(path, name, buffer, size);
}
char* realpath(const char* path, char* resolved) { return gCalls.realpath(path, resolved); }
int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    return gCalls.renameat(from_dir, from, to_dir, to);
}
int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    return gCalls.renameat2(from_dir, from, to_dir, to, flags);
}
int rename(const char* from, const char* to) {
    return gCalls.renameat(AT_FDCWD, from, AT_FDCWD, to);
}
int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    return gCalls.linkat(from_dir, from, to_dir, to, flags);
}
int unlinkat(int dir, const char* name, int flags) { return gCalls.unlinkat(dir, name, flags); }
// Flags 0 remove a name that is not a folder; a folder needs unlinkat with AT_REMOVEDIR.
int unlink(const char* path) { return gCalls.unlinkat(AT_FDCWD, path, 0); }
int mkdirat(int dir, const char* path, mode_t mode) { return gCalls.mkdirat(dir, path, mode); }
int mkdir(const char* path, mode_t mode) { return gCalls.mkdirat(AT_FDCWD, path, mode); }
// The text gets no terminating zero, and a count equal to `size` may mean it was cut off.
ssize_t readlinkat(int dir, const char* path, char* buffer, size_t size) {
    return gCalls.readlinkat(dir, path, buffer, size);
}
ssize_t readlink(const char* path, char* buffer, size_t size) {
    return gCalls.readlinkat(AT_FDCWD, path, buffer, size);
}
int symlinkat(const char* target, int dir, const char* path) {
    return gCalls.symlinkat(target, dir, path);
}
// On success the listing owns `fd`, and closedir closes it.
DIR* fdopendir(int fd) { return gCalls.fdopendir(fd); }
// Null means the end or a failure; to tell them apart, set errno to 0 before the call.
struct dirent* readdir(DIR* listing) { return gCalls.readdir(listing); }
int closedir(DIR* listing) { return gCalls.closedir(listing); }
// Failure is MAP_FAILED, not null.
void* mmap(void* at, size_t length, int protection, int flags, int fd, off_t offset) {
    return gCalls.mmap(at, length, protection, flags, fd, offset);
}
int munmap(void* at, size_t length) { return gCalls.munmap(at, length); }
int madvise(void* at, size_t length, int advice) { return gCalls.madvise(at, length, advice); }
int memfd_create(const char* name, unsigned flags) { return gCalls.memfd_create(name, flags); }

ssize_t read_fully(int fd, void* buffer, size_t size) {
    // The count must fit the signed result, where negative values mean failure.
    if (size > SSIZE_MAX) size = SSIZE_MAX;
    char* p = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, p + done, size - done);
        // A read that fails part way is a failed read: the caller must
        // not take the first part for the whole file.
        if (n < 0) return -1;
        // End of file: with size 10 and reads of 4, 3 and 0 bytes, the result is 7.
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
        const ssize_t n = write(fd, p + done, size - done);
        if (n < 0) return -1;
        // No progress and no error: going on could loop forever, and errno would be stale, so the
        // caller gets EIO. Bytes written before a failure stay in the file.
        if (n == 0) {
            errno = EIO;
            return -1;
        }
        done += size_t(n);
    }
    return ssize_t(done);
}

int rename_noreplace(int dir, const char* from, const char* to) {
    if (renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return 0;
    // Other errors, EEXIST among them, are final; only these three lead to the link.
    if (errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS) return -1;
    if (linkat(dir, from, dir, to, 0) != 0) return -1;
    if (unlinkat(dir, from, 0) == 0) return 0;
    // The clean-up below may change errno; the caller is to see why the old name could not be
    // removed.
    const int err = errno;
    // Reached only after linkat has made `to`, so a name that was taken beforehand is never
    // removed here.
    unlinkat(dir, to, 0);
    errno = err;
    return -1;
}

}  // namespace umx::os
