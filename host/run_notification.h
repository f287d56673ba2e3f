// The notification at the end of a run in a window (umx --gui): the
// summary line, and for failures the first reasons, with the folder of
// the first failed file to open.  A file manager that started the run
// shows no terminal, so this is where its outcome is seen.
#pragma once

#include <mutex>
#include <string>
#include <vector>

class RunNotification {
public:
    // A file failed: `name` as the messages name it, `path` the file's.
    // Called from the threads of the run.
    void add_failure(const std::string& name, const std::string& path, const std::string& why);

    // The title and the body: `summary` is the run's summary line
    // ("3 converted, 0 skipped, 1 failed"), `failed` and `converted` its
    // counts.
    std::string title(const std::string& summary) const { return summary; }
    std::string body(int converted, int failed) const;
    // The folder to open: that of the first failed file; empty when no
    // file failed.
    std::string folder() const;

private:
    static constexpr size_t kReasonsShown = 3;
    mutable std::mutex fLock;
    std::vector<std::string> fReasons;  // the first kReasonsShown
    std::string fFirstPath;
};

// Shows the notification; without a server says so on standard error, so
// that the outcome is not lost.
void notify_run_end(const RunNotification& notification, const std::string& summary,
                    int converted, int failed);
