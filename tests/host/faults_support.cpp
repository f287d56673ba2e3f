/*
 * Runs umx as a child process for the tests and records what it does to files and folders. A
 * Launch becomes argument and environment arrays before fork(); the child then sets up its
 * streams, limits and user and executes umx, while the parent polls the pipes, or a
 * pseudo-terminal, until they close and then reaps it. A run started without capture is only a
 * pid, which the caller has to reap through wait_child(). Folder snapshots hold a digest of each
 * regular file's content, so a test takes one before and one after a run and compares them. The
 * remaining helpers make sample text and tell where each naming puts its result.
 */
#include "faults_support.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace umxtest {

namespace {

// A started umx. collect() owns the two read ends: it closes each at its end of stream and sets it
// to -1, which also marks a stream that was never captured.
struct Child {
    pid_t pid = -1;
    int out = -1;  // read ends of the child's stdout and stderr, or -1
    int err = -1;
};

// Everything the child needs is prepared before fork(): between fork and
// exec only async-signal-safe calls are made.
struct PreparedExec {
    std::string umx;
    std::vector<std::string> args;
    // These pointers lead into the strings of args, and those of envp into env. Neither vector may
    // grow once they are taken, and a copy of this object would still point into the first one's
    // strings.
    std::vector<char*> argv;
    std::vector<std::string> env;
    std::vector<char*> envp;
    explicit PreparedExec(const Launch& how, const std::string& bin)
        : umx(bin + "/umx"), env(how.env) {
        // execve() takes argv[0] as the path to run, so the full path stands here and not just the
        // name.
        args.push_back(umx);
        const bool quiet = std::find(how.args.begin(), how.args.end(), "-q") != how.args.end();
        if (how.verbose && !quiet) args.push_back("-v");
        args.insert(args.end(), how.args.begin(), how.args.end());
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The Launch's own settings come before the inherited ones: where a name is in both,
        // getenv() finds the first.
        for (auto& e : env) envp.push_back(e.data());
        for (char** e = environ; *e; ++e) envp.push_back(*e);
        envp.push_back(nullptr);
    }
};

// Runs in the child after fork() and never returns. A descriptor below 0 stands for /dev/null. The
// pipes are close-on-exec, and dup2() gives copies without that flag, so umx gets them as its
// standard streams only. A step that fails shows in the exit status: 125 for the folder, 124 for a
// limit, 123 for the change of user, 127 for the exec.
[[noreturn]] void exec_child(const Launch& how, PreparedExec& prep, int out_fd, int err_fd,
                             int in_fd = -1) {
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(in_fd < 0 ? devnull : in_fd, 0);
    ::dup2(out_fd < 0 ? devnull : out_fd, 1);
    ::dup2(err_fd < 0 ? devnull : err_fd, 2);
    // Done before the change of user, so with the caller's own rights to enter the folder.
    if (!how.cwd.empty() && ::chdir(how.cwd.c_str()) != 0) ::_exit(125);
    // umx starts with the signals' default actions, as from a shell: that
    // a file-size limit or a closed pipe ends nothing is umx's own doing.
    // The same for the signals that end a run, which a background job of
    // a shell would have ignored.
    for (int signal : {SIGXFSZ, SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
    // A negative value leaves the inherited limit alone, while 0 is a real limit. Soft and hard
    // limit are set alike, so an unprivileged umx cannot raise it again.
    auto limit = [](int resource, long long value) {
        rlimit lim = {rlim_t(value), rlim_t(value)};
        if (value >= 0 && ::setrlimit(resource, &lim) != 0) ::_exit(124);
    };
    limit(RLIMIT_FSIZE, how.fsize_limit);
    // The user goes last: after setuid() the process would no longer have the right to change its
    // groups.
    if (how.as_nobody) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyGid) != 0 ||
            ::setuid(kNobodyUid) != 0)
            ::_exit(123);
    }
    // Set after the change of user, because Linux compares the new user's process count with this
    // limit in setuid(), and an excess there can make the later execve() fail.
    limit(RLIMIT_NPROC, how.nproc_limit);
    limit(RLIMIT_NOFILE, how.nofile_limit);
    // Last: the limit on memory applies to umx, not to these steps.
    limit(RLIMIT_AS, how.as_limit);
    limit(RLIMIT_DATA, how.data_limit);
    ::execve(prep.argv[0], prep.argv.data(), prep.envp.data());
    ::_exit(127);
}

// Forks one umx. Without capture no pipes are made, so both output streams go to /dev/null and
// both ends in the Child stay -1. If the pipes cannot be made, the pid is -1 too and collect()
// passes over it.
Child start(const Launch& how, bool capture) {
    PreparedExec prep(how, how.as_nobody ? bin_dir_for_nobody() : bin_dir());
    int outp[2] = {-1, -1}, errp[2] = {-1, -1};
    if (capture && (::pipe2(outp, O_CLOEXEC) != 0 || ::pipe2(errp, O_CLOEXEC) != 0)) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    // Closed before fork(), so that there is no reader from umx's first write on.
    if (how.stdout_reader_gone) {
        // Nothing is read from stdout: its writes fail with EPIPE.
        if (outp[0] >= 0) ::close(outp[0]);
        outp[0] = -1;
    }
    pid_t pid = ::fork();
    if (pid == 0) exec_child(how, prep, outp[1], errp[1]);
    // The parent's copies of the write ends have to go, or the pipes would never reach end of file
    // and collect() would go on polling.
    if (outp[1] >= 0) ::close(outp[1]);
    if (errp[1] >= 0) ::close(errp[1]);
    if (pid < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
    return {pid, outp[0], errp[0]};
}

// An exit code is passed on as it is, a signal as 128 plus its number, as in a shell: SIGKILL (9)
// gives 137.
int decode_status(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st); }

// Reads the children's streams until all are closed, killing a child that
// outlives its deadline, then reaps them all.
std::vector<RunResult> collect(std::vector<Child>& kids, const std::vector<Launch>& hows) {
    using Clock = std::chrono::steady_clock;
    // Every timeout counts from here, on one clock for all children, not from each one's own
    // fork().
    const auto begin = Clock::now();
    std::vector<RunResult> results(kids.size());
    std::vector<bool> hung(kids.size(), false);
    // Past its timeout, a child is killed and counts as hung.
    auto kill_if_late = [&](size_t k) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
        if (!hung[k] && elapsed > hows[k].timeout && kids[k].pid > 0) {
            ::kill(kids[k].pid, SIGKILL);
            // Set once, so the signal is sent once, and it later turns the status into kHung. A
            // child is not signalled after it has been reaped, so the pid still belongs to it.
            hung[k] = true;
        }
    };
    char buf[65536];
    for (;;) {
        // Built anew in each round from the streams still open; owner[f] tells whose stream fds[f]
        // is.
        std::vector<pollfd> fds;
        std::vector<std::pair<size_t, bool>> owner;  // child, is stdout
        for (size_t k = 0; k < kids.size(); ++k) {
            if (kids[k].out >= 0) fds.push_back({kids[k].out, POLLIN, 0}), owner.push_back({k, true});
            if (kids[k].err >= 0) fds.push_back({kids[k].err, POLLIN, 0}), owner.push_back({k, false});
        }
        // The poll below waits at most 50 ms, so that the deadlines are checked even while no
        // child writes.
        if (fds.empty()) break;
        ::poll(fds.data(), fds.size(), 50);
        for (size_t f = 0; f < fds.size(); ++f) {
            if (!(fds[f].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            auto [k, is_out] = owner[f];
            ssize_t n = ::read(fds[f].fd, buf, sizeof buf);
            if (n > 0) {
                (is_out ? results[k].out : results[k].err).append(buf, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[f].fd);
                (is_out ? kids[k].out : kids[k].err) = -1;
            }
        }
        for (size_t k = 0; k < kids.size(); ++k) kill_if_late(k);
    }
    for (size_t k = 0; k < kids.size(); ++k) {
        if (kids[k].pid <= 0) continue;
        int st = 0;
        // The streams may close before the child ends (a grandchild could
        // hold them); the deadline still applies to the wait.
        for (;;) {
            pid_t r = ::waitpid(kids[k].pid, &st, WNOHANG);
            if (r == kids[k].pid) break;
            kill_if_late(k);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        results[k].status = hung[k] ? kHung : decode_status(st);
    }
    return results;
}

// True if every folder from p up to the root has the search bit for others. p has to be absolute:
// with a relative path the walk would end at its first component and leave the folders above it
// untested.
bool searchable_by_others(const std::filesystem::path& p) {
    for (auto q = p; !q.empty(); q = q.parent_path()) {
        struct stat st;
        if (::stat(q.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
        // The parent of "/" is "/" itself, so without this the loop would not end.
        if (q == q.root_path()) break;
    }
    return true;
}

// Each step can be reversed for a given word (xor, an odd factor, xor with a right shift), so two
// states that differ stay different when the same words follow.
uint64_t mix(uint64_t h, uint64_t word) {
    h ^= word;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

// Takes eight bytes at a time and the rest one by one: 11 bytes make one word and three single
// steps. The words are read in the machine's byte order, so hashes compare only between machines
// of the same order.
uint64_t hash_piece(uint64_t h, const char* p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = mix(h, w);
    }
    // The added bit 0x100 makes a trailing zero byte enter as 0x100 and not as 0.
    for (; i < n; ++i) h = mix(h, uint8_t(p[i]) | 0x100u);
    return h;
}

}  // namespace

RunResult run_umx(const Launch& how) { return run_umx_together({how})[0]; }

RunResult run_umx_in(std::vector<std::string> args, const std::string& cwd) {
    Launch how{std::move(args)};
    how.cwd = cwd;
    return run_umx(how);
}

// With verbose off no -v is added, so umx gets exactly the arguments given.
RunResult run_umx_as_typed(std::vector<std::string> args, const std::string& cwd) {
    Launch how{std::move(args)};
    how.cwd = cwd;
    how.verbose = false;
    return run_umx(how);
}

// All children are started before any stream is read, so they run side by side; one that fills its
// pipe waits until collect() reads. The results are in the order of hows.
std::vector<RunResult> run_umx_together(const std::vector<Launch>& hows) {
    std::vector<Child> kids;
    for (const auto& how : hows) kids.push_back(start(how, true));
    return collect(kids, hows);
}

// No deadline applies here: how.timeout is not looked at, and the caller has to reap the child.
pid_t start_umx_quiet(const Launch& how) { return start(how, false).pid; }

// on_terminal is a set of kTerminal bits. An output stream without its bit goes to a pipe of its
// own, stdin without its bit to /dev/null. Whatever umx writes to the terminal, from either
// stream, comes together in run.tty.
TerminalRun run_umx_on_terminal(const Launch& how, unsigned on_terminal, const std::string& typed,
                                int columns,
                                const std::function<bool(const std::string& tty)>& signal_when,
                                int signal) {
    TerminalRun run;
    PreparedExec prep(how, how.as_nobody ? bin_dir_for_nobody() : bin_dir());
    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = ushort(columns);
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return run;
    }
    int outp[2] = {-1, -1}, errp[2] = {-1, -1};
    if (::pipe2(outp, O_CLOEXEC) != 0 || ::pipe2(errp, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return run;
    }
    const pid_t pid = ::fork();
    // setsid() has to come first, since only a session leader without a terminal can take one as
    // its own.
    if (pid == 0) {
        // The terminal is the child's own, as a shell's is.
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        exec_child(how, prep, on_terminal & kTerminalStdout ? slave : outp[1],
                   on_terminal & kTerminalStderr ? slave : errp[1],
                   on_terminal & kTerminalStdin ? slave : -1);
    }
    ::close(slave);
    ::close(outp[1]);
    ::close(errp[1]);
    if (!typed.empty() && ::write(master, typed.data(), typed.size()) != ssize_t(typed.size()))
        ADD_FAILURE() << "cannot type into the terminal";
    int fds[3] = {master, outp[0], errp[0]};
    std::string* into[3] = {&run.tty, &run.out, &run.err};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(how.timeout);
    char buf[4096];
    while (fds[0] >= 0 || fds[1] >= 0 || fds[2] >= 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            // Unlike collect(), this does not report kHung: the test fails here, and a killed umx
            // gives 128 + 9 = 137.
            ADD_FAILURE() << "umx on a terminal got stuck; so far: " << escaped(run.tty);
            break;
        }
        pollfd p[3];
        // poll() passes over negative descriptors and reports nothing for them, so a closed stream
        // can keep its place in the array.
        for (int k = 0; k < 3; ++k) p[k] = {fds[k], POLLIN, 0};
        ::poll(p, 3, 50);
        for (int k = 0; k < 3; ++k) {
            if (fds[k] < 0 || !(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[k], buf, sizeof buf);
            if (n > 0) {
                into[k]->append(buf, size_t(n));
                // Asked with all the terminal text so far, not just the new piece, so a text split
                // between two reads is still found. The signal is sent once at most.
                if (k == 0 && signal_when && !run.signalled && signal_when(run.tty)) {
                    ::kill(pid, signal);
                    run.signalled = true;
                }
            } else if (n == 0 || errno != EINTR) {  // EIO: the terminal's last user is gone
                ::close(fds[k]);
                fds[k] = -1;
            }
        }
    }
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
    int st = 0;
    ::waitpid(pid, &st, 0);
    run.status = decode_status(st);
    return run;
}

int wait_child(pid_t pid) {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return decode_status(st);
}

// The folder is settled once per process and kept in dir: the build's own if others can reach it,
// else a copy in /tmp. After a failed mkdtemp() nothing is kept, so the next call tries again.
std::string bin_dir_for_nobody() {
    static std::string dir;
    if (!dir.empty()) return dir;
    namespace fs = std::filesystem;
    const fs::path bin = fs::absolute(bin_dir());
    if (searchable_by_others(bin)) return dir = bin.string();
    char templ[] = "/tmp/umx-bin-XXXXXX";
    if (!::mkdtemp(templ)) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return bin.string();
    }
    ::chmod(templ, 0755);
    for (const char* leaf : {"umx", "umlautix-addon.so", "libumx_platform.so"}) {
        std::error_code ec;
        fs::copy_file(bin / leaf, fs::path(templ) / leaf, ec);
        if (ec) ADD_FAILURE() << "copy " << leaf << ": " << ec.message();
        ::chmod((fs::path(templ) / leaf).c_str(), 0755);
    }
    return dir = templ;
}

// Made in the current folder if others can get there, else in /tmp. The mode 0755 then lets the
// unprivileged user into the scratch folder itself.
ReachableScratch::ReachableScratch(const std::string& tag)
    : ScratchDir(tag, searchable_by_others(std::filesystem::current_path()) ? "." : "/tmp") {
    ::chmod(path().c_str(), 0755);
}

// googletest finds this by its name and prints digests with it when a comparison fails.
void PrintTo(const Digest& d, std::ostream* os) {
    if (d.size < 0)
        *os << "(no such file)";
    else
        *os << "(" << d.size << " bytes, hash " << std::hex << d.hash << std::dec << ")";
}

// Gives the default Digest for a file that cannot be opened, for a symbolic link (O_NOFOLLOW) and
// after a read error. An empty file is different: its size is 0 and its hash the start value.
Digest digest_file(const std::string& path) {
    Digest d;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return d;
    std::vector<char> buf(1 << 20);
    uint64_t h = 0x84222325CBF29CE4ull;
    long long size = 0;
    for (;;) {
        // Whole pieces of 1 MiB (the last one shorter), however read()
        // splits them: the hash depends on where the content is cut, so
        // equal content must be cut alike to give an equal hash.
        size_t got = 0;
        while (got < buf.size()) {
            ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ::close(fd);
                return Digest{};
            }
            if (n == 0) break;
            got += size_t(n);
        }
        if (got == 0) break;
        h = hash_piece(h, buf.data(), got);
        size += (long long)got;
        // A short piece means read() has met the end. A file of 1 MiB and 10 bytes is hashed as
        // 1048576 and 10 bytes and ends here; one of exactly 1 MiB goes round once more and ends
        // at got == 0.
        if (got < buf.size()) break;
    }
    ::close(fd);
    d.size = size;
    d.hash = h;
    return d;
}

// Takes the folder's direct entries only; of a subfolder just kind, mode and owner are noted.
// Links are recorded as themselves. An entry that vanishes between the listing and lstat() is left
// out, so this can run while other processes change the folder.
FolderState folder_state(const std::string& folder) {
    FolderState state;
    for (const auto& leaf : list_dir(folder)) {
        const std::string path = folder + "/" + leaf;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        EntryState e;
        e.mode = st.st_mode & 07777;
        e.uid = st.st_uid;
        if (S_ISREG(st.st_mode)) {
            e.kind = 'f';
            e.size = st.st_size;
            e.content = digest_file(path);
        } else if (S_ISDIR(st.st_mode)) {
            e.kind = 'd';
        } else if (S_ISLNK(st.st_mode)) {
            e.kind = 'l';
            char target[4096];
            // readlink() adds no terminating zero, so its return value gives the length; on
            // failure the link text is left empty.
            ssize_t n = ::readlink(path.c_str(), target, sizeof target);
            e.link.assign(target, n > 0 ? size_t(n) : 0);
        } else if (S_ISFIFO(st.st_mode)) {
            e.kind = 'p';
        } else if (S_ISSOCK(st.st_mode)) {
            e.kind = 's';
        } else if (S_ISCHR(st.st_mode)) {
            e.kind = 'c';
        } else if (S_ISBLK(st.st_mode)) {
            e.kind = 'b';
        }
        state[leaf] = e;
    }
    return state;
}

// An empty string means no difference, which is what the tests compare with. Only kind, mode and
// size are printed for a changed entry, so a change in something else, such as the hash, shows
// equal values on both sides.
std::string folder_changes(const FolderState& before, const FolderState& after) {
    std::ostringstream s;
    for (const auto& [leaf, e] : before) {
        auto it = after.find(leaf);
        if (it == after.end())
            s << "gone: " << escaped(leaf) << "\n";
        else if (!(it->second == e))
            s << "changed: " << escaped(leaf) << " (kind " << e.kind << "->" << it->second.kind
              << ", mode " << std::oct << e.mode << "->" << it->second.mode << std::dec
              << ", size " << e.content.size << "->" << it->second.content.size << ")\n";
    }
    for (const auto& [leaf, e] : after)
        if (!before.count(leaf)) s << "new: " << escaped(leaf) << "\n";
    return s.str();
}

// Finds names such as ".umx-12.tmp", by their beginning and their end.
std::vector<std::string> temp_files(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& leaf : list_dir(folder))
        if (leaf.rfind(".umx-", 0) == 0 && leaf.size() > 4 &&
            leaf.compare(leaf.size() - 4, 4, ".tmp") == 0)
            found.push_back(leaf);
    return found;
}

// Tells whether a result is being written in the folder: either a named temporary file is there,
// or a process called umx, whichever test started it, holds an unnamed one open. For the folder
// /tmp/x and inode 42 the link looked for reads "/tmp/x/#42 (deleted)".
bool result_in_work(const std::string& folder) {
    if (!temp_files(folder).empty()) return true;
    // An unnamed file shows in /proc as the folder's path, "/#", its
    // inode and " (deleted)".
    const std::string prefix = std::filesystem::absolute(folder).lexically_normal().string() + "/#";
    const std::string suffix = " (deleted)";
    std::error_code ec;
    for (const auto& process : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = process.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string comm;
        std::getline(std::ifstream(process.path() / "comm") >> std::ws, comm);
        if (comm != "umx") continue;
        // A process may end during the search, or its fd folder may be closed to this user; with
        // an error code such a folder counts as empty and does not throw.
        std::error_code fd_ec;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fd_ec)) {
            std::error_code link_ec;
            const std::string target = std::filesystem::read_symlink(fd.path(), link_ec);
            if (!link_ec && target.rfind(prefix, 0) == 0 && target.size() > suffix.size() &&
                target.compare(target.size() - suffix.size(), suffix.size(), suffix) == 0)
                return true;
        }
    }
    return false;
}

// Writes exactly total bytes, cutting the last block where needed. The piece holds whole blocks,
// so the text runs on evenly from write to write: blocks of 30 bytes give 34953 of them, 1048590
// bytes. The block must not be empty, or the piece would never fill.
void write_repeated(const std::string& path, const std::string& block, long long total) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    std::string piece;
    while (piece.size() < (1u << 20)) piece += block;
    long long left = total;
    while (left > 0) {
        size_t n = size_t(std::min<long long>(left, (long long)piece.size()));
        ssize_t w = ::write(fd, piece.data(), n);
        ASSERT_EQ(w, ssize_t(n)) << path << ": " << std::strerror(errno);
        left -= w;
    }
    ASSERT_EQ(::close(fd), 0);
}

void set_fixed_mtime(const std::string& path) {
    // 3 February 2001, 04:05:06 UTC.
    timespec times[2] = {{981173106, 0}, {981173106, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path << ": " << std::strerror(errno);
}

// The time is set last, since writing would change it again.
void make_pc_file(const std::string& path, long long size) {
    write_repeated(path, pc_text_block(), size);
    set_fixed_mtime(path);
}

// Converts to FILE-N, takes its digest and removes it, so that the file stays as it was and a
// later run finds the name free. The time covers the whole umx process but not the digest; seconds
// may be null.
Digest reference_conversion(const std::string& file, double* seconds) {
    const auto t0 = std::chrono::steady_clock::now();
    RunResult r = run_umx({{"--naming", "beside", file}});
    if (seconds)
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    Digest d = digest_file(file + "-N");
    ::unlink((file + "-N").c_str());
    return d;
}

namespace {

// A name without a slash is in "."; for "/f" the result is empty, to which the callers add "/out"
// and so get "/out".
std::string folder_of(const std::string& file) {
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? "." : file.substr(0, slash);
}

}  // namespace

std::vector<std::string> naming_options(const std::string& naming, const std::string& file) {
    if (naming == "into") return {"-O", folder_of(file) + "/out"};
    return {"-o", naming};
}

// Has to agree with naming_options(): both place "into" in the folder "out" beside the file. Any
// naming not listed leaves the result under the file's own name.
std::string result_path(const std::string& naming, const std::string& file) {
    if (naming == "beside") return file + "-N";
    // Without a slash rfind() gives npos, and npos + 1 wraps to 0, so the whole name is taken.
    if (naming == "into") return folder_of(file) + "/out/" + file.substr(file.rfind('/') + 1);
    return file;
}

// Zero, a negative number and text without a leading number count as unset and give the fallback.
int env_count(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// The literal is split before the "e" because a hex escape takes in every hex digit that follows
// it. The line is 30 bytes long.
std::string pc_text_block() {
    // "Größe aus München: ÄÖÜ äöü ß" in code page 437, CR LF.
    return "Gr\x94\xE1" "e aus M\x81nchen: \x8E\x99\x9A \x84\x94\x81 \xE1\r\n";
}

// The same line in UTF-8 with LF alone: each of the ten umlauts and sharp s takes two bytes and
// the CR is gone, so 30 bytes become 39.
std::string pc_text_block_converted() {
    return "Gr\xC3\xB6\xC3\x9F" "e aus M\xC3\xBCnchen: \xC3\x84\xC3\x96\xC3\x9C "
           "\xC3\xA4\xC3\xB6\xC3\xBC \xC3\x9F\n";
}

}  // namespace umxtest
