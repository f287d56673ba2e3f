#include "progress.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "Graphics.h"
#include "progress_figure.h"
#include "storage/os.h"

namespace {

constexpr auto kQuietStart = std::chrono::seconds(1);  // no line for a short run
constexpr auto kRedraw = std::chrono::milliseconds(250);
constexpr char kErase[] = "\r\x1b[K";

// Whether a line is on the terminal, and whether a signal ends umx; a
// handler reads and sets them, so they are lock-free atomics, not the
// line's own fields.  There is one terminal, so one of each.
std::atomic<bool> g_line_up{false};
std::atomic<bool> g_ending{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void write_err(const std::string& bytes) {
    (void)umx::os::write_fully(STDERR_FILENO, bytes.data(), bytes.size());
}

// Standard output is the terminal standard error is.
bool stdout_shares_terminal() {
    if (!::isatty(STDOUT_FILENO)) return false;
    struct stat out, err;
    if (::fstat(STDOUT_FILENO, &out) != 0 || ::fstat(STDERR_FILENO, &err) != 0) return false;
    return out.st_rdev == err.st_rdev;
}

int terminal_columns() {
    struct winsize ws;
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

long long read_relaxed(const int64_t& value) {
    return std::atomic_ref<int64_t>(const_cast<int64_t&>(value)).load(std::memory_order_relaxed);
}

}  // namespace

bool progress_line_wanted(bool quiet, bool no_progress) {
    return !quiet && !no_progress && ::isatty(STDERR_FILENO);
}

std::string ProgressLine::text(long long done_files, long long files, long long done_bytes,
                               long long bytes, double elapsed, int columns) {
    std::string line = "umx: " + progress_figure(done_files, files, done_bytes, bytes, elapsed);
    if (columns > 1 && line.size() > size_t(columns - 1)) line.resize(size_t(columns - 1));
    return line;
}

ProgressLine::ProgressLine(long long files, long long bytes, const umx_progress* done)
    : fFiles(files), fBytes(bytes), fDone(done), fStart(std::chrono::steady_clock::now()) {
    // The terminal's own status line of the run would take turns with
    // this one on the same line.
    keep_status_line_off_the_terminal();
    int ends[2];
    if (stdout_shares_terminal() && ::pipe2(ends, O_CLOEXEC) == 0) {
        std::fflush(stdout);
        fHeldStdout = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fHeldStdout >= 0 && ::dup2(ends[1], STDOUT_FILENO) >= 0) {
            fPipe = ends[0];
            // Line by line, as on the terminal, not held back to the end.
            std::setvbuf(stdout, nullptr, _IOLBF, 0);
        } else {
            ::close(ends[0]);
            if (fHeldStdout >= 0) ::close(fHeldStdout);
            fHeldStdout = -1;
        }
        ::close(ends[1]);
    }
    try {
        if (fPipe >= 0) fForwarder = std::thread(&ProgressLine::forward_stdout, this);
        fDrawer = std::thread(&ProgressLine::draw_loop, this);
    } catch (const std::system_error&) {
        // No thread to be had: the run goes on without the line.
    }
}

ProgressLine::~ProgressLine() { stop(); }

void ProgressLine::clear_locked() {
    if (fShown) write_err(kErase);
    fShown = false;
    g_line_up.store(false);
}

void ProgressLine::clear_for_signal() {
    g_ending.store(true);
    if (g_line_up.exchange(false)) (void)!::write(STDERR_FILENO, kErase, sizeof kErase - 1);
}

std::unique_lock<std::mutex> ProgressLine::pause() {
    std::unique_lock<std::mutex> lock(fLock);
    clear_locked();
    return lock;
}

void ProgressLine::draw_loop() {
    std::unique_lock<std::mutex> lock(fLock);
    while (!fStopping) {
        fWake.wait_for(lock, kRedraw, [&] { return fStopping; });
        if (fStopping) break;
        const auto elapsed = std::chrono::steady_clock::now() - fStart;
        if (elapsed < kQuietStart) continue;
        // The files done, and how far those in work are.
        const long long bytes =
            std::min(fBytes, read_relaxed(fDone->bytes) + read_relaxed(fDone->in_work));
        const std::string line = text(read_relaxed(fDone->files), fFiles, bytes, fBytes,
                                      std::chrono::duration<double>(elapsed).count(),
                                      terminal_columns());
        if (g_ending.load()) break;  // the handler has cleared the line
        fShown = true;
        g_line_up.store(true);
        write_err("\r" + line + "\x1b[K");
    }
    clear_locked();
}

void ProgressLine::forward_stdout() {
    char buffer[1 << 14];
    for (;;) {
        const ssize_t n = ::read(fPipe, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(fLock);
        clear_locked();
        (void)umx::os::write_fully(fHeldStdout, buffer, size_t(n));
    }
}

void ProgressLine::stop() {
    {
        std::lock_guard<std::mutex> lock(fLock);
        if (fStopping) return;
        fStopping = true;
    }
    fWake.notify_all();
    if (fDrawer.joinable()) fDrawer.join();
    if (fPipe >= 0) {
        // The pipe's write end goes with standard output's return; what is
        // in it is still passed on.
        std::fflush(stdout);
        ::dup2(fHeldStdout, STDOUT_FILENO);
        if (fForwarder.joinable()) fForwarder.join();
        ::close(fPipe);
        ::close(fHeldStdout);
        fPipe = fHeldStdout = -1;
    }
}
