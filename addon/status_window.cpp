#include "status_window.h"

#include <signal.h>
#include <unistd.h>

#include "Interface.h"

namespace {

constexpr uint32 kWindowFlags = B_NOT_RESIZABLE | 0x20000000;
constexpr uint32 kCancelRun = four_cc("canc");

void set_colours(BView* view) {
    view->SetHighColor(10, 10, 10, 0);
    view->SetViewColor(217, 217, 217, 0);
    view->SetLowColor(217, 217, 217, 0);
}

// Cancel stops the run as an interrupt from the terminal does: the
// host's handler of SIGINT lets a file's change of names in work finish
// or undoes the steps in work, so that every file stays whole under its
// name, and ends the run.  Closing the window is the same request: a
// window that cannot be closed, or closes while the run goes on unseen,
// is neither what a desktop user expects.
class RunWindow : public BWindow {
public:
    RunWindow()
        : BWindow(BRect(100, 15, 300, 39), "UMX-Addon", B_MODAL_WINDOW, kWindowFlags,
                  B_CURRENT_WORKSPACE) {}
    bool QuitRequested() override {
        cancel_run();
        return false;  // the run ends the window, as it ends
    }
    void MessageReceived(BMessage* message) override {
        if (message->what == kCancelRun) {
            cancel_run();
            return;
        }
        BWindow::MessageReceived(message);
    }

private:
    static void cancel_run() { ::kill(::getpid(), SIGINT); }
};

}  // namespace

StatusWindow show_status_window() {
    BWindow* window = new RunWindow;
    window->SetLook(B_BORDERED_WINDOW_LOOK);

    BBox* box = new BBox(BRect(-1, -1, 201, 25), "backview", B_FOLLOW_NONE, B_WILL_DRAW,
                         B_FANCY_BORDER);
    box->SetBorder(B_FANCY_BORDER);
    set_colours(box);

    BStringView* status = new BStringView(BRect(5, 12, 190, 24), "BSV", "UMX-Addon",
                                          B_FOLLOW_NONE, B_WILL_DRAW);
    set_colours(status);
    BStringView* product = new BStringView(BRect(120, 4, 194, 14), "BSI", "Umlautix-Addon",
                                           B_FOLLOW_NONE, B_WILL_DRAW);
    set_colours(product);
    BStatusBar* progress = new BStatusBar(BRect(5, 28, 190, 40), "progress", B_FOLLOW_NONE,
                                          B_WILL_DRAW);
    BButton* cancel = new BButton(BRect(130, 44, 194, 64), "cancel", "_Cancel", kCancelRun,
                                  B_FOLLOW_NONE, B_WILL_DRAW);

    box->AddChild(product);
    box->AddChild(status);
    box->AddChild(progress);
    box->AddChild(cancel);
    window->AddChild(box);
    window->Show();
    return {window, status, progress};
}
