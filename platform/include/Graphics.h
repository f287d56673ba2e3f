// Choosing the graphical face of the interface kit.
#pragma once

// Shows windows and alerts as windows on the X display that DISPLAY names,
// from now on.  When there is no display, it cannot be opened, or this
// build has no graphical back end, nothing changes (the terminal keeps
// showing them) and the result is false.  Call it before the first window
// or alert is shown; later calls only repeat the first answer.
bool use_graphical_interface();

// From now on the terminal shows no status line for the windows: the
// program draws a line of its own there (a progress line), which the two
// would overwrite in turn.  Alerts are still shown.
void keep_status_line_off_the_terminal();
