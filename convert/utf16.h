// UTF-16 text, as Windows Notepad saves "Unicode": read into UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "addon_abi.h"

// The UTF-16 form of data[0, count): `stated` where that is one
// (kStyleUtf16le, kStyleUtf16be), else the one its byte order mark (FF FE,
// FE FF) names where no other source is stated; else kStyleNone.
int32_t utf16_form(const unsigned char* data, long count, int32_t stated);

// data[0, count), UTF-16 of the form `style`, appended to `out` as UTF-8:
// a byte order mark at the start is left out, surrogate pairs are joined,
// an unpaired surrogate and an odd last byte become U+FFFD.  Returns how
// many did.
long utf16_to_utf8(const unsigned char* data, long count, int32_t style, std::string& out);
