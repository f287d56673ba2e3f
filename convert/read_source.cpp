// The reader: read a whole file, detect its source style and line ends,
// hand what it read to the writer.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>
#include <string>
#include <string_view>

#include "Storage.h"
#include "addon_abi.h"
#include "convert.h"
#include "messages.h"
#include "quoted.h"
#include "detect.h"
#include "lost_pages.h"
#include "parallel.h"
#include "passed_over.h"
#include "safe_write.h"
#include "utf16.h"
#include "stamp.h"
#include "storage/os.h"

void* (*umx_buffer_alloc)(size_t size) = std::malloc;

namespace {

// Used when the heap buffer is refused; never released.  One file at a
// time has it, for as long as its conversion runs.
unsigned char fallback_buffer[kFallbackSize + 1];
std::mutex fallback_in_use;

const char* read_error_text(status_t status) {
    return status_text(status, status == B_BAD_TYPE ? "not a regular file" : "short read");
}

Outcome report_read_error(FileReport& report, const char* path, status_t status) {
    return report_left_as_it_is(report, path, "Read error (%s)", read_error_text(status));
}

// The open file is the entry that was selected, not one put in its place
// since (another file, or whatever a link swapped in for it points to).
bool is_selected_entry(const struct stat& opened, const struct stat& seen) {
    return opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino &&
           (opened.st_mode & S_IFMT) == (seen.st_mode & S_IFMT);
}

// A file that is not converted anyway (it cannot be written) is passed
// over rather than failed where umx would pass it over: binary, or ending
// with the stamp, by the first and last bytes of the open file `fd` of
// `size` bytes.  True when it is, and umx is told why.
bool passed_over(FileReport& report, const char* path, int32_t pass_over, int fd, off_t size) {
    if (pass_over == kPassOverNone) return false;
    std::string head(kBinaryBlock, '\0');
    char tail[kStampTail];
    const off_t want = std::min<off_t>(size, off_t(sizeof tail));
    const ssize_t h = umx::os::pread(fd, head.data(), head.size(), 0);
    const ssize_t t = umx::os::pread(fd, tail, size_t(want), size - want);
    head.resize(h > 0 ? size_t(h) : 0);
    if (const char* kind = binary_under(pass_over, head, static_cast<unsigned long long>(size))) {
        note_passed_over(report, path, kNoteBinary, kind);
        return true;
    }
    if (t == want && ends_with_stamp(std::string_view(tail, size_t(t)))) {
        note_passed_over(report, path, kNoteStamped, "");
        return true;
    }
    return false;
}

// The source is opened for reading and writing; where that is refused but
// reading alone is not, the file can be read and the words say so, unless
// it is one to pass over.
// Whether this process may write the open file `fd`, as an open for
// writing would decide (its effective ids, a read-only mount, an
// immutable file): B_OK or why not.
status_t may_write(int fd) {
    if (umx::os::faccessat(fd, "", W_OK, AT_EMPTY_PATH | AT_EACCESS) == 0) return B_OK;
    if (errno != EINVAL && errno != ENOSYS) return B_FROM_ERRNO(errno);
    // A kernel without faccessat2: the descriptor's /proc entry leads to
    // the file itself.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return umx::os::faccessat(AT_FDCWD, self, W_OK, AT_EACCESS) == 0 ? B_OK : B_FROM_ERRNO(errno);
}

Outcome report_open_error(FileReport& report, const SelectedFile& file, status_t status, int32_t pass_over) {
    if (status == B_FROM_ERRNO(EACCES) || status == B_FROM_ERRNO(EPERM) ||
        status == B_FROM_ERRNO(EROFS) || status == B_FROM_ERRNO(ETXTBSY)) {
        BFile readable(*file.folder, file.leaf, B_READ_ONLY);
        if (readable.InitCheck() == B_OK) {
            if (is_selected_entry(readable.OpenedStat(), file.seen) &&
                passed_over(report, file.path, pass_over, readable.FD(), readable.OpenedStat().st_size))
                return Outcome::kPassedOver;
            const char* why = status_text(status, "refused");
            return failed(report, file.path,
                          formatted(" Cannot open '%s' for writing (%s), left as it is\n",
                                    shown_on_stdout(file.path).c_str(), why),
                          formatted("cannot be opened for writing (%s), left as it is", why));
        }
    }
    return report_read_error(report, file.path, status);
}

// Files from this size on are mapped instead of read.  Reading copies the
// file into fresh memory, and faulting in and clearing those pages costs
// more than the conversion itself; a mapping of the cached file costs
// next to nothing.  Small files are read: one read is cheaper than setting
// up and tearing down a mapping.
constexpr off_t kMapFrom = off_t(1) << 20;

// From this size on a mapping's pages are brought in by two threads, where
// the processor runs two at once.
constexpr size_t kPopulateSplitFrom = size_t(8) << 20;

// The file's bytes in a read-only mapping, followed by zero bytes: the
// file is mapped over the start of an anonymous area one byte longer than
// the file, so the byte after the data is a zero of the file's last page
// or of the area.  Nothing writes into it (the LaTeX remap works on
// copies of pieces), so the mapping costs no memory of the process's own
// whatever the file's size, and neither does the area, which is read-only
// too.  When the file cannot be mapped, the heap buffer is used.
//
// The pages are brought in at once (MADV_POPULATE_READ), which reports a
// read error as an error where touching the page would end the process
// with SIGBUS; the file is then read instead, which reports it as usual.
// A file truncated by another program after that loses the pages beyond
// its new end: the mapping is watched (lost_pages.h), so that touching
// them finds zeros instead of ending the process, and the writer refuses
// the result.  The source is never changed before the target is
// complete, so it stays as it was.
struct MappedFile {
    unsigned char* data = nullptr;
    size_t length = 0;
    WatchedMapping watched;

    bool map(int fd, size_t size) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t length_wanted = (size + 1 + page - 1) / page * page;
        void* area = umx::os::mmap(nullptr, length_wanted, PROT_READ,
                                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (area == MAP_FAILED) return false;
        const int flags = MAP_PRIVATE | MAP_FIXED;
        if (umx::os::mmap(area, size, PROT_READ, flags, fd, 0) == MAP_FAILED ||
            !watched.watch(area, length_wanted) || !populate(area, size)) {
            watched.unwatch();
            umx::os::munmap(area, length_wanted);
            return false;
        }
        data = static_cast<unsigned char*>(area);
        length = length_wanted;
        return true;
    }
    ~MappedFile() {
        // Off the list first: once unmapped, the range may be another's.
        watched.unwatch();
        if (data) umx::os::munmap(data, length);
    }

    // False when the file's pages cannot be read.  Kernels without
    // MADV_POPULATE_READ (before 5.14) fault the pages in as they are used.
    // A large file's two halves are brought in at once: the work is per
    // page, and two threads halve it.
    static bool populate(void* area, size_t size) {
#ifdef MADV_POPULATE_READ
        // Whole pages to each part, the rest to the last.
        const ThreadShare share(size >= kPopulateSplitFrom ? 2 : 1);
        const unsigned parts = share.count();
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t part_size = size / parts / page * page;
        bool ok[kMaxParallel] = {};
        run_in_parallel(parts, [&](unsigned k) {
            const size_t begin = k * part_size;
            const size_t end = k + 1 == parts ? size : begin + part_size;
            ok[k] = populate_range(static_cast<char*>(area) + begin, end - begin);
        });
        return std::all_of(ok, ok + parts, [](bool b) { return b; });
#else
        (void)area;
        (void)size;
        return true;
#endif
    }

#ifdef MADV_POPULATE_READ
    static bool populate_range(void* area, size_t size) {
        return umx::os::madvise(area, size, MADV_POPULATE_READ) == 0 || errno == EINVAL;
    }
#endif
};

// A whole file's bytes followed by a zero byte (the scan's look-ahead
// past the last byte): mapped from kMapFrom on, else read into a heap
// buffer of `factor` times its size (at least one byte more), which is
// freed with the object.
struct SourceBytes {
    const unsigned char* data = nullptr;
    long count = -1;
    bool no_buffer = false;  // the heap buffer was refused; nothing read

    // B_OK, or why the bytes could not be had.
    status_t load(BFile& file, off_t size, size_t factor) { return load(file.FD(), size, factor); }
    // The same for the open file `fd`, at its start.
    status_t load(int fd, off_t size, size_t factor) {
        if (size >= kMapFrom && fMapped.map(fd, size_t(size))) {
            data = fMapped.data;
        } else {
            // A size whose buffer does not fit a size_t is memory refused.
            const size_t bytes = size_t(size);
            const size_t room = bytes < SIZE_MAX / factor ? std::max(bytes * factor, bytes + 1) : 0;
            fHeap = room ? static_cast<unsigned char*>(umx_buffer_alloc(room)) : nullptr;
            if (!fHeap) {
                no_buffer = true;
                return B_NO_MEMORY;
            }
            const ssize_t got = umx::os::read_fully(fd, fHeap, size_t(size));
            if (got != ssize_t(size)) return got < 0 ? B_FROM_ERRNO(errno) : B_ERROR;
            fHeap[size] = 0;
            data = fHeap;
        }
        count = long(size);
        return B_OK;
    }
    ~SourceBytes() { std::free(fHeap); }
    // Whether the file lost pages under the work (it was cut short while
    // mapped): what was made from the bytes is not the file's conversion.
    bool lost_pages() const { return fMapped.watched.lost_pages(); }
    // The watch on the mapping, or null when the file was read.
    const WatchedMapping* watched() const { return fMapped.data ? &fMapped.watched : nullptr; }

private:
    MappedFile fMapped;
    unsigned char* fHeap = nullptr;
};

// The folder part of `path` ("." for a bare leaf, "/" at the root) and
// its leaf.
std::string folder_of(const char* path, const char** leaf) {
    const char* slash = std::strrchr(path, '/');
    *leaf = slash ? slash + 1 : path;
    return !slash ? std::string(".") : slash == path ? std::string("/")
                                                     : std::string(path, size_t(slash - path));
}

// The file at `path` selected: its folder opened into `folder`, its leaf
// and status record in `file`.  B_OK or why it cannot be.
status_t select_path(const char* path, BDirectory& folder, SelectedFile& file) {
    file = SelectedFile{nullptr, nullptr, path, {}};
    folder.SetTo(folder_of(path, &file.leaf).c_str());
    status_t st = folder.InitCheck();
    if (st == B_OK) st = folder.GetStatFor(file.leaf, &file.seen);
    if (st == B_OK) file.folder = &folder;
    return st;
}

}  // namespace

Outcome read_source(const char* path, const ConvertOptions& options,
                    const std::string& stamp_header, FileWork& work) {
    FileReport& report = work.report;
    BDirectory folder;
    SelectedFile file;
    if (status_t st = select_path(path, folder, file); st != B_OK)
        return report_read_error(report, path, st);
    return read_source(file, options, stamp_header, work);
}

Outcome convert_path(const char* path, const ConvertOptions& options, const char* output_dir,
                     FileReport& report, bool leave_unchanged) {
    BDirectory folder;
    SelectedFile file;
    if (status_t st = select_path(path, folder, file); st != B_OK)
        return report_read_error(report, path, st);
    if (!is_convertible(file.seen)) return report_left_as_it_is(report, path, "Not a regular file with content");
    BDirectory target;
    if (output_dir) {
        if (status_t st = target.SetTo(output_dir); st != B_OK)
            return report_left_as_it_is(report, path, "Cannot open the target folder '%s' (%s)", output_dir,
                                        status_text(st, "refused"));
        file.target_folder = &target;
        file.target_path = output_dir;
    }
    file.leave_unchanged = leave_unchanged;
    FileWork work{report};
    return read_source(file, options,
                       stamp_header(file.leaf, uint64_t(file.seen.st_size), file.seen.st_mtime),
                       work);
}

Outcome read_source(const SelectedFile& selected, const ConvertOptions& options,
                    const std::string& stamp_header, FileWork& work) {
    FileReport& report = work.report;
    const char* path = selected.path;
    // Opened for reading alone: a read lease is refused while the file is
    // open for writing anywhere, this process included.  Whether it may be
    // written, as the result's taking its place needs, is asked apart;
    // into another folder the source is only read: an archive kept
    // read-only is converted all the same.
    BFile file(*selected.folder, selected.leaf, B_READ_ONLY);
    off_t size = 0;
    long count = -1;
    const unsigned char* data = fallback_buffer;
    std::unique_lock<std::mutex> fallback_held(fallback_in_use, std::defer_lock);
    bool read_into_fallback = false;

    const int32_t pass_over = options.pass_over;
    if (file.InitCheck() != B_OK) {
        if (report_open_error(report, selected, file.InitCheck(), pass_over) == Outcome::kPassedOver)
            return Outcome::kPassedOver;
        size = -1;
    } else if (!is_selected_entry(file.OpenedStat(), selected.seen)) {
        report_left_as_it_is(report, path, "Not the file that was selected");
        size = -1;
    } else if (const status_t w = selected.target_folder ? B_OK : may_write(file.FD()); w != B_OK) {
        if (report_open_error(report, selected, w, pass_over) == Outcome::kPassedOver)
            return Outcome::kPassedOver;
        size = -1;
    } else {
        size = file.OpenedStat().st_size;
    }
    SourceBytes source;
    if (size < 0) {
        // the failure is reported above
    } else if (status_t st = source.load(file, size, 4); st == B_OK) {
        data = source.data;
        count = source.count;
    } else if (!source.no_buffer) {
        report_read_error(report, path, st);
    } else if (size > kFallbackSize) {
        // Only a whole file is converted: its first part under any name
        // would be a truncated file where the user expects the text.
        report_left_as_it_is(report, path, "Not enough memory for %lld bytes",
                             static_cast<long long>(size));
    } else {
        fallback_held.lock();
        ssize_t got = file.Read(fallback_buffer, size_t(size));
        if (got < 0) {
            failed(report, path, "\n\tBFile error", "Read error, left as it is");
        } else if (got < size) {
            report_read_error(report, path, B_ERROR);
        } else {
            count = long(got);
            fallback_buffer[count] = 0;
            // Said once the core has taken it for text: a binary file is
            // passed over without a word.
            read_into_fallback = true;
        }
    }
    // The reader has reported why there are no data; nothing is touched.
    if (count < 0) {
        report.printf("\t");
        return Outcome::kFailed;
    }
    TextIn in{data, count};
    in.leave_unchanged = selected.leave_unchanged;
    return write_result(in,
                        OpenSource{&selected, file.FD(), file.OpenedStat(), source.watched(),
                                   false, read_into_fallback},
                        options, stamp_header, work);
}

namespace {

// The whole file at `path` in `source`, opened as a conversion opens it:
// its folder with no link in the path, the file itself no link; only
// read.  B_OK or why not; memory refused is said as such, not as an
// unreadable file.
status_t load_in(const BDirectory& folder, const char* leaf, SourceBytes* source, off_t* size) {
    if (folder.InitCheck() != B_OK) return folder.InitCheck();
    BFile file(folder, leaf, B_READ_ONLY);
    if (file.InitCheck() != B_OK) return file.InitCheck();
    if (status_t s = file.GetSize(size); s != B_OK) return s;
    if (status_t s = source->load(file, *size, 1); s != B_OK)
        return s == B_NO_MEMORY ? B_FROM_ERRNO(ENOMEM) : s;
    return B_OK;
}

// Whether the last `tail` bytes of `source` hold the stamp.
bool ends_with_stamp_of(const SourceBytes& source) {
    const size_t count = size_t(std::max(source.count, 0L));
    const size_t tail = std::min(count, kStampTail);
    return ends_with_stamp(
        std::string_view(reinterpret_cast<const char*>(source.data) + count - tail, tail));
}

// What detection finds in the bytes of `source`, as a conversion would
// find it were no source stated.
status_t detect_loaded(const SourceBytes& source, const ConvertOptions& options,
                       umx_detection* found) {
    const umx_detection record = detection_record(source.data, source.count, options);
    if (source.lost_pages()) return B_FROM_ERRNO(EIO);
    *found = record;
    return B_OK;
}

// forecast_files for one file, its folder open.
void forecast_in(const BDirectory& folder, const char* leaf, const ConvertOptions& options,
                 bool leave_unchanged, bool stamped_too, KnownTables& known, FileForecast* out) {
    SourceBytes source;
    off_t size = 0;
    out->look = umx_look{};
    if (status_t s = load_in(folder, leaf, &source, &size); s != B_OK) {
        out->look.status = s;
        return;
    }
    const bool stamped = ends_with_stamp_of(source);
    out->look.stamped = stamped ? 1 : 0;
    try {
        TextIn in{source.data, source.count};
        in.leave_unchanged = leave_unchanged;
        // The run's own conversion, into nothing: its decision is the run's.
        Forecast f = forecast_text(in, options, stamped_too || !stamped, &known);
        out->look.found = f.found;
        out->look.latex_spellings = f.latex_spellings ? 1 : 0;
        out->verdict = f.verdict;
    } catch (const std::bad_alloc&) {
        out->look.status = B_FROM_ERRNO(ENOMEM);
        return;
    }
    if (source.lost_pages()) out->look.status = B_FROM_ERRNO(EIO);
}

}  // namespace

void forecast_files(const char* const* paths, const bool* leave_unchanged, size_t count,
                    const ConvertOptions& options, bool stamped_too, FileForecast* out) {
    std::string open_path;
    BDirectory folder;
    KnownTables known;
    for (size_t k = 0; k < count; ++k) {
        const char* leaf = nullptr;
        const std::string folder_path = folder_of(paths[k], &leaf);
        if (folder_path != open_path || folder.InitCheck() != B_OK) {
            folder.SetTo(folder_path.c_str());
            open_path = folder_path;
        }
        forecast_in(folder, leaf, options, leave_unchanged[k], stamped_too, known, &out[k]);
    }
}

status_t detect_file(const char* path, const ConvertOptions& options, umx_detection* found) {
    const char* leaf = nullptr;
    const BDirectory folder(folder_of(path, &leaf).c_str());
    SourceBytes source;
    off_t size = 0;
    if (status_t s = load_in(folder, leaf, &source, &size); s != B_OK) return s;
    return detect_loaded(source, options, found);
}

namespace {

// The size of the open regular file `fd`, at its start.
status_t regular_size(int fd, off_t* size) {
    struct stat st;
    if (umx::os::fstat(fd, &st) != 0) return B_FROM_ERRNO(errno);
    if (!S_ISREG(st.st_mode)) return B_BAD_TYPE;
    if (umx::os::lseek(fd, 0, SEEK_SET) != 0) return B_FROM_ERRNO(errno);
    *size = st.st_size;
    return B_OK;
}

}  // namespace

status_t detect_descriptor(int fd, const ConvertOptions& options, umx_detection* found) {
    off_t size = 0;
    if (status_t s = regular_size(fd, &size); s != B_OK) return s;
    SourceBytes source;
    if (status_t s = source.load(fd, size, 1); s != B_OK)
        return s == B_NO_MEMORY ? B_FROM_ERRNO(ENOMEM) : s;
    return detect_loaded(source, options, found);
}

namespace {

// An FdSink for the core.
class FdConversionSink : public ConversionSink {
public:
    explicit FdConversionSink(int fd) : fFile(fd) {}
    void write(const char* bytes, size_t count) override {
        fHanded = fHanded || count > 0;
        fFile.write(bytes, count);
    }
    int finish() { return fFile.finish(); }
    bool handed_any() const { return fHanded; }

private:
    FdSink fFile;
    bool fHanded = false;
};

// What the filter is told of a text that is not converted, and why, by
// the one line it prints for it: the binary kind, or the reason.
bool not_converted(const Conversion& text, umx_descriptor_result* result) {
    std::string reason;
    switch (text.status) {
        case TextStatus::kBinary: result->binary = text.binary; return true;
        case TextStatus::kBinaryData:
            reason = formatted("binary data at byte %ld, not converted", text.binary_at);
            break;
        case TextStatus::kNoSource: reason = kNoSourceWords; break;
        case TextStatus::kStrayBytes: reason = "not converted: " + stray_byte_words(text.stray); break;
        case TextStatus::kStandIns: {
            const StandInWords words = stand_in_words(text.stand_ins);
            reason = "not converted: " + words.count + " (first: " + words.first + ")";
            break;
        }
        default:
            // Nothing is handed on under "converted" that its target does not hold.
            if (text.invalid_at < 0) return false;
            reason = "not converted: " + invalid_result_words(text);
            break;
    }
    result->not_converted = 1;
    std::snprintf(result->reason, sizeof result->reason, "%s", reason.c_str());
    return true;
}

// The notes of a converted text, under `name`.
void note_converted(FileReport& report, const char* name, const Conversion& text) {
    if (text.replaced) note_replaced(report, name, text.replaced);
    if (text.stray.count) note_stray_bytes(report, name, stray_byte_words(text.stray).c_str(), text.stray.count);
    if (text.stand_ins.count > 0) {
        const StandInWords words = stand_in_words(text.stand_ins);
        note_stand_ins(report, name,
                       (words.count + ", written as stand-ins (first: " + words.first + ")").c_str(),
                       text.stand_ins.count);
    }
    if (text.imported_instead) note_imported_instead(report, name, text.imported_instead);
    if (text.latex_spellings) note_passed_over(report, name, kNoteLatexSpellings, "");
}

}  // namespace

status_t convert_descriptor(int in_fd, int out_fd, const char* name,
                            const ConvertOptions& options, umx_descriptor_result* result,
                            FileReport& report) try {
    *result = {};
    off_t size = 0;
    if (status_t s = regular_size(in_fd, &size); s != B_OK) return s;
    SourceBytes source;
    if (status_t s = source.load(in_fd, size, 1); s != B_OK)
        return s == B_NO_MEMORY ? B_FROM_ERRNO(ENOMEM) : s;
    FdConversionSink sink(out_fd);
    const Conversion text = convert_text(TextIn{source.data, source.count}, options, "", sink);
    if (not_converted(text, result)) return B_OK;
    if (const int err = sink.finish()) return B_FROM_ERRNO(err);
    if (source.lost_pages()) return B_FROM_ERRNO(EIO);
    note_converted(report, name, text);
    return B_OK;
} catch (const std::bad_alloc&) {
    return B_FROM_ERRNO(ENOMEM);
}

namespace {

// Reads `fd` until `buffer` holds `size` bytes or the input ends; the
// count, or -1 with errno.
long read_piece(int fd, unsigned char* buffer, size_t size) {
    const ssize_t n = umx::os::read_fully(fd, buffer, size);
    return n < 0 ? -1 : long(n);
}

// The pieces of `fd` after the first, read into one buffer in turn.
class FdPieces : public PieceSource {
public:
    FdPieces(int fd, std::vector<unsigned char>& buffer) : fFd(fd), fBuffer(buffer) {}
    long next(const unsigned char** data) override {
        const long n = read_piece(fFd, fBuffer.data(), size_t(kStreamPiece));
        if (n < 0) return -1;
        fBuffer[size_t(n)] = 0;
        *data = fBuffer.data();
        fEnded = n < kStreamPiece;  // read_piece fills a piece unless the input ends
        return n;
    }
    bool ended() const override { return fEnded; }

private:
    int fFd;
    std::vector<unsigned char>& fBuffer;
    bool fEnded = false;
};

}  // namespace

status_t convert_stream(int in_fd, int out_fd, const ConvertOptions& options,
                        umx_descriptor_result* result) try {
    *result = {};
    if (!converts_in_pieces(options)) return B_BAD_VALUE;
    std::vector<unsigned char> piece(size_t(kStreamPiece) + 1);
    const long n = read_piece(in_fd, piece.data(), size_t(kStreamPiece));
    if (n < 0) return B_FROM_ERRNO(errno);
    piece[size_t(n)] = 0;
    // The first piece is all there is to look at before the output begins;
    // a full one may have more behind it, so NULs up to its end are no
    // padding known to end the text.
    FdPieces more(in_fd, piece);
    FdConversionSink sink(out_fd);
    const Conversion text =
        convert_text(TextIn{piece.data(), n, &more, n == kStreamPiece}, options, "", sink);
    // Binary data in a later piece: what came before it went out already.
    result->cut_short = text.status == TextStatus::kBinaryData && sink.handed_any();
    if (not_converted(text, result)) return B_OK;
    if (text.status == TextStatus::kUnreadable) return B_FROM_ERRNO(text.read_error);
    if (const int err = sink.finish()) return B_FROM_ERRNO(err);
    return B_OK;
} catch (const std::bad_alloc&) {
    return B_FROM_ERRNO(ENOMEM);
}
