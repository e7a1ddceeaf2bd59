// Point input: every left click of the drawing view and every typed point ends in dispatchPoint,
// which gives the point its meaning by the input mode: a pick, a point of the element being drawn,
// the grab or drop of a selection being moved, the sheet corner or an attach point.
//
// The view classifies clicks with the toolkit's own events: a press is a single click, a
// double-click event a double click (buttonDown records 1 and 0). A double click thus arrives as a
// single click followed by a double click at the same place, and no other event is taken away. The
// point and its kind reach the dispatcher as values; the program-wide fields (currentPoint,
// typedPoint and pointTyped, clickKind) are written as before, never read as its input.
#pragma once
#include <cstdint>

#include "Feedback.h"
#include "Geometry.h"
#include "InputEvents.h"
#include "Seam.h"

// What a point leads to outside the interaction code. The start-up connects it; tests connect a
// recording double.
class PointInputServices {
  public:
    virtual ~PointInputServices() = default;
    // Places origin (or destination) attach point n, 1..5, at the current point.
    virtual void setOriginAttachPoint(int n) = 0;
    virtual void setDestinationAttachPoint(int n) = 0;
    // The whole view is painted again.
    virtual void invalidateView() = 0;
};
platform::Seam<PointInputServices>& pointInputServices();

// What a point input counts as; the values are those InteractionState::clickKind records.
enum class ClickKind : int16_t {
    doubleClick = 0, // the second press of a double click (a text click is recorded as one)
    single = 1,      // a press of the left button, or a typed point that goes on with the element
    finish = 2,      // a typed point that ends the element ("End Element")
    marker = 3,      // a marker's point
};

// One point for the dispatcher or a construction step (sheet units). A point from the pointer is
// snapped and the cursor cross follows it; a typed one (a coordinate dialog) is taken as it is.
struct PointInput {
    point3 at;
    ClickKind kind = ClickKind::single;
    bool typed = false;
};

// The elements that a point added to the drawing: numbers first .. first + count - 1, none when
// count is 0 (nothing to add, or the store refused it).
struct AddedElements {
    int32_t first = 0;
    int32_t count = 0;
    bool operator==(const AddedElements&) const = default;
};

// A press of the left button at client coordinates (e.x, e.y): buttonDown becomes 1 for a single
// press and 0 for the second press of a double click, then the point is dispatched: the sheet point
// under the pointer in pointer mode (a pick), the tracked cursor point in the other modes.
AddedElements handleLeftClick(InteractionSession& session, const PointerEvent& e, FeedbackCanvas& dc);
// The second press of a double click: the click, then tracking at the point outside pointer mode.
AddedElements handleDoubleClick(InteractionSession& session, const PointerEvent& e, FeedbackCanvas& dc);
// The dispatcher. A point of the pointer (single or double click) takes its meaning from the input
// mode; the cursor moves to it first, as a move there would take it. `keys` are the modifiers of the
// click (Shift adds to a selection, Alt switches to moving it). A typed point goes, whatever the
// input mode, where the coordinate dialogs send it: a marker's point to insertMarker; another point
// starts an element (nothing when it is a finish) or is the element's next point (a finish ends it),
// and a curve waiting for its third point takes none. Returns what was added to the drawing.
AddedElements dispatchPoint(InteractionSession& session, const PointInput& input, const KeyModifiers& keys,
                            FeedbackCanvas& dc);

// The cursor point, counted as the last point input was (clickKind): what a command that takes over
// from the drawing command gives the piece under way.
PointInput cursorAsLastInput();

// Construction steps (digitize mode), each taking its point from `input`.
void startElement(InteractionSession& session, const PointInput& input, FeedbackCanvas& dc);
AddedElements acceptPoint(InteractionSession& session, const PointInput& input, FeedbackCanvas& dc);
AddedElements finishCurve(InteractionSession& session, const PointInput& input, FeedbackCanvas& dc);
AddedElements insertMarker(InteractionSession& session, const PointInput& input, FeedbackCanvas& dc);

// The circle through three points (the circumcircle). Collinear or coincident points have none:
// the result is false, the radius 0 and the centre P1.
bool computeCircleThroughThreePoints(const point3& p1, const point3& p2, const point3& p3, point2& centre,
                                     double& radius);
// The arc from P1 to P2 on the side of P3: centre, radius, start and sweep in whole degrees
// (0 straight up, clockwise). False, radius 0 and sweep 0 when the points have no circle.
bool computeArcThroughThreePoints(const point3& p1, const point3& p2, const point3& p3, point2& centre,
                                  double& radius, int16_t& start, int16_t& sweep);
void computeArcAngles(const point2& centre, const point3& p1, const point3& p2, const point3& p3,
                      int16_t& start, int16_t& sweep);
// The sweep in whole degrees, 0..359, of a centre-and-radius arc whose end direction lies `radians`
// past its start (negative: before it). Rounded to the nearest degree after bringing the angle into
// 0..360, so an end a quarter turn before the start gives 270, never 271.
int32_t arcSweepDegrees(double radians);
// Measures the measuring chain (area, perimeter, chain and chord, centroid) in world units.
void computePolygonArea();

// Pointer mode: a press on an element of the selection arms a drag. While the left button is held
// the selection's outline follows the pointer; the release moves the selection there (undo kind 5),
// or, when the pointer stayed within a few pixels, selects as a click at the press.
bool selectionDragArmed(const InteractionSession& session);
void dragSelection(InteractionSession& session, int32_t px, int32_t py, FeedbackCanvas& dc);
void endSelectionDrag(InteractionSession& session, int32_t px, int32_t py, FeedbackCanvas& dc);

// The mesh just made (selectionKind 7, origin, or 8, destination) is dropped by the next click: it
// becomes the selection, a move starts at its node [0][0] in input mode 2, and the outline of its
// box follows the pointer. The drop keeps the mesh's own undo (kind 8 or 9), so Undo brings back
// the mesh it replaced.
void followNextClickWithMesh(InteractionSession& session, FeedbackCanvas& dc);

// Input mode 2: moves the outline of the selection being moved with the cursor pixel.
void moveSelectionOutline(InteractionSession& session, int32_t px, int32_t py, FeedbackCanvas& dc);
// The outline of the selection as closed pixel figures (5 points each).
XorStrokes selectionMoveOutline();
