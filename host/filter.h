// The staging of `umx -`: the conversion works on files, so standard
// input becomes one in a private folder, the conversion writes its result
// beside it, and the result goes to standard output.  One way of
// converting, for files and for a pipe alike.
#pragma once

#include <string>

class FilterStage {
public:
    FilterStage() = default;
    ~FilterStage();  // the folder goes, with all it holds
    FilterStage(const FilterStage&) = delete;
    FilterStage& operator=(const FilterStage&) = delete;

    // Makes the folder (under $TMPDIR, else /tmp, mode 0700) and copies
    // standard input to its end into the file input().  False, with the
    // reason in `problem`, when either fails.
    bool take_stdin(std::string& problem);
    const std::string& input() const { return fInput; }
    long long size() const { return fSize; }
    const std::string& head() const { return fHead; }  // the first bytes

    // Copies the result the conversion left beside input() to `fd`.
    // False, with the reason in `problem`, when there is none or the copy
    // fails.
    bool copy_result_to(int fd, std::string& problem);

private:
    std::string fFolder;
    std::string fInput;
    std::string fHead;
    long long fSize = 0;
};

// What a signal handler calls before umx ends: removes the folder of a
// FilterStage in work, with all it holds (async-signal-safe).
void remove_filter_stage();
