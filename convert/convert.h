// The conversion of one file, its transaction: read (read_source),
// convert through the one conversion of a text and write (write_result),
// give the target its file type (set_file_type), commit.
//
// Each stage puts a short diagnostic of a failure into the file's report
// (FileReport) and returns what became of the file; the caller counts it
// and goes on with the next file.  A file that cannot be converted
// completely is left exactly as it was.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "Storage.h"
#include "SupportDefs.h"
#include "addon_abi.h"
#include "convert_options.h"
#include "convert_text.h"
#include "messages.h"

class InPlaceBatch;
class WatchedMapping;

// The file in work, bound to the entry that was selected: its folder,
// opened once (every later step is relative to it, so a folder or a file
// swapped for a link afterwards is never followed), its leaf there, its
// whole path (for the messages), and the entry's status record as the
// selection saw it (not following a link).  `target_folder`, when set,
// is another folder the result goes into under the leaf's name (its path
// `target_path`, for the messages); the source and its folder are then
// left as they are and no backup is made.
struct SelectedFile {
    const BDirectory* folder;
    const char* leaf;
    const char* path;
    struct stat seen;
    const BDirectory* target_folder = nullptr;
    const char* target_path = nullptr;
    // A text the conversion would write back as it is is passed over
    // (converts_to_itself), not converted.
    bool leave_unchanged = false;
};

// The source, open: the file that was selected, its descriptor, its
// status record when it was opened, and the watch on its mapping (null
// when it was read): pages lost there mean the result is no conversion
// of the file.
struct OpenSource {
    const SelectedFile* selected;
    int fd;
    struct stat opened;
    const WatchedMapping* watched;
    bool leased = false;  // `fd` holds a read lease (take_read_lease)
    bool in_fallback = false;  // read into the fixed buffer: the heap refused one
};

// What a file's conversion is handed besides the file and the options:
// the report its messages go into, the thread's in-place batch (or null)
// and the run's progress counts (or null), which the writer moves while
// a large file is written.
struct FileWork {
    FileReport& report;
    InPlaceBatch* batch = nullptr;
    umx_progress* progress = nullptr;
};

// Reads the selected file and hands what it read to write_result, with
// the options and the stamp's first part (stamp_header).  What became of
// the file; its messages are in work.report.
Outcome read_source(const SelectedFile& file, const ConvertOptions& options,
                    const std::string& stamp_header, FileWork& work);
// The same for the file at `path`, selected here.
Outcome read_source(const char* path, const ConvertOptions& options,
                    const std::string& stamp_header, FileWork& work);
// The file at `path`, selected here, converted as the add-on converts a
// selected entry: a regular file with content, with the stamp of its own
// name, size and date, one file at a time; `output_dir` (or null) is the
// folder the result goes into under the file's name; `leave_unchanged`
// as SelectedFile's.
Outcome convert_path(const char* path, const ConvertOptions& options, const char* output_dir,
                     FileReport& report, bool leave_unchanged = false);
// Converts the bytes `in`, read from `source`, through the core
// (convert_text) into a temporary file and gives it its name as
// options.naming says; with a batch, a small file converted in place
// waits in it (Outcome::kWaiting).
Outcome write_result(const TextIn& in, const OpenSource& source, const ConvertOptions& options,
                     const std::string& stamp_header, FileWork& work);
// Gives the open file `fd` the file type `type`, unless `current` (the
// type it is known to have, or null) is already that type.
void set_file_type(int fd, const char* type, const char* current, FileReport& report);

// What read_source's detection finds in the file at `path`, which is only
// read (umx --detect), in options.mode, and whether options.pass_over
// takes it for binary; a stated source plays no part.  B_OK or why it
// could not be read.
status_t detect_file(const char* path, const ConvertOptions& options, umx_detection* found);
// What a survey or a dry run learns of each of the files at `paths`, each
// read once (the folder of files named one after the other in the same one
// opened once): what detect_file finds in it and whether it ends with the
// stamp (`look`), and, unless it ends with the stamp and `stamped_too` is
// false, what the run's conversion of it would decide (binary data, no
// source, stray bytes, stand-ins, the last check; forecast_text, with
// `leave_unchanged[k]` as TextIn's).  The files are only read.
struct FileForecast {
    umx_look look;
    Conversion verdict;
};
void forecast_files(const char* const* paths, const bool* leave_unchanged, size_t count,
                    const ConvertOptions& options, bool stamped_too, FileForecast* out);

// detect_file for the open regular file `fd`, read from its start.
status_t detect_descriptor(int fd, const ConvertOptions& options, umx_detection* found);

// Converts the open regular file `in_fd` (read from its start, mapped or
// read as a file of its size is, with the same detection) into `out_fd`
// by `options` (the caller turns the stamp off: there is no name or date
// to record); no file is named, moved or made.  What read_source and
// write_result tell of a file, the notes in `report` tell under `name`.
// B_OK, or why not (`out_fd` may then hold a part).
status_t convert_descriptor(int in_fd, int out_fd, const char* name,
                            const ConvertOptions& options, umx_descriptor_result* result,
                            FileReport& report);

// The piece convert_stream reads and translates at a time; its first
// piece shows the line ends and whether the input is binary.
inline constexpr long kStreamPiece = 1L << 20;

// Converts what `in_fd` gives until its end into `out_fd` as it comes,
// `kStreamPiece` bytes at a time, holding nothing else: for a stated
// 8-bit source (options.source) in an import mode, whose table swallows
// no byte, so that pieces translate alone.  The line ends are those the
// first piece shows (CR line ends where it holds a CR and no LF), and the
// binary check looks at it alone.  B_BAD_VALUE, before anything is read,
// where the options do not stream; else B_OK or why not (`out_fd` may
// then hold a part).
status_t convert_stream(int in_fd, int out_fd, const ConvertOptions& options,
                        umx_descriptor_result* result);

// Counts and positions of a file's bytes are 64-bit: files of any size
// the file system holds are converted.
static_assert(sizeof(long) >= 8, "a file's byte count is a long");
// The most a file may hold to be converted when the heap buffer is
// refused: it is read whole into a fixed buffer; larger files are refused.
inline constexpr long kFallbackSize = 10240;

// Allocation of the file buffer; a seam so tests can refuse it.
extern void* (*umx_buffer_alloc)(size_t size);
