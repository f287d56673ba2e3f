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

std::string grouped(long long n) {
    std::string digits = std::to_string(n);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
    return digits;
}

// `done` and `total` bytes in the unit that suits the total: "1.2 of 3.4 GB".
std::string bytes_of(long long done, long long total) {
    static const struct {
        double size;
        const char* name;
    } kUnits[] = {{1e9, "GB"}, {1e6, "MB"}, {1e3, "kB"}};
    for (const auto& u : kUnits) {
        if (double(total) < u.size) continue;
        char text[64];
        std::snprintf(text, sizeof text, "%.1f of %.1f %s", double(done) / u.size,
                      double(total) / u.size, u.name);
        return text;
    }
    return grouped(done) + " of " + grouped(total) + " bytes";
}

std::string duration(long long seconds) {
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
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
    std::string line = "umx: " + grouped(done_files) + " of " + grouped(files) + " files, " +
                       bytes_of(done_bytes, bytes);
    // What is left, at the pace so far: by bytes, or by files where the
    // bytes say nothing yet.
    const double part = bytes > 0 ? double(done_bytes) / double(bytes)
                        : files > 0 ? double(done_files) / double(files)
                                    : 0;
    if (part > 0 && part < 1 && elapsed > 0)
        line += ", " + duration((long long)(elapsed * (1 - part) / part + 0.5)) + " left";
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
