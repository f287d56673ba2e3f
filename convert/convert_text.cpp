#include "convert_text.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "detect.h"
#include "stamp.h"

namespace {

// The export profile a mode gives native text, or null for the modes
// that have none (native text through the base table).  The export
// profiles act on UTF-8 text alone.
using Profile = void (TableEntry::*)();
Profile native_export(int mode) {
    switch (mode) {
        case kModeHtml: return &TableEntry::ExportToHtml;
        case kMode7bit: return &TableEntry::ExportTo7bit;
        case kModeTos: return &TableEntry::ExportToTos;
        case kModeMac: return &TableEntry::ExportToMac;
        case kModeUpper: return &TableEntry::ToUpper;
        case kModePc: return &TableEntry::ExportToPc;
        case kModeAnsi: return &TableEntry::ExportToAnsi;
        default: return nullptr;
    }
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
    text.data = data;
    text.count = count;
    ScanResult scan{};
    if (count > 0) scan = scan_data(data, count);
    text.style = count >= 0 && is_stated_source(options.source) ? options.source
                                     : rank_styles(scan, data, count, options.mode);
    text.flags = scan.flags;
    text.utf8_text = scan.text == kTextUtf8;
    text.no_source = text.style == kStyleNone && scan.text == kTextNotUtf8;
    text.script = count >= 2 && data[0] == '#' && data[1] == '!' &&
                  options.mode != kModeDecimal && options.mode != kModeHex;
    return text;
}

bool exports_native_text(int32_t mode) { return native_export(mode) != nullptr; }

int32_t imported_instead(const ConvertOptions& options, int32_t style) {
    return exports_native_text(options.mode) && style != kStyleNone && style != kStyleNative
               ? style
               : 0;
}

void setup_table(TableEntry* table, const ConvertOptions& options, int32_t style, int32_t flags,
                 bool utf8_text) {
    const int mode = options.mode;
    table->SetBase(options.tabs, options.nul);
    table->SetLineEnds(flags);
    if (is_import_mode(mode)) {
        if (style == kStyleNative) {
            if (const Profile profile = native_export(mode)) (table->*profile)();
        } else {
            run_import(table, style, utf8_text);
        }
    }
    if (mode == kModeAddNL) table->AddBlankBeforeLineEnd();
    if (mode == kModeDecimal) table->DecimalDump();
    if (mode == kModeHex) table->HexDump();
}

void convert_text(const SourceText& text, TableEntry* table, const ConvertOptions& options,
                  const std::string& stamp_header, ByteSink& sink) {
    const CompiledTable compiled(table, options.nul == kNulKeep);
    if (text.style == kStyleLatex)
        translate_latex(compiled, text.data, text.count, sink);
    else
        compiled.translate(text.data, text.count, sink);
    if (options.stamp && !text.script) {
        const std::string trailer = stamp_trailer(stamp_header, text.style);
        sink.write(trailer.data(), trailer.size());
    }
}

void translate_latex(const CompiledTable& table, const unsigned char* data, long count,
                     ByteSink& sink, long piece) {
    if (count <= 0) return;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[size_t(piece) + 1]);
    long from = 0;     // where the remap starts in the next piece
    int carried = -1;  // the next piece's first byte, as a pair ending there made it
    for (long begin = 0; begin < count; begin += piece) {
        const long n = std::min(piece, count - begin);
        std::memcpy(buffer.get(), data + begin, size_t(n) + 1);
        if (carried >= 0) buffer[0] = (unsigned char)carried;
        from = remap_latex_pairs(buffer.get(), n, from) - n;
        carried = buffer[n] != data[begin + n] ? buffer[n] : -1;
        table.translate(buffer.get(), n, sink);
    }
}
