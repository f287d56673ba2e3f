// The application object: the process's one looper, served on the thread
// that calls Run().
//
// Files named on the command line are what a desktop hands to an
// application it opens documents with, so they reach the application the
// same way: as entry references under "refs" in one B_REFS_RECEIVED
// message.  It is queued in the constructor, before the derived class can
// post anything, so it is always delivered first.
#include "Application.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

BApplication* be_app = nullptr;

namespace {

// The process's arguments after argv[0], from /proc/self/cmdline (NUL
// separated), so the application needs no help from main().
std::vector<std::string> launch_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.emplace_back(all, start, end - start);
        start = end + 1;
    }
    if (!args.empty()) args.erase(args.begin());
    return args;
}

// One B_REFS_RECEIVED message with a reference for every argument that can
// be made into one; arguments that cannot are left out.
BMessage launch_refs_message() {
    BMessage message(B_REFS_RECEIVED);
    for (const std::string& arg : launch_arguments()) {
        entry_ref ref;
        if (get_ref_for_path(arg.c_str(), &ref) == B_OK) message.AddRef("refs", &ref);
    }
    return message;
}

}  // namespace

BApplication::BApplication(const char* signature) : fSignature(signature ? signature : "") {
    be_app = this;
    BMessage refs = launch_refs_message();
    if (!refs.IsEmpty()) PostMessage(&refs);
}

BApplication::~BApplication() {
    if (be_app == this) be_app = nullptr;
}

int32 BApplication::Run() {
    RunLoop();
    return int32(gettid());
}

void BApplication::Quit() {
    StopLoop();
}

void BApplication::RefsReceived(BMessage*) {}

void BApplication::DispatchMessage(BMessage* message) {
    if (message->what == B_REFS_RECEIVED) {
        RefsReceived(message);
        return;
    }
    BLooper::DispatchMessage(message);
}
