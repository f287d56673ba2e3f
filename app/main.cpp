// umlautix: the program face of the Tracker add-on.  It shows the
// information alert and quits; files handed to it are only listed.
#include <cstdio>
#include <cstring>

#include "Graphics.h"
#include "sysApplication.h"
#include "version_text.h"

#ifndef UMX_VERSION
#error "UMX_VERSION is set by app/CMakeLists.txt from the project's version"
#endif

int main(int argc, char** argv) {
    // Asked as a program is asked, it answers on standard output and
    // shows no alert.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs("Usage: umlautix [FILE]...\n"
                   "Show what Umlautix is, in an information alert, and list the FILEs it\n"
                   "is given; it converts nothing (umx converts files: see umx --help).\n"
                   "\n"
                   "  -h, --help     show this help\n"
                   "  -V, --version  show the version\n",
                   stdout);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
        print_version("umlautix", UMX_VERSION);
        return 0;
    }
    // On a desktop the alert is a dialog; without one, the terminal's text.
    use_graphical_interface();
    {
        sysApplication app;
        app.Run();
    }
    return 0;
}
