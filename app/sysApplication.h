// The application face of Umlautix: launched as a program rather than
// loaded as a Tracker add-on, it converts nothing, shows what it is and
// where it belongs, and quits.
#pragma once

#include "Application.h"

// The application's signature, given to BApplication and kept in the
// resources.
inline constexpr char kAppSignature[] = "application/x-tracker-add-on";

class sysApplication : public BApplication {
public:
    // Shows the information alert, then queues the application's own quit
    // request, so Run() returns once the queue before it is served.
    sysApplication();
    ~sysApplication() override;

    // Prints the first entry handed over, as a B_SIMPLE_DATA message under
    // "refs"; a message without "refs" prints nothing.
    void RefsReceived(BMessage* message) override;
};

// Shows `text` (at most 2047 bytes of it) in an information alert titled
// "Autsch" with the one button " Autch "; blocks until the alert is closed
// and returns the index of the button used.
int32 AlertMess(const char* text);
