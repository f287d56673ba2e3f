// In place, when files are converted at once: the small files each thread
// writes are made durable together, one sync of their file system for a
// batch of them, before each replaces its name.
//
// Overwriting in place leaves no other copy of the text, so a converted
// file must be on disk before it takes the source's name.  One fsync per
// file, each waited for, made 10,000 small files take seven times as long
// as copying them; one syncfs(2) for a batch writes them out together.  A
// file that is not small is synced alone as before, and one file at a time
// (-j 1, a file manager's call) never batches.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "messages.h"
#include "safe_write.h"


class InPlaceBatch {
public:
    // A file in the batch: its converted text written, its temporary
    // closed, waiting for the sync and its last step.
    struct Waiting {
        std::unique_ptr<TempFile> tmp;
        std::string path;          // the source's whole path, for the messages
        std::string leaf;          // its leaf in the folder
        struct stat read;          // the source as it was read
        int imported_instead = 0;  // the foreign style an export mode imported, or 0
        bool script = false;       // converted without the stamp: a script
        StandInsWritten stand_ins;  // what an export wrote as stand-ins
        // The source, open, with its read lease if `leased`, to be looked
        // at once more as the result takes its name (-1: none to be had).
        HeldSource source;
        bool leased = false;
    };

    // One per converting thread, handed to the writer with each file.
    // `jobs`: the threads converting at once, which share the table of
    // steps in work that a signal undoes (unfinished_steps.h).
    explicit InPlaceBatch(unsigned jobs);
    ~InPlaceBatch();
    InPlaceBatch(const InPlaceBatch&) = delete;
    InPlaceBatch& operator=(const InPlaceBatch&) = delete;

    // Whether a file of `length` bytes written in the folder `folder` (a
    // descriptor) waits in the batch instead of being synced alone: a
    // small file, and every file of a batch is in the same folder.
    bool takes(long length, int folder);
    void add(Waiting waiting);

    size_t size() const { return fWaiting.size(); }
    bool full() const;

    // Makes the data of every file in the batch durable: 0 or an errno
    // value (a write error anywhere in the file system since the batch
    // began fails the batch).
    int sync();
    // The last step of the file `which` (in the order added), after
    // sync() gave `synced`: it takes its name, or fails as the writer's
    // files fail, with the same messages (into `report`).
    Outcome commit(size_t which, int synced, FileReport& report);
    // Empties the batch; a file not committed is removed.
    void clear();

private:
    std::vector<Waiting> fWaiting;
    size_t fMost;
    long fBytes = 0;
    int fFolder = -1;    // the folder of the files waiting
    int fSyncFd = -1;    // opened as the batch began, on that folder
};
