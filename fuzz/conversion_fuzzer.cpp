// Random data with random settings through the conversion core: the
// detection scan and ranking, the LaTeX pair remap, the table set-up and
// the translation loop.  What must always hold:
//   - the fast scan finds what the plain byte-by-byte scan finds, its
//     UTF-8 verdict included, with every kernel the processor runs;
//   - nothing reads outside the data: the scan gets the data and the one
//     NUL byte the reader puts behind it, the loop the data alone, each in
//     a heap block of exactly that size;
//   - the fast loop writes exactly what the plain one-entry-at-a-time loop
//     writes over the same table, skip counts at the end of the data
//     included, with every kernel the processor runs;
//   - entry 256 is reached by no byte: poisoning it changes nothing;
//   - the line-end flags say whether the data holds a LF and a CR, and the
//     style is one the ranking can give for the mode;
//   - the public calls (umlautix.h) on the same data and settings agree:
//     a buffer, a stream in pieces and the Latin-1 units give the same
//     bytes, status and result, read nothing past the data, and a refused
//     text reaches no sink.
//
// Input layout: three bytes of settings (bit 4 of the first asks the
// public calls for a strict export with the stamp), a byte
// whose low three bits
// are a count k, then k pairs (entry, skip count) given to the table after
// its set-up, then the data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "addon_abi.h"
#include "convert.h"
#include "detect.h"
#include "kernels.h"
#include "latex.h"
#include "table_entry.h"
#include "table_harness.h"
#include "translate.h"
#include "umlautix.h"

namespace {

// The modes with a meaning, and a few neighbours and odd values.
constexpr int32_t kModes[16] = {
    kModeImport, kModeHtml,  kMode7bit, kModeLatex,   kModeTos, kModeMac, kModeUpper, kModePc,
    kModeAnsi,   kModeAddNL, kModeDecimal, kModeHex, 4,        49,       -1,         53};
constexpr int32_t kTabs[8] = {0, 1, 2, 3, 4, 8, 16, -1};

// Data shorter than this is repeated up to it when asked, so the loop's
// output crosses the loop's internal buffer (256 KiB) at least once.
constexpr size_t kTiledSize = 300 * 1024;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "conversion_fuzzer: %s\n", what);
    std::abort();
}

struct Settings {
    int32_t mode;
    int32_t nul;
    int32_t tabs;
    int forced_style;  // -1: the detected one
    bool tiled;
    bool strict_stamped;  // the public calls: strict, with the stamp
};

Settings read_settings(const uint8_t* in) {
    Settings s;
    s.mode = kModes[in[0] & 15];
    s.nul = in[1] & 3;
    s.tabs = kTabs[(in[1] >> 2) & 7];
    s.forced_style = (in[2] & 0x80) ? (in[2] & 7) % kStyleCount : -1;
    // A tiled run costs a few hundred small ones: one input in 512 asks,
    // by a pattern that runs of 00 or FF (which the mutator likes) miss.
    s.tiled = (in[2] & 0x78) == 0x50 && (in[3] & 0xF8) == 0xA8;
    s.strict_stamped = (in[0] & 0x10) != 0;
    return s;
}

// The data in a heap block of exactly `count` + `extra` bytes.
std::unique_ptr<unsigned char[]> exact_copy(const unsigned char* data, size_t count,
                                            size_t extra) {
    std::unique_ptr<unsigned char[]> copy(new unsigned char[count + extra]);
    if (count) std::memcpy(copy.get(), data, count);
    for (size_t k = 0; k < extra; ++k) copy[count + k] = 0;
    return copy;
}

void check_scan(const unsigned char* data, size_t count, const ScanResult& scan, int style,
                int mode) {
    const int flags = (std::memchr(data, 0x0A, count) ? kHasLF : 0) |
                      (std::memchr(data, 0x0D, count) ? kHasCR : 0);
    if (scan.flags != flags) fail("line-end flags do not match the data");
    if (style < kStyleNone || style >= kStyleCount) fail("style out of range");
    if (style == kStyleLatex && mode != kModeLatex) fail("LaTeX chosen outside the LaTeX mode");
    // Windows and ISO 8859-15 have no letters of their own: each is ANSI
    // text that a byte tells (80..9F, or a euro sign A4).
    if (!source_style(style).detected && style != kStyleNone && style != kStyleWin &&
        style != kStyleLatin9)
        fail("a style detection never chooses");
    if (style == kStyleWin && !(scan.signs & kSignC1)) fail("Windows text without a byte of 80..9F");
    if (style == kStyleLatin9 && ((scan.signs & kSignC1) || !std::memchr(data, 0xA4, count)))
        fail("ISO 8859-15 without a euro sign, or with a byte of 80..9F");
    // The UTF-8 verdict itself is the plain scan's, checked above.
    const TextKind kind = scan.text;
    if (kind == kTextUtf8 && style != kStyleNone && style != kStyleNative && style != kStyleLatex)
        fail("an 8-bit set chosen for UTF-8 text");
    if (kind == kTextNotUtf8 && style == kStyleNative) fail("native chosen for text that is not UTF-8");
    // None exactly when no mask that counts but LaTeX's is set and LaTeX
    // did not win: in UTF-8 only native's counts, elsewhere all but native's.
    bool any = false;
    for (int s = 0; s < kStyleCount; ++s) {
        const bool counts = kind == kTextUtf8 ? s == kStyleNative
                            : kind == kTextNotUtf8 ? s != kStyleNative
                                                   : true;
        any |= s != kStyleLatex && counts && scan.mask[s] != 0;
    }
    if (style == kStyleNone ? any : !any && style != kStyleLatex)
        fail("no style although a mask is set, or the reverse");
    for (int s = 0; s < kStyleCount; ++s) {
        if (scan.mask[s] & ~kBitAll) fail("mask bit beyond the seven letters");
        if (scan.mask[s] && !source_style(s).detected) fail("a mask for a style not looked for");
    }
}

// The fast loop's output; *stand_ins gets what an export's map counted.
std::string translate_fast(TableEntry* table, bool keep_nul, const CharacterMap* chars,
                           const unsigned char* data, size_t count,
                           CharacterMap::Tally* stand_ins) {
    CompiledTable compiled(table, keep_nul, chars);
    umxtest::StringSink sink;
    *stand_ins = compiled.translate(data, long(count), sink);
    return std::move(sink.s);
}

// What a public call wrote, and how.
struct Written {
    std::string bytes;
    int32_t kind = UMX_UNITS_BYTES;
    int calls = 0;
};

int collect(void* context, const char* bytes, size_t count) {
    auto* out = static_cast<Written*>(context);
    out->bytes.append(bytes, count);
    ++out->calls;
    return 0;
}

int collect_units(void* context, const void* units, size_t count, int32_t kind) {
    auto* out = static_cast<Written*>(context);
    out->bytes.assign(static_cast<const char*>(units), count);
    out->kind = kind;
    ++out->calls;
    return 0;
}

// The data in pieces whose sizes the data's first byte chooses.
struct Pieces {
    const unsigned char* data;
    size_t count;
    size_t at = 0;
    size_t step;
};

long next_piece(void* context, char* buffer, size_t size) {
    auto* p = static_cast<Pieces*>(context);
    const size_t n = std::min({p->step, size, p->count - p->at});
    if (n) std::memcpy(buffer, p->data + p->at, n);
    p->at += n;
    return long(n);
}

std::string latin1_as_utf8(const std::string& units) {
    std::string out;
    for (unsigned char c : units) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool same_result(const umx_result& a, const umx_result& b) {
    return a.style == b.style && a.flags == b.flags && a.imported_instead == b.imported_instead &&
           a.stand_ins == b.stand_ins && a.bytes_out == b.bytes_out &&
           a.first_stand_in_offset == b.first_stand_in_offset &&
           a.first_stand_in_line == b.first_stand_in_line;
}

void check_public_calls(const std::string& bytes, const Settings& s) {
    umx_options options;
    umx_options_init(&options);
    options.mode = s.mode;
    options.nul = s.nul;
    options.tabs = s.tabs;
    options.source = s.forced_style >= 0 ? s.forced_style : UMX_STYLE_NONE;
    options.stamp = s.strict_stamped;
    options.strict = s.strict_stamped;
    options.stamp_name = "fuzz";
    options.stamp_time = 915354300;
    const size_t count = bytes.size();
    const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());

    // The buffer in a block of exactly its size: nothing past it is read.
    auto exact = exact_copy(raw, count, 0);
    Written buffer;
    umx_result by_buffer = UMX_RESULT_INIT;
    const int status = umx_convert_buffer(exact.get(), count, &options, collect, &buffer, &by_buffer);
    // A mode or NUL handling that the header names no value for (-1, 53,
    // nul 3: the core takes them as others) is refused, nothing written.
    const bool named = s.mode >= UMX_MODE_IMPORT && s.mode <= UMX_MODE_HEX &&
                       umx_word(UMX_WORDS_NUL, s.nul) != nullptr;
    if ((status == UMX_ERROR_ARGUMENT) == named)
        fail("a value the header names was refused, or one it does not name taken");
    if (!named) {
        if (buffer.calls) fail("a refused value reached the sink");
        return;
    }
    if (status != UMX_OK && status != UMX_ERROR_NO_SOURCE && status != UMX_ERROR_STAND_INS)
        fail("a buffer's conversion failed otherwise than by its text");
    if (status != UMX_OK && buffer.calls) fail("a refused text reached the sink");
    if (status == UMX_OK && by_buffer.bytes_out != buffer.bytes.size())
        fail("bytes_out is not what the sink got");
    // Strict also refuses UTF-8 with stray bytes, with its reason.
    const bool stray_bytes = status == UMX_ERROR_STAND_INS && options.strict &&
                             std::strncmp(by_buffer.reason, "not converted: ", 15) == 0;
    if ((status == UMX_ERROR_STAND_INS) != (options.strict && by_buffer.stand_ins > 0) &&
        !stray_bytes)
        fail("a strict export failed without a stand-in, or passed with one");

    Pieces pieces{raw, count, 0, size_t(1 + (count ? raw[0] % 7 : 0))};
    Written stream;
    umx_result by_stream = UMX_RESULT_INIT;
    if (umx_convert_stream(next_piece, &pieces, &options, collect, &stream, &by_stream) != status ||
        stream.bytes != buffer.bytes || !same_result(by_stream, by_buffer))
        fail("a stream and a buffer of the same text differ");

    if ((by_buffer.stand_ins > 0) != (by_buffer.first_stand_in_offset >= 0) ||
        (by_buffer.stand_ins > 0) != (by_buffer.first_stand_in_line > 0))
        fail("the first stand-in's place does not fit the count");

    // Bytes named UTF-8 that are none: the buffer refuses them, the units
    // hand them out as they are, for the caller's decoder.
    const bool for_decoder = status == UMX_ERROR_NO_SOURCE &&
                             std::strncmp(by_buffer.reason, "not converted: ", 15) == 0;
    const int units_status = for_decoder ? UMX_OK : status;

    // Without `terminated` the units read nothing past the exact block.
    Written exact_units;
    umx_result by_exact_units = UMX_RESULT_INIT;
    if (umx_convert_units(exact.get(), count, &options, collect_units, &exact_units,
                          &by_exact_units) != units_status)
        fail("the units of an exact block and the buffer end differently");

    // With its NUL behind it, said, the text is read where it lies.
    auto terminated = exact_copy(raw, count, 1);
    options.terminated = 1;
    Written units;
    umx_result by_units = UMX_RESULT_INIT;
    if (umx_convert_units(terminated.get(), count, &options, collect_units, &units, &by_units) !=
        units_status)
        fail("the units and the buffer end differently");
    if (units.bytes != exact_units.bytes || units.kind != exact_units.kind)
        fail("the units of a text read where it lies and of its copy differ");
    if (for_decoder && units.kind != UMX_UNITS_BYTES)
        fail("units of bytes that are no UTF-8 came as Latin-1");
    if (status != UMX_OK) return;
    const std::string as_utf8 =
        units.kind == UMX_UNITS_LATIN1 ? latin1_as_utf8(units.bytes) : units.bytes;
    if (units.calls != 1 || as_utf8 != buffer.bytes || by_units.stand_ins != by_buffer.stand_ins ||
        by_units.style != by_buffer.style)
        fail("the units say other than the buffer's bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 4) return 0;
    const Settings s = read_settings(input);
    size_t at = 3;
    const size_t pairs = input[at++] & 7;
    if (size < at + 2 * pairs) return 0;
    const uint8_t* skips = input + at;
    at += 2 * pairs;

    const std::string bytes(reinterpret_cast<const char*>(input + at), size - at);
    const size_t count = bytes.size();

    ConvertOptions options;
    options.mode = s.mode;
    options.nul = s.nul;
    options.tabs = s.tabs;

    // Detection and the remap, on the data and its terminating NUL.
    auto scanned = exact_copy(reinterpret_cast<const unsigned char*>(bytes.data()), count, 1);
    const ScanResult scan = scan_data_plain(scanned.get(), long(count));
    for (Kernel kernel : kKernels) {
        if (!kernel_runs_here(kernel)) continue;
        const ForcedKernel forced(kernel);
        const ScanResult fast = scan_data(scanned.get(), long(count));
        if (std::memcmp(fast.mask, scan.mask, sizeof scan.mask) != 0 || fast.flags != scan.flags ||
            fast.text != scan.text || fast.signs != scan.signs ||
            fast.marks != scan.marks)
            fail("the fast scan and the plain scan differ");
    }
    const int detected = rank_styles(scan, scanned.get(), long(count), s.mode);
    // The masks as detection counts them: box lines in runs are no ANSI
    // letters.
    check_scan(scanned.get(), count, without_box_runs(scan, scanned.get(), long(count)), detected,
               s.mode);
    const int style = s.forced_style >= 0 ? s.forced_style : detected;
    if (!s.tiled) check_public_calls(bytes, s);


    // Two tables set up alike in heap blocks of exactly 257 entries; the
    // second one's entry 256 is then poisoned.
    std::unique_ptr<TableEntry[]> table(new TableEntry[kTableSize]);
    std::unique_ptr<TableEntry[]> poisoned(new TableEntry[kTableSize]);
    const bool utf8 = scan.text != kTextNotUtf8;
    const CharacterMap* chars = setup_table(table.get(), options, style, scan.flags, utf8);
    setup_table(poisoned.get(), options, style, scan.flags, utf8);
    for (int i = 0; i < kTableSize; ++i)
        if (!std::memchr(table[i].str, 0, sizeof table[i].str)) fail("an entry string has no end");
    poisoned[kLastByteEntry + 1].set_text("<POISON>");
    poisoned[kLastByteEntry + 1].set_skip(3);
    for (size_t k = 0; k < pairs; ++k) {
        const int entry = skips[2 * k];
        const int skip = skips[2 * k + 1] & 3;
        table[entry].set_skip(skip);
        poisoned[entry].set_skip(skip);
    }

    // The loop gets the data alone, repeated when asked (that costs time,
    // so only a few inputs ask for it).
    std::string text = style == kStyleLatex
                           ? remap_latex(scanned.get(), long(count))
                           : std::string(reinterpret_cast<const char*>(scanned.get()), count);
    if (s.tiled && count)
        while (text.size() < kTiledSize) text += text;
    auto data = exact_copy(reinterpret_cast<const unsigned char*>(text.data()), text.size(), 0);
    const bool keep_nul = s.nul == 2;
    umxtest::StringSink plain;
    const CharacterMap::Tally plain_counted =
        translate_plain(table.get(), keep_nul, data.get(), long(text.size()), plain, chars);
    for (Kernel kernel : kKernels) {
        if (!kernel_runs_here(kernel)) continue;
        const ForcedKernel forced(kernel);
        CharacterMap::Tally counted, again;
        const std::string fast =
            translate_fast(table.get(), keep_nul, chars, data.get(), text.size(), &counted);
        if (fast != plain.s) fail("the fast loop and the plain loop differ");
        if (counted.count != plain_counted.count || counted.first_at != plain_counted.first_at)
            fail("the fast loop and the plain loop counted other stand-ins");
        if (translate_fast(poisoned.get(), keep_nul, chars, data.get(), text.size(), &again) != fast)
            fail("entry 256 changed the output");
        // An export writes what its target can hold: 7-bit and HTML ASCII alone.
        if (chars && (s.mode == kMode7bit || s.mode == kModeHtml) &&
            std::any_of(fast.begin(), fast.end(), [](char c) { return (unsigned char)c >= 0x80; }))
            fail("a 7-bit or HTML export wrote a byte beyond ASCII");
    }
    return 0;
}
