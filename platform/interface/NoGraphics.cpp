// Built without the X11 back end: the terminal shows everything.
#include "Graphics.h"

bool use_graphical_interface() { return false; }
