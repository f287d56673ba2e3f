// umlautix: the program face of the Tracker add-on.  It shows the
// information alert and quits; files handed to it are only listed.
#include "Graphics.h"
#include "sysApplication.h"

int main(int /*argc*/, char** /*argv*/) {
    // On a desktop the alert is a dialog; without one, the terminal's text.
    use_graphical_interface();
    {
        sysApplication app;
        app.Run();
    }
    return 0;
}
