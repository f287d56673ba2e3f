// The batch run over the selected entries.
#include "process_refs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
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
#include "batch_run.h"
#include "messages.h"
#include "progress_figure.h"
#include "status_window.h"

namespace {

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
// second, the files and bytes done (the run's `progress`) of the selection's
// totals; the bar's length is the bytes done (the files, when the
// selection has no bytes).
class StatusFigure {
public:
    StatusFigure(StatusLabel& label, long long files, long long bytes, umx_progress& progress)
        : fLabel(label), fFiles(files), fBytes(bytes), fProgress(progress) {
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
                std::min(fBytes, read_relaxed(fProgress.bytes) +
                                     read_relaxed(fProgress.in_work));
            const long long files = read_relaxed(fProgress.files);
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
    umx_progress& fProgress;
    std::mutex fLock;  // fStopping
    std::condition_variable fWake;
    bool fStopping = false;
    std::thread fDrawer;
};

// The add-on's side of a run: the status label shows each file as it
// begins; each file's lines go to standard output and its notes to umx
// (where umx drives the image), in the order of the selection, and its
// outcome into the counts umx reads.
class AddonSink : public RunSink {
public:
    AddonSink(StatusLabel& label, const umx_run_hooks* hooks) : fLabel(label), fHooks(hooks) {}
    void begins(size_t index, const char* leaf) override { fLabel.show(index, leaf); }
    void done(size_t, Outcome outcome, FileReport& report) override {
        std::fwrite(report.lines.data(), 1, report.lines.size(), stdout);
        if (!fHooks) return;
        if (fHooks->note)
            for (const HeldNote& n : report.notes)
                fHooks->note(fHooks->context, n.path.c_str(), n.kind, n.style, n.text.c_str());
        if (fHooks->stats && outcome == Outcome::kConverted) ++fHooks->stats->converted;
        if (fHooks->stats && outcome == Outcome::kFailed) ++fHooks->stats->failed;
    }

private:
    StatusLabel& fLabel;
    const umx_run_hooks* fHooks;
};

// umx's hooks in process_refs's `reserved`, or null: a file manager's
// call, or hooks of a size this image does not know.
const umx_run_hooks* hooks_in(void* reserved) {
    const auto* hooks = static_cast<const umx_run_hooks*>(reserved);
    return hooks && hooks->size >= sizeof(umx_run_hooks) ? hooks : nullptr;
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

extern "C" void process_refs(entry_ref, BMessage* message, void* reserved) {
    const umx_run_hooks* hooks = hooks_in(reserved);
    umx_progress own_progress{};
    umx_progress& progress = hooks && hooks->progress ? *hooks->progress : own_progress;
    StatusWindow status = show_status_window();
    StatusLabel label(status);
    std::optional<StatusFigure> figure;
    if (long long bytes = 0; total_bytes(message, &bytes))
        figure.emplace(label, count_entries(message), bytes, progress);
    // The settings, read once: nothing below reads them again.
    const ConvertOptions options = options_from_settings();
    AddonSink sink(label, hooks);
    BatchRun run(options, sink, &progress);
    bool done_at_once = false;
    if (options.jobs > 1) {
        try {
            const std::vector<Selected> entries = selected_entries(message);
            if (entries.size() > 1) {
                run.convert_all(entries);
                done_at_once = true;
            }
        } catch (const std::bad_alloc&) {
            // No room to hold the selection: one file after the other.
        }
    }
    int32 index = 0;
    Selected one;
    while (!done_at_once && selected_entry(message, index, &one)) {
        run.convert_one(one, size_t(index));
        ++index;
    }
    if (!done_at_once && index == 0) AlertInf2("Umlautix-AddOn\n\tNo files selected..");
    std::fflush(stdout);
    figure.reset();
    status.window->Lock();
    status.window->Quit();
}

static_assert(std::is_same_v<decltype(&process_refs), umx_process_refs_function>);
