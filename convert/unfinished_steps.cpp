#include "unfinished_steps.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include "storage/os.h"

#include <atomic>
#include <cstring>
#include <type_traits>

#include "signal_table.h"

// A thread that changes names, whether it is in the middle of a change,
// and the signal that came to that very thread meanwhile (0: none), which
// it raises again when the change is done.  Claimed once per thread.
struct Changer {
    pid_t thread;
    std::atomic<int> active;
    std::atomic<int> deferred;
};

namespace {

struct Step {
    enum Kind : char { kTemporary, kSecondName };
    int dirfd;
    Kind kind;
    char name[NAME_MAX + 1];     // the temporary file, or the second name
    char of[NAME_MAX + 1];       // empty for a temporary file; else the name of the file
};


SignalTable<Step, kUnfinishedStepSlots> steps;

// One per thread; a thread past them is not waited for, as a step past
// the table of steps is not undone.
SignalTable<Changer, 1024> changers;

// The signal ending the run, once seen; 0 before.
std::atomic<int> stopping{0};

// The changes in work are waited for this long at most: a rename takes
// microseconds, but a file system that hangs must not keep the run from
// ending.
constexpr int kWaitMilliseconds = 5000;

pid_t this_thread() { return pid_t(::syscall(SYS_gettid)); }

// The calling thread's entry in `changers`, claimed on its first change
// of names and let go when the thread ends; null when the table is full.
class ThreadChanger {
public:
    ThreadChanger() {
        const pid_t me = this_thread();
        fSlot = changers.claim([&](Changer& c) {
            c.thread = me;
            c.active.store(0, std::memory_order_relaxed);
            c.deferred.store(0, std::memory_order_relaxed);
        });
    }
    ~ThreadChanger() {
        if (fSlot >= 0) changers.release(fSlot);
    }
    Changer* get() { return fSlot >= 0 ? &changers[fSlot] : nullptr; }

    int depth = 0;  // NameChanges in work on this thread, one inside another

private:
    int fSlot = -1;
};

// The thread's slot and its count of changes: one thread-local, made at
// the thread's first change of names.
ThreadChanger& this_thread_changer() {
    thread_local ThreadChanger mine;
    return mine;
}

}  // namespace

NameChange::NameChange() {
    ThreadChanger& thread = this_thread_changer();
    if (thread.depth++ > 0) return;
    fChanger = thread.get();
    // The change is marked before the stop is looked at, and the handler
    // sets the stop before it looks at the marks: either the handler waits
    // for this change, or this change is not made.
    if (fChanger) fChanger->active.store(1, std::memory_order_seq_cst);
    fAllowed = stopping.load(std::memory_order_seq_cst) == 0;
}

NameChange::~NameChange() {
    if (--this_thread_changer().depth > 0 || !fChanger) return;
    fChanger->active.store(0, std::memory_order_seq_cst);
    // The signal came to this thread in the middle of the change: now that
    // the change is done, the run ends as the signal ends it.
    if (const int deferred = fChanger->deferred.exchange(0)) ::raise(deferred);
}

bool HeldStep::hold_temporary(int dirfd, const char* name) {
    return hold(Step::kTemporary, dirfd, name, "");
}

bool HeldStep::hold_second_name(int dirfd, const char* second, const char* name) {
    return hold(Step::kSecondName, dirfd, second, name);
}

bool HeldStep::hold(char kind, int dirfd, const char* name, const char* of) {
    release();
    const size_t to_length = std::strlen(name);
    const size_t from_length = std::strlen(of);
    if (to_length >= sizeof Step::name || from_length >= sizeof Step::of) return false;
    fSlot = steps.claim([&](Step& held) {
        held.dirfd = dirfd;
        held.kind = Step::Kind(kind);
        std::memcpy(held.name, name, to_length + 1);
        std::memcpy(held.of, of, from_length + 1);
    });
    return fSlot >= 0;
}

void HeldStep::release() {
    if (fSlot < 0) return;
    steps.release(fSlot);
    fSlot = -1;
}

bool one_file(int dir, const char* a, const char* b) {
    struct stat sa, sb;
    return umx::os::fstatat(dir, a, &sa, AT_SYMLINK_NOFOLLOW) == 0 &&
           umx::os::fstatat(dir, b, &sb, AT_SYMLINK_NOFOLLOW) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

int umx_undo_unfinished(int signal) {
    stopping.store(signal, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // This thread was stopped in the middle of its own change of names,
    // which cannot be waited for from here: it ends the run when done.
    const pid_t me = this_thread();
    if (changers.any_of([&](Changer& c) {
            if (c.thread != me || !c.active.load()) return false;
            c.deferred.store(signal);
            return true;
        }))
        return 1;
    // Every other thread's change in work comes to its end; none begins.
    auto in_work = [&](Changer& c) { return c.thread != me && c.active.load(); };
    const timespec millisecond = {0, 1000 * 1000};
    for (int waited = 0; waited < kWaitMilliseconds && changers.any_of(in_work); ++waited)
        ::nanosleep(&millisecond, nullptr);
    // A step held before it was taken, or after nothing is left to undo,
    // finds nothing to do: no such temporary, no second name of the source.
    steps.any_of([](const Step& held) {
        switch (held.kind) {
        case Step::kSecondName:
            if (one_file(held.dirfd, held.name, held.of))
                umx::os::unlinkat(held.dirfd, held.name, 0);
            break;
        case Step::kTemporary:
            umx::os::unlinkat(held.dirfd, held.name, 0);
            break;
        }
        return false;
    });
    return 0;
}

static_assert(std::is_same_v<decltype(&umx_undo_unfinished), umx_undo_unfinished_function>);
