// The back end that shows windows and alerts.  The kit objects keep all
// their state; a back end only presents it.  The terminal back end is the
// default; the graphical one is a module of its own (interface/gtk/),
// loaded by use_graphical_interface().
#pragma once

#include "Interface.h"

class InterfaceBackend {
public:
    virtual ~InterfaceBackend() = default;
    // Called by Show() on the showing thread, before the window's thread
    // starts.
    virtual void WindowShown(BWindow& window) { (void)window; }
    // Whether Redraw would show anything now.  Asked on the thread that
    // changes a view; when it says no, no redraw is posted, which spares
    // a wake-up of the window's thread for every change.
    virtual bool DrawsWindows() const { return true; }
    // Called on the window's thread with the window locked.
    virtual void Redraw(BWindow& window) = 0;
    // Called once the window's thread has ended, before the views go.
    virtual void WindowClosed(BWindow& window) = 0;
    // Shows the alert and blocks until a button is chosen; returns its
    // index.
    virtual int32 RunAlert(const BAlert& alert) = 0;
};

InterfaceBackend& interface_backend();
// Installs `backend` (not owned); nullptr goes back to the terminal.
void set_interface_backend(InterfaceBackend* backend);
// The terminal back end itself.
InterfaceBackend& terminal_backend();

// The graphical module's one entry point: starts the toolkit on a thread
// of its own and returns its back end (never destroyed), or null when no
// display can be opened.
using umx_start_backend_function = InterfaceBackend* (*)();
inline constexpr char kStartBackendSymbol[] = "umx_start_graphical_backend";
