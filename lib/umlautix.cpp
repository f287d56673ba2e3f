// libumlautix: the public interface (include/umlautix.h) over the
// conversion core.  Each call turns its caller's umx_options into the
// core's ConvertOptions and works on values of its own: nothing is kept
// between calls, nothing is shared between threads.
#include "umlautix.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Storage.h"
#include "addon_abi.h"
#include "convert.h"
#include "convert_options.h"
#include "convert_text.h"
#include "detect.h"
#include "messages.h"
#include "passed_over.h"
#include "stamp.h"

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
              int(UMX_STYLE_COUNT) == kStyleCount);
static_assert(int(UMX_RULE_UTF8) == kRuleUtf8 && int(UMX_RULE_NOT_UTF8) == kRuleNotUtf8 &&
              int(UMX_RULE_RANKING) == kRuleRanking && int(UMX_RULE_TIE) == kRuleTie &&
              int(UMX_RULE_LATEX) == kRuleLatex && int(UMX_RULE_TIE_LINE_ENDS) == kRuleTieLineEnds &&
              int(UMX_RULE_TIE_BOX) == kRuleTieBox && int(UMX_RULE_TIE_SIGNS) == kRuleTieSigns &&
              int(UMX_RULE_WINDOWS) == kRuleWindows && int(UMX_RULE_LINE_ENDS) == kRuleLineEnds &&
              int(UMX_RULE_UTF16_MARK) == kRuleUtf16Mark);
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
    c.strict = o.size >= offsetof(umx_options, strict) + sizeof o.strict && o.strict != 0;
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

class StringSink : public ByteSink {
public:
    void write(const char* bytes, size_t count) override { text.append(bytes, count); }
    std::string text;
};

void clear_result(umx_result* result) {
    if (result) *result = umx_result{};
}

int convert_bytes(const std::vector<unsigned char>& bytes, const umx_options& options,
                  umx_sink sink, void* sink_context, umx_result* result) {
    const ConvertOptions core = core_options(options);
    const long count = long(bytes.size() - 1);
    const SourceText text = describe_text(bytes.data(), count, core);
    // Imported as they are, such bytes would come out as text that is not
    // UTF-8, under a success.
    if (text.no_source && is_import_mode(core.mode)) {
        if (result) {
            result->flags = text.flags;
            std::snprintf(result->reason, sizeof result->reason, "%s", kNoSourceWords);
        }
        return UMX_ERROR_NO_SOURCE;
    }
    TableEntry table[kTableSize];
    const CharacterMap* chars = setup_table(table, core, text.style, text.flags, text.utf8_text);
    const std::string header =
        core.stamp ? stamp_header(options.stamp_name ? options.stamp_name : "", uint64_t(count),
                                  time_t(options.stamp_time))
                   : std::string();
    CallerSink out(sink, sink_context);
    // Strict: the text is held until it is known to need no stand-in.
    StringSink held;
    const CharacterMap::Tally stand_ins =
        convert_text(text, table, chars, core, header, core.strict ? static_cast<ByteSink&>(held) : out);
    const bool refused = core.strict && stand_ins.count;
    if (core.strict && !refused) out.write(held.text.data(), held.text.size());
    if (result) {
        result->style = text.style;
        result->flags = text.flags;
        result->imported_instead = imported_instead(core, text.style);
        result->stand_ins = stand_ins.count;
        result->bytes_out = out.written();
    }
    if (refused) return UMX_ERROR_STAND_INS;
    return out.refused() ? UMX_ERROR_SINK : UMX_OK;
}

void copy_reason(umx_result* result, const std::string& text) {
    if (!result) return;
    std::snprintf(result->reason, sizeof result->reason, "%s", text.c_str());
}

}  // namespace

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
    if ((!data && size) || !known_options(options) || !found) return UMX_ERROR_ARGUMENT;
    try {
        const std::vector<unsigned char> bytes = with_terminator(data, size);
        *found = detection_record(bytes.data(), long(size), core_options(*options));
        return UMX_OK;
    } catch (const std::bad_alloc&) {
        return UMX_ERROR_NO_MEMORY;
    }
}

int umx_convert_buffer(const void* data, size_t size, const umx_options* options, umx_sink sink,
                       void* sink_context, umx_result* result) {
    clear_result(result);
    if ((!data && size) || !known_options(options) || !sink) return UMX_ERROR_ARGUMENT;
    try {
        return convert_bytes(with_terminator(data, size), *options, sink, sink_context, result);
    } catch (const std::bad_alloc&) {
        return UMX_ERROR_NO_MEMORY;
    }
}

int umx_convert_stream(umx_source source, void* source_context, const umx_options* options,
                       umx_sink sink, void* sink_context, umx_result* result) {
    clear_result(result);
    if (!source || !known_options(options) || !sink) return UMX_ERROR_ARGUMENT;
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
        bytes.push_back(0);
        return convert_bytes(bytes, *options, sink, sink_context, result);
    } catch (const std::bad_alloc&) {
        return UMX_ERROR_NO_MEMORY;
    }
}

int umx_convert_file(const char* path, const umx_options* options, umx_result* result) {
    clear_result(result);
    if (!path || !known_options(options)) return UMX_ERROR_ARGUMENT;
    try {
        const ConvertOptions core = core_options(*options);
        // The conversion's lines and notes are held here, never printed:
        // the reason a file failed goes to the caller in the result.
        FileMessages held;
        const Outcome outcome = convert_path(path, core, options->output_dir);
        const std::vector<HeldNote> notes = held.take_notes();
        for (const HeldNote& n : notes) {
            // Every file passed over has its reason, as a failed one has.
            if (n.kind == kNoteFailed || n.kind == kNoteBinary || n.kind == kNoteStamped ||
                n.kind == kNoteNoSource)
                copy_reason(result, n.kind == kNoteStamped ? "converted before" : n.text);
            if (n.kind == kNoteImportedInstead && result) result->imported_instead = n.style;
            if (n.kind == kNoteStandIns && result) result->stand_ins = n.style;
        }
        if (outcome == Outcome::kConverted) return UMX_OK;
        if (outcome == Outcome::kPassedOver) return UMX_PASSED_OVER;
        return UMX_ERROR_FILE;
    } catch (const std::bad_alloc&) {
        return UMX_ERROR_NO_MEMORY;
    }
}

const char* umx_style_word(int style) { return source_word(style); }

const char* umx_status_text(int status) {
    switch (status) {
        case UMX_OK: return "converted";
        case UMX_PASSED_OVER: return "passed over";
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
