// libumlautix: the public interface (include/umlautix.h) over the
// conversion core.  Each call turns its caller's umx_options into the
// core's ConvertOptions and works on values of its own: nothing is kept
// between calls, nothing is shared between threads.
#include "output_dir.h"
#include "umlautix.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "Storage.h"
#include "addon_abi.h"
#include "convert.h"
#include "convert_options.h"
#include "convert_text.h"
#include "detect.h"
#include "messages.h"
#include "parallel.h"
#include "passed_over.h"
#include "quoted.h"
#include "selection_rules.h"
#include "stamp.h"
#include "storage/os.h"

// The public numbers are the core's.
static_assert(int(UMX_MODE_IMPORT) == kModeImport && int(UMX_MODE_HTML) == kModeHtml &&
              int(UMX_MODE_7BIT) == kMode7bit && int(UMX_MODE_LATEX) == kModeLatex &&
              int(UMX_MODE_TOS) == kModeTos && int(UMX_MODE_MAC) == kModeMac &&
              int(UMX_MODE_UPPER) == kModeUpper && int(UMX_MODE_PC) == kModePc &&
              int(UMX_MODE_ANSI) == kModeAnsi && int(UMX_MODE_WIN) == kModeWin &&
              int(UMX_MODE_ADD_NL) == kModeAddNL &&
              int(UMX_MODE_DECIMAL) == kModeDecimal && int(UMX_MODE_HEX) == kModeHex);
static_assert(int(UMX_NAMING_BACKUP) == kNamingBackup && int(UMX_NAMING_BESIDE) == kNamingBeside &&
              int(UMX_NAMING_IN_PLACE) == kNamingInPlace);
static_assert(int(UMX_NUL_DROP) == kNulDrop && int(UMX_NUL_BLANK) == kNulBlank && int(UMX_NUL_KEEP) == kNulKeep);
static_assert(int(UMX_PASS_OVER_NONE) == kPassOverNone && int(UMX_PASS_OVER) == kPassOver &&
              int(UMX_PASS_OVER_NUL_TEXT) == kPassOverNulText);
static_assert(int(UMX_STYLE_NONE) == kStyleNone && int(UMX_STYLE_NATIVE) == kStyleNative &&
              int(UMX_STYLE_TOS) == kStyleTos && int(UMX_STYLE_PC) == kStylePc &&
              int(UMX_STYLE_MAC) == kStyleMac && int(UMX_STYLE_ANSI) == kStyleAnsi &&
              int(UMX_STYLE_LATEX) == kStyleLatex && int(UMX_STYLE_WIN) == kStyleWin &&
              int(UMX_STYLE_UTF16LE) == kStyleUtf16le && int(UMX_STYLE_UTF16BE) == kStyleUtf16be &&
              int(UMX_STYLE_TWICE) == kStyleTwice && int(UMX_STYLE_LATIN9) == kStyleLatin9 &&
              int(UMX_STYLE_CP850) == kStyleCp850 && int(UMX_STYLE_DIN66003) == kStyleDin66003 &&
              int(UMX_STYLE_COUNT) == kStyleCount);
static_assert(int(UMX_RULE_UTF8) == kRuleUtf8 && int(UMX_RULE_NOT_UTF8) == kRuleNotUtf8 &&
              int(UMX_RULE_RANKING) == kRuleRanking && int(UMX_RULE_TIE) == kRuleTie &&
              int(UMX_RULE_LATEX) == kRuleLatex && int(UMX_RULE_TIE_LINE_ENDS) == kRuleTieLineEnds &&
              int(UMX_RULE_TIE_BOX) == kRuleTieBox && int(UMX_RULE_TIE_SIGNS) == kRuleTieSigns &&
              int(UMX_RULE_WINDOWS) == kRuleWindows && int(UMX_RULE_LINE_ENDS) == kRuleLineEnds &&
              int(UMX_RULE_UTF16_MARK) == kRuleUtf16Mark &&
              int(UMX_RULE_STRAY_BYTES) == kRuleStrayBytes && int(UMX_RULE_TWICE) == kRuleTwice &&
              int(UMX_RULE_READS_GERMAN) == kRuleReadsGerman && int(UMX_RULE_EURO) == kRuleEuro);
static_assert(int(UMX_STYLE_COUNT) <= UMX_STYLE_ROOM, "umx_detection has room for every style");
static_assert(int(UMX_REASON_FOLDER) == kSkipFolder + 1 &&
              int(UMX_REASON_OTHER_FS) == kSkipOtherFileSystem + 1 &&
              int(UMX_REASON_LINK) == kSkipLink + 1 && int(UMX_REASON_SPECIAL) == kSkipSpecial + 1 &&
              int(UMX_REASON_EMPTY) == kSkipEmpty + 1 && int(UMX_REASON_SET_ID) == kSkipSetId + 1 &&
              int(UMX_REASON_BACKUP) == kSkipBackup + 1 &&
              int(UMX_REASON_TEMPORARY) == kSkipTemporary + 1 &&
              int(UMX_REASON_BINARY) == kSkipBinary + 1 &&
              int(UMX_REASON_CONVERTED) == kSkipConverted + 1 &&
              int(UMX_REASON_TARGET) == kSkipTargetExists + 1 &&
              int(UMX_REASON_NO_SOURCE) == kSkipNoSource + 1 &&
              int(UMX_REASON_ALREADY_UTF8) == kSkipAlreadyUtf8 + 1 &&
              int(UMX_REASON_COUNT) == kSkipKindCount + 1);
static_assert(int(UMX_HAS_LF) == kHasLF && int(UMX_HAS_CR) == kHasCR);
static_assert(int(UMX_LETTER_AE_SMALL) == kBitAe && int(UMX_LETTER_UE_SMALL) == kBitUe &&
              int(UMX_LETTER_OE_SMALL) == kBitOe && int(UMX_LETTER_AE) == kBitAE &&
              int(UMX_LETTER_UE) == kBitUE && int(UMX_LETTER_OE) == kBitOE && int(UMX_LETTER_SZ) == kBitSz);

namespace {

// The fields of a caller's options the library reads, by how much of the
// struct the caller knows: the first version's fields are required.
constexpr size_t kFirstOptionsSize = offsetof(umx_options, output_dir) + sizeof(const char*);

bool known_options(const umx_options* options) {
    return options && options->size >= kFirstOptionsSize;
}

// Whether the caller's options reach the field at `offset` of `bytes`.
bool has_field(const umx_options& o, size_t offset, size_t bytes) {
    return o.size >= offset + bytes;
}
#define UMX_HAS_FIELD(o, field) has_field((o), offsetof(umx_options, field), sizeof(umx_options::field))

// The first size of umx_result and umx_detection that carries `size`
// (interface version 3); fields added later go behind it.
constexpr size_t kFirstResultSize = sizeof(umx_result);
constexpr size_t kFirstDetectionSize = sizeof(umx_detection);

bool known_result(const umx_result* result) {
    return !result || result->size >= kFirstResultSize;
}

// The caller's result: filled here whole, and written out when the call
// returns as far as the caller's `size` reaches, `size` kept.
class ResultOut {
public:
    explicit ResultOut(umx_result* to) : fTo(to) { r.first_stand_in_offset = -1; }
    ~ResultOut() {
        if (!fTo) return;
        r.size = fTo->size;
        std::memcpy(static_cast<void*>(fTo), &r, std::min<size_t>(fTo->size, sizeof r));
    }
    ResultOut(const ResultOut&) = delete;
    ResultOut& operator=(const ResultOut&) = delete;
    umx_result r{};

private:
    umx_result* fTo;
};

// The values of the options that choose what is done, checked before
// anything is read or written: the core takes a value it does not know as
// one it does (a naming of 7 as in place, without a backup; a mode of
// 1000 as no conversion at all), which a caller's slip must not reach.
// Modes 0..49 are all imports, as the header says; tabs take any number.
// Fills `result->reason` and returns UMX_ERROR_ARGUMENT for the first
// value that is none of them, else UMX_OK.
int check_values(const umx_options& o, umx_result* result = nullptr) {
    const char* field = nullptr;
    int32_t value = 0;
    if (o.mode < 0 || o.mode > kModeHex) field = "mode", value = o.mode;
    else if (o.naming < kNamingBackup || o.naming > kNamingInPlace) field = "naming", value = o.naming;
    else if (o.nul < kNulDrop || o.nul > kNulKeep) field = "nul", value = o.nul;
    else if (o.source < kStyleNone || o.source >= kStyleCount) field = "source", value = o.source;
    if (!field) return UMX_OK;
    if (result)
        std::snprintf(result->reason, sizeof result->reason, "unknown %s %d", field, int(value));
    return UMX_ERROR_ARGUMENT;
}

ConvertOptions core_options(const umx_options& o) {
    ConvertOptions c;
    c.mode = o.mode;
    c.naming = o.naming;
    c.nul = o.nul;
    c.tabs = o.tabs;
    c.source = o.source;
    c.stamp = o.stamp != 0;
    c.force = o.force != 0;
    c.keep_date = o.keep_date != 0;
    c.pass_over = o.pass_over;
    c.strict = UMX_HAS_FIELD(o, strict) && o.strict != 0;
    c.jobs = 1;
    return c;
}

// A copy of the caller's bytes with the NUL behind them that the scan and
// the translation read as the look-ahead of the last byte.
std::vector<unsigned char> with_terminator(const void* data, size_t size) {
    std::vector<unsigned char> bytes(size + 1);
    if (size) std::memcpy(bytes.data(), data, size);
    bytes[size] = 0;
    return bytes;
}

// The caller's sink: the first refusal stops the writes after it.
class CallerSink : public ByteSink {
public:
    CallerSink(umx_sink sink, void* context) : fSink(sink), fContext(context) {}
    void write(const char* bytes, size_t count) override {
        if (fRefused || count == 0) return;
        if (fSink(fContext, bytes, count) != 0) fRefused = true;
        fWritten += count;
    }
    bool refused() const { return fRefused; }
    uint64_t written() const { return fWritten; }

private:
    umx_sink fSink;
    void* fContext;
    bool fRefused = false;
    uint64_t fWritten = 0;
};

// The caller's sink, called on the caller's thread alone: what another
// thread of the translation writes is held until the caller's thread
// writes next, or the conversion ends (finish).  The translation's
// threads write in turns, so the held pieces keep their order.
class CallerThreadSink : public ByteSink {
public:
    explicit CallerThreadSink(ByteSink& to) : fTo(to), fCaller(std::this_thread::get_id()) {}
    void write(const char* bytes, size_t count) override {
        std::lock_guard<std::mutex> hold(fLock);
        if (std::this_thread::get_id() != fCaller) {
            fHeld.append(bytes, count);
            return;
        }
        pass_held();
        fTo.write(bytes, count);
    }
    void finish() {
        std::lock_guard<std::mutex> hold(fLock);
        pass_held();
    }

private:
    void pass_held() {
        if (fHeld.empty()) return;
        fTo.write(fHeld.data(), fHeld.size());
        fHeld.clear();
    }
    ByteSink& fTo;
    const std::thread::id fCaller;
    std::mutex fLock;
    std::string fHeld;
};

// The sink a text is converted into: a text that may still be refused
// once its bytes are written (strict, for a stand-in; a result looked at
// for what its target lacks) is held until it is known to go out, so that
// a refused one hands out nothing.
class HoldingSink : public ConversionSink {
public:
    HoldingSink(ByteSink& out, bool strict) : fOut(out), fStrict(strict) {}
    bool begin(const Conversion& text) override {
        fHold = fStrict || text.looked_at;
        return true;
    }
    void write(const char* bytes, size_t count) override {
        if (fHold)
            fHeld.append(bytes, count);
        else
            fOut.write(bytes, count);
    }
    // What was held, handed on to `to` (on the caller's thread).
    void release(ByteSink& to) {
        if (!fHeld.empty()) to.write(fHeld.data(), fHeld.size());
        fHeld.clear();
    }

private:
    ByteSink& fOut;
    const bool fStrict;
    bool fHold = false;
    std::string fHeld;
};

// Converts bytes[0, count) (bytes[count] is the NUL the scan reads behind
// the last byte) into `out` and fills `result` but for bytes_out.  With
// `for_decoder` an import whose result is not UTF-8 goes out as it is, for
// the caller's error handler (umx_convert_units); else it is refused.
// Returns UMX_OK, UMX_ERROR_NO_SOURCE or, strict, UMX_ERROR_STAND_INS.
int convert_bytes(const unsigned char* bytes, long count, const umx_options& options,
                  ByteSink& out, umx_result& result, bool for_decoder = false) {
    ConvertOptions core = core_options(options);
    // A buffer is converted as it is given: pass_over is for files.
    core.pass_over = kPassOverNone;
    core.unchecked_result = for_decoder;
    const std::string header =
        core.stamp ? stamp_header(options.stamp_name ? options.stamp_name : "", uint64_t(count),
                                  time_t(options.stamp_time))
                   : std::string();
    // Where the sink must stay on this thread, what the translation's
    // other threads write waits for this one.
    CallerThreadSink on_this_thread(out);
    const bool caller_thread = UMX_HAS_FIELD(options, sink_on_caller_thread) &&
                               options.sink_on_caller_thread != 0;
    HoldingSink sink(caller_thread ? static_cast<ByteSink&>(on_this_thread) : out, core.strict);
    const Conversion text = convert_text(TextIn{bytes, count}, core, header, sink);
    on_this_thread.finish();
    result.style = text.style;
    result.flags = text.flags;
    result.imported_instead = text.imported_instead;
    result.stand_ins = text.stand_ins.count;
    if (text.stand_ins.count) {
        result.first_stand_in_offset = text.stand_ins.first_at;
        result.first_stand_in_line = text.stand_ins.first_line;
    }
    // Imported as they are, such bytes would come out as text that is not
    // UTF-8, under a success.
    if (text.status == TextStatus::kNoSource) {
        std::snprintf(result.reason, sizeof result.reason, "%s", kNoSourceWords);
        return UMX_ERROR_NO_SOURCE;
    }
    if (text.status == TextStatus::kStandIns) {
        const StandInWords words = stand_in_words(text.stand_ins);
        std::snprintf(result.reason, sizeof result.reason, "not converted: %s (first: %s)",
                      words.count.c_str(), words.first.c_str());
        return UMX_ERROR_STAND_INS;
    }
    // Strict: stray bytes read by a guess at their set are no conversion,
    // as a file with them is none.
    if (text.status == TextStatus::kStrayBytes) {
        std::snprintf(result.reason, sizeof result.reason, "not converted: %s",
                      stray_byte_words(text.stray).c_str());
        return UMX_ERROR_STAND_INS;
    }
    // Bytes taken as UTF-8 that are none (a stated native source) would
    // come out as they are: as umx refuses them, with its words.
    if (text.invalid_at >= 0) {
        std::snprintf(result.reason, sizeof result.reason, "not converted: %s",
                      invalid_result_words(text).c_str());
        return UMX_ERROR_NO_SOURCE;
    }
    sink.release(out);
    return UMX_OK;
}

int convert_into_caller_sink(const unsigned char* bytes, long count, const umx_options& options,
                             umx_sink sink, void* sink_context, umx_result& result) {
    CallerSink out(sink, sink_context);
    const int status = convert_bytes(bytes, count, options, out, result);
    result.bytes_out = out.written();
    if (status != UMX_OK) return status;
    return out.refused() ? UMX_ERROR_SINK : UMX_OK;
}

// Converts data[0, size) into `sink` as convert_bytes does for a decoder
// (an import that is not UTF-8 goes out as it is, for its error handler),
// reading the text where it lies when the caller says a NUL follows it,
// else a copy.
int convert_read_in_place(const void* data, size_t size, const umx_options& options,
                          ByteSink& sink, umx_result& result) {
    const bool terminated = data && UMX_HAS_FIELD(options, terminated) && options.terminated;
    std::vector<unsigned char> copy;
    if (!terminated) copy = with_terminator(data, size);
    const unsigned char* bytes = terminated ? static_cast<const unsigned char*>(data) : copy.data();
    return convert_bytes(bytes, long(size), options, sink, result, true);
}

// Memory of the units' own.  A large text's asks for huge pages: one of
// hundreds of megabytes would otherwise spend more time in page faults
// than in its conversion.  A small one's is the heap's, which costs no
// system call: a mapping of its own, made and unmade for each short text,
// cost many times the conversion.
class UnitsArea {
public:
    UnitsArea() = default;
    ~UnitsArea() { release(); }
    UnitsArea(const UnitsArea&) = delete;
    UnitsArea& operator=(const UnitsArea&) = delete;

    // Room for `count` bytes in all, kept as they were; throws bad_alloc.
    void reserve(size_t count) {
        if (fCapacity >= count) return;
        size_t capacity = std::max(count, fCapacity * 2);
        if (capacity < kMapFrom) {
            void* grown = std::realloc(fData, capacity);
            if (!grown) throw std::bad_alloc();
            fData = static_cast<unsigned char*>(grown);
            fCapacity = capacity;
            return;
        }
        capacity = (capacity + kHugePage - 1) / kHugePage * kHugePage;
        void* area = fMapped ? mremap(fData, fCapacity, capacity, MREMAP_MAYMOVE)
                             : mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (area == MAP_FAILED) throw std::bad_alloc();
        madvise(area, capacity, MADV_HUGEPAGE);  // a hint: refused, the pages stay small
        if (!fMapped && fData) {
            std::memcpy(area, fData, fCapacity);
            std::free(fData);
        }
        fData = static_cast<unsigned char*>(area);
        fCapacity = capacity;
        fMapped = true;
    }
    unsigned char* data() const { return fData; }

    // Brings in the pages of a mapped area's first `count` bytes, on
    // several threads.  The conversion writes its UTF-8 here piece after
    // piece in order, one writer at a time: faulting in each page as it
    // came cost that one writer 20 ms of a 200 MB text and, now and then,
    // stalls of 300 ms and more that the other threads waited out.
    void bring_in(size_t count) const {
        if (!fMapped) return;
        count = std::min(count, fCapacity);
        constexpr size_t kPart = size_t(8) << 20;
        const ThreadShare threads(unsigned(std::min<size_t>(count / kPart + 1, kMaxParallel)));
        std::atomic<size_t> next{0};
        run_in_parallel(threads.count(), [&](unsigned) {
            for (size_t from; (from = kPart * next++) < count;)
                for (size_t at = from; at < std::min(count, from + kPart); at += kPage) fData[at] = 0;
        });
    }

    // Gives back the whole pages of [from, to), which are not read again:
    // a text read into its characters lets go of its UTF-8 behind the
    // reading, so that the two are never held whole at once.  Returns
    // where the pages given back end (from, where none was); the heap's
    // small areas keep theirs.
    size_t release_range(size_t from, size_t to) const {
        if (!fMapped) return from;
        const uintptr_t begin = (uintptr_t(fData) + from + kPage - 1) / kPage * kPage;
        const uintptr_t end = (uintptr_t(fData) + to) / kPage * kPage;
        if (begin >= end) return from;
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
        return end - uintptr_t(fData);
    }

    // Gives the memory back; empty afterwards.
    void release() {
        if (fMapped)
            munmap(fData, fCapacity);
        else
            std::free(fData);
        fData = nullptr;
        fCapacity = 0;
        fMapped = false;
    }

private:
    static constexpr size_t kHugePage = size_t(2) << 20;
    // What release_range gives back in: a huge page is split where the
    // reading has passed part of it, so that no thread holds more than a
    // step of the UTF-8 it has read.
    static constexpr size_t kPage = 4096;
    // Below this a text's memory comes from the heap.
    static constexpr size_t kMapFrom = size_t(1) << 20;
    unsigned char* fData = nullptr;
    size_t fCapacity = 0;
    bool fMapped = false;
};

// How many of the 16 bytes at `in` are ASCII before the first that is not.
unsigned ascii_prefix(const unsigned char* in) {
#ifdef __SSE2__
    const unsigned high =
        unsigned(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))));
    return high ? unsigned(__builtin_ctz(high)) : 16;
#else
    for (unsigned n = 0; n < 16; ++n)
        if (in[n] & 0x80) return n;
    return 16;
#endif
}

// The 16 bytes at `in` as 16 code units at `out`, each byte its own code:
// right for those that are ASCII.
template <class Unit>
void widen_16(const unsigned char* in, Unit* out) {
#ifdef __SSE2__
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    if constexpr (sizeof(Unit) == 1) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    } else {
        const __m128i zero = _mm_setzero_si128();
        const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
        if constexpr (sizeof(Unit) == 2) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), high);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(low, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(low, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpacklo_epi16(high, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm_unpackhi_epi16(high, zero));
        }
    }
#else
    for (unsigned n = 0; n < 16; ++n) out[n] = Unit(in[n]);
#endif
}

// The well-formed UTF-8 character at in[0], of at most `left` bytes: its
// length, its code in *code; 0 for bytes that are none (an overlong form,
// a surrogate, above U+10FFFF, cut short), as Python's UTF-8 codec and
// RFC 3629 call them.
[[gnu::always_inline]] inline unsigned utf8_character(const unsigned char* in, size_t left,
                                                     uint32_t* code) {
    const unsigned lead = in[0];
    if (lead < 0x80) {
        *code = lead;
        return 1;
    }
    const auto follows = [&](size_t k, unsigned lowest = 0x80, unsigned highest = 0xBF) {
        return k < left && in[k] >= lowest && in[k] <= highest;
    };
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (!follows(1)) return 0;
        *code = ((lead & 0x1F) << 6) | (in[1] & 0x3F);
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!follows(1, lead == 0xE0 ? 0xA0 : 0x80, lead == 0xED ? 0x9F : 0xBF) || !follows(2))
            return 0;
        *code = ((lead & 0x0F) << 12) | ((in[1] & 0x3F) << 6) | (in[2] & 0x3F);
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!follows(1, lead == 0xF0 ? 0x90 : 0x80, lead == 0xF4 ? 0x8F : 0xBF) || !follows(2) ||
            !follows(3))
            return 0;
        *code = ((lead & 0x07) << 18) | ((in[1] & 0x3F) << 12) | ((in[2] & 0x3F) << 6) |
                (in[3] & 0x3F);
        return 4;
    }
    return 0;
}

// A part of the UTF-8 that one thread reads into characters: it starts at
// a character's first byte and ends before one.
struct CharsPart {
    size_t begin = 0, end = 0;
    size_t at = 0;           // the characters before it
    size_t chars = 0;        // its characters
    uint32_t greatest = 0;   // the greatest code among them
    bool well_formed = false;
};

// Counts the part's characters, finds the greatest and whether all are
// well-formed.
void count_characters(const unsigned char* utf8, CharsPart& part) {
    size_t i = part.begin, chars = 0;
    uint32_t greatest = 0;
    while (i < part.end) {
        if (i + 16 <= part.end) {
            const unsigned ascii = ascii_prefix(utf8 + i);
            if (ascii) greatest = std::max<uint32_t>(greatest, 0x7F);
            i += ascii;
            chars += ascii;
            if (ascii == 16) continue;
        }
        uint32_t code = 0;
        const unsigned length = utf8_character(utf8 + i, part.end - i, &code);
        if (!length) return;  // well_formed stays false
        greatest = std::max(greatest, code);
        i += length;
        ++chars;
    }
    part.chars = chars;
    part.greatest = greatest;
    part.well_formed = true;
}

// The code of the character at in[0], known to be well-formed UTF-8, and
// in *length its length.
[[gnu::always_inline]] inline uint32_t known_character(const unsigned char* in, unsigned* length) {
    const unsigned lead = in[0];
    if (lead < 0xE0) {
        *length = 2;
        return ((lead & 0x1F) << 6) | (in[1] & 0x3F);
    }
    if (lead < 0xF0) {
        *length = 3;
        return ((lead & 0x0F) << 12) | ((in[1] & 0x3F) << 6) | (in[2] & 0x3F);
    }
    *length = 4;
    return ((lead & 0x07) << 18) | ((in[1] & 0x3F) << 12) | ((in[2] & 0x3F) << 6) | (in[3] & 0x3F);
}

// Writes the characters of a well-formed part, counted, as code units at
// `out` (room for exactly part.chars), letting go of the UTF-8 read
// (`area`) as it goes.
template <class Unit>
void write_characters(const unsigned char* utf8, const CharsPart& part, Unit* out,
                      const UnitsArea& area) {
    constexpr size_t kReleaseEvery = size_t(1) << 20;
    size_t i = part.begin, k = 0, released = part.begin;
    while (i < part.end) {
        if (i - released >= kReleaseEvery) released = area.release_range(released, i);
        // 16 units at once where this part's room holds them: those past
        // the ASCII are written again below.
        if (i + 16 <= part.end && k + 16 <= part.chars) {
            const unsigned ascii = ascii_prefix(utf8 + i);
            widen_16(utf8 + i, out + k);
            i += ascii;
            k += ascii;
            if (ascii == 16) continue;
        }
        if (utf8[i] < 0x80) {
            out[k++] = utf8[i++];
            continue;
        }
        unsigned length = 0;
        out[k++] = Unit(known_character(utf8 + i, &length));
        i += length;
    }
    area.release_range(released, part.end);
}

// The least of the bounds a string type's code units are chosen by that
// no character of the text exceeds: 0x7F (ASCII), 0xFF (one byte), 0xFFFF
// (two bytes), 0x10FFFF (four bytes).
uint32_t character_bound(uint32_t greatest) {
    return greatest <= 0x7F ? 0x7F : greatest <= 0xFF ? 0xFF : greatest <= 0xFFFF ? 0xFFFF : 0x10FFFF;
}

size_t unit_bytes(uint32_t bound) { return bound <= 0xFF ? 1 : bound <= 0xFFFF ? 2 : 4; }

// Takes the UTF-8 a conversion writes; then reads it into code units of
// one, two or four bytes where it is well-formed (each character has
// exactly one UTF-8 form, so the units say the same text), in parts on
// several threads, and lets go of the UTF-8 as it is read.
class CharactersSink : public ByteSink {
public:
    explicit CharactersSink(size_t expected) {
        fUtf8.reserve(expected + kSlack);
        fUtf8.bring_in(expected);
    }

    void write(const char* bytes, size_t count) override {
        fUtf8.reserve(fSize + count + kSlack);
        std::memcpy(fUtf8.data() + fSize, bytes, count);
        fSize += count;
    }

    const unsigned char* bytes() const { return fUtf8.data(); }
    size_t size() const { return fSize; }

    // Counts the characters: false where the UTF-8 is not well-formed.
    // The threads are held until the characters are written.
    bool count() {
        const unsigned char* utf8 = fUtf8.data();
        fParts.resize(fSize / kChunk + 1);
        for (size_t k = 0; k < fParts.size(); ++k) {
            const size_t begin = k ? fParts[k - 1].end : 0;
            size_t end = k + 1 == fParts.size() ? fSize : std::max(begin, kChunk * (k + 1));
            while (end < fSize && (utf8[end] & 0xC0) == 0x80) ++end;
            fParts[k].begin = begin;
            fParts[k].end = end;
        }
        fThreads.emplace(unsigned(std::min<size_t>(fParts.size(), kMaxParallel)));
        in_parts([&](CharsPart& part) { count_characters(utf8, part); });
        for (const CharsPart& part : fParts) {
            if (part.well_formed) continue;
            fThreads.reset();
            return false;
        }
        for (CharsPart& part : fParts) {
            part.at = fChars;
            fChars += part.chars;
            fGreatest = std::max(fGreatest, part.greatest);
        }
        return true;
    }
    size_t characters() const { return fChars; }
    uint32_t bound() const { return character_bound(fGreatest); }

    // Writes the counted characters at `out`, units of unit_bytes(bound()).
    void write_into(void* out) {
        switch (unit_bytes(bound())) {
            case 1: write_as(static_cast<uint8_t*>(out)); break;
            case 2: write_as(static_cast<uint16_t*>(out)); break;
            default: write_as(static_cast<uint32_t*>(out)); break;
        }
        fUtf8.release();
        fSize = 0;
        fThreads.reset();
    }

private:
    // Runs work(part) for every part, the threads taking the next part
    // left as each is done: a thread the machine lets wait holds up the
    // others by one part at most, not by its share of the text.
    template <class Work>
    void in_parts(Work work) {
        std::atomic<size_t> next{0};
        run_in_parallel(fThreads->count(), [&](unsigned) {
            for (size_t k; (k = next++) < fParts.size();) work(fParts[k]);
        });
    }

    template <class Unit>
    void write_as(Unit* out) {
        const unsigned char* utf8 = fUtf8.data();
        in_parts([&](const CharsPart& part) { write_characters(utf8, part, out + part.at, fUtf8); });
    }

    static constexpr size_t kSlack = 16;
    // The UTF-8 a part holds, cut before the next character.
    static constexpr size_t kChunk = size_t(2) << 20;
    UnitsArea fUtf8;
    size_t fSize = 0;
    std::optional<ThreadShare> fThreads;
    std::vector<CharsPart> fParts;
    size_t fChars = 0;
    uint32_t fGreatest = 0;
};

// The rows of the header's words of options; the styles' and the rules'
// are the core's tables (source_word, rule_words).
struct WordRow {
    int kind;
    int32_t value;
    const char* word;
};
constexpr WordRow kOptionWords[] = {
#define UMX_WORD_ROW(kind, value, word) {kind, value, word},
    UMX_OPTION_WORDS(UMX_WORD_ROW)
#undef UMX_WORD_ROW
};

const char* word_at(int kind, int index, int32_t* value) {
    if (index < 0) return nullptr;
    int32_t found = index;
    const char* word = nullptr;
    if (kind == UMX_WORDS_SOURCE) {
        word = index < kStyleCount ? source_word(index) : nullptr;
    } else if (kind == UMX_WORDS_RULE) {
        word = index < kRuleCount ? rule_words(index) : nullptr;
    } else if (kind == UMX_WORDS_REASON || kind == UMX_WORDS_REASON_ONE ||
               kind == UMX_WORDS_REASON_MANY) {
        // UMX_REASON_NONE has no word: the reasons start at 1.
        found = index + 1;
        const SkipKind k = SkipKind(index);
        word = index >= kSkipKindCount      ? nullptr
               : kind == UMX_WORDS_REASON   ? skip_kind_key(k)
               : kind == UMX_WORDS_REASON_ONE ? skip_kind_words(k, 1)
                                            : skip_kind_words(k, 2);
    } else {
        int seen = 0;
        for (const WordRow& row : kOptionWords) {
            if (row.kind != kind || seen++ != index) continue;
            found = row.value;
            word = row.word;
            break;
        }
    }
    if (word && value) *value = found;
    return word;
}

void copy_reason(umx_result& result, const std::string& text) {
    std::snprintf(result.reason, sizeof result.reason, "%s", text.c_str());
}

// The file at `path` converted with `options`, its result into
// `output_dir` (or null: the naming says), into the caller's result.
int convert_file_into(const char* path, const umx_options& options, const char* output_dir,
                      bool leave_unchanged, umx_result& r) {
        const ConvertOptions core = core_options(options);
        // As umx -O: the folder is made where it is missing (its parent
        // must be there) and reached part by part by descriptor, never
        // through another user's link or into their folder; a file of the
        // result's name in it may be the only copy of something, replaced
        // only when asked to: passed over, the file untouched.
        std::optional<OutputDir> into;
        if (output_dir) {
            into.emplace(output_dir);
            std::string problem;
            if (!into->open(problem)) {
                copy_reason(r, problem);
                return UMX_ERROR_FILE;
            }
            const char* slash = std::strrchr(path, '/');
            std::string there = output_dir;
            there += (there.empty() || there.back() != '/' ? "/" : "");
            there += slash ? slash + 1 : path;
            struct stat st;
            if (!core.force && umx::os::lstat(there.c_str(), &st) == 0) {
                copy_reason(r, quoted(there) + " exists");
                r.passed_over = UMX_PASSED_TARGET;
                return UMX_PASSED_OVER;
            }
        }
        // The conversion's lines and notes are held here, never printed:
        // the reason a file failed goes to the caller in the result.
        FileReport report;
        const Outcome outcome = convert_path(path, core, output_dir, report, leave_unchanged);
        const std::vector<HeldNote>& notes = report.notes;
        for (const HeldNote& n : notes) {
            // Every file passed over has its reason, as a failed one has.
            if (n.kind == kNoteFailed || n.kind == kNoteBinary || n.kind == kNoteStamped ||
                n.kind == kNoteNoSource)
                copy_reason(r, n.kind == kNoteStamped ? "converted before" : n.text);
            if (n.kind == kNoteBinary) r.passed_over = UMX_PASSED_BINARY;
            if (n.kind == kNoteStamped) r.passed_over = UMX_PASSED_STAMPED;
            if (n.kind == kNoteNoSource) r.passed_over = UMX_PASSED_NO_SOURCE;
            if (n.kind == kNoteAlreadyUtf8) {
                copy_reason(r, "is already UTF-8");
                r.passed_over = UMX_PASSED_ALREADY_UTF8;
            }
            if (n.kind == kNoteImportedInstead) r.imported_instead = n.style;
        }
        // As the buffer calls fill it: the source, its line ends, the
        // first stand-in's place and, once converted, the result's size.
        r.style = report.style;
        r.flags = report.flags;
        r.stand_ins = report.stand_ins;
        if (report.first_stand_in_at >= 0) {
            r.first_stand_in_offset = report.first_stand_in_at;
            r.first_stand_in_line = report.first_stand_in_line;
        }
        if (outcome == Outcome::kConverted) r.bytes_out = report.result_bytes;
        if (outcome == Outcome::kConverted) return UMX_OK;
        if (outcome == Outcome::kPassedOver) return UMX_PASSED_OVER;
        return UMX_ERROR_FILE;
}

}  // namespace

// A walk of the library's caller: the selection's walk, the folder whose
// targets it looks for, and the last entry it gave, whose strings the
// caller holds until the next call.
struct umx_walk {
    std::unique_ptr<EntryWalk> walk;
    std::string targets_in;
    WalkEntry last;
    bool has_last = false;
    std::string message;
};

extern "C" {

int umx_abi_version(void) { return UMX_ABI_VERSION; }

void umx_options_init(umx_options* options) {
    if (!options) return;
    *options = umx_options{};
    options->size = sizeof(umx_options);
    options->stamp = 1;
}

int umx_detect_buffer(const void* data, size_t size, const umx_options* options,
                      umx_detection* found) {
    if ((!data && size) || !known_options(options) || !found ||
        found->size < kFirstDetectionSize)
        return UMX_ERROR_ARGUMENT;
    if (const int refused = check_values(*options)) return refused;
    try {
        const std::vector<unsigned char> bytes = with_terminator(data, size);
        umx_detection record = detection_record(bytes.data(), long(size), core_options(*options));
        record.size = found->size;
        std::memcpy(static_cast<void*>(found), &record, std::min<size_t>(found->size, sizeof record));
        return UMX_OK;
    } catch (const std::bad_alloc&) {
        return UMX_ERROR_NO_MEMORY;
    }
}

int umx_convert_buffer(const void* data, size_t size, const umx_options* options, umx_sink sink,
                       void* sink_context, umx_result* result) {
    if ((!data && size) || !known_options(options) || !sink || !known_result(result))
        return UMX_ERROR_ARGUMENT;
    ResultOut out(result);
    if (const int refused = check_values(*options, &out.r)) return refused;
    try {
        const std::vector<unsigned char> bytes = with_terminator(data, size);
        return convert_into_caller_sink(bytes.data(), long(size), *options, sink, sink_context,
                                        out.r);
    } catch (const std::bad_alloc&) {
        return UMX_ERROR_NO_MEMORY;
    }
}

int umx_convert_stream(umx_source source, void* source_context, const umx_options* options,
                       umx_sink sink, void* sink_context, umx_result* result) {
    if (!source || !known_options(options) || !sink || !known_result(result))
        return UMX_ERROR_ARGUMENT;
    ResultOut out(result);
    if (const int refused = check_values(*options, &out.r)) return refused;
    try {
        // Detection needs the whole text: it is read to its end first.
        std::vector<unsigned char> bytes;
        constexpr size_t kPiece = 1 << 16;
        for (;;) {
            const size_t used = bytes.size();
            bytes.resize(used + kPiece);
            const long got = source(source_context, reinterpret_cast<char*>(bytes.data() + used),
                                    kPiece);
            if (got < 0) return UMX_ERROR_SOURCE;
            bytes.resize(used + size_t(got > long(kPiece) ? long(kPiece) : got));
            if (got == 0) break;
        }
        const long count = long(bytes.size());
        bytes.push_back(0);
        return convert_into_caller_sink(bytes.data(), count, *options, sink, sink_context, out.r);
    } catch (const std::bad_alloc&) {
        return UMX_ERROR_NO_MEMORY;
    }
}

int umx_convert_units(const void* data, size_t size, const umx_options* options,
                      umx_units_sink sink, void* sink_context, umx_result* result) {
    if ((!data && size) || !known_options(options) || !sink || !known_result(result))
        return UMX_ERROR_ARGUMENT;
    ResultOut out(result);
    if (const int refused = check_values(*options, &out.r)) return refused;
    try {
        CharactersSink text(size + 1);
        const int status = convert_read_in_place(data, size, *options, text, out.r);
        if (status != UMX_OK) return status;
        UnitsArea latin1;
        const bool units = text.count() && text.bound() <= 0xFF;
        if (units) {
            latin1.reserve(text.characters() + 1);
            text.write_into(latin1.data());
        }
        const void* handed = units ? latin1.data() : text.bytes();
        out.r.bytes_out = units ? text.characters() : text.size();
        return sink(sink_context, out.r.bytes_out ? handed : nullptr, out.r.bytes_out,
                    units ? UMX_UNITS_LATIN1 : UMX_UNITS_BYTES) == 0
                   ? UMX_OK
                   : UMX_ERROR_SINK;
    } catch (const std::bad_alloc&) {
        return UMX_ERROR_NO_MEMORY;
    }
}

int umx_convert_chars(const void* data, size_t size, const umx_options* options,
                      umx_chars_room room, void* room_context, umx_result* result) {
    if ((!data && size) || !known_options(options) || !room || !known_result(result))
        return UMX_ERROR_ARGUMENT;
    ResultOut out(result);
    if (const int refused = check_values(*options, &out.r)) return refused;
    try {
        CharactersSink text(size + 1);
        const int status = convert_read_in_place(data, size, *options, text, out.r);
        if (status != UMX_OK) return status;
        if (!text.count()) {
            // Not UTF-8 (an import left bytes its set does not map): the
            // bytes as they are, for the caller to read as it reads such.
            void* to = room(room_context, text.size(), UMX_CHARS_NOT_UTF8);
            if (!to) return UMX_ERROR_SINK;
            std::memcpy(to, text.bytes(), text.size());
            out.r.bytes_out = text.size();
            return UMX_OK;
        }
        if (text.characters() == 0) return UMX_OK;
        void* to = room(room_context, text.characters(), text.bound());
        if (!to) return UMX_ERROR_SINK;
        text.write_into(to);
        out.r.bytes_out = text.characters() * unit_bytes(text.bound());
        return UMX_OK;
    } catch (const std::bad_alloc&) {
        return UMX_ERROR_NO_MEMORY;
    }
}

int umx_convert_file(const char* path, const umx_options* options, umx_result* result) {
    if (!path || !known_options(options) || !known_result(result)) return UMX_ERROR_ARGUMENT;
    ResultOut out(result);
    if (const int refused = check_values(*options, &out.r)) return refused;
    try {
        return convert_file_into(path, *options, options->output_dir, false, out.r);
    } catch (const std::bad_alloc&) {
        return UMX_ERROR_NO_MEMORY;
    }
}

int umx_walk_open(const char* const* paths, size_t count, const umx_options* options,
                  int32_t flags, umx_walk** walk) {
    if ((!paths && count) || !known_options(options) || !walk ||
        (flags & ~(UMX_WALK_RECURSIVE | UMX_WALK_EMPTY_FILES)))
        return UMX_ERROR_ARGUMENT;
    *walk = nullptr;
    if (const int refused = check_values(*options)) return refused;
    for (size_t i = 0; i < count; ++i)
        if (!paths[i]) return UMX_ERROR_ARGUMENT;
    try {
        std::vector<std::string> names(paths, paths + count);
        WalkRules rules;
        rules.recursive = flags & UMX_WALK_RECURSIVE;
        rules.empty_too = flags & UMX_WALK_EMPTY_FILES;
        rules.force = options->pass_over == UMX_PASS_OVER_NONE;
        rules.backup_naming = options->naming == UMX_NAMING_BACKUP && !options->output_dir;
        rules.in_place = options->naming == UMX_NAMING_IN_PLACE && !options->output_dir;
        auto w = std::make_unique<umx_walk>();
        if (options->output_dir) {
            struct stat st;
            if (umx::os::stat(options->output_dir, &st) == 0) {
                rules.not_into_set = true;
                rules.not_into_dev = st.st_dev;
                rules.not_into_ino = st.st_ino;
            }
            if (!options->force) w->targets_in = options->output_dir;
        }
        w->walk = std::make_unique<EntryWalk>(std::move(names), rules);
        *walk = w.release();
        return UMX_OK;
    } catch (const std::bad_alloc&) {
        return UMX_ERROR_NO_MEMORY;
    }
}

int umx_walk_next(umx_walk* walk, umx_walk_entry* entry) {
    if (!walk || !entry || entry->size < sizeof(uint32_t)) return UMX_ERROR_ARGUMENT;
    try {
        WalkEntry& e = walk->last;
        walk->has_last = false;
        do {
            if (!walk->walk->next(&e)) return UMX_WALK_END;
        } while (e.verdict == Verdict::kFolder);
        if (e.verdict == Verdict::kTake && !walk->targets_in.empty()) {
            // As umx -O: a file of the result's name there may be the only
            // copy of something.
            const size_t slash = e.shown.rfind('/');
            std::string target = walk->targets_in;
            if (target.back() != '/') target += '/';
            if (!e.below.empty()) target += e.below + "/";
            target += slash == std::string::npos ? e.shown : e.shown.substr(slash + 1);
            struct stat st;
            if (umx::os::lstat(target.c_str(), &st) == 0) {
                e.verdict = Verdict::kPassOver;
                e.kind = kSkipTargetExists;
                e.words = quoted(target) + " exists";
            }
        }
        walk->has_last = true;
        umx_walk_entry out = UMX_WALK_ENTRY_INIT;
        out.verdict = e.verdict == Verdict::kTake       ? UMX_WALK_TAKE
                      : e.verdict == Verdict::kPassOver ? UMX_WALK_PASS_OVER
                                                        : UMX_WALK_FAILED;
        out.in_walk = e.in_walk;
        out.bytes = e.st.st_size;
        out.path = e.shown.c_str();
        out.top = e.top.c_str();
        out.below = e.below.c_str();
        out.orphan = e.orphan;
        out.told = e.verdict == Verdict::kFail;
        walk->message.clear();
        if (e.verdict == Verdict::kPassOver) {
            out.reason = int32_t(e.kind) + 1;
            out.told = told_by_default(e.kind, e.in_walk);
            out.mirrored = mirrored_as_it_is(e.kind);
            walk->message = e.kind == kSkipTargetExists
                                ? quoted(e.shown) + ": " + e.words + " (use --force), skipped"
                                : quoted(e.shown) + " " + e.words + ", skipped";
        } else if (e.verdict == Verdict::kFail) {
            walk->message = e.words;
        }
        out.words = e.words.c_str();
        out.message = walk->message.c_str();
        out.size = entry->size;
        std::memcpy(static_cast<void*>(entry), &out, std::min<size_t>(entry->size, sizeof out));
        return UMX_OK;
    } catch (const std::bad_alloc&) {
        return UMX_ERROR_NO_MEMORY;
    }
}

int umx_walk_restore(umx_walk* walk, umx_result* result) {
    if (!walk || !known_result(result)) return UMX_ERROR_ARGUMENT;
    ResultOut out(result);
    if (!walk->has_last || !walk->last.orphan) {
        copy_reason(out.r, "the walk's last entry is no backup whose file is missing");
        return UMX_ERROR_ARGUMENT;
    }
    try {
        walk->has_last = false;
        const EntryWalk::Restored r = walk->walk->restore_orphan(walk->last, true);
        if (r.restored) return UMX_OK;
        copy_reason(out.r, quoted(walk->last.shown) + " cannot be restored: " + r.error);
        return UMX_ERROR_FILE;
    } catch (const std::bad_alloc&) {
        return UMX_ERROR_NO_MEMORY;
    }
}

void umx_walk_close(umx_walk* walk) { delete walk; }

int umx_convert_entry(const umx_walk_entry* entry, const umx_options* options,
                      umx_result* result) {
    if (!entry || entry->size < offsetof(umx_walk_entry, message) || !entry->path ||
        !known_options(options) || !known_result(result))
        return UMX_ERROR_ARGUMENT;
    ResultOut out(result);
    if (entry->verdict != UMX_WALK_TAKE) {
        copy_reason(out.r, "not an entry the walk took");
        return UMX_ERROR_ARGUMENT;
    }
    if (const int refused = check_values(*options, &out.r)) return refused;
    try {
        // The folder below output_dir that mirrors the entry's, made as
        // umx -O makes it: by descriptor, each folder with the mode of the
        // one it mirrors.
        std::optional<OutputDir> into;
        std::string folder;
        if (options->output_dir) {
            into.emplace(options->output_dir);
            std::string problem;
            if (into->open(problem))
                folder = into->folder_for(entry->top ? entry->top : "",
                                          entry->below ? entry->below : "", problem);
            if (folder.empty()) {
                copy_reason(out.r, problem);
                return UMX_ERROR_FILE;
            }
        }
        const bool leave_unchanged = entry->in_walk && options->pass_over != UMX_PASS_OVER_NONE;
        return convert_file_into(entry->path, *options,
                                 options->output_dir ? folder.c_str() : nullptr, leave_unchanged,
                                 out.r);
    } catch (const std::bad_alloc&) {
        return UMX_ERROR_NO_MEMORY;
    }
}

const char* umx_style_word(int style) { return source_word(style); }

const char* umx_word(int kind, int value) {
    int32_t v = 0;
    for (int i = 0; const char* word = word_at(kind, i, &v); ++i)
        if (v == value) return word;
    return nullptr;
}

int umx_value(int kind, const char* word, int32_t* value) {
    if (!word || !value) return UMX_ERROR_ARGUMENT;
    int32_t v = 0;
    for (int i = 0; const char* w = word_at(kind, i, &v); ++i) {
        if (std::strcmp(w, word) != 0) continue;
        *value = v;
        return UMX_OK;
    }
    return UMX_ERROR_ARGUMENT;
}

const char* umx_word_at(int kind, int index, int32_t* value) { return word_at(kind, index, value); }

const char* umx_status_text(int status) {
    switch (status) {
        case UMX_OK: return "converted";
        case UMX_PASSED_OVER: return "passed over";
        case UMX_WALK_END: return "the walk is done";
        case UMX_ERROR_ARGUMENT: return "invalid argument";
        case UMX_ERROR_NO_MEMORY: return "not enough memory";
        case UMX_ERROR_SOURCE: return "the source reported an error";
        case UMX_ERROR_SINK: return "the sink stopped the conversion";
        case UMX_ERROR_FILE: return "the file is left as it was";
        case UMX_ERROR_STAND_INS: return "the export would need stand-ins";
        case UMX_ERROR_NO_SOURCE: return "no German letter tells the source; name it";
        default: return "unknown status";
    }
}

}  // extern "C"
