// The run over a selection of files, which umx and the add-on share: each
// selected entry converted (read_source), several at once where the
// options ask for it, each file's outcome and report handed to the run's
// sink in the order of the selection.  It prints nothing and keeps no
// state outside the run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Storage.h"
#include "addon_abi.h"
#include "convert_options.h"
#include "messages.h"

// One selected entry, and the folder its result goes into when that is
// not the entry's own (empty).
struct Selected {
    entry_ref ref;
    std::string target_folder;
    bool leave_unchanged = false;  // kLeaveUnchangedField
};

// Where a run tells what it did, as values.
class RunSink {
public:
    virtual ~RunSink() = default;
    // The file at `index` of the selection begins (a status label shows
    // its leaf); from any converting thread, at the same time as others.
    virtual void begins(size_t /*index*/, const char* /*leaf*/) {}
    // The file at `index` is done: what became of it and what its
    // conversion said.  In the selection's order, one call at a time.
    virtual void done(size_t index, Outcome outcome, FileReport& report) = 0;
};

class BatchRun {
public:
    // `progress`, when not null, counts the entries done, their bytes and
    // the bytes of the files in work, for a progress line that reads it
    // as the run goes (each field by itself, atomically).
    BatchRun(const ConvertOptions& options, RunSink& sink, umx_progress* progress)
        : fOptions(options), fSink(sink), fProgress(progress) {}

    // Converts `entries`, options.jobs at once (one after the other where
    // that is 1, or there is one entry).
    void convert_all(const std::vector<Selected>& entries);

    // Converts the one entry at `index` on this thread, and hands it to
    // the sink: a run that holds no list of its entries.
    void convert_one(const Selected& entry, size_t index);

private:
    void work_at_once(const std::vector<Selected>& entries, unsigned jobs);

    const ConvertOptions& fOptions;
    RunSink& fSink;
    umx_progress* fProgress;
};
