// The folder that -O names: each FILE's result goes there, a folder's
// tree below it mirrored, and the FILEs themselves are left as they are.
//
// Every folder is reached from the one above it by its descriptor, never
// by a path: a user who may write in DIR can swap a folder umx made for
// a symbolic link at any moment, and a path would then lead root's
// mkdir or chmod anywhere.
#pragma once

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

class OutputDir {
public:
    // `dir` as the user named it; nothing is looked at yet.
    explicit OutputDir(std::string dir) : fDir(std::move(dir)) {}
    ~OutputDir();  // the folders made get their modes (finish), descriptors closed
    OutputDir(const OutputDir&) = delete;
    OutputDir& operator=(const OutputDir&) = delete;

    const std::string& path() const { return fDir; }

    // Opens the folder, made when it is not there (its parent must be);
    // false, with the reason in `problem`, when it cannot be had as a
    // folder: a link on its way that belongs to another user (neither
    // this one nor root) is not followed.  Without `make` only looks: a
    // folder not there is no problem.
    bool open(std::string& problem, bool make = true);
    // The folder's status record once open(), for the walk, which does
    // not enter it (its results are not sources); null before.
    const struct stat* identity() const { return fFd >= 0 ? &fStat : nullptr; }

    // The folder under this one for a file whose folder is `rel` below
    // the named folder `top` ("" for a named FILE: this folder itself),
    // made where missing (0700), each new folder given the mode of the
    // source folder it mirrors through its descriptor: at once where this
    // user may still write in it, else once the run is done.  A link
    // there, or a folder of another user, is refused.  Its path, or empty
    // with the reason in `problem`.
    std::string folder_for(const std::string& top, const std::string& rel, std::string& problem);
    // The same path, nothing made.
    std::string path_for(const std::string& rel) const;

    // Copies the entry `leaf` of the open folder `from`, a regular file or
    // a symbolic link, as it is into the folder for `top` and `rel` (made
    // as folder_for makes it): its bytes or its link's text, its
    // permission bits (never set-user-ID or set-group-ID), owner and group
    // where allowed, and its times.  Written under a temporary name and
    // then named, so that no partial copy ever has the name.  An entry of
    // that name there is replaced only with `replace` (a link itself,
    // never what it points to).
    enum class Copied { kCopied, kThere, kFailed };
    Copied copy_in(const std::string& top, const std::string& rel, int from,
                   const std::string& leaf, bool replace, std::string& problem);

    // Gives the folders made that wait for their modes (read-only ones)
    // those modes, the deepest first, through the descriptors held since
    // each was made: wherever they are named now.
    void finish();

private:
    // Gives the folder just made, open as `fd`, the mode `mode`, now or,
    // held, at finish().
    void take_mode(int fd, mode_t mode, const std::string& rel);
    // The folder for `top` and `rel`, made where missing, open: a
    // descriptor the caller closes, or -1 with the reason in `problem`.
    int open_folder_for(const std::string& top, const std::string& rel, std::string& problem);

    std::string fDir;
    unsigned fCopies = 0;  // for the copies' temporary names
    int fFd = -1;
    struct stat fStat = {};
    std::vector<std::pair<int, mode_t>> fMade;  // descriptor, mode to take
    // The folder itself made by this run: the mode mkdir gave it (0700
    // meanwhile), which it takes, less what the first folder it mirrors
    // lacks; 0 for a folder that was there.
    mode_t fMadeWith = 0;
    bool fModeTaken = false;
};

