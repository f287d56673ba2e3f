// The status window of a batch run: the name of the file in work, the
// run's progress as a bar, and a Cancel button that stops the run.
#pragma once

class BStatusBar;
class BStringView;
class BWindow;

struct StatusWindow {
    BWindow* window;
    BStringView* status;  // "BSV": the file in work
    BStatusBar* progress;  // the run's figure, once it has one
};

// Builds the window with its box, two labels, bar and button and shows it.
StatusWindow show_status_window();
