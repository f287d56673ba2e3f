#include "safe_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <set>

#include "Storage.h"
#include "backup_record.h"
#include "file_names.h"
#include "messages.h"

#include "storage/os.h"

namespace {

// Small pieces (a small file's body, the trailer) are gathered here; the
// translation loop hands over pieces of 256 KiB and more (up to a whole
// 2 MiB buffer on the threaded path), which go straight to write(2)
// without a copy through this buffer.
constexpr size_t kSinkBuffer = 1 << 16;

// Space is reserved once the output reaches kReserveFrom, kReserveStep at
// a time: a small file (most of a batch run) costs no extra system calls,
// and at most one step is reserved beyond the end.
constexpr off_t kReserveFrom = 8 << 20;
constexpr off_t kReserveStep = 8 << 20;

// A fresh temporary name (file_names.h).
std::string temp_name() {
    static std::atomic<unsigned> counter{0};
    static thread_local std::mt19937 rng{std::random_device{}()};
    return temporary_name(this_run().run, counter++, unsigned(rng()));
}


// Tries fresh temporary names until `make` (0 or an errno
// value) succeeds with one, which goes to *claimed, or fails for another
// reason than a name already taken.
template <class Make>
int claim_temp_name(std::string* claimed, Make make) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temp_name();
        if (const int err = make(name.c_str()); err != EEXIST) {
            if (err == 0) *claimed = std::move(name);
            return err;
        }
    }
    return EEXIST;
}

// An unnamed file is named through its /proc/self/fd entry (linkat with
// AT_EMPTY_PATH needs a privilege); without /proc none is made, since it
// could not get a name afterwards.
bool can_name_unnamed_files() {
    static const bool proc = umx::os::access("/proc/self/fd", X_OK) == 0;
    return proc;
}

// Takes the second name `second` away again while it still names the
// file `name` names, never another program's file that took it meanwhile.
void remove_second_name(int dir, const char* second, const char* name) {
    if (one_file(dir, second, name)) umx::os::unlinkat(dir, second, 0);
}

}  // namespace

int link_temporary_name(int dir, const char* name, std::string* second) {
    return claim_temp_name(second, [&](const char* temporary) {
        return umx::os::linkat(dir, name, dir, temporary, 0) == 0 ? 0 : errno;
    });
}

TempFile::~TempFile() {
    if (!fCommitted) discard();
}

int TempFile::create_unnamed(mode_t mode) {
#ifdef O_TMPFILE
    if (!can_name_unnamed_files()) return EOPNOTSUPP;
    int fd = umx::os::openat(fDir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, mode);
    if (fd < 0) return errno;
    fFd = fd;
    fUnnamed = true;
    return 0;
#else
    (void)mode;
    return EOPNOTSUPP;
#endif
}

int TempFile::create_in(int dir, mode_t mode, bool unnamed) try {
    fDir = dir;
    // Where the folder cannot have unnamed files (or refuses one for any
    // other reason), a named one is made, which reports its own error.
    if (unnamed && create_unnamed(mode) == 0) return 0;
    NameChange change;
    if (!change.allowed()) return ECANCELED;
    return claim_temp_name(&fName, [&](const char* name) {
        return make_held(name, [&] {
            fFd = umx::os::openat(fDir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                  mode);
            return fFd >= 0 ? 0 : errno;
        });
    });
} catch (const std::bad_alloc&) {
    return ENOMEM;
}

int TempFile::sync() {
    if (fFd >= 0 && umx::os::fsync(fFd) != 0 && errno != EINVAL) return errno;
    return 0;
}

int TempFile::close_file() {
    if (fFd < 0 || fUnnamed) return 0;
    int r = umx::os::close(fFd);
    fFd = -1;
    // close() reports the last deferred write error; EINTR leaves the
    // descriptor closed on Linux, and the data written so far stands.
    if (r != 0 && errno != EINTR) return errno;
    return 0;
}

int TempFile::link_to(const char* name) {
    NameChange change;
    if (!change.allowed()) return ECANCELED;
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fFd);
    if (umx::os::linkat(AT_FDCWD, self, fDir, name, AT_SYMLINK_FOLLOW) != 0) return errno;
    fUnnamed = false;  // named now: close_file closes it
    return 0;
}

int TempFile::give_name() try {
    if (int err = claim_temp_name(&fName, [&](const char* name) {
            return make_held(name, [&] { return link_to(name); });
        }))
        return err;
    return close_file();
} catch (const std::bad_alloc&) {
    return ENOMEM;
}

void TempFile::discard() {
    if (fFd >= 0) umx::os::close(fFd);
    fFd = -1;
    if (!fName.empty()) umx::os::unlinkat(fDir, fName.c_str(), 0);
    fName.clear();
    fHeld.release();
}

FdSink::FdSink(int fd) : fFd(fd), fBuffer(static_cast<char*>(std::malloc(kSinkBuffer))) {
    if (!fBuffer) fError = ENOMEM;
}

FdSink::~FdSink() { std::free(fBuffer); }

void FdSink::reserve_for(off_t end) {
    if (!fReserving || end <= fReserved || end < kReserveFrom) return;
    // From what is written on: the part before it has its blocks already.
    const off_t from = fReserved > fWritten ? fReserved : fWritten;
    const off_t to = end + kReserveStep;
    if (umx::os::fallocate(fFd, FALLOC_FL_KEEP_SIZE, from, to - from) != 0) {
        // Not supported here, or no room for a whole step: the writes
        // themselves find out whether the output fits.
        fReserving = false;
        return;
    }
    fReserved = to;
}

void FdSink::write_out(const char* bytes, size_t count) {
    if (fError) return;
    reserve_for(fWritten + off_t(count));
    if (umx::os::write_fully(fFd, bytes, count) < 0) fError = errno;
    fWritten += off_t(count);
}

void FdSink::flush() {
    write_out(fBuffer, fUsed);
    fUsed = 0;
}

void FdSink::write(const char* bytes, size_t count) {
    if (fError) return;
    if (fUsed + count > kSinkBuffer) flush();
    if (count >= kSinkBuffer) {  // large pieces go straight through
        write_out(bytes, count);
        return;
    }
    std::memcpy(fBuffer + fUsed, bytes, count);
    fUsed += count;
}

int FdSink::finish() {
    if (fUsed) flush();
    // Cutting the file at its own size gives back the blocks reserved
    // beyond it.
    if (fError == 0 && fReserved > fWritten && umx::os::ftruncate(fFd, fWritten) != 0)
        fError = errno;
    return fError;
}

// The source, changed in the moment of the commit, under the temporary
// name `temp` the commit left it with, where putting it back over the
// result failed: it takes the backup name where that is free, so that no
// later run takes it for a dead run's temporary file and --restore can
// put it back; else it stays where it is.  *kept_as: its name now.
static void keep_changed_source(int dir, const char* temp, const char* target,
                                std::string* kept_as) {
    const std::string backup = std::string(target) + kBackupSuffix;
    if (backup.size() <= NAME_MAX && umx::os::linkat(dir, temp, dir, backup.c_str(), 0) == 0 &&
        umx::os::unlinkat(dir, temp, 0) == 0) {
        *kept_as = backup;
        return;
    }
    *kept_as = temp;
}

// In the folder of the complete `tmp`: the result replaces `target` in
// one step, after it takes a temporary name where it has none.
static int take_name(TempFile& tmp, const char* target) {
    if (tmp.unnamed())
        if (int err = tmp.give_name()) return err;
    if (umx::os::renameat(tmp.dir(), tmp.name(), tmp.dir(), target) != 0) return errno;
    tmp.committed();
    return 0;
}

// The result's size and modification time as written, taken before it
// gets the file's name: a program that opens the name while the result
// holds it and writes to it changes them.
struct AsWritten {
    bool known = false;
    off_t size = 0;
    timespec mtime{};
};

static AsWritten as_written(const TempFile& tmp) {
    struct stat st;
    AsWritten w;
    const int r = tmp.fd() >= 0 ? umx::os::fstat(tmp.fd(), &st)
                                : umx::os::fstatat(tmp.dir(), tmp.name(), &st, AT_SYMLINK_NOFOLLOW);
    if (r == 0) w = {true, st.st_size, st.st_mtim};
    return w;
}

// Whether the result, under `name` in `dir` after the undo took the file's
// name back from it, holds a write of another program: then it is kept.
// What cannot be told is taken as written to.
static bool written_to_since(int dir, const char* name, const AsWritten& w) {
    struct stat st;
    if (!w.known || umx::os::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
    return st.st_size != w.size || st.st_mtim.tv_sec != w.mtime.tv_sec ||
           st.st_mtim.tv_nsec != w.mtime.tv_nsec;
}

void keep_as_converted(int dir, const char* now, const char* target, std::string* kept_as) {
    for (int n = 1; n < 100; ++n) {
        std::string name = std::string(target) + "-CONVERTED";
        if (n > 1) name += "-" + std::to_string(n);
        if (name.size() > NAME_MAX) break;
        if (umx::os::rename_noreplace(dir, now, name.c_str()) == 0) {
            *kept_as = std::move(name);
            return;
        }
        if (errno != EEXIST) break;
    }
    *kept_as = now;
}

// The result, which had the file's name a moment, gives it back to the
// original under `original` (the undo of a commit): the result keeps a
// name of its own meanwhile, so that a write another program made to it
// while it held the name is kept rather than lost with it.  0, or an
// errno value of the rename back.
static int give_name_back(int dir, const char* original, const char* target,
                          const AsWritten& written, std::string* result_kept_as) {
    std::string held_name;
    HeldStep held;
    const int linked = claim_temp_name(&held_name, [&](const char* name) {
        held.hold_temporary(dir, name);
        if (umx::os::linkat(dir, target, dir, name, 0) == 0) return 0;
        held.release();
        return errno;
    });
    if (umx::os::renameat(dir, original, dir, target) != 0) {
        const int err = errno;
        if (linked == 0) umx::os::unlinkat(dir, held_name.c_str(), 0);
        return err;
    }
    if (linked != 0) return 0;
    if (written_to_since(dir, held_name.c_str(), written)) {
        held.release();
        keep_as_converted(dir, held_name.c_str(), target, result_kept_as);
    } else {
        umx::os::unlinkat(dir, held_name.c_str(), 0);
    }
    return 0;
}

// In place where names cannot be exchanged (FUSE, some network file
// systems): the source keeps a second name, a temporary one, until the
// look after the result has replaced it has passed.  A write to it in
// that moment, which a lease there may not see (a writer through the
// file system below a FUSE mount, another machine), is undone, the
// source with it put back over the result, rather than lost with the
// replaced file.  Where no second name can be made, the look is just
// before the one step.
static int commit_keeping_source(TempFile& tmp, const char* target, const SourceWatch& watch,
                                 bool* changed, std::string* kept_as,
                                 std::string* result_kept_as) {
    const int dir = tmp.dir();
    const AsWritten written = as_written(tmp);
    std::string kept;
    HeldStep held;  // a signal removes the second name, as it would the source
    const int linked = claim_temp_name(&kept, [&](const char* name) {
        held.hold_temporary(dir, name);
        if (umx::os::linkat(dir, target, dir, name, 0) == 0) return 0;
        held.release();
        return errno;
    });
    if (linked != 0) {
        if (watch.changed()) {
            *changed = true;
            return ECANCELED;
        }
        return take_name(tmp, target);
    }
    if (const int err = take_name(tmp, target)) {
        umx::os::unlinkat(dir, kept.c_str(), 0);
        return err;
    }
    if (watch.changed()) {
        *changed = true;
        const int err = give_name_back(dir, kept.c_str(), target, written, result_kept_as);
        if (err == 0) return ECANCELED;
        // The result keeps the name; the source, with the change, is
        // kept, never removed.
        held.release();
        keep_changed_source(dir, kept.c_str(), target, kept_as);
        return err;
    }
    umx::os::unlinkat(dir, kept.c_str(), 0);
    return 0;
}

// Where the file system cannot exchange two names (FUSE, some network
// file systems).
static bool no_exchange(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// In the folder of the complete `tmp`: the result and the file `target`
// exchange their names, after the result takes a temporary one where it
// has none.  0, or an errno value (no_exchange: none here).
static int exchange_names(TempFile& tmp, const char* target) {
    if (tmp.unnamed())
        if (int err = tmp.give_name()) return err;
    if (umx::os::renameat2(tmp.dir(), tmp.name(), tmp.dir(), target, RENAME_EXCHANGE) != 0)
        return errno;
    return 0;
}

int commit_with_backup(TempFile& tmp, const char* source, const char* backup,
                       BackupFailure* failure, const SourceWatch* watch) {
    *failure = {};
    const int dir = tmp.dir();
    // The steps, and their undoing, are one change: a signal waits for it
    // to end, so that the file is whole under its name afterwards.
    NameChange change;
    if (!change.allowed()) return ECANCELED;
    // The backup is a second name of the source first (a link fails on a
    // taken name, so a backup there is never replaced); the result then
    // takes the source's name in one step.  The name holds the original
    // or the result at every instant: a program that opens it meanwhile,
    // an appender with O_CREAT too, finds the file, never a free name.
    const AsWritten written = as_written(tmp);
    HeldStep held;
    held.hold_second_name(dir, backup, source);
    if (umx::os::linkat(dir, source, dir, backup, 0) != 0) return errno;
    // The result and the source exchange names, and the source's third
    // name, the temporary one, goes.  A rename over the name would do it
    // in one step less, but ext4 starts writing out a file renamed over
    // another at once (auto_da_alloc), which took a quarter of the run:
    // nothing here needs that, the original being on disk under the
    // backup name.  Where names cannot be exchanged, the rename.
    int err = exchange_names(tmp, source);
    const bool exchanged = err == 0;
    if (no_exchange(err)) err = take_name(tmp, source);
    if (err == 0 && watch && watch->changed() &&
        give_name_back(dir, backup, source, written, &failure->result_kept_as) == 0) {
        // A writer came in the moment of the commit: the source, with what
        // it wrote, goes back over the result (and a temporary name it
        // still has goes with `tmp`).
        failure->changed = true;
        return ECANCELED;
    }
    if (err == 0) {
        if (exchanged) {
            umx::os::unlinkat(dir, tmp.name(), 0);
            tmp.committed();
        }
        return 0;
    }
    failure->after_move = true;
    remove_second_name(dir, backup, source);
    return err;
}

Lease take_read_lease(int fd) {
    // A broken lease tells its holder with a signal, SIGIO unless set
    // otherwise, which would end the process: SIGURG's default is to be
    // ignored.  The break is seen by asking (SourceWatch::changed).
    if (umx::os::fcntl(fd, F_SETSIG, SIGURG) != 0) return Lease::kNone;
    if (umx::os::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) return Lease::kHeld;
    return errno == EAGAIN ? Lease::kInUse : Lease::kNone;
}

bool SourceWatch::changed() const {
    if (leased && umx::os::fcntl(fd, F_GETLEASE) != F_RDLCK) return true;
    struct stat now;
    if (umx::os::fstat(fd, &now) != 0) return true;
    auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return now.st_size != read.st_size || !same(now.st_mtim, read.st_mtim) ||
           now.st_mode != read.st_mode || now.st_uid != read.st_uid || now.st_gid != read.st_gid;
}

HeldSource::HeldSource(int fd) : fFd(umx::os::fcntl(fd, F_DUPFD_CLOEXEC, 0)) {}

HeldSource::~HeldSource() {
    if (fFd >= 0) umx::os::close(fFd);
}

HeldSource& HeldSource::operator=(HeldSource&& other) noexcept {
    if (this != &other) {
        if (fFd >= 0) umx::os::close(fFd);
        fFd = other.fFd;
        other.fFd = -1;
    }
    return *this;
}

int commit_in_place(TempFile& tmp, const char* target, const SourceWatch& watch, bool* changed,
                    std::string* kept_as, std::string* result_kept_as) {
    *changed = false;
    kept_as->clear();
    result_kept_as->clear();
    const int dir = tmp.dir();
    NameChange change;
    if (!change.allowed()) return ECANCELED;
    const AsWritten written = as_written(tmp);
    // The result needs a name to be exchanged with the source's; until
    // now it had none, so a run killed earlier leaves nothing.
    if (const int err = exchange_names(tmp, target)) {
        if (!no_exchange(err)) return err;
        return commit_keeping_source(tmp, target, watch, changed, kept_as, result_kept_as);
    }
    // The result has the name; the source is under the temporary name.
    if (watch.changed()) {
        *changed = true;
        // Back as it was: the temporary name is the result's again, which
        // goes with `tmp`, unless another program wrote to the result
        // while it held the name.
        if (umx::os::renameat2(dir, tmp.name(), dir, target, RENAME_EXCHANGE) == 0) {
            if (written_to_since(dir, tmp.name(), written)) {
                keep_as_converted(dir, tmp.name(), target, result_kept_as);
                if (*result_kept_as != tmp.name()) tmp.committed();
            }
            return ECANCELED;
        }
        // Else the source, with what another program put in it, is kept,
        // never removed.
        const int err = errno;
        tmp.committed();
        keep_changed_source(dir, tmp.name(), target, kept_as);
        return err;
    }
    umx::os::unlinkat(dir, tmp.name(), 0);
    tmp.committed();
    return 0;
}

int commit_replace(TempFile& tmp, const char* target, bool replace) {
    const int dir = tmp.dir();
    NameChange change;
    if (!change.allowed()) return ECANCELED;
    if (tmp.unnamed()) {
        const int e = tmp.link_to(target);
        if (e == 0) {
            // Linked to a name that was free, so it is ours: a close that
            // reports a failed write takes it away again.
            if (int close_err = tmp.close_file()) {
                umx::os::unlinkat(dir, target, 0);
                return close_err;
            }
            tmp.committed();
            return 0;
        }
        if (e != EEXIST || !replace) return e;
        return take_name(tmp, target);
    }
    if (!replace) {
        if (umx::os::rename_noreplace(dir, tmp.name(), target) != 0) return errno;
        tmp.committed();
        return 0;
    }
    return take_name(tmp, target);
}

void remove_dead_temporaries(FileReport& report, int dir, const struct stat& folder,
                             const std::string& folder_path) {
    // Once per folder and process: a thread asks its own last folder
    // first, and the process's list only when it meets another.
    struct Folder {
        dev_t dev;
        ino_t ino;
        bool operator<(const Folder& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
        bool operator==(const Folder& o) const { return dev == o.dev && ino == o.ino; }
    };
    const Folder here{folder.st_dev, folder.st_ino};
    thread_local Folder last = {0, 0};
    if (here == last) return;
    last = here;
    static std::mutex lock;
    static std::set<Folder> seen;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!seen.insert(here).second) return;
    }
    const ThisRun& me = this_run();
    if (!me.known) return;
    const int listing = umx::os::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* entries = umx::os::fdopendir(listing);
    if (!entries) {
        umx::os::close(listing);
        return;
    }
    while (const dirent* entry = umx::os::readdir(entries)) {
        RunIdentity run;
        if (!run_of_temporary(entry->d_name, &run) || run.space != me.run.space ||
            run == me.run || run_exists(run))
            continue;
        struct stat st;
        if (umx::os::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        NameChange change;
        if (!change.allowed()) break;
        if (umx::os::unlinkat(dir, entry->d_name, 0) == 0)
            note_removed_temporary(report, (folder_path + entry->d_name).c_str());
    }
    umx::os::closedir(entries);
}

namespace {

// The ACL a folder gives the files made in it.
constexpr const char* kDefaultAclAttribute = "system.posix_acl_default";

bool kept_attribute(const char* name) {
    if (std::strcmp(name, kBackupRecordAttribute) == 0) return false;
    for (const char* prefix : {"user.", "trusted.", "security."})
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
    return std::strcmp(name, kAclAttribute) == 0;
}

// What `get` (fgetxattr or flistxattr on a buffer: its length or -1 with
// errno) gives, in `out`, which starts at `first` bytes and is sized by
// asking (get on no buffer) when it does not fit.  0 or an errno value.
template <class Get>
int read_sized(std::string* out, size_t first, Get get) {
    out->resize(first);
    for (;;) {
        ssize_t n = get(out->data(), out->size());
        if (n >= 0) {
            out->resize(size_t(n));
            return 0;
        }
        if (errno != ERANGE) return errno;
        n = get(nullptr, 0);
        if (n < 0) return errno;
        out->resize(size_t(n) + 1);
    }
}

}  // namespace

int read_attributes(int fd, KeptAttributes* kept) try {
    std::string names;
    if (int err = read_sized(&names, 1024, [&](char* buffer, size_t size) {
            return umx::os::flistxattr(fd, buffer, size);
        })) {
        return err == ENOTSUP ? 0 : err;  // a file system without them: nothing to keep
    }
    for (size_t at = 0; at < names.size();) {
        const char* name = names.c_str() + at;
        at += std::strlen(name) + 1;
        if (!kept_attribute(name)) continue;
        std::string value;
        if (read_sized(&value, 256, [&](char* buffer, size_t size) {
                return umx::os::fgetxattr(fd, name, buffer, size);
            }) != 0)
            continue;  // listed, not readable
        if (std::strcmp(name, kAclAttribute) == 0) kept->acl = true;
        kept->list.emplace_back(name, std::move(value));
    }
    for (const auto& [name, value] : kept->list)
        if (name == kMimeTypeAttribute) kept->type = &value;
    return 0;
} catch (const std::bad_alloc&) {
    return ENOMEM;
}

int write_attributes(int fd, const KeptAttributes& kept, const char** failed) {
    for (const auto& [name, value] : kept.list) {
        if (umx::os::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
            *failed = name.c_str();
            return errno;
        }
    }
    return 0;
}

bool folder_passes_on_acl(int dir) {
    // The attribute calls on a descriptor need one opened for reading;
    // the folder's /proc/self/fd entry leads to the folder itself.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", dir);
    const ssize_t n = umx::os::getxattr(self, kDefaultAclAttribute, nullptr, 0);
    const bool none = n == 0 || (n < 0 && (errno == ENODATA || errno == ENOTSUP));
    return !none;
}

int remove_access_acl(int fd) {
    if (umx::os::fremovexattr(fd, kAclAttribute) == 0 || errno == ENODATA || errno == ENOTSUP)
        return 0;
    return errno;
}

bool unchanged_since_read(const struct stat& now, const struct stat& read) {
    auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return now.st_dev == read.st_dev && now.st_ino == read.st_ino &&
           now.st_size == read.st_size && same(now.st_mtim, read.st_mtim) &&
           same(now.st_ctim, read.st_ctim);
}
