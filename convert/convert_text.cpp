#include "convert_text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "byte_runs.h"
#include "detect.h"
#include "latex.h"
#include "result_check.h"
#include "passed_over.h"
#include "export_maps.h"
#include "profile_rows.h"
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
// ends before it, each LF, CR LF and lone CR.
long line_of(const unsigned char* data, int64_t at) {
    long line = 1;
    for (int64_t i = 0; i < at; ++i)
        line += data[i] == '\n' || (data[i] == '\r' && (i + 1 >= at || data[i + 1] != '\n'));
    return line;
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

bool is_8bit_set(int32_t style) {
    return style == kStyleTos || style == kStylePc || style == kStyleMac || style == kStyleAnsi ||
           style == kStyleWin;
}

// LaTeX's spellings are read on top of the text's own set, `latex_base`:
// its 8-bit bytes decoded by that set, never copied raw.  UTF-8 (or plain
// ASCII) keeps its bytes; text in no set found, and no UTF-8, is read as
// ISO 8859-1.  The LaTeX rows go on top where no set was found.
void run_import(TableEntry* table, int style, bool utf8_text, int32_t latex_base) {
    switch (style) {
        case kStyleTos: table->ImportTos(); break;
        case kStylePc: table->ImportPc(); break;
        case kStyleMac: table->ImportMac(); break;
        case kStyleAnsi: table->ImportAnsi(); break;
        case kStyleWin: table->ImportWin(); break;
        case kStyleLatin9: table->ImportLatin9(); break;
        case kStyleCp850: table->ImportCp850(); break;
        case kStyleDin66003: table->ImportDin66003(); break;
        case kStyleLatex:
            if (is_8bit_set(latex_base)) {
                run_import(table, latex_base, utf8_text, kStyleNone);
            } else {
                if (!utf8_text) table->ImportAnsi();
                table->ImportLatex(utf8_text);
            }
            break;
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
    if (unicode == kStyleNone) text.binary_controls = scan.marks & kMarkBinaryControl;
    text.scan = scan;
    if (unicode != kStyleNone) {
        text.style = unicode;
        text.rule = kRuleUtf16Mark;
    } else if (count >= 0 && is_stated_source(options.source)) {
        text.style = options.source;
    } else {
        const Detection found = detect_source(scan, data, count, options.mode);
        text.style = found.style;
        text.rule = found.rule;
    }
    if (unicode == kStyleNone && reads_damaged_utf8(text.style, options)) {
        Utf8Repair repair = repair_utf8(data, count, scan.text == kTextNotUtf8,
                                        scan.marks & kMarkSequence,
                                        is_stated_source(options.source) ? options.source : kStyleNone,
                                        scan.marks & kMarkSignLead);
        if (repair.kind != Utf8Repair::kNone) {
            text.repaired = repair.kind;
            if (repair.kind == Utf8Repair::kStrayBytes) {
                text.stray_bytes = repair.count;
                text.stray_line = line_of(data, repair.first_at);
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
            if (!is_stated_source(options.source))
                text.rule = repair.kind == Utf8Repair::kTwice ? kRuleTwice : kRuleStrayBytes;
        }
    }
    text.flags = scan.flags;
    text.marks = scan.marks;
    text.utf8_text = scan.text != kTextNotUtf8;
    text.no_source = text.style == kStyleNone && scan.text == kTextNotUtf8;
    if (text.style == kStyleLatex) {
        text.latex_base = detect_source(scan, data, count, kModeImport).style;
        text.latex = latex_reading_of(data, count);
    } else if (is_import_mode(options.mode) && options.mode != kModeLatex && scan.mask[kStyleLatex]) {
        // What -m latex would make of it, for the hint that it reads them.
        // More letters only make LaTeX likelier, so where the letters the
        // scan allows do not make it LaTeX the spellings are not walked,
        // and the walk ends at the first letters that do.
        ScanResult as_latex = scan;
        auto reads_as_latex = [&](uint8_t letters) {
            as_latex.mask[kStyleLatex] = letters;
            return decide_style(as_latex, kModeLatex).style == kStyleLatex;
        };
        if (reads_as_latex(latex_letters_bound(scan)))
            text.latex_spellings = reads_as_latex(latex_letters_until(data, count, reads_as_latex));
    }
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
                repair_utf8(data, count, scan.text == kTextNotUtf8, scan.marks & kMarkSequence,
                            kStyleNone, scan.marks & kMarkSignLead);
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

namespace {

umx_detection record_of(const ScanResult& scan, const Detection& decided, const char* binary,
                        int32_t mode) {
    umx_detection found{};
    found.binary = binary;
    found.style = decided.style;
    found.flags = scan.flags;
    found.rule = decided.rule;
    for (int s = 0; s < kStyleCount; ++s) {
        found.letters[s] = letters_found(s, scan.mask[s]);
        found.candidate[s] = is_candidate(s, mode);
    }
    return found;
}

}  // namespace

umx_detection detection_record(const unsigned char* data, long count,
                               const ConvertOptions& options) {
    const TextDetection detected = detect_text(data, count, options.mode);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size_t(std::max(count, 0L)));
    return record_of(detected.scan, detected.decided,
                     binary_under(options.pass_over, bytes, bytes.size()), options.mode);
}

std::string result_ending(const ConvertOptions& options, int32_t style) {
    std::array<TableEntry, kTableSize> table;
    setup_table(table.data(), options, style, kHasLF, style == kStyleNative);
    return table[0].ext;
}

bool exports_native_text(int32_t mode) { return native_export(mode) != nullptr; }

bool converts_to_itself(const SourceText& text, const ConvertOptions& options) {
    if (text.count < 0 || text.decoded || !text.utf8_text) return false;
    if (text.style != kStyleNone && text.style != kStyleNative) return false;
    std::array<TableEntry, kTableSize> table;
    if (setup_table(table.data(), options, text.style, text.flags, text.utf8_text)) return false;
    // The bytes the table writes back as they are; NUL writes nothing of
    // its own, and a kept NUL is the NUL written before it.
    bool same[256];
    for (int c = 0; c < 256; ++c)
        same[c] = table[c].skip == 0 &&
                  (c == 0 ? table[0].str[0] == '\0' && options.nul == kNulKeep
                          : static_cast<unsigned char>(table[c].str[0]) == c && table[c].str[1] == '\0');
    for (long i = 0; i < text.count; ++i)
        if (!same[text.data[i]]) return false;
    return true;
}

int32_t imported_instead(const ConvertOptions& options, int32_t style) {
    return exports_native_text(options.mode) && style != kStyleNone && !is_unicode_text(style)
               ? style
               : 0;
}

const CharacterMap* setup_table(TableEntry* table, const ConvertOptions& options, int32_t style,
                                int32_t flags, bool utf8_text, int32_t latex_base) {
    const int mode = options.mode;
    table->SetBase(options.tabs, options.nul);
    table->SetLineEnds(flags);
    const CharacterMap* chars = nullptr;
    if (is_import_mode(mode)) {
        if (const NativeExport* e = export_for(mode, style, utf8_text)) {
            (table->*e->rows)();
            chars = &e->chars();
        } else if (!is_unicode_text(style)) {
            run_import(table, style, utf8_text, latex_base);
        }
    }
    if (mode == kModeAddNL) table->AddBlankBeforeLineEnd();
    if (mode == kModeDecimal) table->DecimalDump();
    if (mode == kModeHex) table->HexDump();
    return chars;
}

namespace {

// Translates data[0, n) of a PC text: the table, but for the bytes of
// code page 437's box corners that stand beside its box drawing, which
// are the box's (umx_profiles::kPcBoxCorners).
CharacterMap::Tally translate_pc(const CompiledTable& compiled, const unsigned char* data,
                                 long n, ByteSink& sink) {
    using umx_profiles::is_pc_box_byte;
    // Each byte's corner, looked up instead of searched; where there are
    // at most three corners, the bytes between them are passed over eight
    // at a time.
    struct Corners {
        const umx_profiles::ByteCell* of[256] = {};
        unsigned char first[3] = {};
        bool searched = false;
    };
    static const Corners corners = [] {
        Corners c;
        const auto& cells = umx_profiles::kPcBoxCorners;
        for (const umx_profiles::ByteCell& cell : cells)
            if (!c.of[cell.byte]) c.of[cell.byte] = &cell;
        c.searched = !cells.empty() && cells.size() <= 3;
        for (size_t k = 0; c.searched && k < 3; ++k) c.first[k] = cells[std::min(k, cells.size() - 1)].byte;
        return c;
    }();
    long from = 0;
    for (long i = 0; i < n; ++i) {
        if (corners.searched) {
            i = byte_runs::next_of(data, i, n, corners.first[0], corners.first[1], corners.first[2]);
            if (i >= n) break;
        }
        const umx_profiles::ByteCell* corner = corners.of[data[i]];
        if (!corner) continue;
        if (!(i > 0 && is_pc_box_byte(data[i - 1])) && !(i + 1 < n && is_pc_box_byte(data[i + 1])))
            continue;
        compiled.translate(data + from, i - from, sink);
        const char* glyph = reinterpret_cast<const char*>(corner->text);
        sink.write(glyph, std::strlen(glyph));
        from = i + 1;
    }
    compiled.translate(data + from, n - from, sink);
    return {};
}

// Writes the body of `text` translated by `compiled` into `sink` and,
// with options.stamp unless it is a script, the stamp; the pieces `more`
// gives after the first go through the same table, each looked at by
// `watch` (where binary data is refused) before it is written.  What an
// export wrote as stand-ins; with errno set in *read_error when a piece
// could not be read, or with *binary_at set where a piece holds binary
// data, nothing after that written.
CharacterMap::Tally write_body(const SourceText& text, const CompiledTable& compiled,
                               PieceSource* more, BinaryDataWatch* watch,
                               const ConvertOptions& options, const std::string& stamp_header,
                               ByteSink& stamp_sink, ByteSink& sink, int* read_error,
                               long* binary_at) {
    CharacterMap::Tally stand_ins;
    // A CR that ends a piece waits for the next, whose first byte may be
    // its LF: CR LF is one line end.
    static constexpr unsigned char kCr[] = {'\r', 0};
    bool held = false;
    const bool pc = text.style == kStylePc && is_import_mode(options.mode);
    // The corners are looked for where box drawing may stand: in the text
    // where the scan found a byte of it, in every later piece.
    auto translate = [&](const unsigned char* data, long n, bool box_drawing) {
        if (held && !(n > 0 && data[0] == '\n')) stand_ins.join(compiled.translate(kCr, 1, sink));
        held = more && compiled.joins_cr_lf() && n > 0 && data[n - 1] == '\r';
        if (pc && box_drawing)
            translate_pc(compiled, data, n - held, sink);
        else
            stand_ins.join(compiled.translate(data, n - held, sink));
    };
    if (text.style == kStyleLatex)
        translate_latex(compiled, text.data, text.count, text.latex, sink);
    else
        translate(text.data, text.count, text.marks & kMarkPcBox);
    for (const unsigned char* piece = nullptr; more;) {
        const long n = more->next(&piece);
        if (n < 0) {
            *read_error = errno ? errno : EIO;
            return stand_ins;
        }
        if (n == 0) break;
        if (watch) {
            const size_t at = watch->look(
                std::string_view(reinterpret_cast<const char*>(piece), size_t(n)), 0, more->ended());
            if (at != std::string_view::npos) {
                *binary_at = long(at);
                return stand_ins;
            }
        }
        translate(piece, n, true);
    }
    if (held) stand_ins.join(compiled.translate(kCr, 1, sink));
    if (options.stamp && !text.script) {
        const std::string trailer = stamp_trailer(stamp_header, text.style);
        stamp_sink.write(trailer.data(), trailer.size());
    }
    return stand_ins;
}

}  // namespace

bool converts_in_pieces(const ConvertOptions& options) {
    if (!is_stated_source(options.source) || !is_import_mode(options.mode) ||
        is_unicode_text(options.source) || options.source == kStyleLatex)
        return false;
    std::array<TableEntry, kTableSize> table;
    // The line ends change no skip count; an export's map reads characters
    // that may span two pieces.
    if (setup_table(table.data(), options, options.source, kHasLF, false)) return false;
    return std::all_of(table.begin(), table.end(),
                       [](const TableEntry& entry) { return entry.skip == 0; });
}

namespace {

// convert_text; with `verdict_only` its decision alone, the body left out
// where nothing in the decision depends on it, and with `known` the table
// of a text alike taken from there.  `described` gets the text's
// description once it is made.
Conversion convert(const TextIn& in, const ConvertOptions& options, const std::string& stamp_header,
                   ConversionSink& sink, bool verdict_only, std::optional<SourceText>& described,
                   KnownTables* known = nullptr) {
    Conversion done;
    const std::string_view bytes(reinterpret_cast<const char*>(in.data),
                                 size_t(std::max(in.count, 0L)));
    const unsigned long long size = bytes.size() + (in.more_may_follow ? 1 : 0);
    if ((done.binary = binary_under(options.pass_over, bytes, size, options.source))) {
        done.status = TextStatus::kBinary;
        return done;
    }
    const SourceText& text = described.emplace(describe_text(in.data, in.count, options));
    // Binary data behind text (a script with its archive) would be
    // destroyed as surely as a binary file.  Of a stream, its first piece
    // is looked at whole, before anything is written, and each later one
    // before it is written (write_body).  The walk of the first starts only
    // where the scan found a byte it stops at.  Text marked as UTF-16 is
    // text whatever NULs its letters leave, in its first block and past it.
    const bool watched = options.pass_over != kPassOverNone && !marked_utf16(bytes);
    BinaryDataWatch watch(options.pass_over == kPassOverNulText, options.source);
    if (watched && text.binary_controls) {
        const size_t at = watch.look(bytes, kBinaryBlock, !in.more_may_follow);
        if (at != std::string_view::npos) {
            done.status = TextStatus::kBinaryData;
            done.binary_at = long(at);
            return done;
        }
    } else {
        watch.skip(bytes.size());
    }
    done.style = text.style;
    done.rule = text.rule;
    done.flags = text.flags;
    done.utf8_text = text.utf8_text;
    done.replaced = text.replaced;
    // What an import writes of such a text is what was there, not UTF-8:
    // it is no conversion.
    if (text.no_source && is_import_mode(options.mode)) {
        done.status = TextStatus::kNoSource;
        return done;
    }
    done.unchanged = in.leave_unchanged && converts_to_itself(text, options);
    if (text.repaired == Utf8Repair::kStrayBytes) {
        done.stray = {text.stray_bytes, text.stray_line, text.stray_set};
        // Read by a guess at their set: with --strict that is no conversion.
        if (options.strict) {
            done.status = TextStatus::kStrayBytes;
            return done;
        }
    }
    const KnownTables::Kind* alike = nullptr;
    if (verdict_only && known)
        for (const KnownTables::Kind& k : known->kinds)
            if (k.style == text.style && k.flags == text.flags && k.utf8_text == text.utf8_text &&
                k.latex_base == text.latex_base)
                alike = &k;
    if (alike) {
        // A table without a map that proved its result: the decision is the
        // one the text alike had.
        std::memcpy(done.ending, alike->ending, sizeof done.ending);
        done.latex_spellings = text.latex_spellings;
        done.imported_instead = imported_instead(options, text.style);
        done.script = options.stamp && text.script;
        if (!sink.begin(done)) {
            done.status = TextStatus::kRefused;
            return done;
        }
        done.invalid_in = alike->invalid_in;
        return done;
    }
    std::array<TableEntry, kTableSize> table;
    const CharacterMap* chars =
        setup_table(table.data(), options, text.style, text.flags, text.utf8_text, text.latex_base);
    std::memcpy(done.ending, table[0].ext, sizeof done.ending);
    done.latex_spellings = text.latex_spellings;
    done.html = options.mode == kModeHtml && chars;
    done.imported_instead = imported_instead(options, text.style);
    done.script = options.stamp && text.script;
    // The body is looked at as it is written, where the table does not
    // prove it; the stamp is written as it stands, in UTF-8 (stamp.h).
    ResultCheck check(options, table.data(), chars, text.utf8_text);
    done.looked_at = check.looks();
    if (!sink.begin(done)) {
        done.status = TextStatus::kRefused;
        return done;
    }
    if (verdict_only && !chars && !check.looks()) {
        done.invalid_in = check.target_name();
        if (known) {
            KnownTables::Kind& k = known->kinds.emplace_back();
            k = {text.style, text.flags, text.utf8_text, text.latex_base, {}, done.invalid_in};
            std::memcpy(k.ending, done.ending, sizeof k.ending);
        }
        return done;
    }
    const CompiledTable compiled(table.data(), options.nul == kNulKeep, chars);
    CheckedSink checked(sink, check);
    int read_error = 0;
    long binary_at = -1;
    const CharacterMap::Tally tally =
        write_body(text, compiled, in.more, watched ? &watch : nullptr, options, stamp_header, sink,
                   check.looks() ? static_cast<ByteSink&>(checked) : sink, &read_error, &binary_at);
    if (read_error) {
        done.status = TextStatus::kUnreadable;
        done.read_error = read_error;
        return done;
    }
    if (binary_at >= 0) {
        done.status = TextStatus::kBinaryData;
        done.binary_at = binary_at;
        return done;
    }
    done.invalid_at = check.finish();
    done.invalid_in = check.target_name();
    if (tally.count > 0 && chars) {
        done.stand_ins.count = tally.count;
        done.stand_ins.first = tally.first;
        done.stand_ins.first_at = tally.first_at;
        done.stand_ins.first_line = in.more ? 0 : line_of(text.data, tally.first_at);
        done.stand_ins.set_name = chars->set_name();
        if (options.strict) done.status = TextStatus::kStandIns;
    }
    return done;
}

}  // namespace

Conversion convert_text(const TextIn& in, const ConvertOptions& options,
                        const std::string& stamp_header, ConversionSink& sink) {
    std::optional<SourceText> described;
    return convert(in, options, stamp_header, sink, false, described);
}

Forecast forecast_text(const TextIn& in, const ConvertOptions& options, bool with_verdict,
                       KnownTables* known) {
    Forecast f;
    std::optional<SourceText> described;
    if (with_verdict) {
        class Nowhere : public ConversionSink {
        public:
            void write(const char*, size_t) override {}
        } nowhere;
        ConvertOptions counting = options;
        counting.stamp = false;
        f.verdict = convert(in, counting, "", nowhere, true, described, known);
    }
    // A text the conversion described as detection would (no source stated,
    // no dump, which reads no UTF-16; the whole text, whose binary check
    // is detection's) gives detection's record: it passed the binary check.
    const bool dump = options.mode == kModeDecimal || options.mode == kModeHex;
    if (described && !is_stated_source(options.source) && !dump && !in.more && !in.more_may_follow) {
        const SourceText& text = *described;
        f.found = record_of(text.scan, {text.style, DetectRule(text.rule)}, nullptr, options.mode);
    } else {
        f.found = detection_record(in.data, in.count, options);
    }
    f.latex_spellings = described ? described->latex_spellings
                                  : describe_text(in.data, in.count, options).latex_spellings;
    return f;
}

std::string invalid_result_words(const Conversion& text) {
    char words[160];
    std::snprintf(words, sizeof words, "the result would not be valid %s (byte %lld)",
                  text.invalid_in, static_cast<long long>(text.invalid_at));
    return words;
}

std::string stray_byte_words(const StrayBytesRead& stray) {
    char words[160];
    std::snprintf(words, sizeof words, "UTF-8 with %ld byte%s of %s (line %ld)", stray.count,
                  stray.count == 1 ? "" : "s", stray_set_name(stray.set), stray.first_line);
    return words;
}

StandInWords stand_in_words(const StandIns& stand_ins) {
    char count[160];
    std::snprintf(count, sizeof count, "%lld character%s not in %s", (long long)stand_ins.count,
                  stand_ins.count == 1 ? "" : "s", stand_ins.set_name);
    return {count, shown_character(stand_ins.first) + " in line " +
                       std::to_string(stand_ins.first_line)};
}

void translate_latex(const CompiledTable& table, const unsigned char* data, long count,
                     const LatexReading& reading, ByteSink& sink, long piece) {
    // What is no spelling goes through the table (the text's own set),
    // the spellings' UTF-8 as it is; both into one buffer, written out a
    // piece at a time.
    class Collected : public ByteSink {
    public:
        void write(const char* bytes, size_t count) override { text.append(bytes, count); }
        std::string text;
    } out;
    auto flush = [&](bool all) {
        if (out.text.size() < size_t(piece) && !(all && !out.text.empty())) return;
        sink.write(out.text.data(), out.text.size());
        out.text.clear();
    };
    walk_latex(
        data, count, reading,
        [&](long from, long to) {
            while (from < to) {
                long n = std::min(to - from, piece);
                // CR LF is one line end: never cut between them.
                if (n < to - from && data[from + n - 1] == '\r' && data[from + n] == '\n') ++n;
                table.translate(data + from, n, out);
                from += n;
                flush(false);
            }
        },
        [&](const LatexSpelling& s) {
            out.text += s.text;
            flush(false);
        });
    flush(true);
}
