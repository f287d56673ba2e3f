/*
 * Passes the text through a fixed buffer, so a text over 511 bytes is cut before the alert.
 */
#include "alerts.h"

#include <cstdio>

#include "Interface.h"

int32 AlertInf2(const char* text) {
    char message[512];
    std::snprintf(message, sizeof message, "%s", text);
    BAlert* alert = new BAlert("--", message, " OK ", nullptr, nullptr, B_WIDTH_AS_USUAL,
                               B_INFO_ALERT);
    return alert->Go();  // the alert deletes itself
}
