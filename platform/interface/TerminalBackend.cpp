// The terminal back end: a window's string views as one status line on
// standard error, redrawn in place; alerts as text on standard error,
// answered with Enter when a person is there to answer.
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "Utf8.h"
#include "storage/os.h"
#include "Backend.h"
#include "Graphics.h"

namespace {

constexpr const char* kEraseLine = "\r\x1b[K";
constexpr int kDefaultColumns = 80;

// Writes all of `bytes`; when standard error is gone there is nowhere to
// show them, and the program goes on.
void write_all(int fd, const std::string& bytes) {
    (void)umx::os::write_fully(fd, bytes.data(), bytes.size());
}

// The status line is drawn only when standard error is a terminal and
// standard output is not that same terminal.  The conversion writes its
// diagnostics to standard output from another thread; on a shared
// terminal an in-place line would be overwritten by them, or would erase
// them, so it is not drawn then.
std::atomic<bool> g_line_kept_off{false};

bool status_line_wanted() {
    if (g_line_kept_off.load(std::memory_order_relaxed)) return false;
    if (!::isatty(STDERR_FILENO)) return false;
    if (!::isatty(STDOUT_FILENO)) return true;
    struct stat out, err;
    if (::fstat(STDOUT_FILENO, &out) != 0 || ::fstat(STDERR_FILENO, &err) != 0) return false;
    bool same = out.st_rdev == err.st_rdev || (out.st_dev == err.st_dev && out.st_ino == err.st_ino);
    return !same;
}

int terminal_columns() {
    struct winsize ws;
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return kDefaultColumns;
}

// The texts of all string views of the window, depth first in child
// order: for the add-on's window "Umlautix-Addon: <file in work>".
void collect_texts(const BView* view, std::string* line) {
    if (auto* label = dynamic_cast<const BStringView*>(view)) {
        if (!line->empty()) *line += ": ";
        *line += label->Text();
    }
    for (int32 i = 0; i < view->CountChildren(); ++i) collect_texts(view->ChildAt(i), line);
}

// Reads one line from standard input, byte by byte so that nothing after
// it is taken from the stream.
std::string read_answer() {
    std::string line;
    char c;
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') return line;
        line += c;
    }
}

class TerminalBackend : public InterfaceBackend {
public:
    bool DrawsWindows() const override { return status_line_wanted(); }

    void Redraw(BWindow& window) override {
        if (!status_line_wanted()) return;
        std::string texts;
        for (int32 i = 0; i < window.CountChildren(); ++i) collect_texts(window.ChildAt(i), &texts);
        // One column less than the width, so the cursor never wraps.
        std::string line = "\r";
        line += umx::terminal_safe(texts, size_t(terminal_columns() - 1));
        line += "\x1b[K";
        std::lock_guard<std::mutex> guard(fLock);
        write_all(STDERR_FILENO, line);
        fLineOwner = &window;
    }

    void WindowClosed(BWindow& window) override {
        std::lock_guard<std::mutex> guard(fLock);
        if (fLineOwner != &window) return;
        write_all(STDERR_FILENO, kEraseLine);
        fLineOwner = nullptr;
    }

    int32 RunAlert(const BAlert& alert) override {
        std::string text = "[";
        text += alert.Title();
        text += "]\n";
        text += alert.Text();
        text += "\n";
        for (int32 i = 0; i < alert.CountButtons(); ++i) {
            text += i ? " [" : "[";
            text += alert.ButtonLabel(i);
            text += "]";
        }
        text += "\n";
        bool ask = ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO);
        if (ask && alert.CountButtons() > 1) text += "Button number, then Enter (default 1): ";
        {
            std::lock_guard<std::mutex> guard(fLock);
            // The alert starts on a line of its own, not behind a status line.
            if (fLineOwner) write_all(STDERR_FILENO, kEraseLine);
            fLineOwner = nullptr;
            write_all(STDERR_FILENO, text);
        }
        if (!ask) return 0;  // nobody to answer: the first button
        std::string answer = read_answer();
        char* end = nullptr;
        long chosen = std::strtol(answer.c_str(), &end, 10);
        if (end != answer.c_str() && chosen >= 1 && chosen <= alert.CountButtons())
            return int32(chosen - 1);
        return 0;
    }

private:
    std::mutex fLock;  // orders the writes to standard error
    const BWindow* fLineOwner = nullptr;  // window whose status line is on screen
};

}  // namespace

void keep_status_line_off_the_terminal() { g_line_kept_off.store(true, std::memory_order_relaxed); }

InterfaceBackend& terminal_backend() {
    // Never destroyed: a window's thread may still draw while the process
    // exits.
    static TerminalBackend* backend = new TerminalBackend;
    return *backend;
}
