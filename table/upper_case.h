// Unicode's simple upper-case mappings, for the upper-case transform.
#pragma once

#include "charmap.h"

// Lists every lower-case character from U+0080 on in `map`, with the UTF-8
// of its upper-case form.
void add_upper_case(CharacterMap& map);

// What the upper-case transform writes for the characters from U+0080 on:
// upper case where there is one, every other character as it is.  Built
// once, on first use.
const CharacterMap& upper_case_characters();
