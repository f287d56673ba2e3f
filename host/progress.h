// The progress line of a run on a terminal, on standard error:
//   umx: 4,210 of 11,302 files, 1.2 of 3.4 GB, 0:07 left
// rewritten in place once the run has gone on for a second, and cleared
// when it is done, before the summary.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "addon_abi.h"

// Whether a run shows the line: standard error is a terminal, and
// neither -q nor --no-progress was given.
bool progress_line_wanted(bool quiet, bool no_progress);

class ProgressLine {
public:
    // A run of `files` files of `bytes` bytes together, whose progress the
    // add-on keeps in `done`.  The conversion's messages on standard
    // output, where that is the same terminal, pass through the line
    // (it is cleared before each and drawn again after).
    ProgressLine(long long files, long long bytes, const umx_progress* done);
    ~ProgressLine();  // stop()
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Ends the line: it is cleared and no longer drawn; standard output is
    // as it was.
    void stop();

    // While held, the line is off the screen, so that a whole line of
    // another kind can be written to standard error; it comes back at its
    // next turn.
    std::unique_lock<std::mutex> pause();

    // The line's text for `done_files` and `done_bytes` of the totals
    // after `elapsed` seconds, at most `columns` - 1 characters.
    // For a handler of a signal that ends umx: clears the line, if one is
    // on the screen, and keeps it off from then on.  Async-signal-safe.
    static void clear_for_signal();

    static std::string text(long long done_files, long long files, long long done_bytes,
                            long long bytes, double elapsed, int columns);

private:
    void draw_loop();
    void forward_stdout();
    void clear_locked();

    const long long fFiles;
    const long long fBytes;
    const umx_progress* fDone;
    const std::chrono::steady_clock::time_point fStart;
    std::mutex fLock;  // the line on the screen, fStopping
    std::condition_variable fWake;
    bool fStopping = false;
    bool fShown = false;
    int fHeldStdout = -1;  // standard output, while it passes through a pipe
    int fPipe = -1;        // the pipe's read end
    std::thread fForwarder;
    std::thread fDrawer;
};
