/*
 * Mirrors a source tree below an output folder. A found path is cut to its folder part, that
 * folder is made part by part below fDir, and a path in it is handed back for the result. New
 * folders stay at 0700 and are listed in fMade until finish(), or the destructor, gives them the
 * source folders' permissions, so finish() belongs after the last result.
 */
#include "output_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "selection.h"

namespace {

// A new folder is this user's own until the run is done: a source
// folder without write permission would otherwise refuse its results.
constexpr mode_t kWhileMade = 0700;

std::string joined(const std::string& folder, const std::string& rest) {
    if (rest.empty()) return folder;
    return folder + (folder.back() == '/' ? "" : "/") + rest;
}

}  // namespace

// `shown` must start with `top`, which must not be empty. With "src" and "src/a/b.txt", `from` is
// 4, the rest "a/b.txt" and the result "a"; a file directly in `top` gives an empty text.
std::string folder_below(const std::string& top, const std::string& shown) {
    const size_t from = top.size() + (top.back() == '/' ? 0 : 1);
    if (shown.size() <= from) return {};
    const std::string rest = shown.substr(from);
    const size_t slash = rest.rfind('/');
    return slash == std::string::npos ? std::string() : rest.substr(0, slash);
}

OutputDir::~OutputDir() { finish(); }

bool OutputDir::open(std::string& problem, bool make) {
    if (make && ::mkdir(fDir.c_str(), 0777) != 0 && errno != EEXIST) {
        problem = "cannot make the folder " + quoted(fDir) + ": " + std::strerror(errno);
        return false;
    }
    // Without `make` a missing folder is no error: the call succeeds, but fOpened is not set.
    if (::stat(fDir.c_str(), &fStat) != 0 && !make && errno == ENOENT) return true;
    if (::stat(fDir.c_str(), &fStat) != 0 || !S_ISDIR(fStat.st_mode)) {
        problem = quoted(fDir) + " is not a folder";
        return false;
    }
    fOpened = true;
    return true;
}

std::string OutputDir::path_for(const std::string& rel) const { return joined(fDir, rel); }

// Returns an empty text on failure; an empty `rel` skips the loop and gives fDir itself.
std::string OutputDir::folder_for(const std::string& top, const std::string& rel,
                                  std::string& problem) {
    // Each part of `rel` in turn, opened without following a link: a link
    // there could send the results anywhere.
    int fd = ::open(fDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        problem = "cannot open the folder '" + fDir + "': " + std::strerror(errno);
        return {};
    }
    std::string done;
    for (size_t at = 0; at < rel.size();) {
        size_t slash = rel.find('/', at);
        if (slash == std::string::npos) slash = rel.size();
        const std::string part = rel.substr(at, slash - at);
        done = done.empty() ? part : done + "/" + part;
        at = slash + 1;
        bool made = false;
        if (::mkdirat(fd, part.c_str(), kWhileMade) == 0) {
            made = true;
        } else if (errno != EEXIST) {
            problem = "cannot make the folder '" + path_for(done) + "': " + std::strerror(errno);
            ::close(fd);
            return {};
        }
        const int sub = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        if (sub < 0) {
            problem = "cannot open the folder '" + path_for(done) + "': " + std::strerror(errno);
            return {};
        }
        fd = sub;
        // A source folder that cannot be looked at any more leaves the new
        // one as made.
        struct stat source;
        // Only a folder made here is recorded, so one that already existed keeps its permissions.
        if (made && ::lstat(joined(top, done).c_str(), &source) == 0 && S_ISDIR(source.st_mode))
            fMade.emplace_back(path_for(done), source.st_mode & 07777);
    }
    ::close(fd);
    return path_for(rel);
}

void OutputDir::finish() {
    // Last made first: a parent could lose its search permission, after which chmod would no
    // longer reach the folders below it.
    for (auto it = fMade.rbegin(); it != fMade.rend(); ++it) ::chmod(it->first.c_str(), it->second);
    fMade.clear();
}
