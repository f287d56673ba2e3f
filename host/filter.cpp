#include "filter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "passed_over.h"
#include "quoted.h"
#include "storage/os.h"

namespace {

constexpr size_t kCopyBuffer = 1 << 16;

std::string with_reason(const std::string& what, int err) {
    return what + " (" + std::strerror(err) + ")";
}

// An unnamed file under $TMPDIR (else /tmp), open for reading and
// writing; where the file system has no unnamed files, a named one
// removed at once.  -1, with the reason in `problem`, when neither can be
// made.
int unnamed_file(std::string& problem) {
    const char* base = std::getenv("TMPDIR");
    const std::string folder = base && *base ? base : "/tmp";
    int fd = umx::os::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        std::string pattern = folder + "/umx-XXXXXX";
        fd = umx::os::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0) umx::os::unlink(pattern.c_str());
    }
    if (fd < 0) problem = with_reason("cannot hold standard input in " + quoted(folder), errno);
    return fd;
}

// Writes all of `bytes` to `fd`; false, with the reason in `problem`.
bool put(int fd, const char* bytes, size_t count, const char* what, std::string& problem) {
    if (umx::os::write_fully(fd, bytes, count) >= 0) return true;
    problem = with_reason(what, errno);
    return false;
}

}  // namespace

FilterStage::~FilterStage() {
    if (fInput >= 0) umx::os::close(fInput);
    if (fResult >= 0) umx::os::close(fResult);
}

bool FilterStage::take_stdin(std::string& problem, const HeadCheck& head_check) {
    struct stat st;
    if (umx::os::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) &&
        umx::os::lseek(STDIN_FILENO, 0, SEEK_CUR) == 0) {
        // A file already: read where it is, as a FILE would be.
        fInput = umx::os::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
        fSize = st.st_size;
        if (fInput < 0) problem = with_reason("cannot read standard input", errno);
        return fInput >= 0;
    }
    fInput = unnamed_file(problem);
    if (fInput < 0) return false;
    std::string head;
    bool checked = false;
    static char buffer[kCopyBuffer];
    for (;;) {
        const ssize_t n = umx::os::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0) {
            problem = with_reason("cannot read standard input", errno);
            return false;
        }
        if (!checked && head.size() < kBinaryBlock)
            head.append(buffer, std::min(size_t(n), kBinaryBlock - head.size()));
        // The first block decides at once what it can, so that a binary
        // stream is not copied to its end first.
        if (!checked && (n == 0 || head.size() == kBinaryBlock)) {
            checked = true;
            if (!head_check(head, n == 0, problem)) return false;
        }
        if (n == 0) return true;
        if (!put(fInput, buffer, size_t(n), "cannot hold standard input", problem)) return false;
        fSize += n;
    }
}

bool FilterStage::open_result(std::string& problem) {
    fResult = unnamed_file(problem);
    if (fResult < 0) problem = "no room for the result: " + problem;
    return fResult >= 0;
}

bool FilterStage::copy_result_to(int fd, std::string& problem) {
    if (umx::os::lseek(fResult, 0, SEEK_SET) != 0) {
        problem = with_reason("cannot read the result", errno);
        return false;
    }
    static char buffer[kCopyBuffer];
    for (;;) {
        const ssize_t n = umx::os::read(fResult, buffer, sizeof buffer);
        if (n < 0) {
            problem = with_reason("cannot read the result", errno);
            return false;
        }
        if (n == 0) return true;
        if (!put(fd, buffer, size_t(n), "standard output could not be written", problem))
            return false;
    }
}
