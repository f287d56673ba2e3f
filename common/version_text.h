// What the package's programs print for --version, in the form of the
// GNU programs: the program, the package and its version on the first
// line (scripts read it), then the copyright and the licence.  The tree
// names no licence and no author, so the text claims neither.
#pragma once

#include <cstdio>

inline void print_version(const char* program, const char* version) {
    std::printf("%s (Umlautix) %s\n"
                "Copyright (C) the Umlautix maintainers.\n"
                "No licence is named in this copy of Umlautix.\n",
                program, version);
}
