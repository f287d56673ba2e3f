// BLooper: a recursive lock and a message queue served by one thread.
#include "Application.h"

BLooper::BLooper() : fOwner(std::thread::id()), fLockCount(0), fStopped(false) {}

BLooper::~BLooper() = default;

bool BLooper::Lock() {
    fLock.lock();
    if (fLockCount++ == 0) fOwner = std::this_thread::get_id();
    return true;
}

void BLooper::Unlock() {
    // Unlocking a lock one does not hold would be undefined; ignore it.
    if (!IsLocked()) return;
    if (--fLockCount == 0) fOwner = std::thread::id();
    fLock.unlock();
}

bool BLooper::IsLocked() const { return fOwner.load() == std::this_thread::get_id(); }

int BLooper::UnlockAll() {
    int levels = 0;
    while (IsLocked()) {
        Unlock();
        ++levels;
    }
    return levels;
}

status_t BLooper::PostMessage(uint32 command) {
    BMessage message(command);
    return PostMessage(&message);
}

status_t BLooper::PostMessage(const BMessage* message) {
    if (!message) return B_BAD_VALUE;
    // Signalled under the lock: once it is released, the looper's thread
    // may take a quit message and the looper may be gone.
    std::lock_guard<std::mutex> guard(fQueueLock);
    fQueue.push_back(*message);
    fQueueSignal.notify_one();
    return B_OK;
}

void BLooper::MessageReceived(BMessage*) {}

bool BLooper::QuitRequested() { return true; }

void BLooper::RunLoop() {
    BMessage message;
    while (NextMessage(&message)) {
        Lock();
        DispatchMessage(&message);
        Unlock();
    }
}

bool BLooper::NextMessage(BMessage* out) {
    std::unique_lock<std::mutex> guard(fQueueLock);
    fQueueSignal.wait(guard, [this] { return fStopped || !fQueue.empty(); });
    if (fStopped) return false;
    *out = std::move(fQueue.front());
    fQueue.pop_front();
    return true;
}

void BLooper::StopLoop() {
    std::lock_guard<std::mutex> guard(fQueueLock);
    fStopped = true;
    fQueueSignal.notify_all();
}

void BLooper::DispatchMessage(BMessage* message) {
    if (message->what == B_QUIT_REQUESTED) {
        if (QuitRequested()) StopLoop();
        return;
    }
    MessageReceived(message);
}
