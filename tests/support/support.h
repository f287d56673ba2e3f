// Small helpers shared by the tests: scratch folders, whole-file reads and
// writes, and running the real binaries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace umxtest {

// A fresh, empty folder for one test, under `base` (the test's working
// folder by default); path() is canonical.  Removed with all it holds when
// the object goes, after giving back permissions a test took away.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag = "t", const std::string& base = ".");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return fPath; }
    std::string operator/(const std::string& leaf) const { return fPath + "/" + leaf; }

private:
    std::string fPath;
};

std::string read_file(const std::string& path);  // fails the test if unreadable
void write_file(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);              // lstat succeeds
std::vector<std::string> list_dir(const std::string& path);  // sorted, no . ..

// Folder with the built binaries (UMX_BIN), and the source root (UMX_SOURCE).
std::string bin_dir();
std::string source_dir();

struct RunResult {
    int status = -1;   // exit status, or 128 + signal
    std::string out;   // standard output
    std::string err;   // standard error
};

// Runs `argv` (argv[0] a path) with standard input from /dev/null and
// captures both output streams.  `env` entries "NAME=value" are added.
RunResult run(const std::vector<std::string>& argv,
              const std::vector<std::string>& env = {});

// Runs the built umx with `args`, in UTC, so that the times in its stamps
// are the same on every machine.
RunResult umx(std::vector<std::string> args);

// What `f` writes to standard output, in this process.
std::string captured_stdout(const std::function<void()>& f);

// Shows bytes readably in failure messages: printable ASCII as is, every
// other byte as \xHH.
std::string escaped(const std::string& bytes);

// The body of a converted file: what comes before its (last) stamp; with
// no stamp, "(no stamp) " and the whole text, which no body equals.
std::string body_of(const std::string& converted);

// What follows "from:" in the (last) stamp of a converted file: its
// source label (" TOS"); "(none)" without a stamp.
std::string stamp_source(const std::string& converted);

// How often `part` occurs in `text`, overlapping occurrences included.
size_t occurrences(const std::string& text, const std::string& part);

// Position of the first byte of `text` that is not part of well-formed
// UTF-8 (an overlong form, a surrogate, a value past U+10FFFF, a stray or
// missing continuation byte, a sequence cut off at the end), or npos.
// Written from Unicode's table of well-formed byte sequences, apart from
// every decoder of the code base, so that tests of them can use it.
size_t first_invalid_utf8(const std::string& text);

// Stores x at bytes[at, at + 4), least significant byte first, as the
// resource format keeps its numbers.
void put_le32(std::vector<unsigned char>* bytes, size_t at, uint32_t x);

// True under CI (the variable CI is set, as .ci/run sets it).
bool in_ci();

// Whether the build runs under the address sanitizer, whose own memory
// and address space a test's limit on them would have to leave room for.
// GCC says so with a macro, Clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace umxtest

// A tool or service a test needs is missing: on a developer's machine the
// test is skipped with `why`; under CI, which installs everything the tests
// need, it fails, so that a missing install step cannot pass as a skip.
// For a test body or SetUp (it returns from the function).
#define UMX_NEED(present, why)                    \
    do {                                          \
        if (!(present)) {                         \
            if (umxtest::in_ci()) FAIL() << why;  \
            GTEST_SKIP() << why;                  \
        }                                         \
    } while (0)
