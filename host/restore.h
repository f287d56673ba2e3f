// umx --restore FILE...: the undo of a conversion with a backup.
#pragma once

#include <string>
#include <vector>

// Puts each FILE-BAK back under FILE (with `recursive`, for a folder FILE:
// every backup below it whose file is there), each by one rename, so FILE
// is the original again, with all its metadata, and the backup name is
// gone.  Refuses, with the reason on standard error, where FILE-BAK is
// missing or no regular file.  Prints the summary; returns the exit
// status (0 all restored, 1 some could not be).
int restore_files(const std::vector<std::string>& files, bool recursive);
