/*
 * Turns a run plan into one HTML page held in memory, then puts it on disk under its final name in
 * a single rename. write_survey_page() has page() build the whole text from the plan and its
 * tally() before it creates a file. page() appends its sections in reading order and gathers
 * counts into parallel vectors of labels, values and texts, which bar_chart() draws as SVG.
 * Reasons and other words from the plan pass through escaped(), file and folder names through
 * name_of(), before they join the markup.
 */
#include "survey_page.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "quoted.h"
#include "storage/os.h"

namespace {

// Text for the page: every name goes through quoted() first (control
// characters and malformed UTF-8 as the shell writes them), then the
// characters HTML gives a meaning.
std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the & of an entity just written is not escaped again: "a<b"
    // gives "a&lt;b". Bytes of multi-byte UTF-8 characters match no case and are copied unchanged.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// quoted() has to run first, as the quotes it may add are themselves characters that escaped()
// must turn into entities.
std::string name_of(const std::string& file) { return escaped(quoted(file)); }

// The direct parent as written, without asking the file system: "a/b/c.txt" gives "a/b", "c.txt"
// gives "." and "/c.txt" gives "/". The "." matters to write_survey_page(), which appends "/" and
// a name: an empty string would lead to the root folder.
std::string folder_of(const std::string& file) {
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

std::string bytes_text(long long bytes) {
    static const struct {
        double size;
        const char* unit;
    } kUnits[] = {{1e9, "GB"}, {1e6, "MB"}, {1e3, "kB"}};
    // Largest unit first, so the first one that fits is taken: 1,500 is below 1e9 and 1e6 and
    // becomes "1.5 kB", while 999 fits none and falls through to plain bytes.
    for (const auto& u : kUnits) {
        if (double(bytes) < u.size) continue;
        char text[32];
        std::snprintf(text, sizeof text, "%.1f %s", double(bytes) / u.size, u.unit);
        return text;
    }
    return grouped(bytes) + " bytes";
}

// One bar chart as inline SVG: a row per label, each with its bars (one
// per series, drawn side by side as parts of the row's width when
// `stacked`, else one under the other), scaled to the largest value of
// each series (or of the stacked sums).
struct Series {
    const char* name;
    const char* css;  // the class that colours it
    // Parallel to `texts` and to the chart's labels: bar_chart() reads one entry of each per label
    // without checking the sizes.
    std::vector<long long> values;
    std::vector<std::string> texts;  // what each bar says
};

// Works in two passes: the first finds the largest values, the second draws against them. `labels`
// go into the SVG as they are, so the caller must have escaped them; the title, series names and
// texts are escaped here and must come in plain.
std::string bar_chart(const char* title, const std::vector<std::string>& labels,
                      const std::vector<Series>& series, bool stacked) {
    constexpr int kLabelWidth = 260, kBarWidth = 420, kBarHeight = 16, kGap = 10, kTextWidth = 150;
    const int bars_in_row = stacked ? 1 : int(series.size());
    // Each bar takes 18 units and each row 10 more: 28 for a stacked row, 46 for two series one
    // under the other. The 34 added to the height covers the legend's 26 above the first row and 8
    // below the last.
    const int row_height = bars_in_row * (kBarHeight + 2) + kGap;
    const int height = int(labels.size()) * row_height + 34;
    const int width = kLabelWidth + kBarWidth + kTextWidth;
    // One maximum per series, because unlike units share a chart: measured against byte counts,
    // file counts would shrink to nothing.
    std::vector<long long> most(series.size(), 0);
    long long most_sum = 0;
    for (size_t r = 0; r < labels.size(); ++r) {
        long long sum = 0;
        for (size_t s = 0; s < series.size(); ++s) {
            most[s] = std::max(most[s], series[s].values[r]);
            sum += series[s].values[r];
        }
        most_sum = std::max(most_sum, sum);
    }
    std::string svg = "<svg role=\"img\" class=\"chart\" viewBox=\"0 0 " + std::to_string(width) +
                      " " + std::to_string(height) + "\" width=\"" + std::to_string(width) +
                      "\" height=\"" + std::to_string(height) +
                      "\"><title>" + escaped(title) +
                      "</title>";
    // The legend.
    int x = kLabelWidth;
    for (const Series& s : series) {
        svg += "<rect class=\"" + std::string(s.css) + "\" x=\"" + std::to_string(x) +
               "\" y=\"4\" width=\"12\" height=\"12\"/><text x=\"" + std::to_string(x + 16) +
               "\" y=\"15\">" + escaped(s.name) + "</text>";
        // SVG does not flow text, so the next legend entry is placed by an estimate of 9 units a
        // character: "files" takes 16 + 45 + 20 = 81, which puts the second entry at 341.
        x += 16 + 9 * int(std::strlen(s.name)) + 20;
    }
    for (size_t r = 0; r < labels.size(); ++r) {
        const int top = 26 + int(r) * row_height;
        svg += "<text class=\"label\" x=\"" + std::to_string(kLabelWidth - 8) + "\" y=\"" +
               std::to_string(top + kBarHeight - 3) + "\" text-anchor=\"end\">" + labels[r] +
               "</text>";
        int left = kLabelWidth;
        std::string said;
        for (size_t s = 0; s < series.size(); ++s) {
            const long long v = series[s].values[r];
            const long long scale = stacked ? most_sum : most[s];
            // Rounded to the nearest unit: 5 of at most 12 gives 175 of the 420. Going to double
            // before multiplying keeps large byte counts from overflowing, and a scale of 0 (all
            // values zero) gives length 0 instead of a division by zero.
            const int length = scale > 0 ? int(double(v) * kBarWidth / double(scale) + 0.5) : 0;
            const int y = stacked ? top : top + int(s) * (kBarHeight + 2);
            // A value above zero is given a width of at least 1: 1 of 1,000 comes to 0.42 and
            // rounds to 0. The inner title is what a browser shows when the pointer rests on the
            // bar.
            svg += "<rect class=\"" + std::string(series[s].css) + "\" x=\"" +
                   std::to_string(left) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
                   std::to_string(std::max(length, v > 0 ? 1 : 0)) + "\" height=\"" +
                   std::to_string(kBarHeight) + "\"><title>" + escaped(series[s].texts[r]) +
                   "</title></rect>";
            if (stacked) {
                left += length;
                // Parts that are zero are left out of the row's text, as in "3 to convert, 1 would
                // fail". The pieces are joined plain and escaped once, when the row is finished.
                if (v > 0) said += (said.empty() ? "" : ", ") + series[s].texts[r];
            } else {
                svg += "<text x=\"" + std::to_string(kLabelWidth + length + 6) + "\" y=\"" +
                       std::to_string(y + kBarHeight - 3) + "\">" + escaped(series[s].texts[r]) +
                       "</text>";
            }
        }
        if (stacked)
            svg += "<text x=\"" + std::to_string(left + 6) + "\" y=\"" +
                   std::to_string(top + kBarHeight - 3) + "\">" + escaped(said) + "</text>";
    }
    return svg + "</svg>\n";
}

// The folders with the most to do or the most trouble, the busiest
// first.
struct FolderCounts {
    long long convert = 0, skipped = 0, failed = 0;
    long long total() const { return convert + skipped + failed; }
};
constexpr size_t kFoldersShown = 12;

// The fill classes here are the names that Series::css carries; a bar whose class has no rule
// falls back to SVG's black. The dark scheme replaces just the text, background and line colours,
// so the bar colours serve both.
const char kStyle[] = R"(<style>
:root { color-scheme: light dark; --fg: #1e1e1e; --bg: #fafafa; --line: #d0d0d0;
  --files: #3584e4; --bytes: #9141ac; --convert: #2ec27e; --skip: #e5a50a; --fail: #e01b24; }
@media (prefers-color-scheme: dark) {
  :root { --fg: #f0f0f0; --bg: #242424; --line: #484848; } }
body { font-family: Cantarell, "DejaVu Sans", system-ui, sans-serif; color: var(--fg);
  background: var(--bg); margin: 2em auto; max-width: 900px; padding: 0 1em; line-height: 1.4; }
h1 { font-size: 1.6em; margin-bottom: 0.2em; } h2 { font-size: 1.2em; margin-top: 1.8em; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: 0.3em 0.6em; border-bottom: 1px solid var(--line);
  vertical-align: top; }
td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; }
code { font-family: "DejaVu Sans Mono", monospace; }
.chart text { fill: var(--fg); font-size: 13px; font-family: inherit; }
.files { fill: var(--files); } .bytes { fill: var(--bytes); } .convert { fill: var(--convert); }
.skip { fill: var(--skip); } .fail { fill: var(--fail); }
.summary { font-size: 1.1em; }
</style>
)";

std::string page(const RunPlan& plan, const std::string& title) {
    const Tally t = tally(plan);
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width\">\n<title>" +
                       escaped(title) + "</title>\n" + kStyle + "</head><body>\n<h1>" +
                       escaped(title) + "</h1>\n";
    html += "<p class=\"summary\">" + grouped(t.converted) + " to convert (" +
            bytes_text(t.converted_bytes) + "), " + grouped(t.passed_over) + " to skip, " +
            grouped(t.failed) + " that would fail. Nothing was changed.</p>\n";
    if (t.latex_spellings)
        html += "<p class=\"hint\">Hint: " + escaped(latex_hint(t.latex_spellings)) + ".</p>\n";

    html += "<h2>Files and bytes by source</h2>\n";
    if (t.by_source.empty()) {
        html += "<p>No file would be converted.</p>\n";
    } else {
        std::vector<std::string> labels;
        Series files{"files", "files", {}, {}}, bytes{"bytes", "bytes", {}, {}};
        // In each row `first` is the number of files and `second` their bytes.
        for (const auto& [style, row] : t.by_source) {
            labels.push_back(escaped(source_word(style)));
            files.values.push_back(row.first);
            files.texts.push_back(grouped(row.first) + (row.first == 1 ? " file" : " files"));
            bytes.values.push_back(row.second);
            bytes.texts.push_back(bytes_text(row.second));
        }
        // Not stacked: files and bytes cannot be added up, so each gets its own bar and scale.
        html += bar_chart("Files and bytes by source", labels, {files, bytes}, false);
    }

    std::map<std::string, FolderCounts> folders;
    for (const PlannedFile& p : plan.files) {
        // A file counts for its direct parent alone: "a/b/c.txt" adds to "a/b", not to "a". The
        // first use of a folder creates its counts at zero, and a fate that is neither kConvert
        // nor kPassOver counts as failed.
        FolderCounts& f = folders[folder_of(p.file)];
        (p.fate == Fate::kConvert ? f.convert : p.fate == Fate::kPassOver ? f.skipped : f.failed)++;
    }
    // The map is ordered by name and cannot be reordered, so its entries are copied into a vector
    // to sort.
    std::vector<std::pair<std::string, FolderCounts>> busiest(folders.begin(), folders.end());
    // Trouble first (what would fail, then what would be skipped), then
    // the work; names settle the rest, so the page is the same each time.
    std::stable_sort(busiest.begin(), busiest.end(), [](const auto& a, const auto& b) {
        // One failure outranks any amount of work: a folder with 1 failing file comes before one
        // with 500 to convert. With failures equal the total decides, where files to skip and to
        // convert weigh the same.
        if (a.second.failed != b.second.failed) return a.second.failed > b.second.failed;
        if (a.second.total() != b.second.total()) return a.second.total() > b.second.total();
        return a.first < b.first;
    });
    // Cut after the sort, so the folders dropped are the lowest ranked.
    if (busiest.size() > kFoldersShown) busiest.resize(kFoldersShown);
    html += "<h2>Folders with the most work or trouble</h2>\n";
    if (busiest.empty()) {
        html += "<p>No file was looked at.</p>\n";
    } else {
        std::vector<std::string> labels;
        Series convert{"to convert", "convert", {}, {}}, skip{"to skip", "skip", {}, {}},
            fail{"would fail", "fail", {}, {}};
        for (const auto& [folder, f] : busiest) {
            // bar_chart() does not escape labels, so the folder's name is made ready here.
            labels.push_back(name_of(folder));
            convert.values.push_back(f.convert);
            convert.texts.push_back(grouped(f.convert) + " to convert");
            skip.values.push_back(f.skipped);
            skip.texts.push_back(grouped(f.skipped) + " to skip");
            fail.values.push_back(f.failed);
            fail.texts.push_back(grouped(f.failed) + " would fail");
        }
        // Stacked, since the three counts add up to the folder's total; the order of the series is
        // the order of the parts from left to right.
        html += bar_chart("Folders with the most work or trouble", labels, {convert, skip, fail},
                          true);
    }

    // Appends a section to `html` at the point of the call, so the order of the calls is the order
    // on the page. Rows keep the plan's order. `heading` and `none` are not escaped and must be
    // fit for HTML as they stand.
    auto file_table = [&](Fate fate, const char* heading, const char* none) {
        std::string rows;
        for (const PlannedFile& p : plan.files)
            if (p.fate == fate)
                rows += "<tr><td>" + name_of(p.file) + "</td><td>" + escaped(p.reason) +
                        "</td></tr>\n";
        html += std::string("<h2>") + heading + "</h2>\n";
        if (rows.empty()) {
            html += std::string("<p>") + none + "</p>\n";
            return;
        }
        html += "<table><tr><th>File</th><th>Why</th></tr>\n" + rows + "</table>\n";
    };
    file_table(Fate::kFail, "What would fail", "No file would fail.");
    file_table(Fate::kPassOver, "What would be skipped", "No file that was looked at would be skipped.");
    // The selection's own passing over (empty files, links, backups...)
    // is known by its counts.
    std::string counted;
    // The index into `skipped` is the SkipKind itself; a kind with no files gets no row.
    for (int k = 0; k < kSkipKindCount; ++k) {
        const int n = plan.candidates.chosen.skipped[k];
        if (n)
            counted += "<tr><td>" + escaped(skip_kind_words(SkipKind(k), n)) +
                       "</td><td class=\"n\">" + grouped(n) + "</td></tr>\n";
    }
    if (plan.candidates.chosen.failed)
        counted += "<tr><td>cannot be looked at</td><td class=\"n\">" +
                   grouped(plan.candidates.chosen.failed) + "</td></tr>\n";
    // With nothing counted the whole part is left out, unlike the sections above, which say that
    // they are empty.
    if (!counted.empty())
        html += "<p>Passed over before they were looked at:</p>\n<table><tr><th>Why</th>"
                "<th class=\"n\">Files</th></tr>\n" + counted + "</table>\n";

    std::string ties;
    for (const PlannedFile& p : plan.files) {
        // Ties matter just for files that would be converted; for others there is no result to
        // read and compare.
        if (p.fate != Fate::kConvert || p.tied.empty()) continue;
        std::string try_from;
        for (int32_t s : p.tied)
            try_from += (try_from.empty() ? "" : " or ") + std::string("<code>--from ") +
                        escaped(source_word(s)) + "</code>";
        ties += "<tr><td>" + name_of(p.file) + "</td><td>" + escaped(source_word(p.style)) +
                "</td><td>" + escaped(rule_words(p.rule)) + "</td><td>" + try_from + "</td></tr>\n";
    }
    html += "<h2>Close calls</h2>\n";
    if (ties.empty()) {
        html += "<p>Detection found no file close between two sources.</p>\n";
    } else {
        html += "<p>For these files another source found as many German letters; the rule "
                "named decided. Where the result reads wrong, convert again with the "
                "<code>--from</code> given.</p>\n<table><tr><th>File</th><th>Taken as</th>"
                "<th>Decided by</th><th>To try</th></tr>\n" +
                ties + "</table>\n";
    }
    return html + "</body></html>\n";
}

}  // namespace

bool write_survey_page(const RunPlan& plan, const std::string& path, const std::string& title,
                       std::string* problem) {
    const std::string text = page(plan, title);
    // A new file beside PAGE, renamed over it when complete: a run cut
    // short leaves PAGE as it was, and a symbolic link at PAGE is
    // replaced, not followed.
    std::string temporary = folder_of(path) + "/.umx-survey-XXXXXX";
    // mkostemp() writes the chosen name over the X's, so it needs a writable, NUL-terminated
    // buffer. The file sits in PAGE's own folder because rename() cannot cross file systems.
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int fd = umx::os::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        *problem = "cannot write " + quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    // The name really created, which the rename and the clean-up below need.
    temporary = name.data();
    // As a new file of the user's would be: the umask decides.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // mkostemp() creates the file readable by its owner alone; with a umask of 022 this makes it
    // 0644. The umask can be read only by setting it, hence the pair of calls above. A failed
    // fchmod() skips the write.
    bool ok = umx::os::fchmod(fd, 0666 & ~mask) == 0 &&
              umx::os::write_fully(fd, text.data(), text.size()) >= 0;
    // Kept at once, since close() and unlink() may overwrite errno before the message is made; it
    // has a meaning only when `ok` is false.
    int saved = errno;
    // close() comes first in the condition so that the descriptor is released after a failed write
    // too. Its own error counts, as some file systems report a failed write only here, but it does
    // not displace an earlier one.
    if (umx::os::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && umx::os::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    // After a successful rename the temporary name no longer exists, so there is something to
    // remove only on failure.
    if (!ok) {
        umx::os::unlink(temporary.c_str());
        *problem = "cannot write " + quoted(path) + ": " + std::strerror(saved);
    }
    return ok;
}
