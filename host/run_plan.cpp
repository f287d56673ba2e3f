/*
 * Works out the fate of each file of a run before anything is converted. plan_run selects the
 * candidates, has the conversion forecast them in one call, and turns each forecast into a
 * PlannedFile; tally sums the plan, and the survey and the dry run print from it. Files lost
 * during selection are only counted, in the candidates' Selection, while later refusals stand in
 * the PlannedFiles, so the sums must take in both. Candidates, paths, flags and forecasts are
 * matched by index and have to keep one order.
 */
#include "run_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "json.h"
#include "storage/os.h"
#include "passed_over.h"

std::string conversion_path(const entry_ref& ref) {
    BPath path;
    BEntry(&ref).GetPath(&path);
    // A ref whose path cannot be had leaves the BPath unset and Path() null, which must not reach
    // the string's constructor; the caller gets an empty string.
    return path.Path() ? path.Path() : std::string();
}

SelectionRules rules_for(const HostOptions& o) {
    SelectionRules rules;
    rules.recursive = o.recursive;
    rules.force = o.settings[kSettingForce] != 0;
    // Into another folder no backup is made, so none tells of an earlier run.
    rules.backup_naming = o.settings[kSettingNaming] == kNamingBackup && o.output_dir.empty();
    // True only when the result takes the file's own name and no backup is kept; with an output
    // folder both this and backup_naming are false.
    rules.in_place = o.settings[kSettingNaming] != kNamingBackup &&
                     o.settings[kSettingNaming] != kNamingBeside && o.output_dir.empty();
    // Quiet wins when both quiet and verbose are set.
    rules.telling = o.quiet ? Telling::kFailuresOnly : o.verbose ? Telling::kEvery : Telling::kUsual;
    return rules;
}

Candidates select_candidates(const HostOptions& o, const SelectionRules& rules, OutputDir* into,
                             bool make_folders) {
    Candidates out;
    Selection& chosen = out.chosen;
    select_files(o.files, rules, chosen);
    EntryRefMaker refs_for;
    for (size_t i = 0; i < chosen.files.size(); ++i) {
        const std::string& file = chosen.files[i];
        const FoundAt& found = chosen.found_at[i];
        // Filled by position, so the order must follow Candidate's fields. The ref and the target
        // folder start empty, and a non-empty `top` is what marks a file as found by a walk rather
        // than named itself.
        Candidate c{file, {}, {}, !found.top.empty(), found.size, found.top, found.below};
        if (status_t s = refs_for.Make(file.c_str(), &c.ref); s != B_OK) {
            std::fprintf(stderr, "umx: cannot access %s: %s\n", quoted(file).c_str(),
                         status_text(s, "bad name"));
            // A file dropped here never reaches the candidates, so this count is the only trace of
            // it that tally can pick up.
            ++chosen.failed;
            continue;
        }
        if (into) {
            std::string problem;
            // With `make_folders` missing folders are created at this point, before the check for
            // an existing target; plan_run passes false and only has the path worked out.
            c.target_folder = make_folders ? into->folder_for(found.top, found.below, problem)
                                           : into->path_for(found.below);
            if (c.target_folder.empty()) {
                std::fprintf(stderr, "umx: %s: %s, left as it is\n", quoted(file).c_str(),
                             problem.c_str());
                ++chosen.failed;
                continue;
            }
            // A file of that name in the output folder may be the only copy
            // of something: replaced only when asked to.
            const std::string target = c.target_folder + "/" + c.ref.name;
            struct stat st;
            // lstat does not follow a link, so a symbolic link of that name counts as taken even
            // when it points nowhere.
            if (!rules.force && umx::os::lstat(target.c_str(), &st) == 0) {
                if (tells_skip(rules.telling, kSkipTargetExists, c.in_walk))
                    std::fprintf(stderr, "umx: %s: %s exists (use --force), skipped\n",
                                 quoted(file).c_str(), quoted(target).c_str());
                // Counted whether or not the message was told, so the totals do not depend on
                // quiet or verbose.
                ++chosen.skipped[kSkipTargetExists];
                continue;
            }
        }
        out.files.push_back(std::move(c));
    }
    // The candidates hold every path now: the selection's own lists and the
    // identities it looked at would only double what a large tree takes.
    std::vector<std::string>().swap(chosen.files);
    // Swapping with an empty temporary gives the memory back, where clear() would keep the
    // capacity. From here on only the counts in `chosen` are of use; its lists are empty.
    std::vector<FoundAt>().swap(chosen.found_at);
    return out;
}

namespace {

// The folder part of a path as text, without looking at the disk: "x/a.txt" gives "x", "/a.txt"
// gives "/", and "a.txt" gives ".".
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Why this user could not write into the folder `folder` (the nearest
// one there is, for a folder -O would make), or empty.
std::string folder_refusal(std::string folder) {
    struct stat st;
    // Climbs only while the name is missing: for "out/a/b" with just "out" there, it tries
    // "out/a/b", then "out/a", and stops at "out". Another error ends the climb too and is left
    // for the access check to meet. "." and "/" are their own parents in folder_of, so without the
    // last two tests a missing one would loop forever.
    while (umx::os::stat(folder.c_str(), &st) != 0 && errno == ENOENT && folder != "." &&
           folder != "/")
        folder = folder_of(folder);
    // Making a name in a folder takes both write and search permission. AT_EACCESS asks for the
    // effective user, the one whose rights opening a file goes by, not the real one.
    if (umx::os::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return {};
    return "its folder " + quoted(folder) + " is not writable (" + std::strerror(errno) + ")";
}

// The folders whose refusal is known, with it (empty: writable): the
// files of a folder are many, its answer is one.
using FolderRefusals = std::map<std::string, std::string>;

// What the run would do with `c`, of which the add-on found `look`.
PlannedFile plan_one(const Candidate& c, const FileForecast& forecast, const HostOptions& o,
                     const PlanFunctions& conversion, FolderRefusals& refusals) {
    // The checks run in a fixed order and the first that applies gives the reason, so moving one
    // changes what the user is told and how tally sorts the file.
    PlannedFile p;
    p.file = c.file;
    p.bytes = c.size;
    // Both helpers return `p` as filled so far: a refused file still carries its name, its size
    // and whatever was set before the refusal.
    auto fail = [&](std::string why) {
        p.fate = Fate::kFail;
        p.reason = std::move(why);
        return p;
    };
    auto pass_over = [&](SkipKind kind, std::string why) {
        p.fate = Fate::kPassOver;
        p.skipped = kind;
        p.reason = std::move(why);
        return p;
    };
    const umx_look& look = forecast.look;
    const umx_detection& found = look.found;
    // Comes before the findings are used, and before the LaTeX mark is taken over, so a file that
    // could not be read never counts towards the hint.
    if (look.status != B_OK)
        return fail(std::string("cannot be read (") +
                    status_text(look.status, "not a readable regular file") + ")");
    p.latex_spellings = look.latex_spellings != 0;
    const bool force = o.settings[kSettingForce] != 0;
    if (found.binary)
        return pass_over(kSkipBinary, std::string("is a binary file (") + found.binary +
                                          "; use --force)");
    if (!force && look.stamped)
        return pass_over(kSkipConverted, "already converted (it ends with the stamp; use --force)");

    // The conversion's own decision, which the run takes before it writes
    // (forecast_files makes it for every file that gets this far).
    const Conversion& verdict = forecast.verdict;
    // kStandIns is among those that fall to the default: it is judged at the very end, after the
    // folder and the target, so a file with several troubles is reported for the earlier one.
    switch (verdict.status) {
        case TextStatus::kBinary:
            return pass_over(kSkipBinary, std::string("is a binary file (") + verdict.binary +
                                              "; use --force)");
        case TextStatus::kBinaryData:
            return fail("binary data at byte " + std::to_string(verdict.binary_at));
        case TextStatus::kNoSource: return pass_over(kSkipNoSource, kNoSourceWords);
        case TextStatus::kStrayBytes:
            return fail("not converted: " + stray_byte_words(verdict.stray));
        default: break;
    }
    if (verdict.unchanged) return pass_over(kSkipAlreadyUtf8, "is already UTF-8 (use --force)");

    const int32_t naming = o.settings[kSettingNaming];
    // The target folder is set only when an output folder was given, so it also tells which kind
    // of run this is.
    const bool into = !c.target_folder.empty();
    // The conversion opens the file for writing unless its result goes
    // elsewhere, and makes its result in the file's folder or in DIR.
    if (!into && umx::os::faccessat(AT_FDCWD, c.file.c_str(), W_OK, AT_EACCESS) != 0)
        return fail(std::string("cannot be opened for writing (") + std::strerror(errno) + ")");
    const std::string folder = into ? c.target_folder : folder_of(c.file);
    auto known = refusals.find(folder);
    // An empty answer is stored as well and means writable, which is why the entry is looked up
    // rather than its text tested: a thousand files in one folder cost a single check.
    if (known == refusals.end()) known = refusals.emplace(folder, folder_refusal(folder)).first;
    if (!known->second.empty()) return fail(known->second);

    const int32_t stated = o.settings[kSettingSource];
    // A source the user stated overrides what detection found. The rule and the ties are then left
    // unset, since nothing was decided by them, and the file stays out of the list of ties.
    p.style = is_stated_source(stated) ? stated : found.style;
    if (!is_stated_source(stated)) {
        p.rule = found.rule;
        p.tied = tied_styles(found);
    }
    if (into) {
        p.target = c.target_folder + "/" + c.ref.name;
    } else if (naming == kNamingBeside) {
        // The ending depends on the style, so the style has to be settled above first.
        p.target = c.file + conversion.ending(p.style);
        struct stat st;
        // An existing target is a failure here, whereas with an output folder select_candidates
        // has already passed such a file over as a skip.
        if (!force && umx::os::lstat(p.target.c_str(), &st) == 0)
            return fail("target " + quoted(p.target) + " exists");
    } else {
        // The target equals the file both with and without a backup; print_dry_run tells the two
        // apart by whether `backup` is empty.
        p.target = c.file;
        if (naming == kNamingBackup) p.backup = c.file + kBackupSuffix;
    }
    // The last look: nothing is committed that its target does not hold.
    if (verdict.invalid_at >= 0) return fail("not converted: " + invalid_result_words(verdict));
    // An export's characters its set lacks: written as stand-ins, or with
    // --strict the file fails.
    if (verdict.stand_ins.count > 0) {
        const StandInWords said = stand_in_words(verdict.stand_ins);
        const std::string words = said.count + " (first: " + said.first + ")";
        if (verdict.status == TextStatus::kStandIns) return fail("not converted: " + words);
        p.stand_ins = words;
    }
    return p;
}

// The kind of a would-fail reason: its words before the first detail.
std::string failure_kind(const std::string& reason) {
    if (reason.rfind("its folder", 0) == 0) return "folder not writable";
    if (reason.rfind("target", 0) == 0) return "target there";
    if (reason.rfind("cannot be opened for writing", 0) == 0) return "not writable";
    if (reason.rfind("binary data", 0) == 0) return "binary data";
    if (reason.rfind("not converted: UTF-8 with", 0) == 0) return "stray bytes (--strict)";
    if (reason.rfind("not converted: the result", 0) == 0) return "invalid result";
    if (reason.rfind("not converted", 0) == 0) return "stand-ins (--strict)";
    return "cannot be read";
}

}  // namespace

// Digits in groups of three: 11,302.
std::string grouped(long long n) {
    std::string digits = std::to_string(n);
    // Works from the right, so an insertion does not shift the places still to come: "1234567"
    // becomes "1234,567", then "1,234,567". The bound skips a minus sign, so "-123" does not turn
    // into "-,123".
    for (int at = int(digits.size()) - 3; at > (digits[0] == '-' ? 1 : 0); at -= 3)
        digits.insert(size_t(at), ",");
    return digits;
}

std::vector<int32_t> tied_styles(const umx_detection& found) {
    std::vector<int32_t> tied;
    const bool tie = found.rule == kRuleTie || found.rule == kRuleTieLineEnds ||
                     found.rule == kRuleTieBox || found.rule == kRuleTieSigns;
    // Takes the styles that were candidates with exactly as many letters as the chosen one: if
    // styles 2 and 5 both have 40 and 2 was chosen, only 5 is returned. Without a tie rule the
    // loop does not start, and the list is empty.
    for (int32_t s = 0; tie && s < kStyleCount; ++s)
        if (s != found.style && is_stated_source(s) && found.candidate[s] &&
            found.letters[s] == found.letters[found.style])
            tied.push_back(s);
    return tied;
}

std::string latex_hint(long long n) {
    // An empty string means there is nothing to hint at; the verb follows the number, "1 file
    // holds" but "2 files hold".
    if (n <= 0) return {};
    return std::to_string(n) + (n == 1 ? " file holds " : " files hold ") + kLatexSpellingsWords;
}

Tally tally(const RunPlan& plan) {
    Tally t;
    // Starts from what selection passed over, existing targets in the output folder included, and
    // the loop below adds to the same counters.
    for (int k = 0; k < kSkipKindCount; ++k) t.skipped.skipped[k] = plan.candidates.chosen.skipped[k];
    // Entered only when not zero, because a map entry of 0 would still be printed as a row.
    if (plan.candidates.chosen.failed) t.failing["cannot be looked at"] = plan.candidates.chosen.failed;
    for (const PlannedFile& p : plan.files) {
        // Counted before the fate is considered, so files passed over or failing after a
        // successful look are included.
        if (p.latex_spellings) ++t.latex_spellings;
        if (p.fate == Fate::kConvert) {
            // A style met for the first time gets a zeroed pair: the number of files, then their
            // bytes.
            auto& row = t.by_source[p.style];
            ++row.first;
            row.second += p.bytes;
            ++t.converted;
            t.converted_bytes += p.bytes;
            if (!p.stand_ins.empty()) ++t.with_stand_ins;
            // Points into the plan's own list, so the plan must outlive the tally and its files
            // must not be added to or moved meanwhile.
            if (!p.tied.empty()) t.tied.push_back(&p);
        } else if (p.fate == Fate::kPassOver) {
            ++t.skipped.skipped[p.skipped];
        } else {
            ++t.failing[failure_kind(p.reason)];
        }
    }
    // Both totals are summed from their rows, which keeps the printed total in step with the lines
    // above it.
    t.passed_over = t.skipped.skipped_total();
    for (const auto& [kind, n] : t.failing) t.failed += n;
    return t;
}

RunPlan plan_run(const HostOptions& o, const PlanFunctions& conversion) {
    RunPlan plan;
    SelectionRules rules = rules_for(o);
    // The survey's table says what the reasons would be; a dry run tells
    // them as the run would.
    if (o.survey) rules.telling = Telling::kFailuresOnly;
    std::optional<OutputDir> into;
    if (!o.output_dir.empty()) {
        into.emplace(o.output_dir);
        std::string problem;
        // Only looks, so a folder that does not exist yet is fine. One that cannot be used ends
        // the plan with no files and one failure, which makes the dry run's exit status 1.
        if (!into->open(problem, false)) {
            std::fprintf(stderr, "umx: %s\n", problem.c_str());
            ++plan.candidates.chosen.failed;
            return plan;
        }
        // A pointer into `into`, which therefore has to stay alive while the selection uses the
        // rules.
        rules.not_into = into->identity();
    }
    plan.candidates = select_candidates(o, rules, into ? &*into : nullptr, false);
    // The conversion looks at all of them in one call, each folder opened once.
    const std::vector<Candidate>& files = plan.candidates.files;
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const Candidate& c : files) paths.push_back(conversion_path(c.ref));
    std::vector<const char*> names;
    // The pointers are taken only after `paths` is complete: if the vector grew in between, its
    // strings would move, and short ones hold their characters inside themselves.
    for (const std::string& path : paths) names.push_back(path.c_str());
    const bool force = o.settings[kSettingForce] != 0;
    // A plain array, because std::vector<bool> packs its values into bits and has no bool pointer
    // to hand over.
    const std::unique_ptr<bool[]> leave_unchanged(new bool[files.size()]);
    // A file found by a walk may be left alone, while one named by the user may be only when
    // leave_utf8 is set; force switches this off for both.
    for (size_t k = 0; k < files.size(); ++k)
        leave_unchanged[k] = !force && (files[k].in_walk || o.leave_utf8);
    std::vector<FileForecast> forecasts(files.size());
    conversion.forecast(names.data(), leave_unchanged.get(), names.size(), force, forecasts.data());
    // Shared by all files of this plan, so each folder's answer is worked out once and holds for
    // the whole plan.
    FolderRefusals refusals;
    for (size_t k = 0; k < files.size(); ++k)
        plan.files.push_back(plan_one(files[k], forecasts[k], o, conversion, refusals));
    return plan;
}

// Returns 0 even when files would fail, unlike print_dry_run: the failures are part of the table,
// not the outcome of the survey.
int print_survey(const RunPlan& plan, bool json) {
    const Tally t = tally(plan);
    if (json) {
        // The text is built whole and written in one go at the end. `first` is set again for each
        // list, so that a comma goes between entries and none before the first.
        std::string out = "{\"sources\":{";
        bool first = true;
        for (const auto& [style, row] : t.by_source) {
            out += (first ? "" : ",") + json_string(source_word(style)) + ":{\"files\":" +
                   std::to_string(row.first) + ",\"bytes\":" + std::to_string(row.second) + "}";
            first = false;
        }
        out += "},\"passed_over\":{";
        first = true;
        for (int k = 0; k < kSkipKindCount; ++k) {
            if (!t.skipped.skipped[k]) continue;
            out += (first ? "" : ",") + json_string(skip_kind_words(SkipKind(k), 2)) + ":" +
                   std::to_string(t.skipped.skipped[k]);
            first = false;
        }
        out += "},\"would_fail\":{";
        first = true;
        for (const auto& [kind, n] : t.failing) {
            out += (first ? "" : ",") + json_string(kind) + ":" + std::to_string(n);
            first = false;
        }
        // The three fates add up to all files met: 8 to convert, 3 passed over and 1 failing give
        // 12. The bytes are those of the files to convert alone.
        out += "},\"total\":{\"files\":" +
               std::to_string(t.converted + t.passed_over + t.failed) +
               ",\"to_convert\":" + std::to_string(t.converted) +
               ",\"bytes\":" + std::to_string(t.converted_bytes) +
               ",\"passed_over\":" + std::to_string(t.passed_over) +
               ",\"would_fail\":" + std::to_string(t.failed) + "}";
        out += ",\"latex_spellings\":" + std::to_string(t.latex_spellings);
        out += ",\"ties\":[";
        first = true;
        for (const PlannedFile* p : t.tied) {
            // The std::string is needed here: what follows is a literal, and two character
            // pointers cannot be added.
            out += std::string(first ? "" : ",") + "{\"path\":" + json_string(p->file) +
                   ",\"source\":" + json_string(source_word(p->style)) + ",\"try\":[";
            for (size_t k = 0; k < p->tied.size(); ++k)
                out += (k ? "," : "") + json_string(source_word(p->tied[k]));
            out += "]}";
            first = false;
        }
        out += "]}\n";
        std::fputs(out.c_str(), stdout);
        return 0;
    }
    // The widths are repeated in the heading lines and must change together with them. A longer
    // name is not cut but pushes its numbers to the right.
    auto row = [](const std::string& what, long long files, const std::string& bytes) {
        std::printf("%-32s %9s %15s\n", what.c_str(), grouped(files).c_str(), bytes.c_str());
    };
    std::printf("%-32s %9s %15s\n", "source", "files", "bytes");
    for (const auto& [style, r] : t.by_source) row(source_word(style), r.first, grouped(r.second));
    std::printf("%-32s %9s\n", "passed over", "files");
    for (int k = 0; k < kSkipKindCount; ++k)
        if (t.skipped.skipped[k])
            row("  " + std::string(skip_kind_words(SkipKind(k), 2)), t.skipped.skipped[k], "");
    std::printf("%-32s %9s\n", "would fail", "files");
    for (const auto& [kind, n] : t.failing) row("  " + kind, n, "");
    std::printf("%-32s %9s %15s\n", "total", "files", "bytes");
    row("  to convert", t.converted, grouped(t.converted_bytes));
    row("  passed over", t.passed_over, "");
    row("  would fail", t.failed, "");
    // Where the user must decide: what detection took by a tie, and the
    // spellings only -m latex reads.
    if (!t.tied.empty()) {
        std::printf("decided by a tie (umx --detect --why FILE tells more)\n");
        for (const PlannedFile* p : t.tied) {
            std::string tries;
            // Joins the alternatives into words to type, so two tied styles read as "--from A or
            // --from B", each with its source word.
            for (int32_t s : p->tied) tries += std::string(tries.empty() ? "" : " or ") + "--from " + source_word(s);
            std::printf("  %s: %s; try %s\n", quoted(p->file).c_str(),
                        source_word(p->style), tries.c_str());
        }
    }
    if (t.latex_spellings) std::printf("hint: %s\n", latex_hint(t.latex_spellings).c_str());
    return 0;
}

// The lines for each file go to standard output and the summary to standard error, so the list can
// be piped on its own; `quiet` drops only the summary.
int print_dry_run(const RunPlan& plan, bool quiet) {
    for (const PlannedFile& p : plan.files) {
        const std::string name = quoted(p.file);
        const std::string stand_ins = p.stand_ins.empty() ? "" : ", stand-ins for " + p.stand_ins;
        // The order of these tests matters. A refused file may have no target yet, so its fate
        // comes first, and a file with a backup also has its own name as target, so the backup is
        // asked about before that.
        if (p.fate == Fate::kPassOver) {
            std::printf("%s: skipped: %s\n", name.c_str(), p.reason.c_str());
        } else if (p.fate == Fate::kFail) {
            std::printf("%s: would fail: %s\n", name.c_str(), p.reason.c_str());
        } else if (!p.backup.empty()) {
            std::printf("%s (%s): converted, the original kept as %s%s\n", name.c_str(),
                        source_word(p.style), quoted(p.backup).c_str(), stand_ins.c_str());
        } else if (p.target == p.file) {
            std::printf("%s (%s): converted in place%s\n", name.c_str(), source_word(p.style),
                        stand_ins.c_str());
        } else {
            std::printf("%s (%s): converted to %s%s\n", name.c_str(), source_word(p.style),
                        quoted(p.target).c_str(), stand_ins.c_str());
        }
    }
    const Tally t = tally(plan);
    const std::string kinds = skipped_by_kind(t.skipped, 0);
    const std::string with_stand_ins =
        t.with_stand_ins ? " (" + std::to_string(t.with_stand_ins) + " with stand-ins)" : "";
    if (!quiet)
        std::fprintf(stderr,
                     "umx: dry run: %lld to be converted%s, %lld skipped%s, %lld to fail; nothing "
                     "was changed\n",
                     t.converted, with_stand_ins.c_str(), t.passed_over,
                     kinds.empty() ? "" : (" (" + kinds + ")").c_str(), t.failed);
    // Failures during selection count as well, though they have no line in the list above.
    return t.failed ? 1 : 0;
}
