// The conversion's messages to the user.  Every line the conversion of a
// file prints goes through conv_printf, never printf: when files are
// converted at once, each file's messages are held in a buffer of its own
// and written out in the order the files were selected, so standard
// output reads as if they had been converted one after the other.
#pragma once

#include <string>

// printf to standard output, or into this thread's FileMessages while
// one is active.
void conv_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// While alive, the conversion messages of the thread that made it collect
// in it instead of going to standard output; the one it replaced (if any)
// is active again once it is gone.
class FileMessages {
public:
    FileMessages();
    ~FileMessages();
    FileMessages(const FileMessages&) = delete;
    FileMessages& operator=(const FileMessages&) = delete;

    // What has been collected so far, which is cleared.
    std::string take();

private:
    std::string fText;
    std::string* fOuter;
};
