// The conversion of a text in memory, the part every caller shares: what
// detection finds in it, the table it is translated by, and the body and
// stamp that come out.  The writer puts its output in a temporary file;
// libumlautix hands it to its caller's sink.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "convert_options.h"
#include "detect.h"
#include "table_entry.h"
#include "translate.h"
#include "utf8_repair.h"

// A source's bytes as the reader has them, with what detection found.
struct SourceText {
    const unsigned char* data = nullptr;  // data[count] is readable: a NUL
    long count = -1;                      // -1: nothing was read
    int32_t style = kStyleNone;           // the source style: stated, or detected
    int32_t flags = 0;                    // kHasLF | kHasCR
    bool utf8_text = false;               // well-formed UTF-8, plain ASCII included
    bool no_source = false;  // not well-formed UTF-8, and detection found no source
    bool script = false;     // its first line names its interpreter (#!): no stamp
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
const CharacterMap* setup_table(TableEntry* table, const ConvertOptions& options, int32_t style,
                                int32_t flags, bool utf8_text);

// The source style an export mode imported instead of exporting, or 0:
// the export tables only act on UTF-8, and a foreign text is imported by
// its own table, which the user did not ask for.
int32_t imported_instead(const ConvertOptions& options, int32_t style);

// Whether the mode gives native text an export profile (HTML, 7-bit, the
// 8-bit sets, upper case).
bool exports_native_text(int32_t mode);

// Writes the body of `text` converted by `table` and `chars`
// (setup_table) into `sink` and, with options.stamp unless it is a
// script, the stamp:
// `stamp_header` (stamp_header()) and the source's label.  Returns what an
// export wrote as stand-ins.  Throws std::bad_alloc where memory is
// refused.
CharacterMap::Tally convert_text(const SourceText& text, TableEntry* table,
                                 const CharacterMap* chars, const ConvertOptions& options,
                                 const std::string& stamp_header, ByteSink& sink);

// What the stray bytes of `text` (repaired kStrayBytes) are, in words:
// "UTF-8 with 1 byte of code page 1252 (line 3)".
std::string stray_byte_words(const SourceText& text);

// The stand-ins of `text` in words: "3 characters not in code page 437"
// and the first one, "„ in line 2".
struct StandInWords {
    std::string count;
    std::string first;
};
StandInWords stand_in_words(const CharacterMap::Tally& stand_ins, const CharacterMap& chars,
                            const SourceText& text);

// The LaTeX remap's piece: about the most of a text it holds at once.
inline constexpr long kLatexPiece = 1L << 20;

// Translates data[0, count) through `table` with its LaTeX spellings
// read into UTF-8 (latex.h), about `piece` bytes at a time in a buffer of
// its own: the data (perhaps a file's read-only mapping) is never
// written, and the remap's memory is one piece whatever the file's size.
// The table must swallow nothing (the LaTeX import does not), so that
// pieces translate alone, and must leave the spellings' UTF-8 as it is.
void translate_latex(const CompiledTable& table, const unsigned char* data, long count,
                     ByteSink& sink, long piece = kLatexPiece);
