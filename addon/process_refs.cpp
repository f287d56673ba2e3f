// The batch run over the selected entries.
#include "process_refs.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "Interface.h"
#include "addon_abi.h"
#include "alerts.h"
#include "convert.h"
#include "convert_text.h"
#include "in_place_batch.h"
#include "messages.h"
#include "quoted.h"
#include "parallel.h"
#include "progress_figure.h"
#include "stamp.h"
#include "status_window.h"

namespace {

// Adds a file's outcome to the run's counts (umx_run_stats): every count
// goes through here, since files converted at once count at the same time.
void count(Outcome outcome) {
    int32_t umx_stats::*field = nullptr;
    if (outcome == Outcome::kConverted) field = &umx_stats::converted;
    if (outcome == Outcome::kFailed) field = &umx_stats::failed;
    if (field)
        std::atomic_ref<int32_t>(umx_run_stats.*field).fetch_add(1, std::memory_order_relaxed);
}

// The status window of a run: its label shows the file most recently
// begun, also when files begin at once on several threads; its bar shows
// the run's figure.
class StatusLabel {
public:
    explicit StatusLabel(const StatusWindow& status) : fStatus(status) {}

    // The file at `index` of the selection begins.
    void show(size_t index, const char* leaf) {
        std::lock_guard<std::mutex> guard(fLock);
        if (fShown != kNone && index < fShown) return;  // a later one has begun
        fShown = index;
        fStatus.window->Lock();
        fStatus.status->SetText(leaf);
        fStatus.window->Unlock();
    }

    // The run's progress: `fraction` of it done, told by `figure`.
    void show_figure(float fraction, const std::string& figure) {
        fStatus.window->Lock();
        fStatus.progress->SetProgress(fraction, figure.c_str());
        fStatus.window->Unlock();
    }

private:
    static constexpr size_t kNone = size_t(-1);
    const StatusWindow& fStatus;
    std::mutex fLock;
    size_t fShown = kNone;
};

// The run's progress figure in the status window's bar, as umx shows it
// on a terminal: from the first second of the run on, four times a
// second, the files and bytes done (umx_run_progress) of the selection's
// totals; the bar's length is the bytes done (the files, when the
// selection has no bytes).
class StatusFigure {
public:
    StatusFigure(StatusLabel& label, long long files, long long bytes)
        : fLabel(label), fFiles(files), fBytes(bytes) {
        try {
            fDrawer = std::thread(&StatusFigure::draw_loop, this);
        } catch (const std::system_error&) {
            // No thread to be had: the label keeps showing the names.
        }
    }
    ~StatusFigure() {
        {
            std::lock_guard<std::mutex> guard(fLock);
            fStopping = true;
        }
        fWake.notify_all();
        if (fDrawer.joinable()) fDrawer.join();
    }
    StatusFigure(const StatusFigure&) = delete;
    StatusFigure& operator=(const StatusFigure&) = delete;

private:
    static long long read_relaxed(int64_t& value) {
        return std::atomic_ref<int64_t>(value).load(std::memory_order_relaxed);
    }

    void draw_loop() {
        using namespace std::chrono;
        const auto start = steady_clock::now();
        std::unique_lock<std::mutex> lock(fLock);
        while (!fWake.wait_for(lock, milliseconds(250), [&] { return fStopping; })) {
            const auto elapsed = steady_clock::now() - start;
            if (elapsed < seconds(1)) continue;  // no figure for a short run
            const long long bytes =
                std::min(fBytes, read_relaxed(umx_run_progress.bytes) +
                                     read_relaxed(umx_run_progress.in_work));
            const long long files = read_relaxed(umx_run_progress.files);
            const float fraction = fBytes > 0   ? float(double(bytes) / double(fBytes))
                                   : fFiles > 0 ? float(double(files) / double(fFiles))
                                                : 1.0f;
            fLabel.show_figure(fraction, progress_figure(files, fFiles, bytes, fBytes,
                                                         duration<double>(elapsed).count()));
        }
    }

    StatusLabel& fLabel;
    const long long fFiles;
    const long long fBytes;
    std::mutex fLock;  // fStopping
    std::condition_variable fWake;
    bool fStopping = false;
    std::thread fDrawer;
};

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

// One selected entry, and the folder its result goes into when that is
// not the entry's own (empty).
struct Selected {
    entry_ref ref;
    std::string target_folder;
    bool leave_unchanged = false;  // kLeaveUnchangedField
};

// The folders one thread works in: the entries' own, and the one their
// results go into when that is another.
struct OpenFolders {
    OpenFolder source;
    OpenFolder target;
};

// What one thread needs besides the entry: the run's options, the
// folders it has open and its in-place batch (null when files go one at
// a time).
struct ThreadWork {
    const ConvertOptions& options;
    StatusLabel& label;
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
Outcome work_on_entry(const Selected& selected, size_t index, ThreadWork& work, int64_t* bytes) {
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
            return report_left_as_it_is(shown.c_str(), "Cannot open the target folder %s (%s)",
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
        return failed(shown.c_str(), formatted(" Cannot read the entry '%s', passed over\n",
                                                shown_on_stdout(shown.c_str()).c_str()),
                      "Cannot read the entry, passed over");
    }
    const struct stat& st = file.seen;
    *bytes = st.st_size;
    if (!is_convertible(st)) {
        // Passed over without a word, as a file manager's selection is;
        // umx is told, so that it can tell this from a file lost sight of.
        note_passed_over(path.Path(), kNoteChanged, "");
        return Outcome::kPassedOver;
    }
    // The reader and the writer take the path from a buffer of this size;
    // a longer path cut to fit would name another file, or none.
    const size_t path_length = std::strlen(path.Path());
    if (path_length >= size_t(B_PATH_NAME_LENGTH)) {
        return report_left_as_it_is(path.Path(), "Path too long (%zu bytes, at most %d)",
                                    path_length, B_PATH_NAME_LENGTH - 1);
    }

    work.label.show(index, leaf);

    file.path = path.Path();
    return read_source(file, work.options, stamp_header(leaf, uint64_t(st.st_size), st.st_mtime),
                       work.batch);
}

// Told on standard output alone, as it always was: umx learns of it by the
// count.
Outcome refused_by_system(const entry_ref& ref, const char* why) {
    conv_printf(" Conversion of '%s' given up (%s)\n", shown_on_stdout(entry_path(ref).c_str()).c_str(),
                why);
    return Outcome::kFailed;
}

// What the system refuses one file (memory, a thread) fails that file;
// the run goes on with the next.  Its temporary file is gone with the
// stack that held it.
void convert_entry(const Selected& selected, size_t index, ThreadWork& work) {
    const entry_ref& ref = selected.ref;
    Outcome outcome;
    int64_t bytes = 0;
    try {
        outcome = work_on_entry(selected, index, work, &bytes);
    } catch (const std::bad_alloc&) {
        outcome = refused_by_system(ref, std::strerror(ENOMEM));
    } catch (const std::system_error& e) {
        outcome = refused_by_system(ref, e.what());
    }
    count(outcome);
    std::atomic_ref<int64_t>(umx_run_progress.bytes).fetch_add(bytes, std::memory_order_relaxed);
    std::atomic_ref<int64_t>(umx_run_progress.files).fetch_add(1, std::memory_order_relaxed);
}

// Converts the entries `jobs` at once.  Each file's messages are held
// until those of every file before it in the selection are out, so
// standard output is what one file after the other gives.  Each thread
// has its own folders and in-place batch (ThreadWork), the calling
// thread being one of them; everything of a file is handed down with it.
// In place, a thread's small files wait in its batch for one sync
// together (in_place_batch.h), and their last messages with them.
void work_at_once(const std::vector<Selected>& refs, unsigned jobs, const ConvertOptions& options,
                  StatusLabel& label) {
    struct Done {
        std::string messages;
        std::vector<HeldNote> notes;
        bool done = false;
    };
    std::vector<Done> done(refs.size());
    std::mutex lock;      // `done` and `released`
    size_t released = 0;  // the entries whose messages are out
    std::atomic<size_t> next{0};
    // Adds what the file `k` printed and told to what it had; the file is
    // done unless it waits in a batch.
    auto hand_in = [&](size_t k, FileMessages& held_messages, bool waits) {
        std::string messages = held_messages.take();
        std::vector<HeldNote> notes = held_messages.take_notes();
        std::lock_guard<std::mutex> guard(lock);
        done[k].messages += messages;
        done[k].notes.insert(done[k].notes.end(), std::make_move_iterator(notes.begin()),
                             std::make_move_iterator(notes.end()));
        if (waits) return;
        done[k].done = true;
        for (; released < done.size() && done[released].done; ++released) {
            const std::string& text = done[released].messages;
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::string().swap(done[released].messages);
            tell_notes(done[released].notes);
            std::vector<HeldNote>().swap(done[released].notes);
        }
    };
    auto work = [&](unsigned which) {
        // The threads besides the first take their share of the budget
        // the passes over a large file draw on.
        const ThreadShare held(1, which != 0);
        InPlaceBatch batch(jobs);
        ThreadWork thread_work{options, label, {}, &batch};
        std::vector<size_t> waiting;  // the entries in the batch, in its order
        auto commit_waiting = [&] {
            const int synced = batch.sync();
            for (size_t j = 0; j < waiting.size(); ++j) {
                FileMessages held_messages;
                count(batch.commit(j, synced));
                hand_in(waiting[j], held_messages, false);
            }
            batch.clear();
            waiting.clear();
        };
        for (size_t k; (k = next++) < refs.size();) {
            // The files waiting are named in the folder open now.
            if (!waiting.empty() && refs[k].ref.directory != thread_work.folders.source.path)
                commit_waiting();
            FileMessages held_messages;
            const size_t before = batch.size();
            convert_entry(refs[k], k, thread_work);
            const bool waits = batch.size() > before;
            if (waits) waiting.push_back(k);
            hand_in(k, held_messages, waits);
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

// The entry at `index` of the selection, with the folder its result
// goes into; false past the last.
bool selected_entry(const BMessage* message, int32 index, Selected* out) {
    if (!message || message->FindRef("refs", index, &out->ref) != B_OK) return false;
    if (message->FindString(kTargetFolderField, index, &out->target_folder) != B_OK)
        out->target_folder.clear();
    std::string leave;
    out->leave_unchanged =
        message->FindString(kLeaveUnchangedField, index, &leave) == B_OK && leave == "1";
    return true;
}

// The selected entries, in the order of their indexes.
std::vector<Selected> selected_entries(BMessage* message) {
    std::vector<Selected> refs;
    Selected one;
    for (int32 index = 0; selected_entry(message, index, &one); ++index) refs.push_back(one);
    return refs;
}

// The bytes of the whole selection, where the message gives them.
bool total_bytes(const BMessage* message, long long* bytes) {
    std::string text;
    if (!message || message->FindString(kTotalBytesField, 0, &text) != B_OK) return false;
    char* end = nullptr;
    errno = 0;
    *bytes = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end != text.c_str() && *end == '\0' && *bytes >= 0;
}

// The number of selected entries.
long long count_entries(const BMessage* message) {
    Selected one;
    int32 n = 0;
    while (selected_entry(message, n, &one)) ++n;
    return n;
}

}  // namespace

extern "C" void process_refs(entry_ref, BMessage* message, void*) {
    StatusWindow status = show_status_window();
    StatusLabel label(status);
    std::optional<StatusFigure> figure;
    if (long long bytes = 0; total_bytes(message, &bytes))
        figure.emplace(label, count_entries(message), bytes);
    // The settings, read once: nothing below reads them again.
    const ConvertOptions options = options_from_settings();
    bool done_at_once = false;
    if (options.jobs > 1) {
        try {
            const std::vector<Selected> refs = selected_entries(message);
            if (refs.size() > 1) {
                work_at_once(refs, unsigned(std::min<size_t>(size_t(options.jobs), refs.size())),
                             options, label);
                done_at_once = true;
            }
        } catch (const std::bad_alloc&) {
            // No room to hold the selection: one file after the other.
        }
    }
    int32 index = 0;
    Selected one;
    ThreadWork work{options, label, {}, nullptr};
    while (!done_at_once && selected_entry(message, index, &one)) {
        convert_entry(one, size_t(index), work);
        ++index;
    }
    if (!done_at_once && index == 0) AlertInf2("Umlautix-AddOn\n\tNo files selected..");
    std::fflush(stdout);
    figure.reset();
    status.window->Lock();
    status.window->Quit();
}

extern "C" int32_t umx_detect(const char* path, umx_detection* found) {
    return detect_file(path, options_from_settings(), found);
}

extern "C" void umx_look_at(const char* const* paths, size_t count, umx_look* out) {
    look_at_files(paths, count, options_from_settings(), out);
}

extern "C" int64_t umx_stand_ins(const char* path, char* words, size_t size) {
    int64_t count = 0;
    std::string said;
    if (count_stand_ins(path, options_from_settings(), &count, &said) != B_OK) return -1;
    std::snprintf(words, size, "%s", said.c_str());
    return count;
}

extern "C" void umx_result_ending(int32_t style, char* ending, size_t size) {
    std::array<TableEntry, kTableSize> table;
    setup_table(table.data(), options_from_settings(), style, kHasLF, style == kStyleNative);
    std::snprintf(ending, size, "%s", table[0].ext);
}

extern "C" int32_t umx_detect_descriptor(int fd, umx_detection* found) {
    return detect_descriptor(fd, options_from_settings(), found);
}

// A text converted through the filter's calls counts as a file of a run
// does, so that umx can tell a conversion from a call that did nothing.
namespace {
int32_t counted(int32_t status, const umx_descriptor_result& result) {
    if (status == B_OK && !result.binary && !result.not_converted) count(Outcome::kConverted);
    return status;
}
}  // namespace

extern "C" int32_t umx_filter_stream(int in_fd, int out_fd, umx_descriptor_result* result) {
    return counted(convert_stream(in_fd, out_fd, options_from_settings(), result), *result);
}

extern "C" int32_t umx_convert_descriptor(int in_fd, int out_fd, const char* name,
                                          umx_descriptor_result* result) {
    return counted(convert_descriptor(in_fd, out_fd, name, options_from_settings(), result),
                   *result);
}

static_assert(std::is_same_v<decltype(&process_refs), umx_process_refs_function>);
static_assert(std::is_same_v<decltype(&umx_detect), umx_detect_function>);
static_assert(std::is_same_v<decltype(&umx_result_ending), umx_result_ending_function>);
static_assert(std::is_same_v<decltype(&umx_detect_descriptor), umx_detect_descriptor_function>);
static_assert(std::is_same_v<decltype(&umx_convert_descriptor), umx_convert_descriptor_function>);
static_assert(std::is_same_v<decltype(&umx_filter_stream), umx_filter_stream_function>);
