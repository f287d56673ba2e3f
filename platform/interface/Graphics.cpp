// Choosing the graphical back end: the desktop's toolkit is loaded only
// here, from the module beside this library, so that a program that never
// shows a window (umx without --gui, a filter) links and loads no toolkit.
#include "Graphics.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <cstring>
#include <string>
#include <vector>

#include "Backend.h"

extern "C" char** environ;

namespace {

#if defined(UMX_GUI_MODULE) || defined(UMX_NOTIFY_HELPER)
// The folder this library was loaded from.
std::string own_folder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&use_graphical_interface), &info) || !info.dli_fname)
        return ".";
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

#endif

#ifdef UMX_GUI_MODULE
bool some_display_named() {
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

InterfaceBackend* load_graphical_backend() {
    // Without a display the toolkit would only fail to start: not loaded.
    if (!some_display_named()) return nullptr;
    const std::string path = own_folder() + "/" UMX_GUI_MODULE;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    auto start = reinterpret_cast<umx_start_backend_function>(dlsym(module, kStartBackendSymbol));
    InterfaceBackend* backend = start ? start() : nullptr;
    // Kept loaded when it runs: its thread and windows live as long as
    // the process.
    if (!backend) dlclose(module);
    return backend;
}
#else
InterfaceBackend* load_graphical_backend() { return nullptr; }
#endif

}  // namespace

bool use_graphical_interface() {
    static std::once_flag once;
    static bool available = false;
    std::call_once(once, [] {
        if (InterfaceBackend* backend = load_graphical_backend()) {
            set_interface_backend(backend);
            available = true;
        }
    });
    return available;
}

#ifdef UMX_NOTIFY_HELPER
namespace {

// The helper's first answer, from the pipe at `fd`: "sent" or why not.
std::string read_verdict(int fd) {
    std::string text;
    pollfd p = {fd, POLLIN, 0};
    char buffer[256];
    // The helper waits at most ten seconds for the server itself.
    while (::poll(&p, 1, 15000) > 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, size_t(n));
        if (text.find('\n') != std::string::npos) break;
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

bool show_notification(const std::string& title, const std::string& body,
                       const std::string& folder, std::string* why) {
    const std::string helper = own_folder() + "/" UMX_NOTIFY_HELPER;
    int verdict[2];
    if (::pipe2(verdict, O_CLOEXEC) != 0) {
        *why = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    // The helper outlives the call (it waits for the action), so it takes
    // none of the caller's streams, whose readers would wait for it too,
    // and a session of its own, away from the terminal's signals.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&files, fd, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&files, verdict[1], 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::vector<char*> argv = {const_cast<char*>(helper.c_str()), const_cast<char*>(title.c_str()),
                               const_cast<char*>(body.c_str())};
    if (!folder.empty()) argv.push_back(const_cast<char*>(folder.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, helper.c_str(), &files, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    ::close(verdict[1]);
    if (spawned != 0) {
        ::close(verdict[0]);
        *why = "cannot start " + helper + ": " + std::strerror(spawned);
        return false;
    }
    const std::string answer = read_verdict(verdict[0]);
    ::close(verdict[0]);
    if (answer == "sent") return true;
    *why = answer.empty() ? "the notification helper ended without an answer" : answer;
    return false;
}
#else
bool show_notification(const std::string&, const std::string&, const std::string&,
                       std::string* why) {
    *why = "this build has no desktop notifications";
    return false;
}
#endif
