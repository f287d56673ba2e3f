// The in-place batch: see in_place_batch.h.
#include "in_place_batch.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "messages.h"
#include "safe_write.h"
#include "unfinished_steps.h"

#include "storage/os.h"

namespace {

// A batch holds no more files than this, nor files of this many bytes
// together: about as many as the fastest batch size measured, and a
// bound on the text waiting in memory to be written out.
constexpr size_t kBatchFiles = 256;
constexpr long kBatchBytes = 64L << 20;
// Files in the batches of all threads together, within the table of
// steps in work that a signal undoes (unfinished_steps.cpp).
constexpr size_t kBatchedInAll = 3072;
// A file of this size or more is synced alone: its own sync costs little
// beside its writing, and it need not wait for a batch.
constexpr long kBatchedBelow = 1L << 20;

// Each file waiting holds a step in that table until it takes its name;
// the rest of the table is for the files in work on the threads.
static_assert(kBatchedInAll + 1024 <= size_t(kUnfinishedStepSlots),
              "the batches leave room for 1024 files in work in the table a signal walks");

}  // namespace

// Each file waiting keeps two descriptors open, its source's (with its
// lease) and its result's, which has no name until it takes the source's:
// the batches of all threads together take at most half the descriptors
// the process may open.
static size_t open_files_for_batches() {
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kBatchedInAll;
    return size_t(limit.rlim_cur / 4);
}

InPlaceBatch::InPlaceBatch(unsigned jobs)
    : fMost(std::clamp<size_t>(std::min(kBatchedInAll, open_files_for_batches()) /
                                   std::max(jobs, 1u),
                               1, kBatchFiles)) {}

InPlaceBatch::~InPlaceBatch() { clear(); }

bool InPlaceBatch::takes(long length, int folder) {
    if (length >= kBatchedBelow || (fFolder >= 0 && folder != fFolder)) return false;
    if (fSyncFd < 0) {
        // Opened before the batch's first write is synced: syncfs reports
        // the write errors of the file system since its descriptor was
        // opened.  A folder that cannot be read gives none; its files are
        // synced alone.
        fSyncFd = umx::os::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fSyncFd < 0) return false;
        fFolder = folder;
    }
    return true;
}

void InPlaceBatch::add(Waiting waiting) {
    fBytes += waiting.read.st_size;
    fWaiting.push_back(std::move(waiting));
}

bool InPlaceBatch::full() const { return fWaiting.size() >= fMost || fBytes >= kBatchBytes; }

int InPlaceBatch::sync() {
    if (fWaiting.empty()) return 0;
    return umx::os::syncfs(fSyncFd) == 0 ? 0 : errno;
}

Outcome InPlaceBatch::commit(size_t which, int synced, FileReport& report) {
    Waiting& file = fWaiting[which];
    const char* path = file.path.c_str();
    if (synced) return fail(report, "Write error", path, synced);
    // Its name in the folder must still be the file that was read,
    // unchanged; the source's own descriptor, kept with its lease, is
    // looked at once more as the result takes the name.
    struct stat now;
    if (umx::os::fstatat(fFolder, file.leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(report, "Cannot read the source again", path, errno);
    if (!unchanged_since_read(now, file.read))
        return fail(report, "Changed while being converted", path, 0);
    bool changed = false;
    std::string kept_as;
    std::string result_kept_as;
    const int err = file.source.fd() >= 0
                        ? commit_in_place(*file.tmp, file.leaf.c_str(),
                                          SourceWatch{file.source.fd(), file.leased, file.read},
                                          &changed, &kept_as, &result_kept_as)
                        : commit_replace(*file.tmp, file.leaf.c_str(), true);
    if (changed)
        return report_changed_in_place(report, path, kept_as.empty() ? nullptr : kept_as.c_str(),
                                       result_kept_as);
    if (err) return fail(report, "Cannot put the target in place", path, err);
    return report_converted(report, path, nullptr, file.imported_instead, &file.read, file.script,
                            file.stand_ins);
}

void InPlaceBatch::clear() {
    fWaiting.clear();  // a temporary not committed is removed with it
    fBytes = 0;
    if (fSyncFd >= 0) umx::os::close(fSyncFd);
    fSyncFd = -1;
    fFolder = -1;
}

