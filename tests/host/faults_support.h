// Helpers for the fault tests: run the real umx under a file-size limit,
// as another user, with a time limit, or in the background to be killed;
// look at folders and big files without holding them in memory.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support.h"

namespace umxtest {

// How a umx child is started.
struct Launch {
    Launch(std::vector<std::string> arguments) : args(std::move(arguments)) {}
    std::vector<std::string> args;  // after "umx"
    std::string cwd;                // empty: the test's own
    long long fsize_limit = -1;     // RLIMIT_FSIZE in bytes; -1: none
    long long as_limit = -1;        // RLIMIT_AS in bytes; -1: none
    long long data_limit = -1;      // RLIMIT_DATA (heap and private writable memory); -1: none
    long long nproc_limit = -1;     // RLIMIT_NPROC (binds only as_nobody); -1: none
    long long nofile_limit = -1;    // RLIMIT_NOFILE, soft and hard; -1: none
    bool as_nobody = false;         // drop to the unprivileged user before exec
    bool stdout_reader_gone = false;  // stdout is a pipe whose read end is closed
    std::vector<std::string> env;     // NAME=value, added to the environment
    double timeout = 60;            // seconds; then it is killed and counts as hung
    // With -v, the per-file messages on standard output, which these tests
    // read (not with -q, which -v does not go with).
    bool verbose = true;
};

inline constexpr int kHung = -2;  // RunResult::status of a child that was killed by the timeout

// The unprivileged user the tests drop to.
inline constexpr uid_t kNobodyUid = 65534;
inline constexpr gid_t kNobodyGid = 65534;

// Runs umx and waits for it (or for its timeout), collecting both streams.
RunResult run_umx(const Launch& how);
// The same with only the arguments and the folder it runs in (empty: the
// test's own).
RunResult run_umx_in(std::vector<std::string> args, const std::string& cwd = "");
// The same with the arguments as a user types them, no -v added.
RunResult run_umx_as_typed(std::vector<std::string> args, const std::string& cwd = "");

// Runs several umx children at once and waits for all of them.
std::vector<RunResult> run_umx_together(const std::vector<Launch>& hows);

// umx run with some of its standard streams on a pseudo-terminal of its
// own (`on_terminal`: kTerminal* bits), `typed` typed into it at the
// start; what the terminal showed in `tty`, the other streams as usual.
// With `signal_when`, the signal `signal` is sent to umx once, as soon as
// `signal_when` holds for what the terminal has shown so far.
inline constexpr unsigned kTerminalStdin = 1, kTerminalStdout = 2, kTerminalStderr = 4;
struct TerminalRun : RunResult {
    std::string tty;
    bool signalled = false;  // `signal` was sent
};
TerminalRun run_umx_on_terminal(const Launch& how, unsigned on_terminal,
                                const std::string& typed = "", int columns = 80,
                                const std::function<bool(const std::string& tty)>& signal_when = {},
                                int signal = 0);

// A umx child whose output is thrown away, to be killed at some moment.
pid_t start_umx_quiet(const Launch& how);
// Waits for the child; returns its exit status, or 128 + signal.
int wait_child(pid_t pid);

// The folder holding umx and the add-on, reachable by the unprivileged
// user (a world-readable copy when the build folder is not).
std::string bin_dir_for_nobody();

// A scratch folder (mode 0755) the unprivileged user can reach: under the
// test's folder when every folder above it can be searched by others,
// else under /tmp.
class ReachableScratch : public ScratchDir {
public:
    explicit ReachableScratch(const std::string& tag);
};

// Size and a 64-bit hash of a file's content, read in pieces.
struct Digest {
    long long size = -1;  // -1: the file does not exist or cannot be read
    uint64_t hash = 0;
    bool operator==(const Digest&) const = default;
};
void PrintTo(const Digest& d, std::ostream* os);  // for failure messages
Digest digest_file(const std::string& path);

// What a folder holds, entry by entry (not following links): kind, mode,
// owner, size, link target, and a digest of regular files.
struct EntryState {
    char kind = '?';  // f d l p s c b
    unsigned mode = 0;
    unsigned uid = 0;
    long long size = 0;
    std::string link;
    Digest content;
    bool operator==(const EntryState&) const = default;
};
using FolderState = std::map<std::string, EntryState>;
FolderState folder_state(const std::string& folder);
// Lists the differences, one line each; empty when equal.
std::string folder_changes(const FolderState& before, const FolderState& after);

// Leaf names of the writer's temporary files (".umx-*.tmp") in `folder`.
std::vector<std::string> temp_files(const std::string& folder);

// Whether a umx process writes a result in `folder` now: a temporary file
// of its own is there, or it holds open an unnamed file there (O_TMPFILE).
bool result_in_work(const std::string& folder);

// Writes `total` bytes made by repeating `block` (last copy cut short).
void write_repeated(const std::string& path, const std::string& block, long long total);

// Sets both times of `path` to a fixed moment, so every conversion of the
// same content gets the same stamp.
void set_fixed_mtime(const std::string& path);

// A file of `size` bytes of pc_text_block() with the fixed times.
void make_pc_file(const std::string& path, long long size);

// The complete conversion of `file` under the default settings, made
// beside it with naming 1 (which leaves the source alone; its content is
// what naming 0 and 2 put under the name) and removed again.  `seconds`,
// if given, gets the time the run took.
Digest reference_conversion(const std::string& file, double* seconds = nullptr);

// The namings every promise about the result is tested in: the three of
// --naming, and "into", -O into the folder "out" beside the file, which
// leaves the file as it is.
inline constexpr const char* kEveryNaming[] = {"backup", "beside", "inplace", "into"};
// umx's options for `naming` (one of kEveryNaming) of `file`.
std::vector<std::string> naming_options(const std::string& naming, const std::string& file);
// Where `naming` puts the result of `file`.
std::string result_path(const std::string& naming, const std::string& file);

// A positive count from the environment variable `name`, else `fallback`.
int env_count(const char* name, int fallback);

// A short text in code page 437 with CR LF line ends: every conversion
// changes it (umlauts become two bytes, CRs go away).
std::string pc_text_block();

// pc_text_block() converted from code page 437 (UTF-8, LF line ends):
// the body alone, without the stamp.
std::string pc_text_block_converted();

}  // namespace umxtest
