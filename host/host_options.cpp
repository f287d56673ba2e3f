/*
 * Turns the command line into a HostOptions, or into one line of text saying what is wrong with
 * it. One table of words, built from the add-on's header, serves both the parsing of named values
 * and the listing of words, so the two cannot drift apart. parse_host_options drives getopt_long,
 * stores each option as it comes, and settles at the end what depends on several of them. getopt
 * keeps its state in process-wide variables, so two parses must not run at the same time.
 */
#include "quoted.h"
#include "host_options.h"

#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

// A macro and not a constant, because kUsage joins it to its own text, which the compiler does
// only with adjacent literals.
#define UMX_SYNOPSIS                                                       \
    "Usage: umx [OPTIONS] [--] FILE...\n"                                    \
    "  or:  umx [OPTIONS] -          (standard input to standard output)\n" \
    "  or:  umx --restore [-r] FILE...\n"

const char* const kSynopsis = UMX_SYNOPSIS;

// Written by hand: the words and numbers below are not taken from kNames or from the source
// styles, so a word added there has to be added here too.
const char* const kUsage =
    UMX_SYNOPSIS
    "Convert German text files from Atari ST (TOS), DOS (code page 437),\n"
    "Macintosh, ANSI (ISO 8859-1), Windows (code page 1252) or LaTeX notation\n"
    "into UTF-8 with LF line ends; or export UTF-8 text.  By default each FILE\n"
    "is replaced by its conversion and the original is kept as FILE-BAK.  With\n"
    "- (or no FILE and standard input from a pipe or a file) standard input is\n"
    "converted to standard output, without a stamp, and no file is touched.\n"
    "\n"
    "  -m, --mode VALUE    what to do (default import):\n"
    "                        import=0  convert a foreign file to UTF-8\n"
    "                        latex=3   the same, also recognising \"a \"o \"s\n"
    "                        html=1 7bit=2 tos=20 mac=21 upper=22 pc=23\n"
    "                        ansi=24 win=25  export UTF-8 text into that\n"
    "                                  form (win: Windows code page 1252;\n"
    "                                  ansi: ISO 8859-1, where the Windows\n"
    "                                  signs of 0x80-0x9F, quotes, dashes,\n"
    "                                  euro, are stand-ins, the acute accent\n"
    "                                  0x92);\n"
    "                                  a character the form lacks is written\n"
    "                                  as a stand-in and counted\n"
    "                        addnl=50  a blank before every line end\n"
    "                        dec=51 hex=52  decimal or hexadecimal dump\n"
    "  -o, --naming VALUE  where the result goes (default backup):\n"
    "                        backup=0  FILE-BAK keeps the original, FILE\n"
    "                                  gets the result\n"
    "                        beside=1  FILE stays, the result is FILE plus\n"
    "                                  the mode's ending (-N .html 7 T M U\n"
    "                                  P A W a d h)\n"
    "                        inplace=2 FILE is overwritten, no backup\n"
    "                      (no other value)\n"
    "  -O, --output-dir DIR\n"
    "                      each result goes into DIR under FILE's name (with\n"
    "                      -r the tree below a folder FILE is mirrored there);\n"
    "                      FILE stays as it is, no backup is made, and a file\n"
    "                      already in DIR is replaced only with --force; what\n"
    "                      the run passes over (binary, empty, already UTF-8\n"
    "                      or converted, links, backups) is copied as it is\n"
    "      --only-converted  with -O: copy nothing that is passed over\n"
    "  -k, --keep-date     the result keeps the modification and access time\n"
    "                      of FILE\n"
    "      --nul VALUE     NUL bytes: drop=0 (default), blank=1, keep=2\n"
    "  -t, --tabs VALUE    each TAB becomes 1, 2, 4 or 8 blanks; any other\n"
    "                      number keeps TAB (default 0)\n"
    "      --no-stamp      write the converted text alone, without the stamp\n"
    "      --strict        an export that would need a stand-in fails instead:\n"
    "                      FILE is left as it was\n"
    "  -q, --quiet         on standard error only the files that fail, one\n"
    "                      line each (no summary: the exit status tells)\n"
    "      --no-progress   no progress line (on a terminal, standard error\n"
    "                      shows one once a run takes more than a second)\n"
    "  -v, --verbose       each file's messages on standard output (without\n"
    "                      it a run prints nothing there), and the reason of\n"
    "                      every file skipped (without it, the files -r finds\n"
    "                      converted before and the backups are only counted\n"
    "                      in the summary)\n"
    "  -j, --jobs N        convert up to N files at once (default 0: as many\n"
    "                      as the processors umx may use; 1: one at a time)\n"
    "  -r, --recursive     convert the files in a folder FILE and below it (no\n"
    "                      links followed, no other file system or mount\n"
    "                      entered)\n"
    "      --leave-utf8    pass over also a FILE named that is UTF-8 (or plain\n"
    "                      ASCII) and would only get the stamp, as -r does\n"
    "                      with what it finds\n"
    "      --force         convert also what looks binary, backups and files\n"
    "                      that end with the stamp; beside: replace an\n"
    "                      existing FILE plus the ending (an existing FILE-BAK\n"
    "                      is never replaced); -O: replace a file in DIR\n"
    "      --from SOURCE   take every FILE as SOURCE instead of detecting it:\n"
    "                        native=1 tos=2 pc=3 mac=4 ansi=5 latex=6\n"
    "                        win=7     Windows text (code page 1252)\n"
    "                        utf-16le=8 utf-16be=9  UTF-16, with or without\n"
    "                                  its byte order mark\n"
    "                        utf8-twice=10  UTF-8 saved again as if it were\n"
    "                                  code page 1252 or ISO 8859-1 (Ã¼ for ü)\n"
    "                        latin9=11 ISO 8859-15 (Unix with the euro: \u20ac at A4)\n"
    "                        cp850=12  DOS code page 850 (later DOS)\n"
    "                        din66003=13  German 7-bit: {|}~[\\]@ for\n"
    "                                  \u00e4\u00f6\u00fc\u00df \u00c4\u00d6\u00dc \u00a7\n"
    "      --restore       undo: put each FILE-BAK back under FILE (one rename;\n"
    "                      with -r every backup in a folder FILE and below); a\n"
    "                      FILE changed since its conversion only with --force\n"
    "      --detect        only print, per FILE: path, TAB, the source (none\n"
    "                      native tos pc mac ansi latex win utf-16le utf-16be\n"
    "                      utf8-twice latin9 binary), TAB, line-end flags\n"
    "                      (1 LF, 2 CR, 3 both, 0 none); change nothing\n"
    "      --why           with --detect: then the letters each candidate\n"
    "                      found and the rule that decided\n"
    "      --survey        change nothing; print one table of what the FILEs\n"
    "                      hold: files and bytes per source, what would be\n"
    "                      skipped and why, what would fail, the totals\n"
    "      --html FILE     with --survey: write the table as a page to FILE,\n"
    "                      with charts, the folders with the most to do, what\n"
    "                      would be skipped or fail and why, and the files\n"
    "                      whose source was a close call, with the --from to try\n"
    "      --json          with --survey: the table as one JSON object; with\n"
    "                      --detect: one JSON object per FILE (path, source,\n"
    "                      flags, letters, rule)\n"
    "      --dry-run       change nothing; print each file with what the run\n"
    "                      would do to it (source, target, backup), then the\n"
    "                      summary\n"
    "      --addon PATH    the add-on image to load\n"
    "      --gui           show the status window and alerts on the desktop, and\n"
    "                      a notification at the end of the run\n"
    "  -h, --help          show this help\n"
    "  -V, --version       show the version\n"
    "\n"
    "VALUE is a name or a decimal number, passed on as it is (for --naming\n"
    "only 0, 1 or 2).\n"
    "Exit status: 0 every converted file was written completely; 1 a FILE\n"
    "could not be converted (it is left as it was); 2 usage error or the\n"
    "add-on could not be loaded.\n";

const char* const kUsageShort = "Try 'umx --help' for more information.\n";

namespace {

// One word that stands for a setting's value. `kind` is compared as text, so a kind that no row
// has, such as "tabs", simply finds no word.
struct Name {
    const char* kind;
    const char* name;
    int32_t value;
};

// The header's words of the options, under the kind names of
// parse_setting_value.
constexpr const char* kKindNames[] = {"mode", "naming", "nul"};
// The UMX_WORDS_ constants index kKindNames. If the header renumbered them, words would land under
// the wrong kind and `--naming` could accept those of `--mode`; this stops the build instead.
static_assert(UMX_WORDS_MODE == 0 && UMX_WORDS_NAMING == 1 && UMX_WORDS_NUL == 2);
constexpr Name kNames[] = {
#define UMX_HOST_NAME(kind, value, word) {kKindNames[kind], word, value},
    UMX_OPTION_WORDS(UMX_HOST_NAME)
#undef UMX_HOST_NAME
};

// Whether any number is a value of `kind`.  A naming number the writer
// does not know would act as in place, without a backup, so a typo would
// destroy the original: only the namings' own numbers are taken.
bool takes_any_number(const char* kind) { return std::strcmp(kind, "naming") != 0; }

// Writes `value` only on success. strtoll skips leading blanks and takes a sign, so " 7" and "+7"
// are both 7.
bool parse_int32(const char* text, int32_t& value) {
    // strtoll makes 0 of an empty text without an error and with `end` on the final NUL, so the
    // checks below would let it pass as a number.
    if (!*text) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so a value left by an earlier call
    // would look like a failure here.
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    // `*end` refuses trailing text: "12x" stops at the x. The range is tested before narrowing,
    // since 2147483648 fits a long long without an error but not an int32_t.
    if (errno || *end || v < INT32_MIN || v > INT32_MAX) return false;
    value = int32_t(v);
    return true;
}

// Return codes for options without a short letter. They start at 256, above the character codes,
// so that none can equal a letter, ':', '?' or the 1 of a FILE in the switch.
enum LongOnly {
    kNul = 256,
    kNoStamp,
    kDetect,
    kAddon,
    kGui,
    kForce,
    kFrom,
    kWhy,
    kRestore,
    kStrict,
    kJson,
    kSurvey,
    kDryRun,
    kNoProgress,
    kHtml,
    kOnlyConverted,
    kLeaveUtf8,
    kListWords,
};

}  // namespace

// Tries the names of `kind` first, then a number, and leaves `value` untouched when neither fits.
// A kind without names is thereby a plain number: for "tabs" no row matches and "4" gives 4. A
// mode number is not checked against the table.
bool parse_setting_value(const char* kind, const char* text, int32_t& value) {
    for (const Name& n : kNames) {
        if (std::strcmp(n.kind, kind) == 0 && std::strcmp(n.name, text) == 0) {
            value = n.value;
            return true;
        }
    }
    int32_t number = 0;
    if (!parse_int32(text, number)) return false;
    // For a naming the number must also be one a row carries: with the namings 0, 1 and 2, "2"
    // passes and "7" is refused.
    if (!takes_any_number(kind)) {
        bool known = false;
        for (const Name& n : kNames)
            known = known || (std::strcmp(n.kind, kind) == 0 && n.value == number);
        if (!known) return false;
    }
    value = number;
    return true;
}

// Gathers the words from where the parser looks them up. An empty result is the whole test for an
// unknown kind, so "tabs" fails here too, though parse_setting_value accepts it.
bool option_words(const char* kind, std::string& words) {
    words.clear();
    if (std::strcmp(kind, "source") == 0) {
        for (int32_t s = 0; s < kStyleCount; ++s)
            if (is_stated_source(s)) words.append(source_word(s)).push_back('\n');
    } else {
        for (const Name& n : kNames)
            if (std::strcmp(n.kind, kind) == 0) words.append(n.name).push_back('\n');
    }
    return !words.empty();
}

// Looks for the style whose word or number is `text`. A number counts only if it belongs to a
// style that may be stated, and `style` is written only on a match.
bool parse_source(const char* text, int32_t& style) {
    int32_t number = 0;
    // A failed parse is no error yet, as `text` may be a word. The outcome has to be kept, because
    // `number` stays 0 then and would otherwise be compared as if the user had written 0.
    const bool is_number = parse_int32(text, number);
    for (int32_t s = 0; s < kStyleCount; ++s) {
        if (!is_stated_source(s)) continue;
        if (std::strcmp(source_word(s), text) == 0 || (is_number && number == s)) {
            style = s;
            return true;
        }
    }
    return false;
}

// Works in the order of the arguments, so for a value given twice the last one counts, while FILEs
// add up. Nothing in `o` is cleared beforehand, so each call needs a fresh HostOptions. After a
// false return `o` may be half filled.
bool parse_host_options(int argc, char** argv, HostOptions& o, std::string& problem) {
    // With the flag pointer null, getopt_long returns the last column: a new option needs a row
    // here and a case in the switch, and a short letter also its place in the option string. A
    // unique beginning of a long name is accepted, `--dry` for `--dry-run`, so a new name can make
    // a beginning ambiguous that worked before.
    static const option kLong[] = {
        {"mode", required_argument, nullptr, 'm'},
        {"naming", required_argument, nullptr, 'o'},
        {"output-dir", required_argument, nullptr, 'O'},
        {"nul", required_argument, nullptr, kNul},
        {"force", no_argument, nullptr, kForce},
        {"keep-date", no_argument, nullptr, 'k'},
        {"tabs", required_argument, nullptr, 't'},
        {"no-stamp", no_argument, nullptr, kNoStamp},
        {"strict", no_argument, nullptr, kStrict},
        {"quiet", no_argument, nullptr, 'q'},
        {"verbose", no_argument, nullptr, 'v'},
        {"jobs", required_argument, nullptr, 'j'},
        {"recursive", no_argument, nullptr, 'r'},
        {"from", required_argument, nullptr, kFrom},
        {"restore", no_argument, nullptr, kRestore},
        {"detect", no_argument, nullptr, kDetect},
        {"why", no_argument, nullptr, kWhy},
        {"json", no_argument, nullptr, kJson},
        {"survey", no_argument, nullptr, kSurvey},
        {"html", required_argument, nullptr, kHtml},
        {"dry-run", no_argument, nullptr, kDryRun},
        {"no-progress", no_argument, nullptr, kNoProgress},
        {"only-converted", no_argument, nullptr, kOnlyConverted},
        {"leave-utf8", no_argument, nullptr, kLeaveUtf8},
        {"addon", required_argument, nullptr, kAddon},
        {"gui", no_argument, nullptr, kGui},
        {"list-words", required_argument, nullptr, kListWords},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    optind = 0;  // full reset, so the parser can run more than once
    // Keeps getopt from printing its own message to standard error; the caller gets the text in
    // `problem` instead.
    opterr = 0;
    int c;
    // Counts each "-" met before "--". They are kept out of `files`, because a file named "-"
    // after "--" is stored there under the same text.
    int dashes = 0;
    // Remembered apart from the setting, whose value cannot show it: `--nul drop` stores the 0
    // that was there from the start. It is used after the loop, so `--nul` and `--force` may come
    // in either order; with both, `--force` decides.
    bool nul_given = false;
    // Options may stand anywhere, also after a FILE (a user who writes
    // `umx brief.txt -o beside` must not get a backup conversion); "--"
    // ends them, for names that start with a dash.
    // Every FILE before "--" comes back in order as option 1, so that a
    // "-" there is standard input, while after "--" it names a file.
    while ((c = getopt_long(argc, argv, "-:m:o:O:t:j:qvrkhV", kLong, nullptr)) != -1) {
        // Sets `setting` from the option's value, a name of `kind` or a
        // number.
        auto set = [&](Setting setting, const char* kind, const char* what) {
            // optarg belongs to the option being handled and is null for one without a value, so
            // only a case whose option requires a value may call this.
            if (parse_setting_value(kind, optarg, o.settings[setting])) return true;
            problem = std::string("invalid ") + what + " " + quoted(optarg);
            return false;
        };
        switch (c) {
            case 'm':
                if (!set(kSettingMode, "mode", "mode")) return false;
                break;
            case 'o':
                if (!set(kSettingNaming, "naming", "naming")) return false;
                break;
            case 'O':
                // getopt is content with an empty value, as in `-O ''`. Refusing it keeps one
                // meaning for an empty output_dir: the option was not given.
                if (!*optarg) {
                    problem = "option '-O' needs a folder";
                    return false;
                }
                o.output_dir = optarg;
                break;
            case kNul:
                if (!set(kSettingNul, "nul", "nul value")) return false;
                nul_given = true;
                break;
            case 't':
                if (!set(kSettingTabs, "tabs", "tab count")) return false;
                break;
            case kNoStamp: o.settings[kSettingNoStamp] = 1; break;
            case kStrict: o.settings[kSettingStrict] = 1; break;
            case 'q': o.quiet = true; break;
            case 'v': o.verbose = true; break;
            case kForce: o.settings[kSettingForce] = 1; break;
            case 'j':
                // The sign is tested apart because parse_int32 takes negative numbers; 0 is let
                // through and asks for as many jobs as there are processors.
                if (!parse_int32(optarg, o.settings[kSettingJobs]) ||
                    o.settings[kSettingJobs] < 0) {
                    problem = "invalid job count " + quoted(optarg);
                    return false;
                }
                break;
            case 'r': o.recursive = true; break;
            case 'k': o.settings[kSettingKeepDate] = 1; break;
            case kFrom:
                if (!parse_source(optarg, o.settings[kSettingSource])) {
                    problem = "invalid source " + quoted(optarg);
                    return false;
                }
                break;
            case kRestore: o.restore = true; break;
            case kDetect: o.detect = true; break;
            case kWhy: o.why = true; break;
            case kJson: o.json = true; break;
            case kSurvey: o.survey = true; break;
            case kHtml: o.html = optarg; break;
            case kDryRun: o.dry_run = true; break;
            case kNoProgress: o.no_progress = true; break;
            case kOnlyConverted: o.only_converted = true; break;
            case kLeaveUtf8: o.leave_utf8 = true; break;
            case kAddon: o.addon = optarg; break;
            case kGui: o.gui = true; break;
            case kListWords:
                if (!option_words(optarg, o.list_words)) {
                    problem = "invalid word kind " + quoted(optarg);
                    return false;
                }
                break;
            case 'h': o.help = true; break;
            case 'V': o.version = true; break;
            case 1:
                if (std::strcmp(optarg, "-") == 0)
                    ++dashes;
                else
                    o.files.emplace_back(optarg);
                break;
            case ':':
                // optind has already moved past the option, so the word before it is the one that
                // lacks its value: `umx a.txt -o` names -o.
                problem = "option " + quoted(argv[optind - 1]) + " needs a value";
                return false;
            default:
                // For an unknown letter optopt holds it, so `-qx` is reported as x and not as the
                // whole cluster. For an unknown long option it is 0, and the argument itself is
                // shown.
                problem = optopt ? std::string("unknown option '-") + char(optopt) + "'"
                                 : "unknown option " + quoted(argv[optind - 1]);
                return false;
        }
    }
    // What follows "--": getopt_long stops there and leaves optind on the first of them. Without
    // "--" the loop has used up every argument and nothing is left to add.
    for (int i = optind; i < argc; ++i) o.files.emplace_back(argv[i]);
    // Both `umx - a.txt` and `umx - -` are refused here; `umx -- -` is not, as it leaves `dashes`
    // at 0.
    if (dashes > 1 || (dashes == 1 && !o.files.empty())) {
        problem = "'-' (standard input) stands alone";
        return false;
    }
    // True only for a "-" that was written. A call with no FILE at all also succeeds, with `files`
    // empty and this false.
    o.from_stdin = dashes == 1;
    // Binary and stamped files are passed over unless --force is given;
    // a --nul of the user's says the NUL bytes are meant.
    o.settings[kSettingPassOver] = o.settings[kSettingForce] ? kPassOverNone
                                   : nul_given               ? kPassOverNulText
                                                             : kPassOver;
    return true;
}
