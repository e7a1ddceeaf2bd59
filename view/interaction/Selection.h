// The selection: the selected flags of the elements, the summary words the editing commands read
// (selectionActive, multipleSelection, selectedCount, selectionKind, selectedIndex, selectionBox),
// click, window and Select All selection, and the inverting highlight.
//
// A polygon is one unit: it is selected through its header record, and its vertex records are
// never counted on their own.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "Element.h"
#include "Feedback.h"
#include "Geometry.h"
#include "InputEvents.h"

void clearSelection();
void cancelSelection();
// Edit > Select All; with `addToSelection` (Shift held) what was selected stays selected.
void selectAll(InteractionSession& session, bool addToSelection, FeedbackCanvas& dc);

// The click selection of pointer mode at sheet point p: Shift adds to the selection or takes the
// hit element out of it. When nothing is hit and Alt is not held, a window drag starts at the click
// pixel; it is finished by endWindowDrag when the button is released.
void clickSelection(InteractionSession& session, const point3& p, const KeyModifiers& keys,
                    FeedbackCanvas& dc);

// The selection window, dragged while the left button is held (view client pixels).
bool windowDragActive(const InteractionSession& session);
void beginWindowDrag(InteractionSession& session, int32_t px, int32_t py, FeedbackCanvas& dc);
void moveWindowDrag(InteractionSession& session, int32_t px, int32_t py, FeedbackCanvas& dc);
// Selects what lies fully inside the window, then updates the summary and the highlight.
void endWindowDrag(InteractionSession& session, FeedbackCanvas& dc);
// Erases the window and returns it without selecting (the window of Zoom Window).
PixelRect finishWindowDrag(InteractionSession& session, FeedbackCanvas& dc);
void selectInWindow(const PixelRect& r);
// The same, also listing every element selected afterwards (headers for polygons, ascending).
void selectInWindow(const PixelRect& r, std::vector<int32_t>* selected);

// Inverts the highlight of the selection: a second call erases it.
void drawSelectionXor(InteractionSession& session, FeedbackCanvas& dc);
// Erases the highlight when it is showing; shows the one of the current selection.
void eraseSelectionXor(InteractionSession& session, FeedbackCanvas& dc);
void showSelectionXor(InteractionSession& session, FeedbackCanvas& dc);
// The highlight of the selection; `known` lists the selected elements (headers for polygons, in
// ascending order) when a scan just made them, saving a pass over the store.
XorStrokes selectionHighlightStrokes(const std::vector<int32_t>* known = nullptr);

// Pieces shared with the point dispatcher.
// Whether the element's layer lets it be picked (visible, and the active layer when only that one
// is shown or, with useSelectActiveOnly, only that one may be selected).
bool elementOnSelectableLayer(const elemento& e, bool useSelectActiveOnly);
inline bool elementPickable(const elemento& e, bool calculator) {
    return elementOnSelectableLayer(e, !calculator);
}
// selectionKind of an element type (a vertex counts as its polygon); -1 for none.
int32_t selectionKindOfType(int32_t type);
void selectElement(int32_t number, int32_t kind);
// The box of the selected elements, multipleSelection and selectionActive (not for a mesh).
void updateSelectionSummary();
// selectionBox := the box of every node of the origin mesh (selectionKind 7), else of the
// destination mesh.
void computeMeshSelectionBox();
// The text's frame in sheet units: min x, min y, max x, max y.
void textFrameBox(const elemento& e, double box[4]);
// The corners of the mark of a selected text (0.9 of its extents from the anchor, turned with the
// text) in view pixels, in order round it. True for the four cardinal directions, whose mark is the
// rectangle of corners 0 and 2.
bool textMarkCorners(const elemento& e, std::array<PixelPoint, 4>& corners);
