#include "output_dir.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

#include "file_names.h"
#include "quoted.h"
#include "storage/os.h"

namespace {

// A new folder is this user's own until it has its mode (take_mode): a
// source folder without write permission would otherwise refuse its
// results.
constexpr mode_t kWhileMade = 0700;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// As many links on the way as the kernel follows in one path.
constexpr int kMostLinks = 40;

std::string joined(const std::string& folder, const std::string& rest) {
    if (rest.empty()) return folder;
    return folder + (folder.back() == '/' ? "" : "/") + rest;
}

// The parts of `path` between its slashes, the empty ones left out.
std::deque<std::string> parts_of(const std::string& path) {
    std::deque<std::string> parts;
    for (size_t at = 0; at <= path.size();) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        if (slash > at) parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

// Whom a link or a folder may belong to for umx to go through it: this
// user, or root, who could send this user anywhere in any case.
bool trusted_owner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

// Opens the folder `path` part by part, each part relative to the
// descriptor of the folder before it and opened with O_NOFOLLOW.  A
// symbolic link on the way is read and its target walked the same way,
// but only when it belongs to a trusted owner: another user's link
// (planted in a sticky folder like /tmp) would lead root into any
// folder.  With `make` the last part is made where missing.  The
// descriptor, or -1 with the reason in `problem` (empty when the folder
// is not there and `make` is false).
int open_named_folder(const std::string& path, bool make, std::string& problem,
                      mode_t* made_with) {
    int fd = umx::os::open(!path.empty() && path[0] == '/' ? "/" : ".", kFolderFlags);
    if (fd < 0) {
        problem = "cannot open the folder " + quoted(path) + ": " + std::strerror(errno);
        return -1;
    }
    auto fail = [&](const std::string& why) {
        umx::os::close(fd);
        problem = why;
        return -1;
    };
    std::deque<std::string> todo = parts_of(path);
    int links = 0;
    while (!todo.empty()) {
        const std::string part = todo.front();
        todo.pop_front();
        if (part == ".") continue;
        const bool last = todo.empty();
        struct stat st;
        if (umx::os::fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !last)
                return fail("cannot open the folder " + quoted(path) + ": " +
                            std::strerror(errno));
            if (!make) return fail("");
            // Made for this user alone until it takes the mode of the
            // folder it mirrors (OutputDir::open_folder_for); the mode
            // mkdir gives it, less the umask, is what that may keep.
            if (umx::os::mkdirat(fd, part.c_str(), 0777) == 0) {
                const int made = umx::os::openat(fd, part.c_str(), kFolderFlags);
                struct stat as_made;
                if (made >= 0 && umx::os::fstat(made, &as_made) == 0) {
                    *made_with = as_made.st_mode & 0777;
                    umx::os::fchmod(made, kWhileMade);
                }
                if (made >= 0) umx::os::close(made);
            } else if (errno != EEXIST) {
                return fail("cannot make the folder " + quoted(path) + ": " +
                            std::strerror(errno));
            }
            if (umx::os::fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return fail("cannot open the folder " + quoted(path) + ": " +
                            std::strerror(errno));
        }
        if (S_ISLNK(st.st_mode)) {
            if (!trusted_owner(st.st_uid))
                return fail(quoted(path) + ": the link " + quoted(part) +
                            " on its way belongs to another user, not followed");
            char target[PATH_MAX];
            const ssize_t n = umx::os::readlinkat(fd, part.c_str(), target, sizeof target - 1);
            if (n < 0 || ++links > kMostLinks)
                return fail("cannot open the folder " + quoted(path) + ": " +
                            std::strerror(n < 0 ? errno : ELOOP));
            const std::string to(target, size_t(n));
            if (!to.empty() && to[0] == '/') {
                const int root = umx::os::open("/", kFolderFlags);
                if (root < 0)
                    return fail("cannot open the folder '/': " + std::string(std::strerror(errno)));
                umx::os::close(fd);
                fd = root;
            }
            std::deque<std::string> more = parts_of(to);
            todo.insert(todo.begin(), more.begin(), more.end());
            continue;
        }
        if (!S_ISDIR(st.st_mode)) return fail(quoted(path) + " is not a folder");
        // A folder of another user in a sticky folder (/tmp) is theirs to
        // read: one made there before the run would get its results.
        struct stat parent;
        if (last && !trusted_owner(st.st_uid) && umx::os::fstat(fd, &parent) == 0 &&
            (parent.st_mode & S_ISVTX) && st.st_uid != parent.st_uid)
            return fail(quoted(path) + " belongs to another user in a sticky folder, not used");
        // O_NOFOLLOW: a link swapped in since the look is not followed.
        const int sub = umx::os::openat(fd, part.c_str(), kFolderFlags);
        if (sub < 0)
            return fail("cannot open the folder " + quoted(path) + ": " + std::strerror(errno));
        umx::os::close(fd);
        fd = sub;
    }
    return fd;
}

}  // namespace

OutputDir::~OutputDir() {
    finish();
    if (fFd >= 0) umx::os::close(fFd);
}

bool OutputDir::open(std::string& problem, bool make) {
    fFd = open_named_folder(fDir, make, problem, &fMadeWith);
    if (fFd < 0) return problem.empty();
    if (umx::os::fstat(fFd, &fStat) != 0) {
        problem = "cannot open the folder " + quoted(fDir) + ": " + std::strerror(errno);
        umx::os::close(fFd);
        fFd = -1;
        return false;
    }
    return true;
}

std::string OutputDir::path_for(const std::string& rel) const { return joined(fDir, rel); }

std::string OutputDir::folder_for(const std::string& top, const std::string& rel,
                                  std::string& problem) {
    const int fd = open_folder_for(top, rel, problem);
    if (fd < 0) return {};
    if (fd != fFd) umx::os::close(fd);
    return path_for(rel);
}

void OutputDir::take_mode(int fd, mode_t mode, const std::string& rel) {
    // Where this user may still make and write in the folder with its
    // mode (root may anyway), it takes the mode now, through the
    // descriptor just opened: holding one descriptor a folder until the
    // end took every descriptor a tree of a few thousand folders had, and
    // failed its files.  Only a folder this user could not write with its
    // mode (a read-only one) waits, held open, for the end of the run.
    constexpr mode_t kWriteAndEnter = S_IWUSR | S_IXUSR;
    if (::geteuid() == 0 || (mode & kWriteAndEnter) == kWriteAndEnter) {
        umx::os::fchmod(fd, mode);
        return;
    }
    rlimit limit = {};
    const size_t most = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                            ? size_t(limit.rlim_cur / 4)
                            : size_t(1024);
    const int held = fMade.size() < most ? umx::os::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (held >= 0) {
        fMade.emplace_back(held, mode);
        return;
    }
    std::fprintf(stderr,
                 "umx: %s keeps the mode 0700: more read-only folders than can be held open "
                 "until the run is done\n",
                 quoted(path_for(rel)).c_str());
}

int OutputDir::open_folder_for(const std::string& top, const std::string& rel,
                               std::string& problem) {
    if (fFd < 0) {
        problem = "cannot open the folder " + quoted(fDir);
        return -1;
    }
    // Made by this run, the folder takes the mode of the first folder it
    // mirrors, less the umask (a named FILE's results: the mode mkdir
    // gave it), so that a private tree's copy is no less private.
    if (fMadeWith != 0 && !fModeTaken) {
        fModeTaken = true;
        struct stat source;
        mode_t mode = fMadeWith;
        if (!top.empty() && umx::os::lstat(top.c_str(), &source) == 0 && S_ISDIR(source.st_mode))
            mode &= source.st_mode;
        take_mode(fFd, mode, "");
    }
    // Each part of `rel` in turn, below the descriptor of the one before.
    int fd = fFd;
    auto let_go = [&] {
        if (fd != fFd) umx::os::close(fd);
    };
    std::string done;
    for (size_t at = 0; at < rel.size();) {
        size_t slash = rel.find('/', at);
        if (slash == std::string::npos) slash = rel.size();
        const std::string part = rel.substr(at, slash - at);
        done = done.empty() ? part : done + "/" + part;
        at = slash + 1;
        bool made = false;
        if (umx::os::mkdirat(fd, part.c_str(), kWhileMade) == 0) {
            made = true;
        } else if (errno != EEXIST) {
            problem = "cannot make the folder " + quoted(path_for(done)) + ": " +
                      std::strerror(errno);
            let_go();
            return -1;
        }
        const int sub = umx::os::openat(fd, part.c_str(), kFolderFlags);
        const int open_error = errno;
        let_go();
        fd = sub;
        struct stat st;
        if (sub < 0 || umx::os::fstat(sub, &st) != 0) {
            const int why = sub < 0 ? open_error : errno;
            problem = "cannot open the folder " + quoted(path_for(done)) + ": " +
                      (why == ELOOP || why == ENOTDIR ? "a symbolic link or no folder, not followed"
                                                      : std::strerror(why));
            let_go();
            return -1;
        }
        // Another user's folder there may be swapped or filled by them.
        if (st.st_uid != ::geteuid()) {
            problem = "cannot open the folder " + quoted(path_for(done)) +
                      ": it belongs to another user";
            let_go();
            return -1;
        }
        // A source folder that cannot be looked at any more leaves the new
        // one as made.
        struct stat source;
        if (made && umx::os::lstat(joined(top, done).c_str(), &source) == 0 &&
            S_ISDIR(source.st_mode))
            take_mode(fd, source.st_mode & 07777, done);
    }
    return fd;
}

namespace {

// The bytes of `in` into `out`, to its end; B_OK-like: 0 or an errno.
int copy_bytes(int in, int out) {
    for (;;) {
        const ssize_t n = umx::os::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (n == 0) return 0;
        if (n > 0) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return errno;
        break;  // no copy in the kernel between these two: read and write
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = umx::os::read(in, buffer, sizeof buffer);
        if (got == 0) return 0;
        if (got < 0 || umx::os::write_fully(out, buffer, size_t(got)) < 0) return errno;
    }
}

}  // namespace

OutputDir::Copied OutputDir::copy_in(const std::string& top, const std::string& rel, int from,
                                     const std::string& leaf, bool replace,
                                     std::string& problem) {
    const std::string shown = joined(path_for(rel), leaf);
    struct stat st;
    if (umx::os::fstatat(from, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        problem = "cannot be looked at: " + std::string(std::strerror(errno));
        return Copied::kFailed;
    }
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        problem = "neither a regular file nor a symbolic link, not copied";
        return Copied::kFailed;
    }
    const int folder = open_folder_for(top, rel, problem);
    if (folder < 0) return Copied::kFailed;
    struct FolderHeld {
        int fd, own;
        ~FolderHeld() {
            if (fd != own) umx::os::close(fd);
        }
    } held{folder, fFd};
    struct stat there;
    if (!replace && umx::os::fstatat(folder, leaf.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0)
        return Copied::kThere;
    const std::string temp = temporary_name(this_run().run, ++fCopies, unsigned(::random()));
    auto fail = [&](const std::string& what, int error) {
        umx::os::unlinkat(folder, temp.c_str(), 0);
        problem = what + " " + quoted(shown) + ": " + std::strerror(error);
        return Copied::kFailed;
    };
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (S_ISLNK(st.st_mode)) {
        std::string target(size_t(st.st_size) + 1, '\0');
        const ssize_t n = umx::os::readlinkat(from, leaf.c_str(), target.data(), target.size());
        if (n < 0 || size_t(n) >= target.size())
            return fail("cannot read the link for", n < 0 ? errno : EAGAIN);
        target.resize(size_t(n));
        if (umx::os::symlinkat(target.c_str(), folder, temp.c_str()) != 0)
            return fail("cannot make", errno);
        umx::os::fchownat(folder, temp.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
        umx::os::utimensat(folder, temp.c_str(), times, AT_SYMLINK_NOFOLLOW);
    } else {
        // O_NOFOLLOW and O_NONBLOCK: what was swapped in since the look,
        // a link or a FIFO, is neither followed nor waited for.
        const int in =
            umx::os::openat(from, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (in < 0) return fail("cannot read the source of", errno);
        struct stat opened;
        if (umx::os::fstat(in, &opened) != 0 || opened.st_dev != st.st_dev ||
            opened.st_ino != st.st_ino) {
            umx::os::close(in);
            return fail("cannot copy into", ESTALE);
        }
        const int out = umx::os::openat(folder, temp.c_str(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0) {
            const int why = errno;
            umx::os::close(in);
            problem = "cannot make a file in " + quoted(path_for(rel)) + ": " + std::strerror(why);
            return Copied::kFailed;
        }
        int error = copy_bytes(in, out);
        umx::os::close(in);
        // Owners first: a change of owner clears the set-ID bits, which a
        // copy never has anyway; where the owner cannot be kept, neither
        // are the group's bits.
        mode_t mode = opened.st_mode & 01777;
        if (umx::os::fchown(out, opened.st_uid, opened.st_gid) != 0 &&
            umx::os::fchown(out, uid_t(-1), opened.st_gid) != 0)
            mode &= ~mode_t(0070);
        if (!error && umx::os::fchmod(out, mode) != 0) error = errno;
        if (!error && umx::os::futimens(out, times) != 0) error = errno;
        if (umx::os::close(out) != 0 && !error) error = errno;
        if (error) return fail("cannot copy into", error);
    }
    const int named = replace ? umx::os::renameat(folder, temp.c_str(), folder, leaf.c_str())
                              : umx::os::rename_noreplace(folder, temp.c_str(), leaf.c_str());
    if (named != 0) {
        if (errno == EEXIST) {
            umx::os::unlinkat(folder, temp.c_str(), 0);
            return Copied::kThere;
        }
        return fail("cannot name", errno);
    }
    return Copied::kCopied;
}

void OutputDir::finish() {
    for (auto it = fMade.rbegin(); it != fMade.rend(); ++it) {
        umx::os::fchmod(it->first, it->second);
        umx::os::close(it->first);
    }
    fMade.clear();
}
