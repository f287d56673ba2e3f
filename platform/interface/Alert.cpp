// BAlert: a blocking choice among up to three buttons, shown by the back
// end.
#include "Backend.h"

BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1,
               const char* button2, button_width width, alert_type type)
    : fTitle(title ? title : ""), fText(text ? text : ""), fWidth(width), fType(type) {
    for (const char* label : {button0, button1, button2})
        if (label) fButtons.emplace_back(label);
}

BAlert::~BAlert() = default;

int32 BAlert::Go() {
    int32 chosen = interface_backend().RunAlert(*this);
    delete this;  // an alert disposes of itself once it has been answered
    return chosen;
}

const char* BAlert::ButtonLabel(int32 index) const {
    return index >= 0 && size_t(index) < fButtons.size() ? fButtons[size_t(index)].c_str()
                                                          : nullptr;
}
