// The names the conversion gives files besides the result's own: the
// backup beside the file, and the temporary file a result is written into
// before it takes its name.  The writer makes them and umx tells them
// apart (selection, filter, --restore) by these definitions alone.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// What the backup's name adds to the file's.
inline constexpr char kBackupSuffix[] = "-BAK";

// Whether `name` (a leaf or a path) is a backup's: it ends with the
// backup suffix and has something before it.
inline bool is_backup_name(std::string_view name) {
    constexpr std::string_view suffix = kBackupSuffix;
    return name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

// A temporary file's leaf: a dot (out of listings), "umx-", the process,
// a count and a random number, ".tmp".  Not made from the target's leaf,
// so it always fits the folder's name limit.
inline constexpr std::string_view kTemporaryPrefix = ".umx-";
inline constexpr std::string_view kTemporarySuffix = ".tmp";

inline std::string temporary_name(long pid, unsigned count, unsigned random) {
    char leaf[64];
    std::snprintf(leaf, sizeof leaf, ".umx-%ld-%u-%08x.tmp", pid, count, random);
    return leaf;
}

// Whether the leaf `leaf` is one of the writer's temporary files.
inline bool is_temporary_name(std::string_view leaf) {
    return leaf.size() >= kTemporaryPrefix.size() + kTemporarySuffix.size() &&
           leaf.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix &&
           leaf.substr(leaf.size() - kTemporarySuffix.size()) == kTemporarySuffix;
}
