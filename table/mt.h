// The translation entry `mt` and the 257-entry translation table.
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

class mt {
public:
    char str[12];  // output string, NUL-terminated, at most 11 bytes
    int32_t b;     // skip count
    char ext[32];  // extension text, meaningful on entry 0 only

    mt();

    // Entry primitives.
    virtual void setb(int n);
    virtual int getb();
    virtual void set2dez(int v);           // "[%d]"
    virtual void set2hex(int v);           // "[x%2X]"
    virtual void setStr(const char* s);    // "%s"
    virtual void SetExt();                 // ext = "-N"
    virtual void ud(int c);                // "%c"; 0 leaves str empty
    virtual void ud(int c1, int c2);       // "%c%c"
    virtual void ud(int c1, int c2, int c3);  // "%c%c%c"

    // Base set-up (table-wide).
    virtual void Clear();
    virtual void SetNyl();
    virtual void SetTab();

    // Dumps (table-wide).
    virtual void SetHexa();
    virtual void SetDezimal();

    virtual void SetNewline(int flags);

    // Import profiles (table-wide).
    virtual void SetTos();
    virtual void SetMac();
    virtual void SetPc();
    virtual void SetAnsi();
    // `utf8_text`: the data is well-formed UTF-8, whose 0xB7 bytes are
    // parts of characters (· ÷ ...) and stay.
    virtual void SetLatex(bool utf8_text);

    // Export profiles (table-wide).
    virtual void SetBe2Html();
    virtual void SetBe27bit();
    virtual void SetBe2Tos();
    virtual void SetBe2Mac();
    virtual void SetBe2Pc();
    virtual void SetBe2Ansi();

    // Transforms (table-wide).
    virtual void SetAddNL();
    virtual void SetUpper();

    // Import profile for Windows text (code page 1252), after the slots
    // above so that theirs stay where they were.
    virtual void SetWin();

    // Sets the extension text of this entry to `text` (at most 31 bytes).
    // Not a slot of its own: a helper the profiles use to name themselves.
    void setExtText(const char* text);
};

inline constexpr int kTableSize = 257;
inline constexpr int kLastByteEntry = 255;
