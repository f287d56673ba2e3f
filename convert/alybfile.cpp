// The reader: read a whole file, detect its source style and line ends,
// label the stamp, remap LaTeX pairs, hand the data to the writer.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Storage.h"
#include "convert.h"
#include "detect.h"
#include "settings.h"
#include "state.h"

// Whatever stands in here must return null or memory that std::free accepts, since AlyBFile
// releases the buffer with it.
void* (*umx_buffer_alloc)(size_t size) = std::malloc;

namespace {

// Used when the heap buffer is refused; never released.
unsigned char fallback_buffer[kFallbackSize + 1];

void report_read_error(const char* path, status_t status) {
    // Only -4095 to -1 is taken for a negated errno, so -2 prints strerror(2); any other value
    // prints "short read".
    std::printf(" Read error (%s), '%s' left as it is\n",
                status < 0 && status > -4096 ? std::strerror(-status) : "short read", path);
}

void append_label(int style) {
    // The label goes behind what stampline already holds, so the header must be in place before
    // AlyBFile runs; a label that does not fit is cut.
    size_t used = std::strlen(stampline);
    std::snprintf(stampline + used, sizeof stampline - used, "\nfrom:%s", source_label(style));
}

}  // namespace

void AlyBFile(char* path) {
    BFile file(path, B_READ_WRITE);
    off_t size = 0;
    // Stays -1 unless a read succeeds; 0 is an empty file. toNFile is called in either case and
    // gets this value.
    long count = -1;
    unsigned char* data = fallback_buffer;
    unsigned char* heap = nullptr;

    if (file.InitCheck() != B_OK) {
        report_read_error(path, file.InitCheck());
    } else if (file.GetSize(&size) != B_OK) {
        size = 0;
    }
    if (file.InitCheck() == B_OK && size > kMaxFileSize) {
        std::printf(" File too large (%lld bytes, at most %lld), '%s' left as it is\n",
                    static_cast<long long>(size), kMaxFileSize, path);
    } else if (file.InitCheck() == B_OK) {
        // A file of 100 bytes gets 400, which leaves room for the zero written at data[count]; an
        // empty file gets one byte for that zero.
        size_t want = size > 0 ? size_t(size) * 4 : 1;
        heap = static_cast<unsigned char*>(umx_buffer_alloc(want));
        if (heap) {
            data = heap;
            ssize_t got = file.Read(data, size_t(size));
            if (got == ssize_t(size)) {
                count = long(got);
            } else {
                report_read_error(path, got < 0 ? status_t(got) : B_ERROR);
            }
        } else {
            // With the heap refused, a file of 50000 bytes gives its first 10240 here; r_modus 0
            // and 1 go on with that part, other modes set count back to -1.
            long want_part = size < kFallbackSize ? long(size) : kFallbackSize;
            ssize_t got = file.Read(data, size_t(want_part));
            if (got < 0) {
                std::printf("\n\tBFile error");
            } else {
                count = long(got);
                std::printf(" Size:'%d'", int(count));
                // A truncated conversion must never replace the only copy.
                if (count < size && r_modus != 0 && r_modus != 1) {
                    std::printf(" Out of memory: only %ld of %lld bytes read, '%s' left as it is\n",
                                count, static_cast<long long>(size), path);
                    count = -1;
                }
            }
        }
    }
    if (count >= 0) data[count] = 0;
    std::printf("\t");

    ScanResult scan{};
    // Without data the scan stays zeroed, but the ranking still runs, so ostyle, fstyle and the
    // label are set for this file too.
    if (count > 0) scan = scan_data(data, count);
    ostyle = rank_styles(scan, pop_ind);
    fstyle = scan.flags;
    append_label(ostyle);

    if (ostyle == kStyleLatex) {
        remap_latex_pairs(data, count);
        std::printf("\n RAM wegen Latex gemapt..");
    }

    toNFile(reinterpret_cast<char*>(data), count, path);
    std::free(heap);
}
