// What a converted file records of itself and of the backup it was made
// beside, so that umx --restore can tell that the file under the name is
// still exactly what the conversion wrote before it puts the backup over
// it.
#pragma once

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>

// An extended attribute of the converted file (backup naming only).  A
// conversion copies the source's other attributes, not this one: a
// record belongs to the file it was written on.
inline constexpr const char* kBackupRecordAttribute = "user.umx.backup";

// The record: the result's size, modification time, inode and checksum
// of its whole content, and the backup's size.  Its content decides (the
// checksum and the size): a copy of the tree (cp -a, tar) keeps it but
// gets new inodes, and nothing done to the backup alone (chmod, an
// attribute, a hard link, touch) changes what the result holds.
struct ResultRecord {
    long long backup_size = -1;
    long long size = -1;
    long long mtime_sec = 0;
    long mtime_nsec = 0;
    unsigned long long inode = 0;
    uint64_t checksum = 0;
};

// "2" first: records of earlier versions (the backup's size and time
// alone) do not read as one.
inline std::string record_text(const ResultRecord& r) {
    char text[128];
    std::snprintf(text, sizeof text, "2 %lld %lld %lld.%09ld %llu %016" PRIx64, r.backup_size,
                  r.size, r.mtime_sec, r.mtime_nsec, r.inode, r.checksum);
    return text;
}

inline bool read_record(std::string_view text, ResultRecord* r) {
    const std::string s(text);
    char end = 0;
    return std::sscanf(s.c_str(), "2 %lld %lld %lld.%9ld %llu %16" SCNx64 "%c", &r->backup_size,
                       &r->size, &r->mtime_sec, &r->mtime_nsec, &r->inode, &r->checksum,
                       &end) == 6 &&
           record_text(*r) == s;
}

// The record of a result as it is (`result`, its status once written and
// its times set) with the checksum of its content, beside `backup`.
inline ResultRecord record_of(const struct stat& result, uint64_t checksum,
                              const struct stat& backup) {
    ResultRecord r;
    r.backup_size = backup.st_size;
    r.size = result.st_size;
    r.mtime_sec = result.st_mtim.tv_sec;
    r.mtime_nsec = result.st_mtim.tv_nsec;
    r.inode = result.st_ino;
    r.checksum = checksum;
    return r;
}

// A converted file that was written before the backup took its name and
// not written to since: its modification time is not after the backup's
// change time, which the move to the backup name set.
inline bool written_before_the_backup_move(const struct stat& file, const struct stat& backup) {
    if (file.st_mtim.tv_sec != backup.st_ctim.tv_sec)
        return file.st_mtim.tv_sec < backup.st_ctim.tv_sec;
    return file.st_mtim.tv_nsec <= backup.st_ctim.tv_nsec;
}
