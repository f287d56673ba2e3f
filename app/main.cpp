// umlautix: the program face of the Tracker add-on.  It shows the
// information alert and quits; files handed to it are only listed.
#include "sysApplication.h"

int main(int /*argc*/, char** /*argv*/) {
    {
        sysApplication app;
        app.Run();
    }
    return 0;
}
