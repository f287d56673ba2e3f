// The files a run takes to the conversion, chosen one way for the run
// itself, for --survey and for --dry-run; and for the last two, what the
// run would do with each, found without changing anything.
#pragma once

#include <functional>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Storage.h"
#include "addon_abi.h"
#include "convert.h"
#include "convert_text.h"
#include "host_options.h"
#include "output_dir.h"
#include "selection.h"

// The path the conversion has for `ref`: the one its BEntry gives it.
std::string conversion_path(const entry_ref& ref);

// The selection rules the options give.
SelectionRules rules_for(const HostOptions& o);

// A file that goes to the conversion: as the user named it (or -r found
// it), its reference, and with -O the folder its result goes into.
struct Candidate {
    std::string file;
    entry_ref ref;
    std::string target_folder;
    bool in_walk = false;
    long long size = 0;
    std::string top, below;  // where it was found (FoundAt), for -O's copy
};

struct Candidates {
    Selection chosen;  // what was passed over or failed before the conversion
    std::vector<Candidate> files;
};

// Selects the FILEs under `rules`, with -O into `into` (null: none), whose
// folders are made with `make_folders` (a run) and only named without (a
// survey, a dry run).  Each entry passed over or failed on the way is told
// by `rules.telling` and counted in `chosen`.
Candidates select_candidates(const HostOptions& o, const SelectionRules& rules, OutputDir* into,
                             bool make_folders);

// What a run would do with one file.
enum class Fate { kConvert, kPassOver, kFail };
struct PlannedFile {
    std::string file;    // as the user named it
    long long bytes = 0;
    Fate fate = Fate::kConvert;
    int32_t style = kStyleNone;  // kConvert: the source it is taken as
    SkipKind skipped = kSkipKindCount;  // kPassOver: why
    std::string reason;  // kPassOver, kFail: the words
    std::string target;  // kConvert: where the result goes
    std::string backup;  // kConvert, with the backup naming: where the file goes
    std::string stand_ins;  // kConvert, an export: what it would write as stand-ins, in words
    int32_t rule = -1;      // kConvert, detected: the rule that decided (DetectRule)
    // kConvert, decided by a tie: the other sources that found as many
    // letters, each one a --from to try.
    std::vector<int32_t> tied;
    bool latex_spellings = false;  // -m latex would read LaTeX spellings in it
};

struct RunPlan {
    Candidates candidates;
    std::vector<PlannedFile> files;
};

// Looks at each candidate as the conversion would (readable, binary,
// converted before, writable, detection) without changing anything.
// What a plan asks of the conversion: what it learns of a list of files,
// each read once (forecast_files, here with the run's leave_unchanged for
// each and whether a file with the stamp is converted too), and the ending
// of a result beside its file for a style.
struct PlanFunctions {
    std::function<void(const char* const* paths, const bool* leave_unchanged, size_t count,
                       bool stamped_too, FileForecast* out)>
        forecast;
    std::function<std::string(int32_t style)> ending;
};
RunPlan plan_run(const HostOptions& o, const PlanFunctions& conversion);

// The counts of a plan, as the run's summary would give them.
struct Tally {
    std::map<int32_t, std::pair<long long, long long>> by_source;  // files, bytes
    Selection skipped;  // by kind: the selection's and the plan's
    std::map<std::string, long long> failing;  // by kind of reason
    long long converted = 0, converted_bytes = 0, passed_over = 0, failed = 0;
    long long with_stand_ins = 0;
    long long latex_spellings = 0;  // files -m latex would read LaTeX spellings in
    std::vector<const PlannedFile*> tied;  // converted by a tie's decision
};

// The sources that found as many letters as the one a tie (DetectRule)
// decided for: each a --from to try.  Empty where no tie decided.
std::vector<int32_t> tied_styles(const umx_detection& found);

// The hint of a run or a survey where `n` files hold LaTeX spellings that
// -m latex would read; empty for none.  The filter says the words after
// "standard input holds".
inline constexpr char kLatexSpellingsWords[] =
    "LaTeX spellings (\"a \"o \"s), which -m latex reads as umlauts";
std::string latex_hint(long long n);
Tally tally(const RunPlan& plan);

// Digits in groups of three: 11,302.
std::string grouped(long long n);

// --survey: prints the table (or with `json` one JSON object) on standard
// output; the exit status.
int print_survey(const RunPlan& plan, bool json);
// --dry-run: each file on standard output with what would happen to it,
// the summary on standard error; the exit status.
int print_dry_run(const RunPlan& plan, bool quiet);
