// umx: the file-manager stand-in.  It puts the files named on its command
// line into a message, as the file manager does with a selection, loads
// the add-on image and calls its process_refs on a thread of its own.  It
// is the one place that sets the conversion settings.
//
// Standard output carries only what the add-on prints, and that only with
// -v: a run is silent there, as coreutils are on success.  umx's own words
// (usage, errors, reasons, the summary) go to standard error.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Application.h"
#include "Graphics.h"
#include "Storage.h"
#include "addon_abi.h"
#include "content_hash.h"
#include "host_options.h"
#include "json.h"
#include "parallel.h"
#include "passed_over.h"
#include "filter.h"
#include "output_dir.h"
#include "progress.h"
#include "restore.h"
#include "run_notification.h"
#include "run_plan.h"
#include "survey_page.h"
#include "selection.h"

// The version is the project's, from CMakeLists.txt alone.
#ifndef UMX_VERSION
#error "UMX_VERSION is set by host/CMakeLists.txt from the project's version"
#endif

namespace {

// The add-on's entry points and data, found by name in its image.
struct Addon {
    void* handle = nullptr;
    umx_process_refs_function process_refs = nullptr;
    umx_detect_function detect = nullptr;  // optional: only --detect needs it
    // Optional: only --survey and --dry-run need it.
    umx_result_ending_function ending = nullptr;
    // Optional: without it --dry-run says nothing of an export's stand-ins.
    umx_stand_ins_function stand_ins = nullptr;
    // Optional: only --survey and --dry-run need it.
    umx_look_at_function look_at = nullptr;
    // Optional: without it a signal leaves the steps in work.
    umx_undo_unfinished_function undo_unfinished = nullptr;
    // Optional: without it SIGBUS ends umx.
    umx_replace_lost_pages_function replace_lost_pages = nullptr;
    // Optional: only the filter (umx -) needs them.
    umx_detect_descriptor_function detect_descriptor = nullptr;
    umx_convert_descriptor_function convert_descriptor = nullptr;
    umx_filter_stream_function convert_stream = nullptr;  // optional: --from streams with it
    int32_t* settings[kSettingCount] = {};
    umx_stats* stats = nullptr;
    const umx_progress* progress = nullptr;  // optional: without it no progress line
    umx_note_function* note = nullptr;
};

std::string folder_of_executable() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = '\0';
    char* slash = std::strrchr(buf, '/');
    if (slash) *slash = '\0';
    return buf;
}

// Beside the executable (the build tree), else where an install puts it.
std::string default_addon_path() {
    const std::string here = folder_of_executable();
    const std::string candidates[] = {
        here + "/umlautix-addon.so",
        here + "/../" UMX_ADDON_INSTALL_DIR "/umlautix-addon.so",
    };
    for (const auto& c : candidates)
        if (access(c.c_str(), F_OK) == 0) return c;
    return candidates[0];
}

bool load_addon(const std::string& path, Addon& addon) {
    // A path without a slash would make dlopen search the library path.
    std::string p = path.find('/') == std::string::npos ? "./" + path : path;
    addon.handle = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!addon.handle) {
        std::fprintf(stderr, "umx: cannot load the add-on: %s\n", dlerror());
        return false;
    }
    // What umx calls, reads or sets must be there: without the counts a
    // run would be reported as nothing converted and nothing failed, and
    // a setting that is not there would be ignored without a word.
    auto require = [&](const char* symbol) {
        void* found = dlsym(addon.handle, symbol);
        if (!found) std::fprintf(stderr, "umx: %s has no %s\n", quoted(p).c_str(), symbol);
        return found;
    };
    addon.process_refs = reinterpret_cast<umx_process_refs_function>(require(kProcessRefsSymbol));
    if (!addon.process_refs) return false;
    addon.stats = static_cast<umx_stats*>(require(kRunStatsSymbol));
    if (!addon.stats) return false;
    addon.note = static_cast<umx_note_function*>(require(kNoteSymbol));
    if (!addon.note) return false;
    for (int k = 0; k < kSettingCount; ++k) {
        addon.settings[k] = static_cast<int32_t*>(require(kSettingSymbols[k]));
        if (!addon.settings[k]) return false;
    }
    addon.detect = reinterpret_cast<umx_detect_function>(dlsym(addon.handle, kDetectSymbol));
    addon.ending =
        reinterpret_cast<umx_result_ending_function>(dlsym(addon.handle, kResultEndingSymbol));
    addon.progress = static_cast<const umx_progress*>(dlsym(addon.handle, kRunProgressSymbol));
    addon.stand_ins = reinterpret_cast<umx_stand_ins_function>(dlsym(addon.handle, kStandInsSymbol));
    addon.look_at = reinterpret_cast<umx_look_at_function>(dlsym(addon.handle, kLookAtSymbol));
    addon.undo_unfinished = reinterpret_cast<umx_undo_unfinished_function>(
        dlsym(addon.handle, kUndoUnfinishedSymbol));
    addon.replace_lost_pages = reinterpret_cast<umx_replace_lost_pages_function>(
        dlsym(addon.handle, kReplaceLostPagesSymbol));
    addon.detect_descriptor = reinterpret_cast<umx_detect_descriptor_function>(
        dlsym(addon.handle, kDetectDescriptorSymbol));
    addon.convert_descriptor = reinterpret_cast<umx_convert_descriptor_function>(
        dlsym(addon.handle, kConvertDescriptorSymbol));
    addon.convert_stream =
        reinterpret_cast<umx_filter_stream_function>(dlsym(addon.handle, kFilterStreamSymbol));
    return true;
}

void apply_settings(const Addon& addon, const HostOptions& o) {
    for (int k = 0; k < kSettingCount; ++k) *addon.settings[k] = o.settings[k];
    // No job count given: as many files at once as there are processors
    // to run them.
    if (o.settings[kSettingJobs] == 0) *addon.settings[kSettingJobs] = int32_t(available_threads());
}

// While alive, standard output goes to /dev/null (the conversion's
// messages, unless -v asks for them); the descriptor it had is kept in held() and put
// back when the object goes.
class StdoutSetAside {
public:
    StdoutSetAside() {
        std::fflush(stdout);
        fHeld = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (fHeld >= 0 && null >= 0) ::dup2(null, STDOUT_FILENO);
        if (null >= 0) ::close(null);
    }
    ~StdoutSetAside() {
        std::fflush(stdout);
        if (fHeld < 0) return;
        ::dup2(fHeld, STDOUT_FILENO);
        ::close(fHeld);
    }
    StdoutSetAside(const StdoutSetAside&) = delete;
    StdoutSetAside& operator=(const StdoutSetAside&) = delete;
    int held() const { return fHeld; }

private:
    int fHeld = -1;
};

// Under the line of --detect: what kind of binary file it is; else each
// candidate with the letters it found ("-" for none), then the rule that
// decided.
void print_why(const umx_detection& found) {
    if (found.binary) {
        std::printf("  binary: %s\n", found.binary);
        return;
    }
    for (int s = 0; s < kStyleCount; ++s) {
        if (!found.candidate[s]) continue;
        std::string letters;
        for (const LetterName& l : kLetterNames) {
            if (!(found.letters[s] & l.bit)) continue;
            if (!letters.empty()) letters += ' ';
            letters += l.name;
        }
        std::printf("  %-6s %s\n", source_word(s), letters.empty() ? "-" : letters.c_str());
    }
    std::printf("  rule:  %s\n", rule_words(found.rule));
}

// --detect --json: one object on a line.
void print_detection_json(const std::string& shown, const umx_detection& found) {
    std::string out = "{\"path\":" + json_string(shown) + ",\"source\":" +
                      json_string(found.binary ? "binary" : source_word(found.style)) +
                      ",\"flags\":" + std::to_string(found.flags);
    if (found.binary) {
        out += ",\"binary\":" + json_string(found.binary);
    } else {
        out += ",\"letters\":{";
        bool first = true;
        for (int s = 0; s < kStyleCount; ++s) {
            if (!found.candidate[s]) continue;
            out += (first ? "" : ",") + json_string(source_word(s)) + ":[";
            bool first_letter = true;
            for (const LetterName& l : kLetterNames) {
                if (!(found.letters[s] & l.bit)) continue;
                out += (first_letter ? "" : ",") + json_string(l.name);
                first_letter = false;
            }
            out += "]";
            first = false;
        }
        out += "},\"rule\":" + json_string(rule_words(found.rule));
        // A tie's decision: the sources that found as many letters, each
        // a --from to try.
        const std::vector<int32_t> tied = tied_styles(found);
        if (!tied.empty()) {
            out += ",\"tie\":[";
            for (size_t k = 0; k < tied.size(); ++k)
                out += (k ? "," : "") + json_string(source_word(tied[k]));
            out += "]";
        }
    }
    out += "}\n";
    std::fputs(out.c_str(), stdout);
}

// What --detect prints for what was found in the file named `shown`: its
// line, with `why` the lines under it; with `json` its object.
void print_detection(const std::string& shown, const umx_detection& found, bool why, bool json) {
    if (json) {
        print_detection_json(shown, found);
        return;
    }
    std::printf("%s\t%s\t%d\n", name_on_stdout(shown).c_str(),
                found.binary ? "binary" : source_word(found.style), int(found.flags));
    if (why) print_why(found);
}

// Prints what detection finds in the file at `path` (named `shown`), or
// on standard error why it cannot be read (then false).  The file is
// found as a conversion finds it (open_folder_of's rule for links in its
// path), so that --detect reads nothing a conversion would refuse.
bool detect_one(const Addon& addon, const char* path, const std::string& shown, bool why,
                bool json) {
    umx_detection found{};
    entry_ref ref;
    status_t r = get_ref_for_path(path, &ref);
    if (r == B_OK) r = addon.detect(conversion_path(ref).c_str(), &found);
    if (r != B_OK) {
        std::fprintf(stderr, "umx: cannot read %s: %s\n", quoted(shown).c_str(),
                     status_text(r, "not a readable regular file"));
        return false;
    }
    print_detection(shown, found, why, json);
    return true;
}

int run_detect(const Addon& addon, const HostOptions& o) {
    if (!addon.detect) {
        std::fprintf(stderr, "umx: the add-on cannot detect\n");
        return 2;
    }
    int status = 0;
    for (const auto& file : o.files) {
        struct stat st;
        if (!o.recursive || ::lstat(file.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            if (!detect_one(addon, file.c_str(), file, o.why, o.json)) status = 1;
            continue;
        }
        // A folder: the files a conversion with -r would take, binary
        // files and files converted before among them.
        SelectionRules rules;
        rules.recursive = true;
        rules.force = true;
        rules.empty_too = true;  // listed as --detect FILE lists them
        rules.telling = Telling::kFailuresOnly;
        Selection found;
        select_file(file, rules, found);
        if (found.failed) status = 1;
        for (const auto& f : found.files)
            if (!detect_one(addon, f.c_str(), f, o.why, o.json)) status = 1;
    }
    return status;
}

// The add-on's stop and undo of the steps in work, for the handler below.
int (*undo_unfinished)(int) = nullptr;

// A signal that ends the run first stops the work (no name changes once
// it is seen; a file's commit in work is waited for) and undoes the steps
// in work: removes the temporary files and moves a source back from its
// backup name (async-signal-safe: unlinkat and renameat2 from fixed
// tables; the progress line is cleared by a write of a fixed text), then ends umx as the signal would have, so the caller sees the
// usual status.  Where it came to a thread in the middle of a commit, that
// thread ends the run once its commit is done.
void end_on_signal(int signal) {
    // The terminal is left with its line clean, as the summary would.
    ProgressLine::clear_for_signal();
    if (undo_unfinished && undo_unfinished(signal)) return;
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    // Delivered when the handler returns, where the signal is unblocked.
    raise(signal);
}

void undo_unfinished_on_signals(const Addon& addon) {
    undo_unfinished = addon.undo_unfinished;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction was = {};
        sigaction(signal, nullptr, &was);
        if (was.sa_handler == SIG_IGN) continue;  // as nohup leaves SIGHUP
        struct sigaction act = {};
        act.sa_handler = end_on_signal;
        // One of them at a time: a second one waits for the first's end.
        sigemptyset(&act.sa_mask);
        for (int other : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&act.sa_mask, other);
        sigaction(signal, &act, nullptr);
    }
}

// The add-on's replacement of a mapped file's lost pages, for the handler
// below.
int (*replace_lost_pages)(void*) = nullptr;

// A file cut short by another program while it is mapped raises SIGBUS
// where its lost pages are touched.  The add-on puts zero pages there and
// refuses that file's result, and the run goes on.  A fault anywhere else
// is no such thing: the handler steps aside and the fault, repeated, ends
// umx as it would have.
void on_bus_error(int, siginfo_t* info, void*) {
    if (replace_lost_pages && replace_lost_pages(info->si_addr)) return;
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &fallback, nullptr);
}

void survive_lost_pages(const Addon& addon) {
    replace_lost_pages = addon.replace_lost_pages;
    if (!replace_lost_pages) return;
    struct sigaction act = {};
    act.sa_sigaction = on_bus_error;
    act.sa_flags = SA_SIGINFO;
    sigemptyset(&act.sa_mask);
    sigaction(SIGBUS, &act, nullptr);
}

// Limits and lost readers end nothing: past a file-size limit a write
// fails with EFBIG, which fails that one file, and once standard output
// has no reader its writes fail with EPIPE while the conversions go on
// and the summary still reaches standard error.
void keep_going_past_limits() {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

// How the notes name each file ('a.txt' as the user gave it, or
// "standard input"), and whether -r found it, by the path the conversion
// has for it; filled before the run, only read during it.
struct Shown {
    std::string name;
    bool in_walk = false;
    size_t candidate = 0;  // its index among the run's candidates
};
std::unordered_map<std::string, Shown> g_shown;
// Which notes of the run are told (the run's -q or -v); set before it.
Telling g_telling = Telling::kUsual;
// The run's progress line, while there is one: a note clears it first.
ProgressLine* g_progress = nullptr;
std::mutex g_note_lock;
// The files the conversion passed over by their bytes (umx_pass_over), by
// kind, for the summary.
int g_passed_over[kSkipKindCount] = {};
// The files the conversion passed over because they were no longer what
// umx selected (kNoteChanged).
int g_changed_before_turn = 0;
// The files converted with stand-ins, for the summary.
int g_with_stand_ins = 0;
// What the notification of a run in a window tells of its failures.
RunNotification g_notification;
// The files that hold LaTeX spellings -m latex would read, for the hint.
int g_latex_spellings = 0;
// The candidates the conversion passed over by their bytes, by index, for
// -O to copy as they are.
std::vector<size_t> g_passed_over_files;

// A file the conversion passed over by its bytes, for -O's copy.
void passed_over_file(const std::unordered_map<std::string, Shown>::const_iterator& shown) {
    if (shown != g_shown.end()) g_passed_over_files.push_back(shown->second.candidate);
}

void tell(const char* path, int32_t kind, int32_t style, const char* text) {
    std::lock_guard<std::mutex> lock(g_note_lock);
    std::unique_lock<std::mutex> line_off;
    if (g_progress) line_off = g_progress->pause();
    const auto shown = g_shown.find(path);
    const std::string name = shown != g_shown.end() ? shown->second.name : quoted(path);
    const bool in_walk = shown != g_shown.end() && shown->second.in_walk;
    if (kind == kNoteFailed) {
        std::fprintf(stderr, "umx: %s: %s\n", name.c_str(), text);
        g_notification.add_failure(name, path, text);
    } else if (kind == kNoteBinary) {
        if (tells_skip(g_telling, kSkipBinary, in_walk))
            std::fprintf(stderr, "umx: %s is a binary file (%s; use --force), skipped\n",
                         name.c_str(), text);
        ++g_passed_over[kSkipBinary];
        passed_over_file(shown);
    } else if (kind == kNoteStamped) {
        if (tells_skip(g_telling, kSkipConverted, in_walk))
            std::fprintf(stderr, "umx: %s already converted (it ends with the stamp; use --force), "
                         "skipped\n", name.c_str());
        ++g_passed_over[kSkipConverted];
        passed_over_file(shown);
    } else if (kind == kNoteChanged) {
        if (g_telling != Telling::kFailuresOnly)
            std::fprintf(stderr,
                         "umx: %s changed before its turn (no longer a regular file with "
                         "content), skipped\n",
                         name.c_str());
        ++g_changed_before_turn;
    } else if (kind == kNoteOtherNames) {
        if (g_telling != Telling::kFailuresOnly)
            std::fprintf(stderr, "umx: %s has %d other %s, which %s the original\n", name.c_str(),
                         int(style), style == 1 ? "name" : "names", style == 1 ? "keeps" : "keep");
    } else if (kind == kNoteReplaced && g_telling != Telling::kFailuresOnly) {
        std::fprintf(stderr, "umx: %s: %d %s no UTF-16, written as U+FFFD\n", name.c_str(),
                     int(style), style == 1 ? "character was" : "characters were");
    } else if (kind == kNoteStrayBytes && g_telling != Telling::kFailuresOnly) {
        std::fprintf(stderr, "umx: %s: %s, read as such\n", name.c_str(), text);
    } else if (kind == kNoteScript && g_telling != Telling::kFailuresOnly) {
        std::fprintf(stderr, "umx: %s: a script: converted without the stamp\n", name.c_str());
    } else if (kind == kNoteLatexSpellings) {
        ++g_latex_spellings;
    } else if (kind == kNoteAlreadyUtf8) {
        if (tells_skip(g_telling, kSkipAlreadyUtf8, in_walk))
            std::fprintf(stderr, "umx: %s is already UTF-8 (use --force), skipped\n", name.c_str());
        ++g_passed_over[kSkipAlreadyUtf8];
        passed_over_file(shown);
    } else if (kind == kNoteNoSource) {
        if (tells_skip(g_telling, kSkipNoSource, in_walk))
            std::fprintf(stderr, "umx: %s: %s, skipped\n", name.c_str(), text);
        ++g_passed_over[kSkipNoSource];
        passed_over_file(shown);
    } else if (kind == kNoteStandIns) {
        if (g_telling != Telling::kFailuresOnly)
            std::fprintf(stderr, "umx: %s: %s\n", name.c_str(), text);
        ++g_with_stand_ins;
    } else if (kind == kNoteRemovedTemporary) {
        std::fprintf(stderr, "umx: removed %s, a temporary file of a run that no longer exists\n",
                     name.c_str());
    } else if (kind == kNoteImportedInstead && g_telling != Telling::kFailuresOnly) {
        const char* label = source_label(style);
        while (*label == ' ') ++label;
        std::fprintf(stderr, "umx: %s is %s text, not UTF-8: imported instead of exported\n",
                     name.c_str(), label);
    }
}

// The add-on's process_refs on a thread of its own, as a file manager
// calls it; with `silenced` its messages go nowhere.  False when standard
// output could not be written (a closed pipe, a full disk), a failure of
// the run.
bool run_selection(const Addon& addon, bool silenced, BMessage selection) {
    entry_ref here;
    get_ref_for_path(".", &here);
    *addon.note = tell;
    auto run = [&] { addon.process_refs(here, &selection, nullptr); };
    {
        std::optional<StdoutSetAside> aside;
        if (silenced) aside.emplace();
        try {
            std::thread(run).join();
        } catch (const std::system_error&) {
            // No thread to be had: the run takes this one.
            run();
        }
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// The entry `file` (as the user named it or -r found it, below `top` in
// `below`) copied as it is into -O's folder; counted in `copied`, or told
// and counted in `failed`.  An entry there already stays, unless --force.
void copy_as_it_is(OutputDir& into, const std::string& file, const std::string& top,
                   const std::string& below, const HostOptions& o, int& copied, int& failed) {
    BDirectory folder;
    std::string leaf;
    std::string problem;
    const status_t opened = open_folder_of(file, &folder, &leaf);
    const OutputDir::Copied done =
        opened != B_OK ? OutputDir::Copied::kFailed
                       : into.copy_in(top, below, folder.FD(), leaf,
                                      o.settings[kSettingForce] != 0, problem);
    if (opened != B_OK) problem = status_text(opened, "cannot be opened");
    if (done == OutputDir::Copied::kCopied) ++copied;
    if (done != OutputDir::Copied::kFailed) return;
    std::fprintf(stderr, "umx: %s: %s, not copied into %s\n", quoted(file).c_str(),
                 problem.c_str(), quoted(into.path()).c_str());
    ++failed;
}

// Converts the FILEs (and with -r what their folders hold) that are not
// passed over; -O copies what is; prints the summary, returns the exit
// status.
int convert_files(const Addon& addon, const HostOptions& o) {
    SelectionRules rules = rules_for(o);
    rules.restore_orphans = o.output_dir.empty();
    rules.keep_passed_over = !o.output_dir.empty() && !o.only_converted;
    g_telling = rules.telling;
    std::optional<OutputDir> into;
    if (!o.output_dir.empty()) {
        into.emplace(o.output_dir);
        std::string problem;
        if (!into->open(problem)) {
            std::fprintf(stderr, "umx: %s\n", problem.c_str());
            return 1;
        }
        rules.not_into = into->identity();
    }
    Candidates candidates = select_candidates(o, rules, into ? &*into : nullptr, true);
    Selection& chosen = candidates.chosen;

    BMessage selection(B_REFS_RECEIVED);
    const int refs = int(candidates.files.size());
    for (size_t k = 0; k < candidates.files.size(); ++k) {
        const Candidate& c = candidates.files[k];
        g_shown.emplace(conversion_path(c.ref), Shown{quoted(c.file), c.in_walk, k});
        selection.AddRef("refs", &c.ref);
        if (into) selection.AddString(kTargetFolderField, c.target_folder);
        // A walk leaves alone what needs no change; a FILE named is
        // converted as asked, unless --leave-utf8 asks the walk's rule.
        selection.AddString(kLeaveUnchangedField,
                            (c.in_walk || o.leave_utf8) && o.settings[kSettingForce] == 0 ? "1" : "");
    }
    // Quiet, standard error has the failures alone, not the terminal's
    // status line either.
    if (o.quiet) keep_status_line_off_the_terminal();
    long long bytes = 0;
    for (const Candidate& c : candidates.files) bytes += c.size;
    // The status window shows the run's figure, unless told not to.
    if (o.gui && !o.no_progress) selection.AddString(kTotalBytesField, std::to_string(bytes));
    std::optional<ProgressLine> progress;
    if (refs > 0 && addon.progress && progress_line_wanted(o.quiet, o.no_progress)) {
        progress.emplace(refs, bytes, addon.progress);
        g_progress = &*progress;
    }
    // Nothing left to convert: no run, whose empty selection would bring
    // up the no-selection alert.
    // The per-file messages are the add-on's protocol with a file
    // manager; on a terminal they are noise unless asked for.
    const bool output_kept =
        refs == 0 || run_selection(addon, !o.verbose, std::move(selection));
    if (progress) {
        // Off the screen before the summary.
        progress->stop();
        g_progress = nullptr;
    }

    // -O mirrors the tree: what the run passed over is copied as it is.
    int copied = 0;
    if (into && !o.only_converted) {
        for (size_t k = 0; k < chosen.copies.size(); ++k)
            copy_as_it_is(*into, chosen.copies[k], chosen.copies_at[k].top,
                          chosen.copies_at[k].below, o, copied, chosen.failed);
        for (size_t k : g_passed_over_files) {
            const Candidate& c = candidates.files[k];
            copy_as_it_is(*into, c.file, c.top, c.below, o, copied, chosen.failed);
        }
    }

    int passed_over = 0;
    for (int k = 0; k < kSkipKindCount; ++k) {
        chosen.skipped[k] += g_passed_over[k];
        passed_over += g_passed_over[k];
    }
    const int converted = addon.stats->converted;
    const int changed = g_changed_before_turn;
    // Every file the add-on was given is converted, failed or passed over
    // with a word; one it says nothing of (an add-on that converts
    // nothing) is a failure, not a file skipped.
    const int untold = refs - converted - addon.stats->failed - passed_over - changed;
    if (untold > 0)
        std::fprintf(stderr, "umx: the add-on neither converted nor passed over %d %s\n", untold,
                     untold == 1 ? "file" : "files");
    const int failed = addon.stats->failed + chosen.failed + std::max(untold, 0);
    const int skipped = chosen.skipped_total() + changed;
    const std::string kinds = skipped_by_kind(chosen, changed);
    const std::string with_stand_ins =
        g_with_stand_ins ? " (" + std::to_string(g_with_stand_ins) + " with stand-ins)" : "";
    const std::string summary = std::to_string(converted) + " converted" + with_stand_ins + ", " +
                                std::to_string(skipped) + " skipped" +
                                (kinds.empty() ? "" : " (" + kinds + ")") +
                                (copied ? ", " + std::to_string(copied) + " copied as they are"
                                        : std::string()) +
                                ", " + std::to_string(failed) + " failed";
    // With -q the exit status tells how the run went.
    if (!o.quiet) std::fprintf(stderr, "umx: %s\n", summary.c_str());
    if (!o.quiet && g_latex_spellings)
        std::fprintf(stderr, "umx: hint: %s\n", latex_hint(g_latex_spellings).c_str());
    if (o.gui) notify_run_end(g_notification, summary, converted, failed);
    if (!output_kept) std::fprintf(stderr, "umx: standard output could not be written\n");
    return failed || !output_kept ? 1 : 0;
}

// For --restore, where a converted file has no record of what it held:
// the backup converted again, without a stamp and with the settings
// given, into a file in memory.  The add-on is loaded at the first such
// file, and only then.
Reconversion reconversion(const HostOptions& given) {
    struct Loaded {
        bool tried = false, ready = false;
        Addon addon;
    };
    auto loaded = std::make_shared<Loaded>();
    return [loaded, given](int fd, uint64_t* sum, long long* size) {
        Loaded& l = *loaded;
        if (!l.tried) {
            l.tried = true;
            HostOptions o = given;
            o.settings[kSettingNoStamp] = 1;
            o.settings[kSettingPassOver] = kPassOverNone;
            l.ready = load_addon(o.addon.empty() ? default_addon_path() : o.addon, l.addon) &&
                      l.addon.convert_descriptor;
            if (l.ready) {
                apply_settings(l.addon, o);
                *l.addon.note = nullptr;  // nothing of it is told: only the sum counts
            }
        }
        if (!l.ready) return false;
        const int out = ::memfd_create("umx-restore", MFD_CLOEXEC);
        if (out < 0) return false;
        umx_descriptor_result result{};
        struct stat st;
        const bool ok = l.addon.convert_descriptor(fd, out, "-", &result) == B_OK &&
                        !result.binary && !result.not_converted && ::fstat(out, &st) == 0 &&
                        checksum_of(out, -1, sum);
        if (ok) *size = st.st_size;
        ::close(out);
        return ok;
    };
}

// Whether standard input carries data (a pipe, a file, a socket), so
// that umx without a FILE is a filter; a terminal, /dev/null or nothing
// gets the no-selection alert, as a file manager's empty selection does.
bool stdin_carries_data() {
    struct stat st;
    if (::fstat(STDIN_FILENO, &st) != 0) return false;
    return S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode) || S_ISSOCK(st.st_mode);
}

// umx [OPTIONS] -: standard input converted as a file is, with the same
// detection and settings and without a stamp (there is no name or date to
// record), the result on standard output.  Nothing is named or left in
// $TMPDIR (filter.h).  A failure is told on standard error, with status 1,
// and standard output stays empty.
int run_filter(const Addon& addon, HostOptions o) {
    if (!addon.convert_descriptor || !addon.detect_descriptor) {
        std::fprintf(stderr, "umx: the add-on cannot convert standard input\n");
        return 2;
    }
    const int32_t pass_over = o.settings[kSettingPassOver];
    const auto binary_words = [](const char* kind) {
        return std::string("standard input is a binary file (") + kind +
               "; use --force), nothing written";
    };
    // What the first block shows at once; the rest is for the conversion,
    // which sees the whole.  Where more may follow, NULs up to the block's
    // end are no padding known to end the text: an endless NUL stream
    // (/dev/zero) is refused before it is copied.
    const auto head_check = [&](const std::string& head, bool complete, std::string& problem) {
        const unsigned long long size = complete ? head.size() : head.size() + 1;
        const char* kind = binary_under(pass_over, head, size);
        if (kind) problem = binary_words(kind);
        return kind == nullptr;
    };
    // Standard input that the conversion refused, in one line for its one
    // cause; true when it was.
    // An add-on that returns success without counting a conversion
    // converted nothing: its empty or partial output is no result.
    const int32_t converted_before = addon.stats->converted;
    const auto told_not_converted = [&](const umx_descriptor_result& result, int32 status) {
        if (result.binary)
            std::fprintf(stderr, "umx: %s\n", binary_words(result.binary).c_str());
        else if (result.not_converted)
            std::fprintf(stderr, "umx: standard input: %s, nothing written\n", result.reason);
        else if (status == B_OK && addon.stats->converted == converted_before)
            std::fprintf(stderr, "umx: standard input: the add-on converted nothing\n");
        else
            return false;
        return true;
    };
    o.settings[kSettingNoStamp] = 1;
    apply_settings(addon, o);
    // With a stated source, a stream that is no file is translated as it
    // comes, holding nothing (where the add-on can: B_BAD_VALUE, nothing
    // read, else).
    struct stat in;
    if (!o.detect && addon.convert_stream && is_stated_source(o.settings[kSettingSource]) &&
        ::fstat(STDIN_FILENO, &in) == 0 && !S_ISREG(in.st_mode)) {
        umx_descriptor_result result{};
        const int32 r = addon.convert_stream(STDIN_FILENO, STDOUT_FILENO, &result);
        if (told_not_converted(result, r)) return 1;
        if (r != B_BAD_VALUE) {
            if (r == B_OK) return 0;
            std::fprintf(stderr, "umx: standard input: cannot be converted (%s)\n",
                         status_text(r, "refused"));
            return 1;
        }
    }
    FilterStage stage;
    std::string problem;
    if (!stage.take_stdin(problem, head_check)) {
        std::fprintf(stderr, "umx: %s\n", problem.c_str());
        return 1;
    }
    if (stage.size() == 0) return 0;  // nothing in, nothing out
    if (o.detect) {
        umx_detection found{};
        if (const int32 r = addon.detect_descriptor(stage.input(), &found); r != B_OK) {
            std::fprintf(stderr, "umx: cannot read standard input: %s\n",
                         status_text(r, "not readable"));
            return 1;
        }
        print_detection("-", found, o.why, o.json);
        return 0;
    }
    if (!stage.open_result(problem)) {
        std::fprintf(stderr, "umx: %s\n", problem.c_str());
        return 1;
    }
    // Its notes, under the name "-", say "standard input".
    g_shown.emplace("-", Shown{"standard input"});
    *addon.note = tell;
    umx_descriptor_result result{};
    if (const int32 r = addon.convert_descriptor(stage.input(), stage.result(), "-", &result);
        r != B_OK) {
        std::fprintf(stderr, "umx: standard input: cannot be converted (%s), nothing written\n",
                     status_text(r, "refused"));
        return 1;
    }
    if (told_not_converted(result, B_OK)) return 1;
    if (!stage.copy_result_to(STDOUT_FILENO, problem)) {
        std::fprintf(stderr, "umx: %s\n", problem.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    keep_going_past_limits();
    HostOptions o;
    std::string problem;
    if (!parse_host_options(argc, argv, o, problem)) {
        std::fprintf(stderr, "umx: %s\n%s", problem.c_str(), kUsageShort);
        return 2;
    }
    if (o.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (o.version) {
        std::printf("%s\n", UMX_VERSION);
        return 0;
    }

    if (o.quiet && o.verbose) {
        std::fprintf(stderr, "umx: -q and -v do not go together\n%s", kUsageShort);
        return 2;
    }
    if (o.json && !o.detect && !o.survey) {
        std::fprintf(stderr, "umx: --json goes with --detect or --survey\n%s", kUsageShort);
        return 2;
    }
    if (o.survey || o.dry_run) {
        const char* problem = o.survey && o.dry_run ? "and --dry-run do not go together"
                              : o.from_stdin        ? "takes FILEs, not standard input (-)"
                              : o.restore           ? "does not go with --restore"
                              : o.detect            ? "does not go with --detect"
                              : o.files.empty()     ? "needs a FILE"
                                                    : nullptr;
        if (problem) {
            std::fprintf(stderr, "umx: %s %s\n%s", o.survey ? "--survey" : "--dry-run", problem,
                         kUsageShort);
            return 2;
        }
    }
    if (!o.html.empty() && (!o.survey || o.json)) {
        std::fprintf(stderr, "umx: --html goes with --survey, without --json\n%s", kUsageShort);
        return 2;
    }
    if (o.why && !o.detect) {
        std::fprintf(stderr, "umx: --why goes with --detect\n%s", kUsageShort);
        return 2;
    }

    if (!o.output_dir.empty()) {
        const char* problem =
            o.from_stdin ? "takes FILEs, not standard input (-)"
            : o.restore  ? "does not go with --restore"
            : o.detect   ? "does not go with --detect"
            : o.settings[kSettingNaming] != kNamingBackup
                ? "does not go with --naming: the result takes the FILE's name in DIR"
                : nullptr;
        if (problem) {
            std::fprintf(stderr, "umx: -O %s\n%s", problem, kUsageShort);
            return 2;
        }
    }
    // A restore is renames alone: it needs nothing of the add-on.
    if (o.restore) {
        const char* problem = o.from_stdin     ? "takes FILEs, not standard input (-)"
                              : o.detect        ? "does not go with --detect"
                              : o.files.empty() ? "needs a FILE"
                                                : nullptr;
        if (problem) {
            std::fprintf(stderr, "umx: --restore %s\n%s", problem, kUsageShort);
            return 2;
        }
        return restore_files(o.files, o.recursive, o.settings[kSettingForce] != 0,
                             reconversion(o));
    }

    if (o.gui) use_graphical_interface();  // no display: the terminal, silently

    Addon addon;
    if (!load_addon(o.addon.empty() ? default_addon_path() : o.addon, addon)) return 2;
    apply_settings(addon, o);
    undo_unfinished_on_signals(addon);
    survive_lost_pages(addon);

    // "-", or no FILE and standard input that carries data: a filter.
    if (o.from_stdin || (o.files.empty() && !o.gui && stdin_carries_data()))
        return run_filter(addon, o);

    if (o.detect) {
        if (o.files.empty()) {
            std::fprintf(stderr, "umx: no FILE given\n%s", kUsageShort);
            return 2;
        }
        return run_detect(addon, o);
    }

    if (o.survey || o.dry_run) {
        if (!addon.look_at || !addon.ending) {
            std::fprintf(stderr, "umx: the add-on cannot detect\n");
            return 2;
        }
        // The survey looks at what a file is, not at what its conversion
        // would write: no export's stand-ins, which would cost a
        // conversion of each file.
        const PlanFunctions functions{addon.look_at, addon.ending,
                                      o.survey ? nullptr : addon.stand_ins};
        const RunPlan plan = plan_run(o, functions);
        if (!o.html.empty()) {
            std::string problem;
            if (!write_survey_page(plan, o.html, "Umlautix survey", &problem)) {
                std::fprintf(stderr, "umx: %s\n", problem.c_str());
                return 1;
            }
            return 0;
        }
        return o.survey ? print_survey(plan, o.json) : print_dry_run(plan, o.quiet);
    }
    if (o.files.empty() && !o.gui && ::isatty(STDIN_FILENO)) {
        // Someone at a terminal who typed `umx` alone wants to know how it
        // is used, not a dialog box that waits for Enter.
        std::fprintf(stderr, "umx: no FILE given\n%s%s", kSynopsis, kUsageShort);
        return 2;
    }
    if (o.files.empty()) {
        // The add-on's own answer to an empty selection: the alert.
        run_selection(addon, o.quiet, BMessage(B_REFS_RECEIVED));
        std::fprintf(stderr, "umx: no FILE given\n%s", kUsageShort);
        return 2;
    }
    return convert_files(addon, o);
}
