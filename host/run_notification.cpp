/*
 * Gathers failures as the run's threads report them, keeping the first path and the first few
 * reasons under one mutex, then words them for the notification once the run has ended.
 */
#include "run_notification.h"

#include <cstdio>

#include "Graphics.h"

void RunNotification::add_failure(const std::string& name, const std::string& path,
                                  const std::string& why) {
    std::lock_guard<std::mutex> guard(fLock);
    if (fFirstPath.empty()) fFirstPath = path;
    if (fReasons.size() < kReasonsShown) fReasons.push_back(name + ": " + why);
}

std::string RunNotification::body(int converted, int failed) const {
    std::lock_guard<std::mutex> guard(fLock);
    if (failed == 0)
        return converted == 0 ? "Nothing was converted: every file was passed over." : "";
    std::string text;
    for (const std::string& reason : fReasons) text += reason + "\n";
    // The caller's count decides, not the list: with 5 failures and 3 reasons kept, the last line
    // reads "and 2 other files".
    const int untold = failed - int(fReasons.size());
    if (untold > 0)
        text += "and " + std::to_string(untold) + (untold == 1 ? " other file" : " other files") +
                "\n";
    if (!text.empty()) text.pop_back();
    return text;
}

std::string RunNotification::folder() const {
    std::lock_guard<std::mutex> guard(fLock);
    const size_t slash = fFirstPath.rfind('/');
    // "/a/b.txt" gives "/a", "/b.txt" gives "/", and a bare "b.txt" gives "."; with no failure the
    // path is empty and stays so.
    if (slash == std::string::npos) return fFirstPath.empty() ? "" : ".";
    return slash == 0 ? "/" : fFirstPath.substr(0, slash);
}

void notify_run_end(const RunNotification& notification, const std::string& summary,
                    int converted, int failed) {
    std::string why;
    if (!show_notification(notification.title(summary), notification.body(converted, failed),
                           notification.folder(), &why))
        std::fprintf(stderr, "umx: no notification shown (%s): %s\n", why.c_str(), summary.c_str());
}
