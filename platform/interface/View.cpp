// BView, BBox, BStringView, BStatusBar and BButton: the view tree and its
// state.
#include "Interface.h"

namespace {
constexpr rgb_color kBlack = {0, 0, 0, 255};
constexpr rgb_color kGrey = {216, 216, 216, 255};
}  // namespace

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : fFrame(frame),
      fName(name ? name : ""),
      fResizingMode(resizingMode),
      fFlags(flags),
      fHigh(kBlack),
      fViewColor(kGrey),
      fLow(kGrey),
      fParent(nullptr),
      fWindow(nullptr) {}

BView::~BView() {
    // Children belong to their parent, so a whole subtree goes with its root. A view does not take
    // itself out of its parent's list, so one that has been added must be left for that parent to
    // delete.
    for (BView* child : fChildren) delete child;
}

void BView::AddChild(BView* child) {
    // A refused child stays the caller's to delete. Both fields are tested because a window's
    // direct child has a window but no parent, while a child in a tree not yet attached has only a
    // parent.
    if (!child || child == this || child->fParent || child->fWindow) return;
    child->fParent = this;
    child->AttachTo(fWindow);
    fChildren.push_back(child);
    Invalidate();
}

int32 BView::CountChildren() const { return int32(fChildren.size()); }

BView* BView::ChildAt(int32 index) const {
    return index >= 0 && size_t(index) < fChildren.size() ? fChildren[size_t(index)] : nullptr;
}

// The colour setters request no redraw; a new colour shows when something else causes one.
void BView::SetHighColor(uchar r, uchar g, uchar b, uchar a) { fHigh = {r, g, b, a}; }
void BView::SetViewColor(uchar r, uchar g, uchar b, uchar a) { fViewColor = {r, g, b, a}; }
void BView::SetLowColor(uchar r, uchar g, uchar b, uchar a) { fLow = {r, g, b, a}; }

// Does nothing until the tree is in a window. After that the caller holds the window's lock, as
// RequestRedraw needs.
void BView::Invalidate() {
    if (fWindow) fWindow->RequestRedraw();
}

// Recurses because subtrees may be built before they join a window.
void BView::AttachTo(BWindow* window) {
    fWindow = window;
    for (BView* child : fChildren) child->AttachTo(window);
}

BBox::BBox(BRect frame, const char* name, uint32 resizingMode, uint32 flags, border_style border)
    : BView(frame, name, resizingMode, flags), fBorder(border) {}

void BBox::SetBorder(border_style border) {
    fBorder = border;
    Invalidate();
}

BStringView::BStringView(BRect frame, const char* name, const char* text, uint32 resizingMode,
                         uint32 flags)
    : BView(frame, name, resizingMode, flags), fText(text ? text : "") {}

void BStringView::SetText(const char* text) {
    fText = text ? text : "";
    Invalidate();
}

BStatusBar::BStatusBar(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags), fFraction(0) {}

void BStatusBar::SetProgress(float fraction, const char* text) {
    // Clamps to 0..1: 1.5 gives 1, -0.2 gives 0.
    fFraction = fraction > 1 ? 1 : fraction > 0 ? fraction : 0;  // NaN as 0
    fText = text ? text : "";
    Invalidate();
}

BButton::BButton(BRect frame, const char* name, const char* label, uint32 command,
                 uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags), fLabel(label ? label : ""), fCommand(command) {}
