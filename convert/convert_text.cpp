#include "convert_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "detect.h"
#include "latex.h"
#include "passed_over.h"
#include "export_maps.h"
#include "stamp.h"
#include "upper_case.h"
#include "utf16.h"

namespace {

// The export a mode gives UTF-8 text: its table rows and the map of its
// characters from U+0080 on; null for the modes that have none (the text
// then goes through the base table).
using Profile = void (TableEntry::*)();
struct NativeExport {
    Profile rows;
    const CharacterMap& (*chars)();
};

template <umx_profiles::ExportSet kSet>
const CharacterMap& characters_of() {
    return umx_profiles::export_characters(kSet);
}

const NativeExport* native_export(int mode) {
    using namespace umx_profiles;
    static constexpr NativeExport kHtml{&TableEntry::ExportToHtml, characters_of<kExportHtml>};
    static constexpr NativeExport k7bit{&TableEntry::ExportTo7bit, characters_of<kExport7bit>};
    static constexpr NativeExport kTos{&TableEntry::ExportToTos, characters_of<kExportTos>};
    static constexpr NativeExport kMac{&TableEntry::ExportToMac, characters_of<kExportMac>};
    static constexpr NativeExport kUpper{&TableEntry::ToUpper, upper_case_characters};
    static constexpr NativeExport kPc{&TableEntry::ExportToPc, characters_of<kExportPc>};
    static constexpr NativeExport kAnsi{&TableEntry::ExportToAnsi, characters_of<kExportAnsi>};
    static constexpr NativeExport kWin{&TableEntry::ExportToWin, characters_of<kExportWin>};
    switch (mode) {
        case kModeHtml: return &kHtml;
        case kMode7bit: return &k7bit;
        case kModeTos: return &kTos;
        case kModeMac: return &kMac;
        case kModeUpper: return &kUpper;
        case kModePc: return &kPc;
        case kModeAnsi: return &kAnsi;
        case kModeWin: return &kWin;
        default: return nullptr;
    }
}

// The export a text goes through, or null.  Exports act on every
// well-formed UTF-8 text, plain ASCII and text without a German letter
// included, and on text stated to be native; other text is imported as
// its source.
const NativeExport* export_for(int mode, int style, bool utf8_text) {
    if (!is_unicode_text(style) && !(style == kStyleNone && utf8_text)) return nullptr;
    return native_export(mode);
}

// The line (counted from 1) of the byte at `at`: one more than the line
// ends before it, LFs, or CRs where they alone end the lines.
long line_of(const unsigned char* data, int64_t at, int flags) {
    const unsigned char end = flags == kHasCR ? '\r' : '\n';
    return 1 + long(std::count(data, data + at, end));
}

// A character as the messages show it: itself where it prints, its code
// point where it would not be seen.
std::string shown_character(char32_t cp) {
    if (cp == CharacterMap::kNotUtf8) return "a byte that is not UTF-8";
    const bool invisible = cp < 0xA0 || cp == 0xAD || (cp >= 0x300 && cp <= 0x36F) ||
                           (cp >= 0x2000 && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202F) ||
                           (cp >= 0x2060 && cp <= 0x206F) || (cp >= 0xFE00 && cp <= 0xFE0F) ||
                           cp == 0xFEFF;
    char text[16];
    if (invisible) {
        std::snprintf(text, sizeof text, "U+%04X", unsigned(cp));
        return text;
    }
    return std::string(text, size_t(encode_utf8(cp, text)));
}

// Whether a text of `style` may be damaged UTF-8 that repair_utf8 reads
// back: where the mode imports or exports (a dump shows the bytes, the
// blank before line ends keeps them), and the source is detected (UTF-8,
// or an 8-bit set: stray bytes make UTF-8 look like one) or stated as
// encoded twice; never LaTeX, whose spellings are read in their own way.
bool reads_damaged_utf8(int32_t style, const ConvertOptions& options) {
    if (!is_import_mode(options.mode) || style == kStyleLatex) return false;
    if (is_stated_source(options.source)) return options.source == kStyleTwice;
    return style != kStyleUtf16le && style != kStyleUtf16be;
}

void run_import(TableEntry* table, int style, bool utf8_text) {
    switch (style) {
        case kStyleTos: table->ImportTos(); break;
        case kStylePc: table->ImportPc(); break;
        case kStyleMac: table->ImportMac(); break;
        case kStyleAnsi: table->ImportAnsi(); break;
        case kStyleWin: table->ImportWin(); break;
        case kStyleLatex: table->ImportLatex(utf8_text); break;
        default: break;  // nothing found: the base table
    }
}

}  // namespace

SourceText describe_text(const unsigned char* data, long count, const ConvertOptions& options) {
    SourceText text;
    const bool dump = options.mode == kModeDecimal || options.mode == kModeHex;
    const int32_t unicode = count >= 0 && !dump ? utf16_form(data, count, options.source) : kStyleNone;
    if (unicode != kStyleNone) {
        auto decoded = std::make_shared<std::string>();
        text.replaced = utf16_to_utf8(data, count, unicode, *decoded);
        data = reinterpret_cast<const unsigned char*>(decoded->c_str());
        count = long(decoded->size());
        text.decoded = std::move(decoded);
    }
    text.data = data;
    text.count = count;
    ScanResult scan{};
    if (count > 0) scan = scan_data(data, count);
    text.style = unicode != kStyleNone                             ? unicode
                 : count >= 0 && is_stated_source(options.source) ? options.source
                                                                   : rank_styles(scan, data, count, options.mode);
    if (unicode == kStyleNone && reads_damaged_utf8(text.style, options)) {
        Utf8Repair repair = repair_utf8(data, count, scan.text == kTextNotUtf8,
                                        is_stated_source(options.source) ? options.source : kStyleNone);
        if (repair.kind != Utf8Repair::kNone) {
            text.repaired = repair.kind;
            if (repair.kind == Utf8Repair::kStrayBytes) {
                text.stray_bytes = repair.count;
                text.stray_line = line_of(data, repair.first_at, scan.flags);
                text.stray_set = repair.set;
            }
            auto decoded = std::make_shared<std::string>(std::move(repair.text));
            data = reinterpret_cast<const unsigned char*>(decoded->c_str());
            count = long(decoded->size());
            text.decoded = std::move(decoded);
            text.data = data;
            text.count = count;
            scan = scan_data(data, count);
            text.style = repair.kind == Utf8Repair::kTwice || options.source == kStyleTwice
                             ? kStyleTwice
                             : kStyleNative;
        }
    }
    text.flags = scan.flags;
    text.utf8_text = scan.text != kTextNotUtf8;
    text.no_source = text.style == kStyleNone && scan.text == kTextNotUtf8;
    text.script = count >= 2 && data[0] == '#' && data[1] == '!' &&
                  options.mode != kModeDecimal && options.mode != kModeHex;
    return text;
}

TextDetection detect_text(const unsigned char* data, long count, int32_t mode) {
    const int32_t unicode = count > 0 ? utf16_form(data, count, kStyleNone) : kStyleNone;
    if (unicode == kStyleNone) {
        const ScanResult scan = count > 0 ? scan_data(data, count) : ScanResult{};
        Detection decided = detect_source(scan, data, count, mode);
        ConvertOptions as_detected;
        as_detected.mode = mode;
        if (reads_damaged_utf8(decided.style, as_detected)) {
            const Utf8Repair repair =
                repair_utf8(data, count, scan.text == kTextNotUtf8, kStyleNone);
            if (repair.kind == Utf8Repair::kStrayBytes) decided = {kStyleNative, kRuleStrayBytes};
            if (repair.kind == Utf8Repair::kTwice) decided = {kStyleTwice, kRuleTwice};
        }
        return {scan, decided};
    }
    std::string decoded;
    utf16_to_utf8(data, count, unicode, decoded);
    const auto* utf8 = reinterpret_cast<const unsigned char*>(decoded.c_str());
    return {scan_data(utf8, long(decoded.size())), {unicode, kRuleUtf16Mark}};
}

umx_detection detection_record(const unsigned char* data, long count,
                               const ConvertOptions& options) {
    const TextDetection detected = detect_text(data, count, options.mode);
    umx_detection found{};
    if (options.pass_over != kPassOverNone) {
        const std::string_view bytes(reinterpret_cast<const char*>(data),
                                     size_t(std::max(count, 0L)));
        found.binary = binary_kind(bytes, static_cast<unsigned long long>(std::max(count, 0L)),
                                   options.pass_over == kPassOverNulText);
    }
    found.style = detected.decided.style;
    found.flags = detected.scan.flags;
    found.rule = detected.decided.rule;
    for (int s = 0; s < kStyleCount; ++s) {
        found.letters[s] = letters_found(s, detected.scan.mask[s]);
        found.candidate[s] = is_candidate(s, options.mode);
    }
    return found;
}

bool exports_native_text(int32_t mode) { return native_export(mode) != nullptr; }

int32_t imported_instead(const ConvertOptions& options, int32_t style) {
    return exports_native_text(options.mode) && style != kStyleNone && !is_unicode_text(style)
               ? style
               : 0;
}

const CharacterMap* setup_table(TableEntry* table, const ConvertOptions& options, int32_t style,
                                int32_t flags, bool utf8_text) {
    const int mode = options.mode;
    table->SetBase(options.tabs, options.nul);
    table->SetLineEnds(flags);
    const CharacterMap* chars = nullptr;
    if (is_import_mode(mode)) {
        if (const NativeExport* e = export_for(mode, style, utf8_text)) {
            (table->*e->rows)();
            chars = &e->chars();
        } else if (!is_unicode_text(style)) {
            run_import(table, style, utf8_text);
        }
    }
    if (mode == kModeAddNL) table->AddBlankBeforeLineEnd();
    if (mode == kModeDecimal) table->DecimalDump();
    if (mode == kModeHex) table->HexDump();
    return chars;
}

CharacterMap::Tally convert_text(const SourceText& text, TableEntry* table,
                                 const CharacterMap* chars, const ConvertOptions& options,
                                 const std::string& stamp_header, ByteSink& sink) {
    const CompiledTable compiled(table, options.nul == kNulKeep, chars);
    CharacterMap::Tally stand_ins;
    if (text.style == kStyleLatex)
        translate_latex(compiled, text.data, text.count, sink);
    else
        stand_ins = compiled.translate(text.data, text.count, sink);
    if (options.stamp && !text.script) {
        const std::string trailer = stamp_trailer(stamp_header, text.style);
        sink.write(trailer.data(), trailer.size());
    }
    return stand_ins;
}

std::string stray_byte_words(const SourceText& text) {
    char words[160];
    std::snprintf(words, sizeof words, "UTF-8 with %ld byte%s of %s (line %ld)", text.stray_bytes,
                  text.stray_bytes == 1 ? "" : "s", stray_set_name(text.stray_set), text.stray_line);
    return words;
}

StandInWords stand_in_words(const CharacterMap::Tally& stand_ins, const CharacterMap& chars,
                            const SourceText& text) {
    char count[160];
    std::snprintf(count, sizeof count, "%lld character%s not in %s", (long long)stand_ins.count,
                  stand_ins.count == 1 ? "" : "s", chars.set_name());
    return {count, shown_character(stand_ins.first) + " in line " +
                       std::to_string(line_of(text.data, stand_ins.first_at, text.flags))};
}

void translate_latex(const CompiledTable& table, const unsigned char* data, long count,
                     ByteSink& sink, long piece) {
    std::string out;
    auto flush = [&](bool all) {
        if (out.size() < size_t(piece) && !(all && !out.empty())) return;
        table.translate(reinterpret_cast<const unsigned char*>(out.c_str()), long(out.size()), sink);
        out.clear();
    };
    walk_latex(
        data, count,
        [&](long from, long to) {
            while (from < to) {
                const long n = std::min(to - from, piece - long(out.size()));
                out.append(reinterpret_cast<const char*>(data + from), size_t(n));
                from += n;
                flush(false);
            }
        },
        [&](const LatexSpelling& s) {
            out += s.text;
            flush(false);
        });
    flush(true);
}
