#include "filter.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "passed_over.h"
#include "selection.h"
#include "storage/os.h"

namespace {

constexpr char kInputLeaf[] = "stdin";
constexpr size_t kCopyBuffer = 1 << 16;

// The folder in work, for remove_filter_stage; empty when none.
char g_stage_folder[PATH_MAX];

// Copies `from` to its end into `to`, keeping the first bytes in *head
// and the count in *size.  0, or the errno value and which side failed.
int copy_all(int from, int to, std::string* head, long long* size, bool* reading) {
    static char buffer[kCopyBuffer];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *reading = true;
            return errno;
        }
        if (n == 0) return 0;
        if (head && head->size() < kBinaryBlock)
            head->append(buffer, std::min(size_t(n), kBinaryBlock - head->size()));
        if (size) *size += n;
        if (umx::os::write_fully(to, buffer, size_t(n)) < 0) {
            *reading = false;
            return errno;
        }
    }
}

// Removes everything in the folder `dirfd` (it holds files only), by the
// system calls themselves, so a signal handler can do it.
void empty_folder(int dirfd) {
    alignas(8) char entries[4096];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dirfd, entries, sizeof entries);
        if (n <= 0) return;
        bool removed = false;
        for (long at = 0; at < n;) {
            struct Entry {
                unsigned long long ino;
                long long off;
                unsigned short reclen;
                unsigned char type;
                char name[1];
            };
            const Entry* e = reinterpret_cast<const Entry*>(entries + at);
            at += e->reclen;
            if (std::strcmp(e->name, ".") == 0 || std::strcmp(e->name, "..") == 0) continue;
            removed = ::unlinkat(dirfd, e->name, 0) == 0 || removed;
        }
        // Start again from the top: entries were removed under the listing.
        if (removed) ::lseek(dirfd, 0, SEEK_SET);
        else return;
    }
}

}  // namespace

void remove_filter_stage() {
    if (!g_stage_folder[0]) return;
    const int dirfd = ::open(g_stage_folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirfd >= 0) {
        empty_folder(dirfd);
        ::close(dirfd);
    }
    ::rmdir(g_stage_folder);
}

FilterStage::~FilterStage() {
    if (fFolder.empty()) return;
    remove_filter_stage();
    g_stage_folder[0] = '\0';
}

bool FilterStage::take_stdin(std::string& problem) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/umx-XXXXXX";
    if (pattern.size() >= sizeof g_stage_folder || !::mkdtemp(pattern.data())) {
        problem = "cannot make a temporary folder for standard input (" +
                  std::string(std::strerror(pattern.size() >= sizeof g_stage_folder
                                                ? ENAMETOOLONG
                                                : errno)) +
                  ")";
        return false;
    }
    fFolder = pattern;
    std::memcpy(g_stage_folder, fFolder.c_str(), fFolder.size() + 1);
    fInput = fFolder + "/" + kInputLeaf;
    const int fd = ::open(fInput.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        problem = "cannot hold standard input in " + quoted(fFolder) + " (" + std::strerror(errno) + ")";
        return false;
    }
    bool reading = false;
    const int err = copy_all(STDIN_FILENO, fd, &fHead, &fSize, &reading);
    const int close_err = ::close(fd) == 0 ? 0 : errno;
    if (err || close_err) {
        problem = std::string(reading ? "cannot read standard input (" : "cannot hold standard input (") +
                  std::strerror(err ? err : close_err) + ")";
        return false;
    }
    return true;
}

bool FilterStage::copy_result_to(int fd, std::string& problem) {
    // The one entry beside the input that is not a temporary file.
    std::string result;
    if (DIR* d = ::opendir(fFolder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string leaf = e->d_name;
            if (leaf == "." || leaf == ".." || leaf == kInputLeaf || is_temporary_name(leaf))
                continue;
            result = fFolder + "/" + leaf;
        }
        ::closedir(d);
    }
    const int from = result.empty() ? -1 : ::open(result.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (from < 0) {
        problem = "the conversion left no result";
        return false;
    }
    bool reading = false;
    const int err = copy_all(from, fd, nullptr, nullptr, &reading);
    ::close(from);
    if (err) {
        problem = std::string(reading ? "cannot read the result (" : "standard output could not be written (") +
                  std::strerror(err) + ")";
        return false;
    }
    return true;
}
