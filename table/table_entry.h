// The translation entry and the 257-entry translation table.
//
// One entry per input byte value: the string written in place of the byte,
// the number of following bytes the byte swallows, and (entry 0 only) the
// extension text that names the conversion.  Entry 256 is reached by no
// byte.  Table-wide operations are members called on entry 0 and reach
// entry i as this[i]; they must only be called on entry 0 of a whole table.
//
// Every operation is virtual, in this slot order: the entry primitives, the
// base set-up, then the profiles.  The profiles are defined in their own
// files: transforms and dumps in table/, import and export profiles in
// profiles/.
#pragma once

#include <cstdint>

class TableEntry {
public:
    char str[12];  // output string, NUL-terminated, at most 11 bytes
    int32_t skip;  // how many following bytes the byte swallows
    char ext[32];  // extension text, meaningful on entry 0 only

    TableEntry();

    // Entry primitives.
    virtual void set_skip(int n);
    virtual int skip_count();
    virtual void set_decimal(int v);                 // "[%d]"
    virtual void set_hex(int v);                     // "[x%2X]"
    virtual void set_text(const char* s);            // "%s"
    virtual void reset_ext();                        // ext = "-N"
    virtual void set_bytes(int c);                   // "%c"; 0 leaves str empty
    virtual void set_bytes(int c1, int c2);          // "%c%c"
    virtual void set_bytes(int c1, int c2, int c3);  // "%c%c%c"

    // Base set-up (table-wide): `tabs` and `nul` are a run's settings of
    // the TAB width and the NUL handling (ConvertOptions).
    virtual void SetBase(int tabs, int nul);
    virtual void SetNul(int nul);
    virtual void SetTabs(int tabs);

    // Dumps (table-wide).
    virtual void HexDump();
    virtual void DecimalDump();

    virtual void SetLineEnds(int flags);

    // Import profiles (table-wide).
    virtual void ImportTos();
    virtual void ImportMac();
    virtual void ImportPc();
    virtual void ImportAnsi();
    // `utf8_text`: the data is well-formed UTF-8, whose 0xB7 bytes are
    // parts of characters (· ÷ ...) and stay.
    virtual void ImportLatex(bool utf8_text);

    // Export profiles (table-wide).
    virtual void ExportToHtml();
    virtual void ExportTo7bit();
    virtual void ExportToTos();
    virtual void ExportToMac();
    virtual void ExportToPc();
    virtual void ExportToAnsi();

    // Transforms (table-wide).
    virtual void AddBlankBeforeLineEnd();
    virtual void ToUpper();

    // Import profile for Windows text (code page 1252), after the slots
    // above so that theirs stay where they were.
    virtual void ImportWin();
    // Export profile for Windows text (code page 1252).
    virtual void ExportToWin();
    // Import profiles for ISO 8859-15, code page 850 and DIN 66003, stated
    // sources only.
    virtual void ImportLatin9();
    virtual void ImportCp850();
    virtual void ImportDin66003();

    // Sets the extension text of this entry to `text` (at most 31 bytes).
    // Not a slot of its own: a helper the profiles use to name themselves.
    void set_ext(const char* text);
};

inline constexpr int kTableSize = 257;
inline constexpr int kLastByteEntry = 255;
