// umx --restore FILE...: the undo of a conversion with a backup.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The checksum and size of what the conversion, without a stamp and
// with the run's settings, makes of the open file `fd`; false where it
// cannot be had.
using Reconversion = std::function<bool(int fd, uint64_t* sum, long long* size)>;

// Puts each FILE-BAK back under FILE (with `recursive`, for a folder FILE:
// every backup below it), each by one rename, so FILE is the original
// again, with all its metadata, and the backup name is gone; a missing
// FILE comes back too.  Refuses, with the reason on standard error, where
// FILE-BAK is missing or no regular file, where FILE has changed since it
// was converted (unless `force`; what it was is in its record, else
// `reconvert` of the backup tells), and where, in a sticky folder,
// FILE-BAK is another user's.  Prints the summary; returns the exit
// status (0 all restored, 1 some could not be).
int restore_files(const std::vector<std::string>& files, bool recursive, bool force,
                  const Reconversion& reconvert);
