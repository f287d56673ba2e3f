// The command line of umx.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "addon_abi.h"

struct HostOptions {
    // The value of each of the add-on's settings, by Setting.
    int32_t settings[kSettingCount] = {};
    bool quiet = false;      // failures alone on standard error
    bool only_converted = false;  // -O: what is passed over is not copied
    bool leave_utf8 = false;      // named FILEs too: UTF-8 that only the stamp would change is passed over
    bool verbose = false;    // the per-file messages on standard output, every reason
    bool no_progress = false;  // no progress line on a terminal
    bool recursive = false;  // a folder FILE is walked
    bool restore = false;    // each FILE-BAK back under FILE
    bool from_stdin = false; // "-": standard input to standard output
    bool detect = false;
    bool why = false;  // --detect also says why
    bool json = false;     // --detect, --survey: as JSON
    bool survey = false;   // count what is there, change nothing
    std::string html;      // --survey: the page to write, instead of the table
    bool dry_run = false;  // say what a run would do, change nothing
    bool help = false;
    bool version = false;
    bool gui = false;
    std::string list_words;  // --list-words KIND: the words, one a line, to print
    std::string addon;
    std::string output_dir;  // -O: the results go there, the FILEs stay
    std::vector<std::string> files;
};

// Fills `o` from the arguments.  On a usage error returns false with a
// one-line description in `problem`.
bool parse_host_options(int argc, char** argv, HostOptions& o, std::string& problem);

// A setting's value: a decimal integer, passed through as it is, or one
// of the names of `kind` ("mode", "naming", "nul"); a naming only by one
// of its names' numbers.
bool parse_setting_value(const char* kind, const char* text, int32_t& value);

// The words umx takes for the values of `kind` ("mode", "naming", "nul",
// "source"), one a line in umx's order, in `words`; false for any other
// kind.  The shell completions list them from here (umx --list-words), so
// they offer exactly what the parser takes.
bool option_words(const char* kind, std::string& words);

// A stated source: the word of a source style (other than none) or its
// number; nothing else.
bool parse_source(const char* text, int32_t& style);

extern const char* const kUsage;       // --help
extern const char* const kSynopsis;    // its first lines, the forms of the command
extern const char* const kUsageShort;  // after a usage error
