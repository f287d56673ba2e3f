/*
 * Gives tests a private folder on disk, whole-file input and output, a way to run a program and
 * collect its output, and checks on the converted text. A test typically writes a file into a
 * scratch folder, runs a binary on it, reads the result back, and splits or escapes it for
 * comparison. Problems met in setting up a folder, a pipe or a file are recorded as non-fatal test
 * failures, so the helper still returns and the test goes on.
 */
#include "support.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace umxtest {

ScratchDir::ScratchDir(const std::string& tag, const std::string& base) {
    std::string templ = base + "/" + tag + "-XXXXXX";
    // mkdtemp writes the chosen name over the six X's in place, so it needs the string's own
    // writable buffer.
    if (!mkdtemp(templ.data()))
        ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
    else
        templ = std::filesystem::canonical(templ).string();
    fPath = templ;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Give back permissions a test may have taken away, so removal works.
    for (auto it = std::filesystem::recursive_directory_iterator(
             fPath, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The mode is changed while the iterator stands on the folder, before increment() tries to
        // open it. Symbolic links are skipped because chmod follows them and could alter a folder
        // outside the scratch tree.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            ::chmod(it->path().c_str(), 0755);
    }
    ::chmod(fPath.c_str(), 0755);
    std::filesystem::remove_all(fPath, ec);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(path.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                names.emplace_back(e->d_name);
        }
        ::closedir(d);
    }
    // readdir gives no particular order; sorting lets tests compare whole lists. A folder that
    // cannot be opened yields an empty list.
    std::sort(names.begin(), names.end());
    return names;
}

// The build's own folders unless the environment names others.
std::string bin_dir() {
    const char* b = std::getenv("UMX_BIN");
    return b ? b : UMX_TEST_BIN;
}

std::string source_dir() {
    const char* s = std::getenv("UMX_SOURCE");
    return s ? s : UMX_TEST_SOURCE;
}

RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    RunResult r;
    int outp[2], errp[2];
    if (pipe(outp) || pipe(errp)) {
        ADD_FAILURE() << "pipe failed";
        return r;
    }
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = ::open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(outp[1], 1);
        dup2(errp[1], 2);
        close(outp[0]);
        close(errp[0]);
        close(outp[1]);
        close(errp[1]);
        if (devnull > 2) close(devnull);
        // putenv keeps the pointer itself; the strings in `env` live until execv replaces the
        // process.
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process, which would otherwise run or be written twice.
        _exit(127);
    }
    // The parent must drop its write ends, or read would never report end of file and the loop
    // below would not finish.
    close(outp[1]);
    close(errp[1]);
    pollfd fds[2] = {{outp[0], POLLIN, 0}, {errp[0], POLLIN, 0}};
    int open_count = 2;
    char buf[65536];
    // Both pipes are drained together: reading one to its end first could deadlock with a child
    // blocked on the other, full one.
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                (k == 0 ? r.out : r.err).append(buf, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[k].fd);
                // poll ignores negative descriptors, so the finished stream drops out while the
                // other goes on.
                fds[k].fd = -1;
                --open_count;
            }
        }
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // A child killed by signal 11 gives 139.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

RunResult umx(std::vector<std::string> args) {
    args.insert(args.begin(), bin_dir() + "/umx");
    return run(args, {"TZ=UTC"});
}

std::string captured_stdout(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

std::string stamp_source(const std::string& converted) {
    const size_t from = converted.rfind("\nfrom:");
    if (from == std::string::npos) return "(none)";
    // The match is six bytes long and starts with a newline, so the search for the line's end
    // begins one byte later. For "\nfrom: TOS\n" at 0 the end is at 10, and 10 - 0 - 6 = 4 bytes
    // give " TOS".
    return converted.substr(from + 6, converted.find('\n', from + 1) - from - 6);
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    // Advancing by one byte, not by the length of `part`, counts overlaps: "aa" occurs twice in
    // "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

size_t first_invalid_utf8(const std::string& text) {
    struct Form { unsigned char lo, hi, second_lo, second_hi; int length; };
    // Lead bytes 80..C1 and F5..FF match no row. The narrowed second-byte ranges exclude overlong
    // forms (E0 80), surrogates (ED A0) and values past U+10FFFF (F4 90).
    static const Form forms[] = {
        {0x00, 0x7F, 0, 0, 1},       {0xC2, 0xDF, 0x80, 0xBF, 2},
        {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
        {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
        {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4},
        {0xF4, 0xF4, 0x80, 0x8F, 4}};
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const Form* f = nullptr;
        for (const Form& g : forms)
            if (p[i] >= g.lo && p[i] <= g.hi) f = &g;
        // The length check comes before any continuation byte is read. For "a\xC3", i is 1 and 1 +
        // 2 > 2, so 1 is returned.
        if (!f || i + size_t(f->length) > n) return i;
        if (f->length > 1 && (p[i + 1] < f->second_lo || p[i + 1] > f->second_hi)) return i;
        for (int k = 2; k < f->length; ++k)
            if (p[i + size_t(k)] < 0x80 || p[i + size_t(k)] > 0xBF) return i;
        i += size_t(f->length);
    }
    return std::string::npos;
}

std::string body_of(const std::string& converted) {
    const size_t stamp = converted.rfind("\n\n/* --- converted with Umlautix :\n");
    return stamp == std::string::npos ? "(no stamp) " + converted : converted.substr(0, stamp);
}

std::string escaped(const std::string& bytes) {
    std::string s;
    char hex[8];
    for (unsigned char c : bytes) {
        // The backslash is escaped too, so a literal "\x41" in the text cannot look like an
        // escaped byte.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            s += char(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            s += hex;
        }
    }
    return s;
}

void put_le32(std::vector<unsigned char>* bytes, size_t at, uint32_t x) {
    // The vector is not grown: at + 4 must not exceed its size. 0x12345678 is stored as 78 56 34
    // 12.
    for (int i = 0; i < 4; ++i) (*bytes)[at + size_t(i)] = static_cast<unsigned char>(x >> (8 * i));
}

bool in_ci() {
    const char* ci = std::getenv("CI");
    // A variable that is set but empty counts as not under CI.
    return ci && *ci;
}

}  // namespace umxtest
