// Choosing the graphical face of the interface kit.
#pragma once

// Shows windows and alerts as windows of the desktop (Wayland or X11, as
// the toolkit picks from WAYLAND_DISPLAY and DISPLAY), from now on.  When
// there is no display, it cannot be opened, or this build has no
// graphical back end, nothing changes (the terminal keeps showing them)
// and the result is false.  Call it before the first window
// or alert is shown; later calls only repeat the first answer.
bool use_graphical_interface();

// From now on the terminal shows no status line for the windows: the
// program draws a line of its own there (a progress line), which the two
// would overwrite in turn.  Alerts are still shown.
void keep_status_line_off_the_terminal();

#include <string>

// Shows a notification through the desktop's notification server: `title`
// and `body`; with `folder` (not empty) an action that opens it in the
// file manager.  Returns once the server has taken it, true; false with
// `why` set when there is no session bus, no server, or this build has no
// notifications.  Nothing waits for the user's answer.
bool show_notification(const std::string& title, const std::string& body,
                       const std::string& folder, std::string* why);
