// The status window of a batch run: a small bordered window that shows the
// name of the file in work.
#pragma once

class BStringView;
class BWindow;

struct StatusWindow {
    BWindow* window;
    BStringView* status;  // "BSV": the file in work
};

// Builds the window with its box and two labels and shows it.
StatusWindow show_status_window();
