// The conversion of a text in memory, the part every caller shares: what
// detection finds in it, the table it is translated by, and the body and
// stamp that come out.  The writer puts its output in a temporary file;
// libumlautix hands it to its caller's sink.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert_options.h"
#include "detect.h"
#include "latex.h"
#include "table_entry.h"
#include "translate.h"
#include "utf8_repair.h"

// A source's bytes as the reader has them, with what detection found.
struct SourceText {
    const unsigned char* data = nullptr;  // data[count] is readable: a NUL
    long count = -1;                      // -1: nothing was read
    int32_t style = kStyleNone;           // the source style: stated, or detected
    int32_t rule = -1;                    // the DetectRule that decided it; -1: stated
    int32_t flags = 0;                    // kHasLF | kHasCR
    bool utf8_text = false;               // well-formed UTF-8, plain ASCII included
    bool no_source = false;  // not well-formed UTF-8, and detection found no source
    bool script = false;     // its first line names its interpreter (#!): no stamp
    int marks = 0;           // the scan's kMark* of `data`
    // The bytes as read hold NUL or a control byte text does not hold; true
    // where they were not scanned as they are (UTF-16 read into UTF-8).
    bool binary_controls = true;
    // UTF-16 text (style kStyleUtf16le, kStyleUtf16be) read into UTF-8:
    // `data` lies in `decoded`, `replaced` characters became U+FFFD.
    std::shared_ptr<const std::string> decoded;
    long replaced = 0;
    // UTF-8 read back from damage (utf8_repair.h), in `decoded` too:
    // stray bytes of an 8-bit set (style kStyleNative), or UTF-8 encoded
    // twice (kStyleTwice).
    Utf8Repair::Kind repaired = Utf8Repair::kNone;
    long stray_bytes = 0;           // how many stray bytes were read
    long stray_line = 0;            // the line of the first, counted from 1
    int32_t stray_set = kStyleNone;  // the set they were read as
    // LaTeX (style kStyleLatex): the set of the text around its spellings,
    // as detection finds it without them, and how the spellings are read.
    int32_t latex_base = kStyleNone;
    LatexReading latex;
    // In an import mode other than LaTeX's: -m latex would read the text as
    // LaTeX (its spellings beat every other set's letters).
    bool latex_spellings = false;
    // What the scan found before any repair: detection's record of it.
    ScanResult scan{};
};

// Whether `style` is text in a Unicode form, read into UTF-8: native text
// to the tables.
inline bool is_unicode_text(int32_t style) {
    return style == kStyleNative || style == kStyleUtf16le || style == kStyleUtf16be ||
           style == kStyleTwice;
}

// The text data[0, count) with its style, line ends and UTF-8 verdict: a
// stated source (options.source) replaces detection, the line ends are
// still found.  UTF-16 (stated, or by its byte order mark) is read into
// UTF-8 first, except for a dump, which shows the bytes.  A script (#!) gets no stamp, which as a comment behind
// its text would make it fail to run, unless the mode dumps it.
// data[count] must be readable (the scan's look-ahead).
SourceText describe_text(const unsigned char* data, long count, const ConvertOptions& options);

// What detection finds in data[0, count) when no source is stated, as
// --detect shows it: UTF-16 by its byte order mark, with the line ends
// and letters of its UTF-8 reading; else the scan's letters and line ends
// and the style they give in `mode`.
struct TextDetection {
    ScanResult scan;
    Detection decided;
};
TextDetection detect_text(const unsigned char* data, long count, int32_t mode);

// The same as umx --detect and libumlautix report it: the style, line
// ends and rule in options.mode, each style's letters, the candidates,
// and the kind of binary data where options.pass_over looks for it.
umx_detection detection_record(const unsigned char* data, long count,
                               const ConvertOptions& options);

// Sets up `table` (entry 0 of 257) for one text: base set-up with the
// options' TAB width and NUL handling, line ends, and at most one profile
// chosen by the mode and the source style.  Returns the character map of
// the export chosen, which writes the characters from U+0080 on, or null
// for none.
// A LaTeX text's spellings are read on top of `latex_base`, the set of the
// text around them (SourceText::latex_base).
const CharacterMap* setup_table(TableEntry* table, const ConvertOptions& options, int32_t style,
                                int32_t flags, bool utf8_text, int32_t latex_base = kStyleNone);

// Whether the conversion of `text` under `options` would write its bytes
// back as they are, the stamp aside: well-formed UTF-8 (plain ASCII
// included, no UTF-16 read into it) that no import, line end, control
// character, TAB width or NUL handling changes.  An export is never taken
// as such: it is done as asked.
bool converts_to_itself(const SourceText& text, const ConvertOptions& options);

// The source style an export mode imported instead of exporting, or 0:
// the export tables only act on UTF-8, and a foreign text is imported by
// its own table, which the user did not ask for.
int32_t imported_instead(const ConvertOptions& options, int32_t style);

// The ending of a result beside its file (kNamingBeside) for a source
// `style` with `options`: "-N", ".html", ...
std::string result_ending(const ConvertOptions& options, int32_t style);

// Whether the mode gives native text an export profile (HTML, 7-bit, the
// 8-bit sets, upper case).
bool exports_native_text(int32_t mode);

// What the one conversion of a text made of it: every face (a file's
// transaction, umx's filter, the dry run's count, libumlautix) calls
// convert_text and tells its user what this value says, in its own way.
enum class TextStatus : int32_t {
    kConverted,  // the sink has the whole result
    kBinary,     // options.pass_over: binary data (`binary` says what kind); nothing written
    kBinaryData, // options.pass_over: text whose first block is text but binary data
                 // begins past it, at `binary_at`; nothing written
    kNoSource,   // an import of bytes that are not UTF-8 and whose source no German
                 // letter tells: converted they would stay as they are; nothing written
    kStandIns,   // options.strict: the export wrote stand-ins; the sink's bytes are no result
    kRefused,    // the sink refused to begin (ConversionSink::begin); nothing written
    kUnreadable, // a piece after the first could not be read (`read_error`); the sink has a part
    kStrayBytes, // options.strict: UTF-8 with stray bytes, which only a guess at their set
                 // reads (`stray`); nothing written
};

// The stray bytes of an 8-bit set in UTF-8 text, read as that set
// (utf8_repair.h): how many, the line of the first (counted from 1), the
// set.
struct StrayBytesRead {
    long count = 0;
    long first_line = 0;
    int32_t set = kStyleNone;
};

// Characters an export's set lacks, written as stand-ins: how many, the
// first one (its code point, its byte offset in the text as converted,
// the UTF-8 reading of UTF-16, and its line there, counted from 1), and
// the set's name as the messages give it ("code page 437").
struct StandIns {
    int64_t count = 0;
    char32_t first = 0;
    int64_t first_at = -1;
    long first_line = 0;
    const char* set_name = "";
};

struct Conversion {
    TextStatus status = TextStatus::kConverted;
    const char* binary = nullptr;  // kBinary: the kind of binary data
    long binary_at = -1;           // kBinaryData: where the binary data begins
    int32_t style = kStyleNone;    // the source: stated, or as detection found it
    int32_t rule = -1;             // the DetectRule that decided the style; -1: stated
    int32_t flags = 0;             // kHasLF | kHasCR
    bool utf8_text = false;        // well-formed UTF-8, plain ASCII included
    // in.leave_unchanged, and the text would be written back as it is
    // (converts_to_itself): the sink refuses to begin.
    bool unchanged = false;
    StandIns stand_ins;
    int32_t imported_instead = 0;  // an export mode met this foreign style and imported it
    bool script = false;           // a script (#!), converted without the stamp it was to get
    long replaced = 0;             // UTF-16 that was none (odd byte, lone surrogate): U+FFFD
    StrayBytesRead stray;            // stray bytes read as their set (count 0: none)
    bool latex_spellings = false;  // not -m latex: -m latex would read LaTeX spellings in it
    // Where the body holds the first byte its target does not (an import's
    // UTF-8, an export's set, `invalid_in` as the messages name it), or -1.
    // A face that commits a result commits none that has one.
    int64_t invalid_at = -1;
    const char* invalid_in = "";
    // Known before the first byte: the body is looked at as it is written
    // (the table does not prove it), so invalid_at may be set.  A sink that
    // must hand out nothing of such a result holds it till the end.
    bool looked_at = false;
    // The result's ending beside its file ("-N", ".html"): a copy of the
    // table's, which is gone once the conversion returns.
    char ending[sizeof TableEntry::ext] = "";
    bool html = false;             // the result is HTML (its file type)
    int read_error = 0;            // kUnreadable: the errno value
    // A new fact about a text is a new field here, which every face then
    // tells as it tells the others.
};

// Where convert_text writes: a ByteSink that is told first, once the text
// is described and before its first byte, what the conversion is about
// to write.  A sink that returns false from begin() gets nothing; the
// conversion then ends as TextStatus::kRefused (the sink keeps its reason).
class ConversionSink : public ByteSink {
public:
    virtual bool begin(const Conversion&) { return true; }
};

// A ConversionSink over a plain ByteSink, which begins every text.
class PlainConversionSink : public ConversionSink {
public:
    explicit PlainConversionSink(ByteSink& out) : fOut(out) {}
    void write(const char* bytes, size_t count) override { fOut.write(bytes, count); }

private:
    ByteSink& fOut;
};

// The pieces of a text after its first (a stream): next() points *data at
// the next piece (data[count] readable) and returns its count, 0 at the
// end, or -1 with errno set; ended() says whether the piece it gave last
// is known to end the text (NULs that run to its end then pad it).
class PieceSource {
public:
    virtual ~PieceSource() = default;
    virtual long next(const unsigned char** data) = 0;
    virtual bool ended() const { return false; }
};

// The text convert_text takes: data[0, count), data[count] readable (the
// scan's look-ahead).  With `more`, its first piece: detection, the line
// ends and the binary check see this piece alone and the pieces after it
// are translated by the table it set up, so the options must allow it
// (converts_in_pieces); `more_may_follow` says that NULs up to the piece's
// end are no padding known to end the text.
struct TextIn {
    const unsigned char* data = nullptr;
    long count = 0;
    PieceSource* more = nullptr;
    bool more_may_follow = false;
    // Whether a text the conversion would write back as it is is to be
    // passed over: the sink is told (Conversion::unchanged).
    bool leave_unchanged = false;
};

// The one conversion of a text: with options.pass_over, binary data is
// refused, by the first block and, in a whole text, anywhere; the text is described (a stated source, or detection; UTF-16
// read into UTF-8); an import of bytes no letter tells is refused; the
// UTF-8 with stray bytes is read with them, and with options.strict
// refused; the table is set up (setup_table); the sink is asked to begin; the body and,
// with options.stamp unless it is a script, the stamp (`stamp_header` and
// the source's label) go into `sink`; the stand-ins are counted, and with
// options.strict fail the text.  It prints nothing and keeps nothing.
// Throws std::bad_alloc where memory is refused.
[[nodiscard]] Conversion convert_text(const TextIn& in, const ConvertOptions& options,
                        const std::string& stamp_header, ConversionSink& sink);

// What a survey or a dry run needs of a whole text (no more pieces): what
// detection finds (detection_record's), whether -m latex would read LaTeX
// spellings in it (SourceText's), and with `with_verdict` what
// convert_text would decide, the stamp left out.  Detection and the
// conversion share one description of the text where no source is stated
// and the mode dumps nothing; the body is translated, into nothing, only
// where the decision depends on it (an export's stand-ins, a result its
// table does not prove).  Throws std::bad_alloc where memory is refused.
struct Forecast {
    umx_detection found{};
    bool latex_spellings = false;
    Conversion verdict;
};
// The tables forecasts with the same options set up, by what chose each
// (style, line ends, UTF-8 or not, LaTeX's base): a text alike needs no
// table of its own where its table proved the result and had no map.
struct KnownTables {
    struct Kind {
        int32_t style, flags;
        bool utf8_text;
        int32_t latex_base;
        char ending[sizeof TableEntry::ext];
        const char* invalid_in;
    };
    std::vector<Kind> kinds;
};
Forecast forecast_text(const TextIn& in, const ConvertOptions& options, bool with_verdict,
                       KnownTables* known = nullptr);

// Whether a stream converts piece by piece with `options`: a stated 8-bit
// source in an import mode, whose table swallows no byte, so that pieces
// translate alone.
bool converts_in_pieces(const ConvertOptions& options);

// The stand-ins in words: "3 characters not in code page 437" and the
// first one, "„ in line 2".
struct StandInWords {
    std::string count;
    std::string first;
};
StandInWords stand_in_words(const StandIns& stand_ins);

// A body that is not valid in its target (Conversion::invalid_at), in
// words: "the result would not be valid UTF-8 (byte 17)".
std::string invalid_result_words(const Conversion& text);

// The stray bytes in words: "UTF-8 with 1 byte of code page 1252 (line 3)".
std::string stray_byte_words(const StrayBytesRead& stray);

// The LaTeX remap's piece: about the most of a text it holds at once.
inline constexpr long kLatexPiece = 1L << 20;

// Translates data[0, count) with its LaTeX spellings (latex.h, read by
// `reading`) into UTF-8: what is no spelling goes through `table`, the
// text's own set, and each spelling's UTF-8 is written as it is; about
// `piece` bytes at a time in a buffer of its own: the data (perhaps a
// file's read-only mapping) is never written, and the remap's memory is
// one piece whatever the file's size.  The table must swallow nothing
// (no import does), so that stretches translate alone.
void translate_latex(const CompiledTable& table, const unsigned char* data, long count,
                     const LatexReading& reading, ByteSink& sink, long piece = kLatexPiece);
