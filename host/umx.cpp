// umx: converts the files named on its command line through the batch
// run it shares with the file manager's add-on (convert/batch_run.h),
// told of each file as a value.  With --gui or --addon it stands in for
// the file manager instead: it puts the files into a message, as the file
// manager does with a selection, loads the add-on image, sets its
// settings and calls its process_refs on a thread of its own, which hands
// the results back through umx_run_hooks.
//
// Standard output carries only the conversion's per-file lines, and
// those only with -v: a run is silent there, as coreutils are on success.  umx's own words
// (usage, errors, reasons, the summary) go to standard error.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/resource.h>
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

#include "quoted.h"
#include "Application.h"
#include "Graphics.h"
#include "Storage.h"
#include "addon_abi.h"
#include "batch_run.h"
#include "convert.h"
#include "convert_options.h"
#include "convert_text.h"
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
#include "version_text.h"
#include "storage/os.h"

// The version is the project's, from CMakeLists.txt alone.
#ifndef UMX_VERSION
#error "UMX_VERSION is set by host/CMakeLists.txt from the project's version"
#endif

namespace {

// The add-on's entry points and settings, found by name in its image.
struct Addon {
    void* handle = nullptr;
    umx_process_refs_function process_refs = nullptr;
    // Optional: without it a signal leaves the steps in work.
    umx_undo_unfinished_function undo_unfinished = nullptr;
    // Optional: without it SIGBUS ends umx.
    umx_replace_lost_pages_function replace_lost_pages = nullptr;
    int32_t* settings[kSettingCount] = {};
};

std::string folder_of_executable() {
    char buf[PATH_MAX];
    ssize_t n = umx::os::readlink("/proc/self/exe", buf, sizeof buf - 1);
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
        if (umx::os::access(c.c_str(), F_OK) == 0) return c;
    return candidates[0];
}

bool load_addon(const std::string& path, Addon& addon) {
    // A path without a slash would make dlopen search the library path.
    std::string p = path.find('/') == std::string::npos ? "./" + path : path;
    addon.handle = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!addon.handle) {
        // The loader's words hold the path as given: quoted where it has
        // a control character, so that it cannot forge a line.
        const std::string why = dlerror();
        std::fprintf(stderr, "umx: cannot load the add-on: %s\n",
                     printable_name(why) ? why.c_str() : quoted(why).c_str());
        return false;
    }
    // What umx calls or sets must be there: a setting that is not there
    // would be ignored without a word.
    auto require = [&](const char* symbol) {
        void* found = dlsym(addon.handle, symbol);
        if (!found) std::fprintf(stderr, "umx: %s has no %s\n", quoted(p).c_str(), symbol);
        return found;
    };
    addon.process_refs = reinterpret_cast<umx_process_refs_function>(require(kProcessRefsSymbol));
    if (!addon.process_refs) return false;
    for (int k = 0; k < kSettingCount; ++k) {
        addon.settings[k] = static_cast<int32_t*>(require(kSettingSymbols[k]));
        if (!addon.settings[k]) return false;
    }
    addon.undo_unfinished = reinterpret_cast<umx_undo_unfinished_function>(
        dlsym(addon.handle, kUndoUnfinishedSymbol));
    addon.replace_lost_pages = reinterpret_cast<umx_replace_lost_pages_function>(
        dlsym(addon.handle, kReplaceLostPagesSymbol));
    return true;
}

// The settings as umx's options give them; no job count given: as many
// files at once as there are processors to run them.
void settings_of(const HostOptions& o, int32_t (&values)[kSettingCount]) {
    for (int k = 0; k < kSettingCount; ++k) values[k] = o.settings[k];
    if (values[kSettingJobs] == 0) values[kSettingJobs] = int32_t(available_threads());
}

// What umx's options ask of the conversion, as one value.
ConvertOptions options_of(const HostOptions& o) {
    int32_t values[kSettingCount];
    settings_of(o, values);
    return options_from_values(values);
}

void apply_settings(const Addon& addon, const HostOptions& o) {
    int32_t values[kSettingCount];
    settings_of(o, values);
    for (int k = 0; k < kSettingCount; ++k) *addon.settings[k] = values[k];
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
bool detect_one(const ConvertOptions& options, const char* path, const std::string& shown,
                bool why, bool json) {
    umx_detection found{};
    entry_ref ref;
    status_t r = get_ref_for_path(path, &ref);
    if (r == B_OK) r = detect_file(conversion_path(ref).c_str(), options, &found);
    if (r != B_OK) {
        std::fprintf(stderr, "umx: cannot read %s: %s\n", quoted(shown).c_str(),
                     status_text(r, "not a readable regular file"));
        return false;
    }
    print_detection(shown, found, why, json);
    return true;
}

int run_detect(const HostOptions& o) {
    const ConvertOptions options = options_of(o);
    int status = 0;
    for (const auto& file : o.files) {
        struct stat st;
        if (!o.recursive || umx::os::lstat(file.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            if (!detect_one(options, file.c_str(), file, o.why, o.json)) status = 1;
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
        select_files({file}, rules, found);
        if (found.failed) status = 1;
        for (const auto& f : found.files)
            if (!detect_one(options, f.c_str(), f, o.why, o.json)) status = 1;
    }
    return status;
}

// The conversion's stop and undo of the steps in work, for the handler below.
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

// `undo`: the run's own (umx_undo_unfinished), or the add-on image's.
void undo_unfinished_on_signals(umx_undo_unfinished_function undo) {
    undo_unfinished = undo;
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

// The conversion's replacement of a mapped file's lost pages, for the
// handler below.
int (*replace_lost_pages)(void*) = nullptr;

// A file cut short by another program while it is mapped raises SIGBUS
// where its lost pages are touched.  The conversion puts zero pages there and
// refuses that file's result, and the run goes on.  A fault anywhere else
// is no such thing: the handler steps aside and the fault, repeated, ends
// umx as it would have.
void on_bus_error(int, siginfo_t* info, void*) {
    if (replace_lost_pages && replace_lost_pages(info->si_addr)) return;
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &fallback, nullptr);
}

// `replace`: the run's own (umx_replace_lost_pages), or the add-on image's.
void survive_lost_pages(umx_replace_lost_pages_function replace) {
    replace_lost_pages = replace;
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

// How umx tells a run's notes on standard error, and what it counts of
// them for the summary: one per run, handed to its sink (or as the
// context of the hooks an add-on image gets), never a global.
class RunTeller {
public:
    explicit RunTeller(Telling told = Telling::kUsual) : telling(told) {}
    // One note of the run, from any thread.
    void tell(const char* path, int32_t kind, int32_t style, const char* text);

    std::unordered_map<std::string, Shown> shown;
    // Which notes of the run are told (the run's -q or -v).
    Telling telling;
    // The run's progress line, while there is one: a note clears it first.
    ProgressLine* progress = nullptr;
    // The files the conversion passed over by their bytes (umx_pass_over),
    // by kind, for the summary.
    int passed_over[kSkipKindCount] = {};
    // The files the conversion passed over because they were no longer
    // what umx selected (kNoteChanged).
    int changed_before_turn = 0;
    // The files converted with stand-ins, for the summary.
    int with_stand_ins = 0;
    // What the notification of a run in a window tells of its failures.
    RunNotification notification;
    // The files that hold LaTeX spellings -m latex would read, for the hint.
    int latex_spellings = 0;
    // The candidates the conversion passed over by their bytes, by index,
    // for -O to copy as they are.
    std::vector<size_t> passed_over_files;

private:
    // A file the conversion passed over by its bytes, for -O's copy.
    void passed_over_file(const std::unordered_map<std::string, Shown>::const_iterator& entry) {
        if (entry != shown.end()) passed_over_files.push_back(entry->second.candidate);
    }
    std::mutex fLock;
};

void RunTeller::tell(const char* path, int32_t kind, int32_t style, const char* text) {
    std::lock_guard<std::mutex> lock(fLock);
    std::unique_lock<std::mutex> line_off;
    if (progress) line_off = progress->pause();
    const auto entry = shown.find(path);
    const std::string name = entry != shown.end() ? entry->second.name : quoted(path);
    const bool in_walk = entry != shown.end() && entry->second.in_walk;
    if (kind == kNoteFailed) {
        std::fprintf(stderr, "umx: %s: %s\n", name.c_str(), text);
        notification.add_failure(name, path, text);
    } else if (kind == kNoteBinary) {
        if (tells_skip(telling, kSkipBinary, in_walk))
            std::fprintf(stderr, "umx: %s is a binary file (%s; use --force), skipped\n",
                         name.c_str(), text);
        ++passed_over[kSkipBinary];
        passed_over_file(entry);
    } else if (kind == kNoteStamped) {
        if (tells_skip(telling, kSkipConverted, in_walk))
            std::fprintf(stderr, "umx: %s already converted (it ends with the stamp; use --force), "
                         "skipped\n", name.c_str());
        ++passed_over[kSkipConverted];
        passed_over_file(entry);
    } else if (kind == kNoteChanged) {
        if (telling != Telling::kFailuresOnly)
            std::fprintf(stderr,
                         "umx: %s changed before its turn (no longer a regular file with "
                         "content), skipped\n",
                         name.c_str());
        ++changed_before_turn;
    } else if (kind == kNoteOtherNames) {
        if (telling != Telling::kFailuresOnly)
            std::fprintf(stderr, "umx: %s has %d other %s, which %s the original\n", name.c_str(),
                         int(style), style == 1 ? "name" : "names", style == 1 ? "keeps" : "keep");
    } else if (kind == kNoteReplaced && telling != Telling::kFailuresOnly) {
        std::fprintf(stderr, "umx: %s: %d %s no UTF-16, written as U+FFFD\n", name.c_str(),
                     int(style), style == 1 ? "character was" : "characters were");
    } else if (kind == kNoteStrayBytes && telling != Telling::kFailuresOnly) {
        std::fprintf(stderr, "umx: %s: %s, read as such\n", name.c_str(), text);
    } else if (kind == kNoteScript && telling != Telling::kFailuresOnly) {
        std::fprintf(stderr, "umx: %s: a script: converted without the stamp\n", name.c_str());
    } else if (kind == kNoteLatexSpellings) {
        ++latex_spellings;
    } else if (kind == kNoteAlreadyUtf8) {
        if (tells_skip(telling, kSkipAlreadyUtf8, in_walk))
            std::fprintf(stderr, "umx: %s is already UTF-8 (use --force), skipped\n", name.c_str());
        ++passed_over[kSkipAlreadyUtf8];
        passed_over_file(entry);
    } else if (kind == kNoteNoSource) {
        if (tells_skip(telling, kSkipNoSource, in_walk))
            std::fprintf(stderr, "umx: %s: %s, skipped\n", name.c_str(), text);
        ++passed_over[kSkipNoSource];
        passed_over_file(entry);
    } else if (kind == kNoteStandIns) {
        if (telling != Telling::kFailuresOnly)
            std::fprintf(stderr, "umx: %s: %s\n", name.c_str(), text);
        ++with_stand_ins;
    } else if (kind == kNoteRemovedTemporary) {
        tell_removed_temporary(name);
    } else if (kind == kNoteImportedInstead && telling != Telling::kFailuresOnly) {
        const char* label = source_label(style);
        while (*label == ' ') ++label;
        std::fprintf(stderr, "umx: %s is %s text, not UTF-8: imported instead of exported\n",
                     name.c_str(), label);
    }
}

// Runs `run` on a thread of its own, as a file manager calls an add-on:
// a signal that ends the run comes to the waiting thread, never in the
// middle of a commit on the converting one.
template <typename Run>
void on_a_thread_of_its_own(Run run) {
    try {
        std::thread(run).join();
    } catch (const std::system_error&) {
        // No thread to be had: the run takes this one.
        run();
    }
}

// The add-on's process_refs, as a file manager calls it, with umx's hooks:
// its notes to `teller`, its counts into `stats` and `progress`; with
// `silenced` its messages go nowhere.  False when standard output could
// not be written (a closed pipe, a full disk), a failure of the run.
bool run_selection(const Addon& addon, bool silenced, BMessage selection, RunTeller& teller,
                   umx_stats* stats, umx_progress* progress) {
    entry_ref here;
    get_ref_for_path(".", &here);
    umx_run_hooks hooks{sizeof(umx_run_hooks), &teller,
                        [](void* context, const char* path, int32_t kind, int32_t style,
                           const char* text) {
                            static_cast<RunTeller*>(context)->tell(path, kind, style, text);
                        },
                        stats, progress};
    {
        std::optional<StdoutSetAside> aside;
        if (silenced) aside.emplace();
        on_a_thread_of_its_own([&] { addon.process_refs(here, &selection, &hooks); });
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// A read-only folder -O makes is held open until the run is done (the
// output folder's finish); a tree of many may need more descriptors than
// the soft limit gives.
void allow_every_descriptor() {
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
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

// The folder `at` that a walk entered, made in -O's folder as the
// folders of its results are (through descriptors, with the mode of the
// folder it mirrors), so that an empty one is there too; told and counted
// in `failed` where it cannot be.
void mirror_folder(OutputDir& into, const FoundAt& at, int& failed) {
    std::string problem;
    if (!into.folder_for(at.top, at.below, problem).empty()) return;
    const std::string shown = at.top + (at.top.back() == '/' ? "" : "/") + at.below;
    std::fprintf(stderr, "umx: %s: %s, not copied into %s\n", quoted(shown).c_str(),
                 problem.c_str(), quoted(into.path()).c_str());
    ++failed;
}

// A walk leaves alone what needs no change; a FILE named is converted as
// asked, unless --leave-utf8 asks the walk's rule.
bool leaves_unchanged(const Candidate& c, const HostOptions& o) {
    return (c.in_walk || o.leave_utf8) && o.settings[kSettingForce] == 0;
}

// umx's side of its own run: each file's lines on standard output where
// -v asks for them, its notes told, its outcome counted.
class TellingSink : public RunSink {
public:
    TellingSink(bool lines, RunTeller& teller, umx_stats& stats)
        : fLines(lines), fTeller(teller), fStats(stats) {}
    void done(size_t, Outcome outcome, FileReport& report) override {
        if (fLines) std::fwrite(report.lines.data(), 1, report.lines.size(), stdout);
        for (const HeldNote& n : report.notes)
            fTeller.tell(n.path.c_str(), n.kind, n.style, n.text.c_str());
        if (outcome == Outcome::kConverted) ++fStats.converted;
        if (outcome == Outcome::kFailed) ++fStats.failed;
    }

private:
    const bool fLines;
    RunTeller& fTeller;
    umx_stats& fStats;
};

// The candidates converted by umx's own run.  False as run_selection.
bool run_candidates(const HostOptions& o, const std::vector<Candidate>& files, RunTeller& teller,
                    umx_stats* stats, umx_progress* progress) {
    std::vector<Selected> entries;
    entries.reserve(files.size());
    for (const Candidate& c : files) entries.push_back({c.ref, c.target_folder, leaves_unchanged(c, o)});
    const ConvertOptions options = options_of(o);
    // The per-file lines are the add-on's protocol with a file manager;
    // on a terminal they are noise unless asked for.
    TellingSink sink(o.verbose, teller, *stats);
    BatchRun run(options, sink, progress);
    on_a_thread_of_its_own([&] { run.convert_all(entries); });
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// Converts the FILEs (and with -r what their folders hold) that are not
// passed over, by umx's own run or, where `addon` is given, by its
// process_refs; -O copies what is; prints the summary, returns the exit
// status.
int convert_files(const Addon* addon, const HostOptions& o) {
    SelectionRules rules = rules_for(o);
    rules.restore_orphans = o.output_dir.empty();
    rules.clear_dead_temporaries = o.output_dir.empty();
    rules.keep_passed_over = !o.output_dir.empty() && !o.only_converted;
    RunTeller told(rules.telling);
    std::optional<OutputDir> into;
    if (!o.output_dir.empty()) {
        into.emplace(o.output_dir);
        std::string problem;
        if (!into->open(problem)) {
            std::fprintf(stderr, "umx: %s\n", problem.c_str());
            return 1;
        }
        allow_every_descriptor();
        rules.not_into = into->identity();
    }
    Candidates candidates = select_candidates(o, rules, into ? &*into : nullptr, true);
    Selection& chosen = candidates.chosen;

    const int refs = int(candidates.files.size());
    for (size_t k = 0; k < candidates.files.size(); ++k) {
        const Candidate& c = candidates.files[k];
        told.shown.emplace(conversion_path(c.ref), Shown{quoted(c.file), c.in_walk, k});
    }
    // Quiet, standard error has the failures alone, not the terminal's
    // status line either.
    if (o.quiet) keep_status_line_off_the_terminal();
    long long bytes = 0;
    for (const Candidate& c : candidates.files) bytes += c.size;
    umx_stats stats{0, 0};
    umx_progress run_progress{0, 0, 0};
    std::optional<ProgressLine> progress;
    if (refs > 0 && progress_line_wanted(o.quiet, o.no_progress)) {
        progress.emplace(refs, bytes, &run_progress);
        told.progress = &*progress;
    }
    // Nothing left to convert: no run, whose empty selection would bring
    // up the no-selection alert.
    bool output_kept = true;
    if (refs > 0 && addon) {
        BMessage selection(B_REFS_RECEIVED);
        for (const Candidate& c : candidates.files) {
            selection.AddRef("refs", &c.ref);
            if (into) selection.AddString(kTargetFolderField, c.target_folder);
            selection.AddString(kLeaveUnchangedField, leaves_unchanged(c, o) ? "1" : "");
        }
        // The status window shows the run's figure, unless told not to.
        if (o.gui && !o.no_progress) selection.AddString(kTotalBytesField, std::to_string(bytes));
        output_kept =
            run_selection(*addon, !o.verbose, std::move(selection), told, &stats, &run_progress);
    } else if (refs > 0) {
        output_kept = run_candidates(o, candidates.files, told, &stats, &run_progress);
    }
    if (progress) {
        // Off the screen before the summary.
        progress->stop();
        told.progress = nullptr;
    }

    // -O mirrors the tree: what the run passed over is copied as it is.
    int copied = 0;
    if (into && !o.only_converted) {
        for (const FoundAt& folder : chosen.folders) mirror_folder(*into, folder, chosen.failed);
        for (size_t k = 0; k < chosen.copies.size(); ++k)
            copy_as_it_is(*into, chosen.copies[k], chosen.copies_at[k].top,
                          chosen.copies_at[k].below, o, copied, chosen.failed);
        for (size_t k : told.passed_over_files) {
            const Candidate& c = candidates.files[k];
            copy_as_it_is(*into, c.file, c.top, c.below, o, copied, chosen.failed);
        }
    }

    int passed_over = 0;
    for (int k = 0; k < kSkipKindCount; ++k) {
        chosen.skipped[k] += told.passed_over[k];
        passed_over += told.passed_over[k];
    }
    const int converted = stats.converted;
    const int changed = told.changed_before_turn;
    // Every file the run was given is converted, failed or passed over
    // with a word; one it says nothing of (an add-on that converts
    // nothing) is a failure, not a file skipped.
    const int untold = refs - converted - stats.failed - passed_over - changed;
    if (untold > 0)
        std::fprintf(stderr, "umx: the add-on neither converted nor passed over %d %s\n", untold,
                     untold == 1 ? "file" : "files");
    const int failed = stats.failed + chosen.failed + std::max(untold, 0);
    const int skipped = chosen.skipped_total() + changed;
    const std::string kinds = skipped_by_kind(chosen, changed);
    const std::string with_stand_ins =
        told.with_stand_ins ? " (" + std::to_string(told.with_stand_ins) + " with stand-ins)" : "";
    const std::string summary = std::to_string(converted) + " converted" + with_stand_ins + ", " +
                                std::to_string(skipped) + " skipped" +
                                (kinds.empty() ? "" : " (" + kinds + ")") +
                                (copied ? ", " + std::to_string(copied) + " copied as they are"
                                        : std::string()) +
                                ", " + std::to_string(failed) + " failed";
    // With -q the exit status tells how the run went.
    if (!o.quiet) std::fprintf(stderr, "umx: %s\n", summary.c_str());
    if (!o.quiet && told.latex_spellings)
        std::fprintf(stderr, "umx: hint: %s\n", latex_hint(told.latex_spellings).c_str());
    if (o.gui) notify_run_end(told.notification, summary, converted, failed);
    if (!output_kept) std::fprintf(stderr, "umx: standard output could not be written\n");
    return failed || !output_kept ? 1 : 0;
}

// For --restore, where a converted file has no record of what it held:
// the backup converted again, without a stamp and with the settings
// given, into a file in memory.
Reconversion reconversion(const HostOptions& given) {
    HostOptions o = given;
    o.settings[kSettingNoStamp] = 1;
    o.settings[kSettingPassOver] = kPassOverNone;
    // As an earlier run may have written it, whatever it holds.
    ConvertOptions options = options_of(o);
    options.unchecked_result = true;
    return [options](int fd, uint64_t* sum, long long* size) {
        const int out = umx::os::memfd_create("umx-restore", MFD_CLOEXEC);
        if (out < 0) return false;
        umx_descriptor_result result{};
        FileReport nothing_told;  // only the sum counts
        struct stat st;
        const bool ok = convert_descriptor(fd, out, "-", options, &result, nothing_told) == B_OK &&
                        !result.binary && !result.not_converted && umx::os::fstat(out, &st) == 0 &&
                        checksum_of(out, -1, sum);
        if (ok) *size = st.st_size;
        umx::os::close(out);
        return ok;
    };
}

// Whether standard input carries data (a pipe, a file, a socket), so
// that umx without a FILE is a filter; a terminal, /dev/null or nothing
// gets the no-selection alert, as a file manager's empty selection does.
bool stdin_carries_data() {
    struct stat st;
    if (umx::os::fstat(STDIN_FILENO, &st) != 0) return false;
    return S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode) || S_ISSOCK(st.st_mode);
}

// umx [OPTIONS] -: standard input converted as a file is, with the same
// detection and settings and without a stamp (there is no name or date to
// record), the result on standard output.  Nothing is named or left in
// $TMPDIR (filter.h).  A failure is told on standard error, with status 1,
// and standard output stays empty.
int run_filter(HostOptions o) {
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
        const char* kind = binary_under(pass_over, head, size, o.settings[kSettingSource]);
        if (kind) problem = binary_words(kind);
        return kind == nullptr;
    };
    // Standard input that the conversion refused, in one line for its one
    // cause; true when it was.  umx converts it itself, whatever image
    // --addon names: no add-on can answer success for a text it did not
    // convert.
    const auto told_not_converted = [&](const umx_descriptor_result& result) {
        if (result.binary)
            std::fprintf(stderr, "umx: %s\n", binary_words(result.binary).c_str());
        else if (result.not_converted)
            std::fprintf(stderr, "umx: standard input: %s, %s\n", result.reason,
                         result.cut_short ? "standard output cut short before it"
                                          : "nothing written");
        return result.binary || result.not_converted;
    };
    o.settings[kSettingNoStamp] = 1;
    const ConvertOptions options = options_of(o);
    // With a stated source, a stream that is no file is translated as it
    // comes, holding nothing (where the options allow it: B_BAD_VALUE,
    // nothing read, else).
    struct stat in;
    if (!o.detect && is_stated_source(o.settings[kSettingSource]) &&
        umx::os::fstat(STDIN_FILENO, &in) == 0 && !S_ISREG(in.st_mode)) {
        umx_descriptor_result result{};
        const int32 r = convert_stream(STDIN_FILENO, STDOUT_FILENO, options, &result);
        if (told_not_converted(result)) return 1;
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
        if (const int32 r = detect_descriptor(stage.input(), options, &found); r != B_OK) {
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
    RunTeller told;
    told.shown.emplace("-", Shown{"standard input"});
    umx_descriptor_result result{};
    FileReport report;
    const int32 r = convert_descriptor(stage.input(), stage.result(), "-", options, &result, report);
    for (const HeldNote& n : report.notes) told.tell(n.path.c_str(), n.kind, n.style, n.text.c_str());
    if (r != B_OK) {
        std::fprintf(stderr, "umx: standard input: cannot be converted (%s), nothing written\n",
                     status_text(r, "refused"));
        return 1;
    }
    if (told_not_converted(result)) return 1;
    if (!stage.copy_result_to(STDOUT_FILENO, problem)) {
        std::fprintf(stderr, "umx: %s\n", problem.c_str());
        return 1;
    }
    if (!o.quiet && told.latex_spellings)
        std::fprintf(stderr, "umx: hint: standard input holds %s\n", kLatexSpellingsWords);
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
    if (!o.list_words.empty()) {
        std::fputs(o.list_words.c_str(), stdout);
        return 0;
    }
    if (o.version) {
        print_version("umx", UMX_VERSION);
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

    // A run with the status window, or of a given image, goes through the
    // add-on's process_refs, as a file manager's; everything else is umx's
    // own.
    std::optional<Addon> addon;
    auto load = [&]() -> bool {
        if (addon) return true;
        addon.emplace();
        if (!load_addon(o.addon.empty() ? default_addon_path() : o.addon, *addon)) return false;
        apply_settings(*addon, o);
        return true;
    };
    if ((o.gui || !o.addon.empty()) && !load()) return 2;
    undo_unfinished_on_signals(addon ? addon->undo_unfinished : umx_undo_unfinished);
    survive_lost_pages(addon ? addon->replace_lost_pages : umx_replace_lost_pages);

    // "-", or no FILE and standard input that carries data: a filter.
    if (o.from_stdin || (o.files.empty() && !o.gui && stdin_carries_data())) return run_filter(o);

    if (o.detect) {
        if (o.files.empty()) {
            std::fprintf(stderr, "umx: no FILE given\n%s", kUsageShort);
            return 2;
        }
        return run_detect(o);
    }

    if (o.survey || o.dry_run) {
        const ConvertOptions options = options_of(o);
        PlanFunctions functions;
        functions.forecast = [options](const char* const* paths, const bool* leave_unchanged,
                                       size_t count, bool stamped_too, FileForecast* out) {
            forecast_files(paths, leave_unchanged, count, options, stamped_too, out);
        };
        functions.ending = [options](int32_t style) { return result_ending(options, style); };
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
        if (!load()) return 2;
        umx_stats none{0, 0};
        RunTeller told;
        run_selection(*addon, o.quiet, BMessage(B_REFS_RECEIVED), told, &none, nullptr);
        std::fprintf(stderr, "umx: no FILE given\n%s", kUsageShort);
        return 2;
    }
    return convert_files(addon ? &*addon : nullptr, o);
}
