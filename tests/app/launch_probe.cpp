// An application that prints, in order, what its looper hands it: the
// references it was launched with, its own test message and the quit
// request.  application_test.cpp launches it with arguments.
#include <cstdio>

#include "Application.h"

namespace {

constexpr uint32 kProbeMessage = four_cc("PRBE");

class ProbeApplication : public BApplication {
public:
    ProbeApplication() : BApplication("application/x-vnd.umx-launch-probe") {
        PostMessage(kProbeMessage);
        PostMessage(B_QUIT_REQUESTED);
    }
    void RefsReceived(BMessage* message) override {
        std::printf("refs:");
        entry_ref ref;
        for (int32 i = 0; message->FindRef("refs", i, &ref) == B_OK; ++i)
            std::printf(" %s|%s", ref.directory.c_str(), ref.name.c_str());
        std::printf("\n");
    }
    void MessageReceived(BMessage* message) override {
        std::printf("message %s\n", message->what == kProbeMessage ? "PRBE" : "other");
    }
    bool QuitRequested() override {
        std::printf("quit requested\n");
        return true;
    }
};

}  // namespace

int main() {
    ProbeApplication app;
    std::printf("be_app %s\n", be_app == &app ? "is the application" : "is wrong");
    app.Run();
    std::printf("Run returned\n");
    return 0;
}
