// Helpers for tests of the translation table and its profiles: the
// options of one conversion, build a table the way a conversion does, and run
// bytes through it.  Header-only; tests that use it link umx_table.
#pragma once

#include <array>
#include <string>

#include "addon_abi.h"
#include "convert_options.h"
#include "table_entry.h"
#include "translate.h"

namespace umxtest {

// The options of a conversion, by the values of the settings they stand
// for.
struct Settings {
    ConvertOptions options;
    explicit Settings(int mode, int naming = kNamingBackup, int nul = kNulDrop, int tabs = 0) {
        options.mode = mode;
        options.naming = naming;
        options.nul = nul;
        options.tabs = tabs;
    }
};

using Profile = void (TableEntry::*)();

// A table after SetBase(tabs, nul), SetLineEnds(flags) and, if given,
// one profile.
struct Table {
    std::array<TableEntry, kTableSize> e;
    explicit Table(Profile profile = nullptr, int flags = 1, int tabs = 0, int nul = kNulDrop) {
        e[0].SetBase(tabs, nul);
        e[0].SetLineEnds(flags);
        if (profile) (e[0].*profile)();
    }
    std::string str(int i) const { return std::string(e[size_t(i)].str); }
    int skip(int i) { return e[size_t(i)].skip_count(); }
    std::string ext() const { return std::string(e[0].ext); }
};

struct StringSink : ByteSink {
    std::string s;
    void write(const char* bytes, size_t count) override { s.append(bytes, count); }
};

// Runs `input` through `table` with the fast loop, and checks it against the
// plain loop on the way.
inline std::string translate(Table& table, const std::string& input, bool keepNul = false) {
    CompiledTable compiled(table.e.data(), keepNul);
    StringSink fast, plain;
    auto* data = reinterpret_cast<const unsigned char*>(input.data());
    compiled.translate(data, long(input.size()), fast);
    translate_plain(table.e.data(), keepNul, data, long(input.size()), plain);
    if (fast.s != plain.s) return "<fast and plain loops differ>";
    return fast.s;
}

// Converts `input` as a conversion would: base table with line-end flags
// `flags`, then `profile`.
inline std::string convert(Profile profile, const std::string& input, int flags = 1) {
    Table t(profile, flags);
    return translate(t, input);
}

}  // namespace umxtest
