// How well a text reads as German in each 8-bit set: the letter masks
// only say which letters a set's bytes could be, not whether they stand
// where letters stand.  In Windows text „Käse“ the bytes 84 E4 93 are
// TOS's ä ∑ ô: an ä before a capital and a sign inside a word; in
// Windows' reading the quotes stand at the word's edges and the ä inside
// it.  So each byte of 0x80 and up is read in every candidate set beside
// its neighbours, and a set gains where it reads a letter where letters
// stand, a quote or a dash where they stand, a line of box drawing, and
// loses where it reads a sign inside a word, a capital after a small
// letter, a doubled umlaut (ÄÄ, which box lines read as ISO 8859-1 are)
// or a control code.
#pragma once

#include <cstdint>

#include "addon_abi.h"

struct GermanReading {
    int score[kStyleCount];     // gains less losses, by style
    int misread[kStyleCount];   // the losses alone
};

// Reads the bytes of 0x80 and up of data[0, count) in each style of
// `styles` (bits by style; TOS, PC, Mac and ANSI take part, ANSI in
// Windows' reading); the others score 0.  Only the first few thousand
// such bytes are read: they tell as much as all of them, and a large
// file costs no more.
GermanReading read_as_german(const unsigned char* data, long count, unsigned styles);
