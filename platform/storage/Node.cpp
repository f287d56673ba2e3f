// BNode and BFile: open descriptors on entries.
#include <fcntl.h>
#include <linux/openat2.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Storage.h"
#include "os.h"

namespace {

// Added to every open of a node or file.  O_NONBLOCK keeps the open of a
// FIFO or device from hanging; O_NOFOLLOW keeps a link at the leaf from
// being followed; O_NOCTTY keeps a terminal from becoming the process's
// controlling one.
constexpr int kSafeOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// A node is opened for its attributes only.
constexpr int kNodeFlags = O_RDONLY | kSafeOpenFlags;

// open(2) flags for a BFile open mode; -1 for an access part that means
// nothing.
int open_flags(uint32 mode) {
    int flags;
    switch (mode & B_ACCESS_MODE_MASK) {
    case B_READ_ONLY: flags = O_RDONLY; break;
    case B_WRITE_ONLY: flags = O_WRONLY; break;
    case B_READ_WRITE: flags = O_RDWR; break;
    default: return -1;
    }
    if (mode & B_CREATE_FILE) {
        flags |= O_CREAT;
        if (mode & B_FAIL_IF_EXISTS) flags |= O_EXCL;
    }
    if (mode & B_OPEN_AT_END) flags |= O_APPEND;
    if (mode & B_ERASE_FILE) flags |= O_TRUNC;
    return flags | kSafeOpenFlags;
}

// Errors that open(2) gives for entries that are not regular files: a
// link at the leaf (ELOOP), a folder opened for writing (EISDIR), a FIFO
// without reader or a socket (ENXIO), and so on.  Tells those apart
// from real failures by looking at the entry itself (`look`: its lstat).
template <class Look>
status_t open_error(int err, Look look) {
    struct stat st;
    if ((err == ELOOP || err == EISDIR || err == ENXIO || err == EWOULDBLOCK ||
         err == EOPNOTSUPP) &&
        look(&st) == 0 && !S_ISREG(st.st_mode))
        return B_BAD_TYPE;
    return B_FROM_ERRNO(err);
}

int open_folder(const char* path) {
    constexpr uint64_t kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    static bool have_openat2 = true;
    if (have_openat2) {
        open_how how = {};
        how.flags = kFlags;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const int fd = umx::os::openat2(AT_FDCWD, path, &how, sizeof how);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
        // An old kernel, or a seccomp filter that refuses the call.
        have_openat2 = false;
    }
    return umx::os::open(path, int(kFlags) | O_NOFOLLOW, 0);
}

}  // namespace

// BDirectory

status_t BDirectory::SetTo(const char* path) {
    Unset();
    if (!path || !*path) return fStatus = B_BAD_VALUE;
    fFd = open_folder(path);
    return fStatus = fFd < 0 ? B_FROM_ERRNO(errno) : B_OK;
}

void BDirectory::Unset() {
    if (fFd >= 0) umx::os::close(fFd);
    fFd = -1;
    fStatus = B_NO_INIT;
}

status_t BDirectory::GetStat(struct stat* st) const {
    if (!st) return B_BAD_VALUE;
    if (fStatus != B_OK) return fStatus;
    return umx::os::fstat(fFd, st) == 0 ? B_OK : B_FROM_ERRNO(errno);
}

status_t BDirectory::GetStatFor(const char* leaf, struct stat* st) const {
    if (!st || !leaf || !*leaf) return B_BAD_VALUE;
    if (fStatus != B_OK) return fStatus;
    return umx::os::fstatat(fFd, leaf, st, AT_SYMLINK_NOFOLLOW) == 0 ? B_OK : B_FROM_ERRNO(errno);
}

// BNode

BNode::BNode() : fFd(-1), fStatus(B_NO_INIT) {}

BNode::BNode(const char* path) : fFd(-1), fStatus(B_NO_INIT) { SetTo(path); }

BNode::~BNode() { Unset(); }

status_t BNode::SetTo(const char* path) {
    Unset();
    if (!path || !*path) return fStatus = B_BAD_VALUE;
    return OpenFd(path, kNodeFlags);
}

status_t BNode::OpenFd(const char* path, int flags) {
    fFd = umx::os::open(path, flags, 0666);
    if (fFd < 0) return fStatus = B_FROM_ERRNO(errno);
    return fStatus = B_OK;
}

status_t BNode::SetToDescriptor(int fd) {
    Unset();
    if (fd < 0) return fStatus = B_BAD_VALUE;
    fFd = fd;
    fBorrowed = true;
    return fStatus = B_OK;
}

void BNode::Unset() {
    // never retried: the fd is gone either way
    if (fFd >= 0 && !fBorrowed) umx::os::close(fFd);
    fFd = -1;
    fBorrowed = false;
    fStatus = B_NO_INIT;
}

status_t BNode::InitCheck() const { return fStatus; }

status_t BNode::GetStat(struct stat* st) const {
    if (!st) return B_BAD_VALUE;
    if (fStatus != B_OK) return fStatus;
    if (umx::os::fstat(fFd, st) != 0) return B_FROM_ERRNO(errno);
    return B_OK;
}

ssize_t BNode::ReadAttr(const char* name, void* buffer, size_t size) const {
    if (!name || (!buffer && size)) return B_BAD_VALUE;
    if (fStatus != B_OK) return fStatus;
    ssize_t n = umx::os::fgetxattr(fFd, name, buffer, size);
    return n < 0 ? B_FROM_ERRNO(errno) : n;
}

status_t BNode::WriteAttr(const char* name, const void* buffer, size_t size) {
    if (!name || (!buffer && size)) return B_BAD_VALUE;
    if (fStatus != B_OK) return fStatus;
    if (umx::os::fsetxattr(fFd, name, buffer, size, 0) != 0) return B_FROM_ERRNO(errno);
    return B_OK;
}

// BFile

BFile::BFile() = default;

BFile::BFile(const char* path, uint32 openMode) { SetTo(path, openMode); }

BFile::BFile(const BDirectory& folder, const char* leaf, uint32 openMode) {
    SetTo(folder, leaf, openMode);
}

status_t BFile::SetTo(const char* path, uint32 openMode) {
    Unset();
    int flags = open_flags(openMode);
    if (!path || !*path || flags < 0) return fStatus = B_BAD_VALUE;
    if (OpenFd(path, flags) != B_OK)
        return fStatus =
                   open_error(-fStatus, [&](struct stat* st) { return umx::os::lstat(path, st); });
    return CheckRegular(flags);
}

status_t BFile::SetTo(const BDirectory& folder, const char* leaf, uint32 openMode) {
    Unset();
    int flags = open_flags(openMode);
    if (!leaf || !*leaf || std::strchr(leaf, '/') || flags < 0) return fStatus = B_BAD_VALUE;
    if (folder.InitCheck() != B_OK) return fStatus = folder.InitCheck();
    fFd = umx::os::openat(folder.FD(), leaf, flags, 0666);
    if (fFd < 0)
        return fStatus = open_error(errno, [&](struct stat* st) {
                   return umx::os::fstatat(folder.FD(), leaf, st, AT_SYMLINK_NOFOLLOW);
               });
    fStatus = B_OK;
    return CheckRegular(flags);
}

status_t BFile::CheckRegular(int flags) {
    struct stat& st = fOpened;
    status_t err = B_OK;
    if (umx::os::fstat(fFd, &st) != 0)
        err = B_FROM_ERRNO(errno);
    else if (!S_ISREG(st.st_mode))
        err = B_BAD_TYPE;
    // The status flags are those it was opened with (F_SETFL changes only
    // O_APPEND, O_NONBLOCK and the like): no need to ask for them.
    else if (umx::os::fcntl(fFd, F_SETFL, flags & ~O_NONBLOCK) < 0)
        err = B_FROM_ERRNO(errno);
    if (err != B_OK) {
        Unset();
        return fStatus = err;
    }
    return B_OK;
}

status_t BFile::GetSize(off_t* size) const {
    if (!size) return B_BAD_VALUE;
    struct stat st;
    if (status_t err = GetStat(&st); err != B_OK) return err;
    *size = st.st_size;
    return B_OK;
}

status_t BFile::SetSize(off_t size) {
    if (fStatus != B_OK) return fStatus;
    if (size < 0) return B_BAD_VALUE;
    if (umx::os::ftruncate(fFd, size) != 0) return B_FROM_ERRNO(errno);
    return B_OK;
}

ssize_t BFile::Read(void* buffer, size_t size) {
    if (!buffer && size) return B_BAD_VALUE;
    if (fStatus != B_OK) return fStatus;
    ssize_t n = umx::os::read_fully(fFd, buffer, size);
    return n < 0 ? B_FROM_ERRNO(errno) : n;
}

ssize_t BFile::Write(const void* buffer, size_t size) {
    if (!buffer && size) return B_BAD_VALUE;
    if (fStatus != B_OK) return fStatus;
    ssize_t n = umx::os::write_fully(fFd, buffer, size);
    return n < 0 ? B_FROM_ERRNO(errno) : n;
}
