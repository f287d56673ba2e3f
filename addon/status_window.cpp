/*
 * Builds the box with its two labels, hangs it in a modal window and hands back the window
 * together with the label that is rewritten later. The views belong to the window once added, so
 * that label pointer is good only until the window quits.
 */
#include "status_window.h"

#include "Interface.h"

namespace {

constexpr uint32 kWindowFlags = B_NOT_RESIZABLE | 0x20000000;

void set_colours(BView* view) {
    view->SetHighColor(10, 10, 10, 0);
    view->SetViewColor(217, 217, 217, 0);
    view->SetLowColor(217, 217, 217, 0);
}

}  // namespace

StatusWindow show_status_window() {
    BWindow* window = new BWindow(BRect(100, 15, 300, 39), "UMX-Addon", B_MODAL_WINDOW,
                                  kWindowFlags, B_CURRENT_WORKSPACE);
    window->SetLook(B_BORDERED_WINDOW_LOOK);

    // One pixel larger than the 200 by 24 window on each side.
    BBox* box = new BBox(BRect(-1, -1, 201, 25), "backview", B_FOLLOW_NONE, B_WILL_DRAW,
                         B_FANCY_BORDER);
    box->SetBorder(B_FANCY_BORDER);
    set_colours(box);

    BStringView* status = new BStringView(BRect(5, 12, 190, 24), "BSV", "UMX-Addon",
                                          B_FOLLOW_NONE, B_WILL_DRAW);
    set_colours(status);
    BStringView* product = new BStringView(BRect(120, 4, 194, 14), "BSI", "Umlautix-Addon",
                                           B_FOLLOW_NONE, B_WILL_DRAW);
    set_colours(product);

    box->AddChild(product);
    box->AddChild(status);
    window->AddChild(box);
    window->Show();
    return {window, status};
}
