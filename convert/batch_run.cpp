#include "batch_run.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "convert.h"
#include "in_place_batch.h"
#include "parallel.h"
#include "quoted.h"
#include "stamp.h"

namespace {

// The folder of the files one thread converts, opened once for all of
// them that are in it: a selection names a folder's files one after the
// other.  Each entry is looked at, read and replaced in the folder as it
// was opened, whatever its path names meanwhile.
struct OpenFolder {
    std::string path;  // what `folder` was opened as; empty when it is not open
    BDirectory folder;

    status_t open(const std::string& directory) {
        if (directory == path && folder.InitCheck() == B_OK) return B_OK;
        path.clear();
        const status_t st = folder.SetTo(directory.c_str());
        if (st == B_OK) path = directory;
        return st;
    }
};

// The folders one thread works in: the entries' own, and the one their
// results go into when that is another.
struct OpenFolders {
    OpenFolder source;
    OpenFolder target;
};

// What one thread needs besides the entry: the run's options, the sink
// told of each file's beginning, the folders it has open and its
// in-place batch (null when files go one at a time).
struct ThreadWork {
    const ConvertOptions& options;
    RunSink& sink;
    umx_progress* progress;
    OpenFolders folders;
    InPlaceBatch* batch = nullptr;
};

// The path of the entry `ref` names, for the messages: a folder's path
// ends in a slash only when it is the root.
std::string entry_path(const entry_ref& ref) {
    const bool slash = !ref.directory.empty() && ref.directory.back() == '/';
    return ref.directory + (slash ? "" : "/") + ref.name;
}

// `*bytes` gets the entry's size once it is known.
Outcome work_on_entry(const Selected& selected, size_t index, ThreadWork& work,
                      FileReport& report, int64_t* bytes) {
    const entry_ref& ref = selected.ref;
    OpenFolders& open = work.folders;
    BEntry entry;
    BPath path;
    char leaf[B_FILE_NAME_LENGTH];
    SelectedFile file{&open.source.folder, leaf, nullptr, {}};
    const bool elsewhere = !selected.target_folder.empty();
    if (elsewhere) {
        if (status_t st = open.target.open(selected.target_folder); st != B_OK) {
            const std::string shown = entry_path(ref);
            return report_left_as_it_is(report, shown.c_str(),
                                        "Cannot open the target folder %s (%s)",
                                        quoted(selected.target_folder).c_str(),
                                        status_text(st, "refused"));
        }
        file.target_folder = &open.target.folder;
        file.target_path = open.target.path.c_str();
    }
    file.leave_unchanged = selected.leave_unchanged;
    if (entry.SetTo(&ref, false) != B_OK || entry.GetPath(&path) != B_OK ||
        entry.GetName(leaf) != B_OK || open.source.open(ref.directory) != B_OK ||
        open.source.folder.GetStatFor(leaf, &file.seen) != B_OK) {
        // Passed over, never converted with another entry's data.
        const std::string shown = entry_path(ref);
        return failed(report, shown.c_str(),
                      formatted(" Cannot read the entry '%s', passed over\n",
                                shown_on_stdout(shown.c_str()).c_str()),
                      "Cannot read the entry, passed over");
    }
    const struct stat& st = file.seen;
    *bytes = st.st_size;
    if (!is_convertible(st)) {
        // Passed over without a word, as a file manager's selection is;
        // umx is told, so that it can tell this from a file lost sight of.
        note_passed_over(report, path.Path(), kNoteChanged, "");
        return Outcome::kPassedOver;
    }
    // The reader and the writer take the path from a buffer of this size;
    // a longer path cut to fit would name another file, or none.
    const size_t path_length = std::strlen(path.Path());
    if (path_length >= size_t(B_PATH_NAME_LENGTH)) {
        return report_left_as_it_is(report, path.Path(), "Path too long (%zu bytes, at most %d)",
                                    path_length, B_PATH_NAME_LENGTH - 1);
    }

    work.sink.begins(index, leaf);

    file.path = path.Path();
    FileWork file_work{report, work.batch, work.progress};
    return read_source(file, work.options,
                       stamp_header(leaf, uint64_t(st.st_size), st.st_mtime), file_work);
}

// Told on standard output alone, as it always was: umx learns of it by the
// count.
Outcome refused_by_system(FileReport& report, const entry_ref& ref, const char* why) {
    report.printf(" Conversion of '%s' given up (%s)\n",
                  shown_on_stdout(entry_path(ref).c_str()).c_str(), why);
    return Outcome::kFailed;
}

void add_relaxed(umx_progress* progress, int64_t umx_progress::*field, int64_t n) {
    if (progress)
        std::atomic_ref<int64_t>(progress->*field).fetch_add(n, std::memory_order_relaxed);
}

// What the system refuses one file (memory, a thread) fails that file;
// the run goes on with the next.  Its temporary file is gone with the
// stack that held it.
Outcome convert_entry(const Selected& selected, size_t index, ThreadWork& work,
                      FileReport& report) {
    const entry_ref& ref = selected.ref;
    Outcome outcome;
    int64_t bytes = 0;
    try {
        outcome = work_on_entry(selected, index, work, report, &bytes);
    } catch (const std::bad_alloc&) {
        outcome = refused_by_system(report, ref, std::strerror(ENOMEM));
    } catch (const std::system_error& e) {
        outcome = refused_by_system(report, ref, e.what());
    }
    add_relaxed(work.progress, &umx_progress::bytes, bytes);
    add_relaxed(work.progress, &umx_progress::files, 1);
    return outcome;
}

}  // namespace

void BatchRun::convert_one(const Selected& entry, size_t index) {
    ThreadWork work{fOptions, fSink, fProgress, {}, nullptr};
    FileReport report;
    const Outcome outcome = convert_entry(entry, index, work, report);
    fSink.done(index, outcome, report);
}

void BatchRun::convert_all(const std::vector<Selected>& entries) {
    const size_t jobs = std::min<size_t>(size_t(std::max(fOptions.jobs, 1)), entries.size());
    if (jobs > 1) {
        work_at_once(entries, unsigned(jobs));
        return;
    }
    ThreadWork work{fOptions, fSink, fProgress, {}, nullptr};
    for (size_t k = 0; k < entries.size(); ++k) {
        FileReport report;
        const Outcome outcome = convert_entry(entries[k], k, work, report);
        fSink.done(k, outcome, report);
    }
}

// Each file's report is held until those of every file before it in the
// selection are handed on, so the sink hears what one file after the
// other gives.  Each thread has its own folders and in-place batch
// (ThreadWork), the calling thread being one of them; everything of a
// file is handed down with it.  In place, a thread's small files wait in
// its batch for one sync together (in_place_batch.h), and their last
// messages with them.
void BatchRun::work_at_once(const std::vector<Selected>& entries, unsigned jobs) {
    struct Done {
        FileReport report;
        Outcome outcome = Outcome::kFailed;
        bool done = false;
    };
    std::vector<Done> done(entries.size());
    std::mutex lock;      // `done` and `released`
    size_t released = 0;  // the entries handed to the sink
    std::atomic<size_t> next{0};
    // Adds what the file `k` said to what it had; the file is done unless
    // it waits in a batch.
    auto hand_in = [&](size_t k, FileReport& report, Outcome outcome, bool waits) {
        std::lock_guard<std::mutex> guard(lock);
        FileReport& held = done[k].report;
        held.lines += report.lines;
        held.notes.insert(held.notes.end(), std::make_move_iterator(report.notes.begin()),
                          std::make_move_iterator(report.notes.end()));
        if (waits) return;
        done[k].outcome = outcome;
        done[k].done = true;
        for (; released < done.size() && done[released].done; ++released) {
            fSink.done(released, done[released].outcome, done[released].report);
            done[released].report = FileReport();
        }
    };
    auto work = [&](unsigned which) {
        // The threads besides the first take their share of the budget
        // the passes over a large file draw on.
        const ThreadShare held(1, which != 0);
        InPlaceBatch batch(jobs);
        ThreadWork thread_work{fOptions, fSink, fProgress, {}, &batch};
        std::vector<size_t> waiting;  // the entries in the batch, in its order
        auto commit_waiting = [&] {
            const int synced = batch.sync();
            for (size_t j = 0; j < waiting.size(); ++j) {
                FileReport report;
                const Outcome outcome = batch.commit(j, synced, report);
                hand_in(waiting[j], report, outcome, false);
            }
            batch.clear();
            waiting.clear();
        };
        for (size_t k; (k = next++) < entries.size();) {
            // The files waiting are named in the folder open now.
            if (!waiting.empty() && entries[k].ref.directory != thread_work.folders.source.path)
                commit_waiting();
            FileReport report;
            const size_t before = batch.size();
            const Outcome outcome = convert_entry(entries[k], k, thread_work, report);
            const bool waits = batch.size() > before;
            if (waits) waiting.push_back(k);
            hand_in(k, report, outcome, waits);
            if (batch.full()) commit_waiting();
        }
        commit_waiting();
    };
    std::vector<std::thread> threads;
    threads.reserve(jobs - 1);
    try {
        for (unsigned t = 1; t < jobs; ++t) threads.emplace_back(work, t);
    } catch (const std::system_error&) {
        // No more threads to be had: those started share the files.
    }
    work(0);
    for (auto& t : threads) t.join();
}
