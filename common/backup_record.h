// What a converted file records of the backup it was made beside, so that
// umx --restore can tell that the file under the name is still the one
// the conversion wrote before it puts the backup over it.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

// An extended attribute of the converted file (backup naming only); the
// backup's size and modification time, which the move to the backup name
// and copies of the folder (cp -a, tar) keep, where its inode would not
// survive a copy.  A conversion copies the source's other attributes, not
// this one: a record belongs to the file it was written on.
inline constexpr const char* kBackupRecordAttribute = "user.umx.backup";

inline std::string backup_record(const struct stat& backup) {
    char text[64];
    std::snprintf(text, sizeof text, "%lld %lld.%09ld", static_cast<long long>(backup.st_size),
                  static_cast<long long>(backup.st_mtim.tv_sec), backup.st_mtim.tv_nsec);
    return text;
}

// A converted file that was written before the backup took its name and
// not written to since: its modification time is not after the backup's
// change time, which the move to the backup name set.  An edit of the
// converted file, however small, moves its modification time past it.
inline bool written_before_the_backup_move(const struct stat& file, const struct stat& backup) {
    if (file.st_mtim.tv_sec != backup.st_ctim.tv_sec)
        return file.st_mtim.tv_sec < backup.st_ctim.tv_sec;
    return file.st_mtim.tv_nsec <= backup.st_ctim.tv_nsec;
}
