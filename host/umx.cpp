// umx: the file-manager stand-in.  It puts the files named on its command
// line into a message, as the file manager does with a selection, loads
// the add-on image and calls its process_refs on a thread of its own.  It
// is the one place that sets the conversion settings.
//
// Standard output carries only what the add-on prints; umx's own words
// (usage, errors, the summary) go to standard error.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Application.h"
#include "Graphics.h"
#include "Storage.h"
#include "addon_abi.h"
#include "host_options.h"
#include "parallel.h"

#ifndef UMX_VERSION
#define UMX_VERSION "0.0"
#endif

namespace {

using ProcessRefs = void (*)(entry_ref, BMessage*, void*);
using Detect = int32 (*)(const char*, int32*, int32*);

// The add-on's entry points and data, found by name in its image.
struct Addon {
    void* handle = nullptr;
    ProcessRefs process_refs = nullptr;
    Detect detect = nullptr;  // optional: only --detect needs it
    void (*remove_temporaries)() = nullptr;  // optional: without it a signal leaves them
    int (*replace_lost_pages)(void*) = nullptr;  // optional: without it SIGBUS ends umx
    int32_t* settings[kSettingCount] = {};
    umx_stats* stats = nullptr;
};

std::string folder_of_executable() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = '\0';
    char* slash = std::strrchr(buf, '/');
    if (slash) *slash = '\0';
    return buf;
}

// Beside the executable (the build tree), else where an install puts it.
std::string default_addon_path() {
    const std::string here = folder_of_executable();
    const std::string candidates[] = {
        here + "/umlautix-addon.so",
        here + "/../" UMX_ADDON_INSTALL_DIR "/umlautix-addon.so",
    };
    for (const auto& c : candidates)
        if (access(c.c_str(), F_OK) == 0) return c;
    return candidates[0];
}

bool load_addon(const std::string& path, Addon& addon) {
    // A path without a slash would make dlopen search the library path.
    std::string p = path.find('/') == std::string::npos ? "./" + path : path;
    addon.handle = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!addon.handle) {
        std::fprintf(stderr, "umx: cannot load the add-on: %s\n", dlerror());
        return false;
    }
    // What umx calls, reads or sets must be there: without the counts a
    // run would be reported as nothing converted and nothing failed, and
    // a setting that is not there would be ignored without a word.
    auto require = [&](const char* symbol) {
        void* found = dlsym(addon.handle, symbol);
        if (!found) std::fprintf(stderr, "umx: '%s' has no %s\n", p.c_str(), symbol);
        return found;
    };
    addon.process_refs = reinterpret_cast<ProcessRefs>(require("process_refs"));
    if (!addon.process_refs) return false;
    addon.stats = static_cast<umx_stats*>(require("umx_run_stats"));
    if (!addon.stats) return false;
    for (int k = 0; k < kSettingCount; ++k) {
        addon.settings[k] = static_cast<int32_t*>(require(kSettingSymbols[k]));
        if (!addon.settings[k]) return false;
    }
    addon.detect = reinterpret_cast<Detect>(dlsym(addon.handle, "umx_detect"));
    addon.remove_temporaries =
        reinterpret_cast<void (*)()>(dlsym(addon.handle, "umx_remove_temporaries"));
    addon.replace_lost_pages =
        reinterpret_cast<int (*)(void*)>(dlsym(addon.handle, "umx_replace_lost_pages"));
    return true;
}

void apply_settings(const Addon& addon, const HostOptions& o) {
    for (int k = 0; k < kSettingCount; ++k) *addon.settings[k] = o.settings[k];
    // No job count given: as many files at once as there are processors
    // to run them.
    if (o.settings[kSettingJobs] == 0) *addon.settings[kSettingJobs] = int32_t(available_threads());
}

// While alive, standard output goes to /dev/null (with -q, the
// conversion's messages); the descriptor it had is kept in held() and put
// back when the object goes.
class StdoutSetAside {
public:
    StdoutSetAside() {
        std::fflush(stdout);
        fHeld = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (fHeld >= 0 && null >= 0) ::dup2(null, STDOUT_FILENO);
        if (null >= 0) ::close(null);
    }
    ~StdoutSetAside() {
        std::fflush(stdout);
        if (fHeld < 0) return;
        ::dup2(fHeld, STDOUT_FILENO);
        ::close(fHeld);
    }
    StdoutSetAside(const StdoutSetAside&) = delete;
    StdoutSetAside& operator=(const StdoutSetAside&) = delete;
    int held() const { return fHeld; }

private:
    int fHeld = -1;
};

int run_detect(const Addon& addon, const HostOptions& o) {
    if (!addon.detect) {
        std::fprintf(stderr, "umx: the add-on cannot detect\n");
        return 2;
    }
    int status = 0;
    for (const auto& file : o.files) {
        int32 style = 0, flags = 0;
        int32 r = addon.detect(file.c_str(), &style, &flags);
        if (r != B_OK) {
            std::fprintf(stderr, "umx: cannot read '%s': %s\n", file.c_str(),
                         status_text(r, "not a readable regular file"));
            status = 1;
            continue;
        }
        std::printf("%s\t%s\t%d\n", file.c_str(), source_word(style), int(flags));
    }
    return status;
}

// The add-on's removal of its temporary files, for the handler below.
void (*remove_temporaries)() = nullptr;

// A signal that ends the run first removes the temporary files in work
// (async-signal-safe: unlinkat from a fixed table), then ends umx as the
// signal would have, so the caller sees the usual status.
void end_on_signal(int signal) {
    if (remove_temporaries) remove_temporaries();
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    // Delivered when the handler returns, where the signal is unblocked.
    raise(signal);
}

void remove_temporaries_on_signals(const Addon& addon) {
    remove_temporaries = addon.remove_temporaries;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction was = {};
        sigaction(signal, nullptr, &was);
        if (was.sa_handler == SIG_IGN) continue;  // as nohup leaves SIGHUP
        struct sigaction act = {};
        act.sa_handler = end_on_signal;
        sigemptyset(&act.sa_mask);
        sigaction(signal, &act, nullptr);
    }
}

// The add-on's replacement of a mapped file's lost pages, for the handler
// below.
int (*replace_lost_pages)(void*) = nullptr;

// A file cut short by another program while it is mapped raises SIGBUS
// where its lost pages are touched.  The add-on puts zero pages there and
// refuses that file's result, and the run goes on.  A fault anywhere else
// is no such thing: the handler steps aside and the fault, repeated, ends
// umx as it would have.
void on_bus_error(int, siginfo_t* info, void*) {
    if (replace_lost_pages && replace_lost_pages(info->si_addr)) return;
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &fallback, nullptr);
}

void survive_lost_pages(const Addon& addon) {
    replace_lost_pages = addon.replace_lost_pages;
    if (!replace_lost_pages) return;
    struct sigaction act = {};
    act.sa_sigaction = on_bus_error;
    act.sa_flags = SA_SIGINFO;
    sigemptyset(&act.sa_mask);
    sigaction(SIGBUS, &act, nullptr);
}

// Limits and lost readers end nothing: past a file-size limit a write
// fails with EFBIG, which fails that one file, and once standard output
// has no reader its writes fail with EPIPE while the conversions go on
// and the summary still reaches standard error.
void keep_going_past_limits() {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
    keep_going_past_limits();
    HostOptions o;
    std::string problem;
    if (!parse_host_options(argc, argv, o, problem)) {
        std::fprintf(stderr, "umx: %s\n%s", problem.c_str(), kUsageShort);
        return 2;
    }
    if (o.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (o.version) {
        std::printf("%s\n", UMX_VERSION);
        return 0;
    }

    if (o.gui) use_graphical_interface();  // no display: the terminal, silently

    Addon addon;
    if (!load_addon(o.addon.empty() ? default_addon_path() : o.addon, addon)) return 2;
    apply_settings(addon, o);
    remove_temporaries_on_signals(addon);
    survive_lost_pages(addon);

    if (o.detect) {
        if (o.files.empty()) {
            std::fprintf(stderr, "umx: no FILE given\n%s", kUsageShort);
            return 2;
        }
        return run_detect(addon, o);
    }

    // The selection, in the order given.  A name that does not exist is
    // reported here; it stays in the selection, where the add-on passes it
    // over and counts it as failed.
    BMessage selection(B_REFS_RECEIVED);
    int unnamed = 0;
    for (const auto& file : o.files) {
        struct stat st;
        const bool there = ::lstat(file.c_str(), &st) == 0;
        if (!there)
            std::fprintf(stderr, "umx: cannot access '%s': %s\n", file.c_str(),
                         std::strerror(errno));
        entry_ref ref;
        if (status_t s = get_ref_for_path(file.c_str(), &ref); s != B_OK) {
            if (there)  // not reported above
                std::fprintf(stderr, "umx: cannot access '%s': %s\n", file.c_str(),
                             status_text(s, "bad name"));
            ++unnamed;
            continue;
        }
        selection.AddRef("refs", &ref);
    }
    // FILEs were named but none could be put into the selection: the
    // no-selection alert would be wrong.
    if (!o.files.empty() && unnamed == int(o.files.size())) {
        std::fprintf(stderr, "umx: 0 converted, 0 skipped, %d failed\n", unnamed);
        return 1;
    }

    entry_ref here;
    get_ref_for_path(".", &here);
    auto run = [&] { addon.process_refs(here, &selection, nullptr); };
    {
        std::optional<StdoutSetAside> quiet;
        if (o.quiet) quiet.emplace();
        try {
            std::thread(run).join();
        } catch (const std::system_error&) {
            // No thread to be had: the run takes this one.
            run();
        }
    }
    // Lost output (a closed pipe, a full disk) is a failure of the run.
    const bool output_lost = std::fflush(stdout) != 0 || std::ferror(stdout);

    if (o.files.empty()) {
        std::fprintf(stderr, "umx: no FILE given\n%s", kUsageShort);
        return 2;
    }
    const int selected = int(o.files.size());
    const int converted = addon.stats->converted;
    const int failed = addon.stats->failed + unnamed;
    std::fprintf(stderr, "umx: %d converted, %d skipped, %d failed\n", converted,
                 selected - converted - failed, failed);
    if (output_lost) std::fprintf(stderr, "umx: standard output could not be written\n");
    return failed || output_lost ? 1 : 0;
}
