// umx_peak_rss: runs a command and reports its peak memory.
//
//   umx_peak_rss OUT CMD [ARG...]
//
// Writes one line into the file OUT: the maximum resident set size of CMD
// and its children in KiB (getrusage of the waited-for children), then the
// peak of CMD's resident anonymous memory in KiB, and exits with CMD's
// status.  Standard streams are passed through.
//
// The resident set counts the pages of a mapped input, which belong to the
// page cache; the anonymous part is what the process holds of its own:
// heap, stacks and private copies of file pages (RssAnon in
// /proc/PID/status).  The kernel keeps no peak of it, so it is sampled
// every half millisecond while CMD runs.  A buffer too short-lived to be
// seen between two samples is missed, but one large enough to matter takes
// longer than that to fault in.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// RssAnon in KiB from a /proc/PID/status file, or -1 when it cannot be read (the process has
// ended).
long rss_anon_kib(const char* status_path) {
    const int fd = open(status_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[4096];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return -1;
    text[n] = '\0';
    const char* line = std::strstr(text, "\nRssAnon:");
    return line ? std::strtol(line + 9, nullptr, 10) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: umx_peak_rss OUT CMD [ARG...]\n");
        return 2;
    }
    pid_t child = fork();
    if (child < 0) {
        std::perror("umx_peak_rss: fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        std::perror("umx_peak_rss: exec");
        _exit(127);
    }
    char status_path[64];
    std::snprintf(status_path, sizeof status_path, "/proc/%d/status", int(child));
    int status = 0;
    struct rusage usage {};
    long anon_peak = 0;
    for (;;) {
        const pid_t done = wait4(child, &status, WNOHANG, &usage);
        if (done < 0) {
            std::perror("umx_peak_rss: wait");
            return 2;
        }
        if (done == child) break;
        const long anon = rss_anon_kib(status_path);
        if (anon > anon_peak) anon_peak = anon;
        const struct timespec pause = {0, 500 * 1000};
        nanosleep(&pause, nullptr);
    }
    if (FILE* out = std::fopen(argv[1], "w")) {
        std::fprintf(out, "%ld %ld\n", usage.ru_maxrss, anon_peak);
        std::fclose(out);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
