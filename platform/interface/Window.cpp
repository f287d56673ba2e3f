// BWindow: a looper with its own thread that draws its views through the
// back end.
#include "Backend.h"

#include <system_error>

namespace {
// Internal commands of the window's thread.
constexpr uint32 kRedrawWindow = four_cc("_UPD");
constexpr uint32 kQuitWindow = four_cc("_WQT");
}  // namespace

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspace)
    : fFrame(frame),
      fTitle(title ? title : ""),
      fType(type),
      fFlags(flags),
      fWorkspace(workspace),
      fLook(B_TITLED_WINDOW_LOOK),
      fShown(false),
      fRedrawPending(false),
      fQuitFromLoop(false) {}

BWindow::~BWindow() {
    if (fThread.joinable()) {
        // Deleted without Quit(): end the thread first.
        if (fThread.get_id() == std::this_thread::get_id()) {
            fThread.detach();
        } else {
            StopLoop();
            UnlockAll();
            fThread.join();
        }
    }
    if (fShown) interface_backend().WindowClosed(*this);
    for (BView* child : fChildren) delete child;
}

void BWindow::SetLook(window_look look) { fLook = look; }

void BWindow::AddChild(BView* child) {
    if (!child || child->fParent || child->fWindow) return;
    child->AttachTo(this);
    fChildren.push_back(child);
    RequestRedraw();
}

int32 BWindow::CountChildren() const { return int32(fChildren.size()); }

BView* BWindow::ChildAt(int32 index) const {
    return index >= 0 && size_t(index) < fChildren.size() ? fChildren[size_t(index)] : nullptr;
}

void BWindow::Show() {
    if (fShown) return;
    fShown = true;
    interface_backend().WindowShown(*this);
    RequestRedraw();
    try {
        fThread = std::thread(&BWindow::ThreadMain, this);
    } catch (const std::system_error&) {
        // No thread to be had: the window stays hidden (its queued redraw
        // goes with it), and the work it would show goes on without it.
        interface_backend().WindowClosed(*this);
        fShown = false;
        fRedrawPending = false;
    }
}

bool BWindow::IsHidden() const { return !fShown; }

void BWindow::Quit() {
    if (!fShown) {
        UnlockAll();
        delete this;
        return;
    }
    if (fThread.get_id() == std::this_thread::get_id()) {
        // The thread cannot join itself: it leaves its loop and deletes
        // the window on its way out (ThreadMain).
        fQuitFromLoop = true;
        StopLoop();
        return;
    }
    // Queued behind any pending redraw, so the last state is drawn before
    // the window closes.  The caller's lock must go, or the thread could
    // not finish the message it is serving.
    PostMessage(kQuitWindow);
    UnlockAll();
    fThread.join();
    delete this;
}

void BWindow::MessageReceived(BMessage* message) { BLooper::MessageReceived(message); }

void BWindow::DispatchMessage(BMessage* message) {
    switch (message->what) {
    case kRedrawWindow:
        fRedrawPending = false;
        interface_backend().Redraw(*this);
        break;
    case kQuitWindow:
        StopLoop();
        break;
    case B_QUIT_REQUESTED:
        if (QuitRequested()) Quit();
        break;
    default:
        BLooper::DispatchMessage(message);
    }
}

void BWindow::RequestRedraw() {
    // Called with the window locked (or before Show), so the flag needs no
    // lock of its own.
    if (!fShown || fRedrawPending || !interface_backend().DrawsWindows()) return;
    fRedrawPending = true;
    PostMessage(kRedrawWindow);
}

void BWindow::ThreadMain() {
    RunLoop();
    if (fQuitFromLoop) {
        UnlockAll();
        fThread.detach();
        delete this;
    }
}
