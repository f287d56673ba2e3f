// The folder that -O names: each FILE's result goes there, a folder's
// tree below it mirrored, and the FILEs themselves are left as they are.
#pragma once

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

class OutputDir {
public:
    // `dir` as the user named it; nothing is looked at yet.
    explicit OutputDir(std::string dir) : fDir(std::move(dir)) {}
    ~OutputDir();  // the folders made get their modes (finish)
    OutputDir(const OutputDir&) = delete;
    OutputDir& operator=(const OutputDir&) = delete;

    const std::string& path() const { return fDir; }

    // Makes the folder when it is not there (its parent must be); false,
    // with the reason in `problem`, when it cannot be had as a folder.
    // Without `make` only looks: a folder not there is no problem.
    bool open(std::string& problem, bool make = true);
    // The folder's status record once open(), for the walk, which does
    // not enter it (its results are not sources); null before.
    const struct stat* identity() const { return fOpened ? &fStat : nullptr; }

    // The folder under this one for a file whose folder is `rel` below
    // the named folder `top` ("" for a named FILE: this folder itself),
    // made where missing, each new folder with the mode of the source
    // folder it mirrors, which it takes once the run is done (until then
    // this user may write into it).  Its path, or empty with the reason
    // in `problem`.
    std::string folder_for(const std::string& top, const std::string& rel, std::string& problem);
    // The same path, nothing made.
    std::string path_for(const std::string& rel) const;

    // Gives the folders made their modes, the deepest first.
    void finish();

private:
    std::string fDir;
    bool fOpened = false;
    struct stat fStat = {};
    std::vector<std::pair<std::string, mode_t>> fMade;  // path, mode to take
};

// The folder of `shown`, an entry a walk of the named folder `top` found,
// relative to `top`: "" directly in it, "a/b" further down.
std::string folder_below(const std::string& top, const std::string& shown);
