/*
 * The alert is shown from the constructor, so it blocks before the message loop starts, and the
 * quit request waits in the queue until then. An entry handed over is copied into a fresh message
 * just to be printed.
 */
#include "sysApplication.h"

#include <cstring>

#include "Interface.h"

namespace {

const char kInformationText[] =
    "Umlautix-AddOn V0.75 \t converts Alien-Text   :)\n"
    "It's a Tracker Add-On,  so move it to:\n"
    "\t/home/config/add-ons/Tracker";

}  // namespace

int32 AlertMess(const char* text) {
    char buffer[2048];
    // One byte is held back for the NUL: a text of 3000 bytes is cut to 2047.
    size_t length = strnlen(text, sizeof buffer - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    // The alert deletes itself when Go() returns.
    BAlert* alert = new BAlert("Autsch", buffer, " Autch ", nullptr, nullptr,
                               B_WIDTH_AS_USUAL, B_INFO_ALERT);
    return alert->Go();
}

sysApplication::sysApplication() : BApplication(kAppSignature) {
    AlertMess(kInformationText);
    be_app->PostMessage(B_QUIT_REQUESTED);
}

sysApplication::~sysApplication() {}

void sysApplication::RefsReceived(BMessage* message) {
    entry_ref ref;
    if (message->FindRef("refs", &ref) != B_OK) return;
    BMessage data(B_SIMPLE_DATA);
    data.AddRef("refs", &ref);
    data.PrintToStream();
}
