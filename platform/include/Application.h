// Application kit of our platform layer: messages, loopers and the
// application object.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Storage.h"
#include "SupportDefs.h"

// Four-character codes, as the command codes and type codes are written.
inline constexpr uint32 four_cc(const char (&s)[5]) {
    return (uint32(uchar(s[0])) << 24) | (uint32(uchar(s[1])) << 16) |
           (uint32(uchar(s[2])) << 8) | uint32(uchar(s[3]));
}

// Command codes.
inline constexpr uint32 B_QUIT_REQUESTED = four_cc("_QRQ");
inline constexpr uint32 B_REFS_RECEIVED = four_cc("RREF");
inline constexpr uint32 B_SIMPLE_DATA = four_cc("DATA");
inline constexpr uint32 B_READY_TO_RUN = four_cc("_RTR");
// Type codes of an entry_ref field and of a text field.
inline constexpr uint32 B_REF_TYPE = four_cc("RREF");
inline constexpr uint32 B_STRING_TYPE = four_cc("CSTR");

class BMessage {
public:
    uint32 what;

    BMessage();
    explicit BMessage(uint32 what);

    status_t AddRef(const char* name, const entry_ref* ref);
    status_t FindRef(const char* name, entry_ref* ref) const;  // index 0
    status_t FindRef(const char* name, int32 index, entry_ref* ref) const;
    status_t AddString(const char* name, const std::string& text);
    status_t FindString(const char* name, int32 index, std::string* text) const;
    int32 CountNames() const;
    bool IsEmpty() const;
    void MakeEmpty();
    // Writes a readable dump of the message to standard output.
    void PrintToStream() const;

    struct Field {
        std::string name;
        uint32 type;
        std::vector<entry_ref> refs;      // of a B_REF_TYPE field
        std::vector<std::string> strings;  // of a B_STRING_TYPE field
    };
    const std::vector<Field>& Fields() const { return fFields; }

private:
    std::vector<Field> fFields;
};

// A looper: a lock and a message queue served by one thread.
class BLooper {
public:
    BLooper();
    virtual ~BLooper();
    BLooper(const BLooper&) = delete;
    BLooper& operator=(const BLooper&) = delete;

    // The lock is recursive: the looper's own thread and other threads
    // take it around every change of the looper's state.
    bool Lock();
    void Unlock();
    bool IsLocked() const;  // held by the calling thread

    status_t PostMessage(uint32 command);
    status_t PostMessage(const BMessage* message);

    virtual void MessageReceived(BMessage* message);
    virtual bool QuitRequested();

protected:
    // Serves the queue on the calling thread until a quit request is
    // agreed to.  Blocks (no busy waiting) while the queue is empty.
    void RunLoop();
    // Takes the next message, blocking; returns false once the looper is
    // told to stop.
    bool NextMessage(BMessage* out);
    void StopLoop();
    virtual void DispatchMessage(BMessage* message);
    // Releases every level of the lock that the calling thread holds;
    // returns how many there were.
    int UnlockAll();

private:
    std::recursive_mutex fLock;
    std::atomic<std::thread::id> fOwner;  // read by IsLocked() on any thread
    int fLockCount;
    std::mutex fQueueLock;
    std::condition_variable fQueueSignal;
    std::deque<BMessage> fQueue;
    bool fStopped;
};

class BApplication : public BLooper {
public:
    // The application's signature, such as "application/x-vnd.x".  Files
    // given to the process at launch are queued, as entry references under
    // "refs", in one B_REFS_RECEIVED message before anything else.
    explicit BApplication(const char* signature);
    ~BApplication() override;

    // Runs the message loop on the calling thread until a quit request is
    // agreed to.  Returns the thread's id.
    virtual int32 Run();
    virtual void Quit();
    virtual void RefsReceived(BMessage* message);
    void DispatchMessage(BMessage* message) override;

    const char* Signature() const { return fSignature.c_str(); }

private:
    std::string fSignature;
};

extern BApplication* be_app;
