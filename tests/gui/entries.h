// The file-manager entries as the file managers read them: keys of an
// entry file, command lines split into words, and the selection put in.
#pragma once

#include <string>
#include <vector>

#include "support.h"

namespace guitest {

// The value of `key` in the group `[group]` of a desktop-style entry file
// (desktop entries, service menus, Nemo actions); empty when missing.
std::string entry_value(const std::string& file, const std::string& group, const std::string& key);

// A command line split into words as GLib's shell parser and the desktop
// entry rules do it: blanks separate, single quotes keep everything,
// double quotes keep all but \" \\ \$ \`, a backslash outside quotes keeps
// the next character.
std::vector<std::string> split_command(const std::string& line);

// How a file manager puts the selected paths into a command's "%F".
enum class Selection {
    kSeparateWords,   // desktop entries and service menus: one word each
    kDoubleQuoted,    // Nemo with Quote=double: "path", then split
    kShellQuoted,     // Thunar: each path quoted for the shell, then split
};
std::vector<std::string> put_selection(const std::string& command, Selection how,
                                       const std::vector<std::string>& paths);

// The first executable `name` in a folder of PATH (/usr/bin:/bin when
// PATH is unset); empty when there is none.
std::string find_program(const std::string& name);

// Folder of the built programs put before the system's own on PATH, as
// for a user who installed umx; and a word without a slash resolved on it.
std::string test_path();
std::string resolve(const std::string& program);

// The sample selection: two files with a blank and an umlaut in their
// names, in the PC character set, as written on an old machine.
extern const std::vector<std::string> kSampleNames;
extern const std::string kSampleText;       // as on the old machine
extern const std::string kConvertedStart;   // what the converted file starts with
std::vector<std::string> make_samples(const umxtest::ScratchDir& dir);
// Both files converted, with their backups.
void expect_converted(const std::vector<std::string>& paths);

}  // namespace guitest
