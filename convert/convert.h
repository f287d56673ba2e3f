// The conversion of one file: read and detect (AlyBFile), translate and
// write (toNFile), give the target its file type (mim_setA).
//
// Failures are not passed up: each stage prints a short diagnostic to
// standard output and returns; the caller goes on with the next file.  A
// file that cannot be converted completely is left exactly as it was.
#pragma once

#include <cstddef>

#include "SupportDefs.h"
#include "mt.h"

void AlyBFile(char* path);
void toNFile(char* data, long length, char* path);
void mim_setA(char* path, char* type);

// Whether the file in work lost pages while it was converted (another
// program cut it short while it was mapped): the writer then puts nothing
// in place.
bool source_lost_pages();

// The source style and line-end flags AlyBFile would find in the file at
// `path`, which is only read (umx --detect).  B_OK or why it could not be
// read.
status_t detect_file(const char* path, int32* style, int32* flags);

// Sets up `table` (entry 0 of 257) for one file: base set-up, line ends,
// and at most one profile chosen by the mode and the source style.
void setup_table(mt* table, int mode, int style, int flags);

// Files whose fourfold size does not fit a 32-bit count are refused.
inline constexpr long long kMaxFileSize = (1LL << 30) - 1;
// The most a file may hold to be converted when the heap buffer is
// refused: it is read whole into a fixed buffer; larger files are refused.
inline constexpr long kFallbackSize = 10240;

// Allocation of the file buffer; a seam so tests can refuse it.
extern void* (*umx_buffer_alloc)(size_t size);
