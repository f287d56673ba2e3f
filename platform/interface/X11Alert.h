// Alerts of the X11 back end: a small dialog window with the alert's
// title, its text and its buttons.
#pragma once

#include "Interface.h"

namespace x11 {

// Shows `alert` on the display `display_name` and waits on the calling
// thread until a button is chosen: clicked, or the default button (the
// last one) with Enter.  Closing the window through the window manager
// chooses the first button, as the one that stands for "cancel" when
// there are several.  The alert has a connection of its own, served by
// the waiting thread, so it works with or without a window on screen.
// False when the display or a font cannot be had; nothing was shown then.
bool run_alert(const char* display_name, const BAlert& alert, int32* chosen);

}  // namespace x11
