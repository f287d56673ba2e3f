// The staging of `umx -`: the conversion reads a regular file whole (it
// maps a large one), so standard input becomes one, unless it is one
// already, and the result goes into another before it is copied to
// standard output, which stays empty when the conversion fails.  Both are
// unnamed files under $TMPDIR (O_TMPFILE): whatever ends umx, even
// SIGKILL, nothing of them is left, and a full file system fails the run
// cleanly.
#pragma once

#include <functional>
#include <string>

class FilterStage {
public:
    FilterStage() = default;
    ~FilterStage();  // closes what it holds, which frees the unnamed files
    FilterStage(const FilterStage&) = delete;
    FilterStage& operator=(const FilterStage&) = delete;

    // Takes standard input: itself when it is a regular file read from its
    // start, else a copy in an unnamed file.  `head_check`, given the
    // first block as soon as it is read (`complete`: all there is), may
    // stop the copy (then false with its words in `problem`); so do a
    // failed read or write.
    using HeadCheck =
        std::function<bool(const std::string& head, bool complete, std::string& problem)>;
    bool take_stdin(std::string& problem, const HeadCheck& head_check);
    int input() const { return fInput; }
    long long size() const { return fSize; }

    // Makes the unnamed file the result goes into.
    bool open_result(std::string& problem);
    int result() const { return fResult; }
    // Copies the result to `fd`.  False, with the reason in `problem`,
    // when the copy fails.
    bool copy_result_to(int fd, std::string& problem);

private:
    int fInput = -1;
    int fResult = -1;
    long long fSize = 0;
};
