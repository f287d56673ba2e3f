// umx_peak_rss: runs a command and reports its peak resident memory.
//
//   umx_peak_rss OUT CMD [ARG...]
//
// Writes the maximum resident set size of CMD and its children in KiB
// (getrusage of the waited-for children) as one line into the file OUT
// and exits with CMD's status.  Standard streams are passed through.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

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
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) < 0) {
        std::perror("umx_peak_rss: wait");
        return 2;
    }
    if (FILE* out = std::fopen(argv[1], "w")) {
        std::fprintf(out, "%ld\n", usage.ru_maxrss);
        std::fclose(out);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
