// The conversion of one file: read and detect (read_source), translate and
// write (write_result), give the target its file type (set_file_type).
//
// Failures are not passed up: each stage prints a short diagnostic to
// standard output and returns; the caller goes on with the next file.  A
// file that cannot be converted completely is left exactly as it was.
#pragma once

#include <sys/stat.h>

#include <cstddef>

#include "Storage.h"
#include "SupportDefs.h"
#include "addon_abi.h"
#include "table_entry.h"
#include "translate.h"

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
};

// The source, open: the file that was selected, its descriptor, and its
// status record when it was opened.
struct OpenSource {
    const SelectedFile* selected;
    int fd;
    struct stat opened;
};

void read_source(const SelectedFile& file);
// The same for the file at `path`, selected here.
void read_source(char* path);
void write_result(char* data, long length, const OpenSource& source);
// Gives the open file `fd` the file type `type`, unless `current` (the
// type it is known to have, or null) is already that type.
void set_file_type(int fd, const char* type, const char* current);

// Whether the file in work lost pages while it was converted (another
// program cut it short while it was mapped): the writer then puts nothing
// in place.
bool source_lost_pages();

// What read_source's detection finds in the file at `path`, which is only
// read (umx --detect); a stated source (von_stil) plays no part.  B_OK or
// why it could not be read.
status_t detect_file(const char* path, umx_detection* found);

// Sets up `table` (entry 0 of 257) for one file: base set-up, line ends,
// and at most one profile chosen by the mode and the source style.
// `utf8_text`: the data is well-formed UTF-8 (see ImportLatex).
void setup_table(TableEntry* table, int mode, int style, int flags, bool utf8_text);

// Counts and positions of a file's bytes are 64-bit: files of any size
// the file system holds are converted.
static_assert(sizeof(long) >= 8, "a file's byte count is a long");
// The most a file may hold to be converted when the heap buffer is
// refused: it is read whole into a fixed buffer; larger files are refused.
inline constexpr long kFallbackSize = 10240;

// The LaTeX remap's piece: the most of a file it copies at once.
inline constexpr long kLatexPiece = 1L << 20;

// Translates data[0, count) through `table` with its LaTeX pairs
// remapped, `piece` bytes at a time in a buffer of its own: the data
// (perhaps a file's read-only mapping) is never written, and the remap's
// memory is one piece whatever the file's size.  data[count] must be
// readable (the look-ahead of the last byte).  The table must swallow
// nothing (the LaTeX import does not), so that pieces translate alone.
void translate_latex(const CompiledTable& table, const unsigned char* data, long count,
                     ByteSink& sink, long piece = kLatexPiece);

// Allocation of the file buffer; a seam so tests can refuse it.
extern void* (*umx_buffer_alloc)(size_t size);
