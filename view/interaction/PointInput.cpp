/*
 * Turns pointer clicks, drags and typed points into work on the drawing: picking and moving the
 * selection, building segments, polygons, curves and markers, and measuring chains. dispatchPoint
 * sends a point on by the input mode, while a typed point skips the mode and goes by its kind and
 * the drawing state. A construction runs through startElement, then acceptPoint, then finishCurve
 * if a curve needs a third point, and drawState tells which step is due. The steps hand
 * firstPoint, secondPoint, currentPoint and the curve values to each other through the one global
 * interaction state, so their order matters. Cross, rubber band and move outlines are feedback
 * strokes that a step takes off before it changes the points and draws again afterwards.
 */
#include "PointInput.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "AttachPoints.h"
#include "Conversions.h"
#include "EditDialogs.h"
#include "Editing.h"
#include "ElementBuilder.h"
#include "Grips.h"
#include "InteractionSession.h"
#include "PickTests.h"
#include "Polygons.h"
#include "Selection.h"
#include "Snapping.h"
#include "State.h"
#include "Tracking.h"
#include "Undo.h"

// The local static is built at the first call, so the seam exists however early in the program's
// start it is asked for, and later calls get the same object.
platform::Seam<PointInputServices>& pointInputServices() {
    static platform::Seam<PointInputServices> seam;
    return seam;
}

namespace {
InteractionState& in() {
    return interaction;
}

bool lineCommand() {
    return isLineCommand(in().drawCommand);
}
bool curveCommand() {
    return isCurveCommand(in().drawCommand);
}
// Method 0 takes the first point as the centre and the second as the radius; any other value takes
// the three-point way.
bool byCentreAndRadius() {
    return in().curveInputMethod == 0;
}

point2 worldOf(double x, double y) {
    point2 w;
    sheetPointToWorld(x, y, w.x, w.y);
    return w;
}

// Direction in radians from the curve centre to (x, y), clockwise from straight up.
double directionFrom(const point2& c, double x, double y, double& distance) {
    double a = 0;
    // Both y values go in negated, which turns the y axis over for the angle; negating just one of
    // them would spoil the distance as well.
    computeAngleAndDistance(c.x, -c.y, x, -y, distance, a, drawing.angleDirection);
    return a;
}

// Adds one element; its number, or 0 when the builder refused it (a full store).
int32_t add(int32_t type, double x1, double y1, double z1, double x2, double y2, double z2,
            uint16_t thickness, uint16_t color, uint16_t pattern) {
    // The new element is the last one, so the grown count is its number: 57 elements before and 58
    // after give 58. A refusal leaves the count at 57 and gives 0, which is no element's number
    // because numbering starts at 1.
    const int32_t before = drawing.elementCount;
    addElement(type, 0, x1, y1, z1, x2, y2, z2, thickness, color, pattern);
    return drawing.elementCount > before ? drawing.elementCount : 0;
}

// The pointer's point becomes the cursor point. Where it lies elsewhere than the tracking left the
// cursor, the rubber band's end follows it with the active constraint, as a move there would take it.
void moveCursorTo(const point3& at) {
    InteractionState& s = in();
    // The height is left out of the comparison: a point that differs in z alone does not disturb
    // the rubber band.
    const bool moved = at.x != s.currentPoint.x || at.y != s.currentPoint.y;
    s.currentPoint = at;
    if (moved && s.inputMode == InputMode::digitize && activeRubberKind()) {
        // The raw point goes in first and the constraint then works on it, so secondPoint may end
        // up away from the cursor. Without a rubber band, secondPoint keeps its old value.
        s.secondPoint = {at.x, at.y};
        applyActiveConstraint();
    }
}

// Something was added since the adding operation began: Undo Add has work to do.
void recordAddIfAny() {
    // countBeforeAdd is set when a construction starts and not again for the later pieces of a
    // polygon, so the comparison covers the polygon as a whole.
    if (drawing.elementCount > drawing.countBeforeAdd) setUndoKind(UndoKind::add);
}

// secondPoint has no height of its own; it is kept in currentPoint.z. Two points at the same place
// but at different heights therefore count as different. The comparison is exact, without
// tolerance.
bool secondDiffersFromFirst() {
    const InteractionState& s = in();
    return s.secondPoint.x != s.firstPoint.x || s.secondPoint.y != s.firstPoint.y ||
           s.currentPoint.z != s.firstPoint.z;
}

void snapSecondPoint() {
    InteractionState& s = in();
    // The height travels through currentPoint.z, where secondDiffersFromFirst and the element
    // builders look for it.
    snapToExistingPoint(s.secondPoint.x, s.secondPoint.y, s.currentPoint.z);
}

// A construction that cannot go on (the store refused a piece) ends cleanly.
void endConstruction(InteractionSession& session, FeedbackCanvas& dc) {
    InteractionState& s = in();
    hideRubberBand(session, dc);
    // Pieces stored before the refusal stay in the drawing, so their undo must be recorded while
    // polygonStarted still tells of them.
    if (s.polygonStarted) recordAddIfAny();
    s.polygonStarted = 0;
    setDrawState(DrawState::idle);
}

// Fills the vertex buffer that computePolygonArea reads: x and y as world coordinates, z as stored
// in the record. It relies on the vertices following their header directly in the store.
void measureChainFromPolygon(int32_t header) {
    InteractionState& s = in();
    // The header's point, then its vertices: at most 100 points in all.
    const VertexRun run = polygonVertices(drawing.elementList, drawing.elementCount, header);
    // The buffer's points use places 1 to 100. For header 200 the last record read is 299, which
    // makes exactly 100 points; further vertices are left out of the measurement.
    const int32_t last = std::min(run.last, header + 99);
    int32_t n = 0;
    for (int32_t k = header; k <= last; ++k) {
        const elemento& e = drawing.elementList[static_cast<size_t>(k - 1)];
        // Counting up before storing leaves place 0 free, which computePolygonArea needs for its
        // copy of the last point.
        ++n;
        const point2 w = worldOf(e.x(), e.y());
        s.vertexBufferX[static_cast<size_t>(n)] = w.x;
        s.vertexBufferY[static_cast<size_t>(n)] = w.y;
        s.vertexBufferZ[static_cast<size_t>(n)] = e.z();
    }
    s.vertexBufferCount = n;
}

// Input mode 0 with the calculator open: a click on a polygon edge measures that polygon.
void calculatorPick(InteractionSession& session, const point3& p, FeedbackCanvas& dc) {
    InteractionState& s = in();
    // The highlight is taken off while the selection it belongs to is still known; after
    // cancelSelection that is gone.
    eraseSelectionXor(session, dc);
    cancelSelection();
    bool selected = false;
    // Runs from the newest element down, so of several elements under the click the topmost wins.
    // It stops at 3 because records 1 and 2 are not drawn elements, which also keeps the look at
    // the record before k within the list.
    for (int32_t k = drawing.elementCount; k >= 3; --k) {
        const elemento& e = drawing.elementList[static_cast<size_t>(k - 1)];
        if (!elementPickable(e, true)) continue;
        if (e.type() == typePolygonVertex) {
            // An edge runs from the record before to this vertex. For the first vertex that record
            // is the header, which holds the polygon's first point.
            const elemento& prev = drawing.elementList[static_cast<size_t>(k - 2)];
            if (!pickSegment(p, prev.x(), prev.y(), e.x(), e.y())) continue;
            const int32_t header = polygonHeaderOfVertex(drawing.elementList, drawing.elementCount, k);
            if (!header) continue;
            selectElement(header, 3);
            measureChainFromPolygon(header);
            selected = true;
            break;
        }
        if (e.type() == typeMetafile || e.type() == typeBitmap) {
            if (!pickPictureBox(p, e.x(), e.y(), e.x() + e.f64(off::pictureWidth),
                                e.y() + e.f64(off::pictureHeight)))
                continue;
            // A picture has no chain to measure: the buffer is left empty.
            selectElement(k, 4);
            s.vertexBufferCount = 0;
            selected = true;
            break;
        }
    }
    s.multipleSelection = 0;
    if (selected) {
        updateSelectionSummary();
        drawSelectionXor(session, dc);
        // After a picture the buffer count is 0, and this call then sets the measured values back
        // to zero instead of leaving those of the last polygon.
        computePolygonArea();
    }
}

// A drag shorter than this (pixels, in either direction) is a click.
constexpr int32_t kDragThreshold = 3;

// Whether the topmost element under p is part of the selection: the click's own pick (the spatial
// index names the elements near p), then the unit of what it hits.
bool pressHitsSelection(const point3& p) {
    const InteractionState& s = in();
    // A mesh is not an element of the store, so it cannot be found by number here; a press on it
    // goes the way of an ordinary click.
    if (!s.selectionActive || isMeshSelectionKind(s.selectionKind)) return false;
    const ElementList& list = std::as_const(drawing.elementList);
    const int32_t hit = findElementNear(p, viewState.pickTolerance, true, [&p, &list](int32_t k) {
        return elementOnSelectableLayer(list[static_cast<size_t>(k - 1)], true) && pickElement(p, k);
    });
    if (!hit) return false;
    // A polygon is selected through its header, while the pick hits a vertex record. With header
    // 10 and a hit on vertex 12, the comparison below must use 10.
    int32_t unit = hit;
    if (list[static_cast<size_t>(hit - 1)].type() == typePolygonVertex)
        if (const int32_t header = polygonHeaderOfVertex(list, drawing.elementCount, hit)) unit = header;
    // In a multiple selection membership is a flag on the record; for a single one selectedIndex
    // names the element.
    if (s.multipleSelection) return list[static_cast<size_t>(unit - 1)].selected() != 0;
    return unit == s.selectedIndex;
}

// A click goes first to the grips, then to a possible drag of the selection, and last to the
// selection itself. Shift skips the first two, so it reaches clickSelection directly; Alt skips
// just the drag.
void pointerClick(InteractionSession& session, const point3& p, ClickKind kind, const KeyModifiers& keys,
                  FeedbackCanvas& dc) {
    InteractionState& s = in();
    // A grip of the single selected element comes first: its point is dragged or edited.
    if (!keys.shift && editSelectionByGrip(session, p, kind, keys, dc)) return;
    // A press on something already selected may be the start of a drag, so nothing is selected
    // yet. endSelectionDrag makes up for the click if the pointer hardly moves.
    if (kind != ClickKind::doubleClick && !keys.shift && !keys.alt && pressHitsSelection(p)) {
        SelectionDrag& d = session.selectionDrag;
        // Clears the moving flag and other values of an earlier drag before the new one is armed.
        d = {};
        d.armed = true;
        // handleLeftClick stores these pixels before it dispatches the point; the drag threshold
        // is measured from them.
        d.pressX = s.lastClickPixelX;
        d.pressY = s.lastClickPixelY;
        d.pressPoint = p;
        d.keys = keys;
        return;
    }
    clickSelection(session, p, keys, dc);
    // Alt-click on an element: the selection is then moved by two clicks, grab and drop.
    if (keys.alt && s.selectionActive) {
        // In this mode dispatchPoint sends clicks to moveClick, and movingSelection at 0 makes the
        // next one the grab rather than the drop.
        setInputMode(InputMode::windowSelection);
        s.movingSelection = 0;
        pointInputServices()->invalidateView();
    }
}

// The size is fixed in pixels and does not follow the zoom: at pixel (100, 50) the bars run from
// 96 to 104 across and from 46 to 54 down.
XorStrokes moveMarkerStrokes(const point2& at) {
    const int32_t sx = sheetToScreenX(at.x), sy = sheetToScreenY(at.y);
    XorStroke h, v;
    h.kind = v.kind = XorStroke::Polyline;
    h.width = v.width = 2;
    h.points = {{sx - 4, sy}, {sx + 4, sy}};
    v.points = {{sx, sy - 4}, {sx, sy + 4}};
    return {h, v};
}

// Called once to grab and once to drop, with movingSelection telling which is due. The grab stores
// moveFromPoint and shows the outline; the drop builds the vector and moves the selection.
void moveClick(InteractionSession& session, FeedbackCanvas& dc) {
    InteractionState& s = in();
    FeedbackLayer& f = session.feedback;
    // Takes the height from the snap and is then dropped: a move shifts x and y, and its vector
    // has z 0.
    double z = 0;
    if (!s.movingSelection) {
        // A grab made by clicking is an ordinary move. For a new mesh followNextClickWithMesh sets
        // movingSelection itself, so its drop does not pass here and keeps the mark.
        session.meshAwaitingDrop = 0;
        s.movingSelection = 1;
        eraseCrossXor(session, dc);
        // The snap may shift currentPoint, so the cross is taken off before it and drawn again at
        // the resulting place.
        snapToExistingPoint(s.currentPoint.x, s.currentPoint.y, z);
        drawSmallCrossXor(session, s.currentPoint.x, s.currentPoint.y, dc);
        // The anchor is taken after the snap, so the outline's later shifts count from the point
        // that really was grabbed.
        s.dragAnchorPixelX = sheetToScreenX(s.currentPoint.x);
        s.dragAnchorPixelY = sheetToScreenY(s.currentPoint.y);
        if (s.selectionActive) f.show(FeedbackSlot::MoveOutline, selectionMoveOutline(), dc);
        s.moveFromPoint = {s.currentPoint.x, s.currentPoint.y};
        f.show(FeedbackSlot::MoveMarker, moveMarkerStrokes(s.moveFromPoint), dc);
        return;
    }
    s.movingSelection = 0;
    eraseCrossXor(session, dc);
    snapToExistingPoint(s.currentPoint.x, s.currentPoint.y, z);
    drawSmallCrossXor(session, s.currentPoint.x, s.currentPoint.y, dc);
    s.moveToPoint = {s.currentPoint.x, s.currentPoint.y};
    f.show(FeedbackSlot::MoveMarker, moveMarkerStrokes(s.moveToPoint), dc);
    f.hide(FeedbackSlot::MoveOutline, dc);
    // Drop minus grab: from (10, 20) to (13, 18) gives (3, -2), which is added to the selection's
    // coordinates.
    s.moveVector = {s.moveToPoint.x - s.moveFromPoint.x, s.moveToPoint.y - s.moveFromPoint.y, 0};
    // Read and cleared in one step, whatever comes of the move, so that a later move is not taken
    // for the placing of a new mesh.
    const int32_t newMesh = std::exchange(session.meshAwaitingDrop, 0);
    // Placing a new mesh finishes its making: Undo takes the making back, not just the move.
    if (moveSelection() && newMesh != 0 && newMesh == s.selectionKind && !s.multipleSelection)
        setUndoKind(newMesh == SelectionKind::originMesh ? UndoKind::originMesh : UndoKind::destinationMesh);
    pointInputServices()->invalidateView();
}

void sheetCornerClick() {
    InteractionState& s = in();
    point2 w = worldOf(s.currentPoint.x, s.currentPoint.y);
    // The world position is stored before the move and before the georeference changes, because
    // applyStoredCorner needs the place the user clicked as it read until then.
    s.sheetCornerWorld = w;
    const elemento& r2 = drawing.elementList.element(2);
    point2 from;
    worldPointToSheet(r2.f64(off::world1X), r2.f64(off::world1Y), from.x, from.y);
    s.moveFromPoint = from;
    s.moveToPoint = {s.currentPoint.x, s.currentPoint.y};
    // Here the vector runs from the click to the reference point, so it is moveFromPoint minus
    // moveToPoint, the other way round than in moveClick. With the reference at (0, 280) and a
    // click at (15, 270) it is (-15, 10).
    s.moveVector = {from.x - s.currentPoint.x, from.y - s.currentPoint.y, 0};
    // The drawing moves so that the clicked corner lies on the world reference point, then the
    // georeference takes the corner's world position. A move out of range changes nothing.
    if (!moveAllElements()) return;
    applyStoredCorner(s.sheetCornerWorld);
    pointInputServices()->invalidateView();
}

// A single click starts the piece, places its next point or ends the curve, by the drawing state.
AddedElements constructionStep(InteractionSession& session, const PointInput& input, bool curve,
                               FeedbackCanvas& dc) {
    // The state chooses the step, and the curve flag holds back a step that belongs to the other
    // family of commands; such a click changes nothing.
    switch (in().drawState) {
    case DrawState::idle:
        startElement(session, input, dc);
        return {};
    case DrawState::firstPointPlaced:
        return acceptPoint(session, input, dc);
    case DrawState::measuringChain:
        if (!curve) return acceptPoint(session, input, dc);
        return {};
    case DrawState::curveSecondStage:
        if (curve) return finishCurve(session, input, dc);
        return {};
    }
    return {};
}

// A click in digitize mode, by the drawing command; `clickKind` records what it counts as.
AddedElements digitizeClick(InteractionSession& session, const point3& at, bool single, FeedbackCanvas& dc) {
    InteractionState& s = in();
    // Besides building the input it stores the kind in the interaction state, from where
    // cursorAsLastInput takes it to repeat the last input.
    auto as = [&s, &at](ClickKind kind) {
        s.clickKind = static_cast<int16_t>(kind);
        return PointInput{at, kind, false};
    };
    switch (s.drawCommand) {
    case DrawCommand::segment:
    case DrawCommand::polygon:
    case DrawCommand::measuring:
        if (!single) {
            // A double click ends a running line, polygon or chain and adds no piece, since
            // acceptPoint stores pieces for single and finish alone. With nothing started it is
            // ignored.
            const PointInput input = as(ClickKind::doubleClick);
            if (s.drawState == DrawState::firstPointPlaced || s.drawState == DrawState::measuringChain)
                return acceptPoint(session, input, dc);
            return {};
        }
        return constructionStep(session, as(ClickKind::single), false, dc);
    case DrawCommand::text:
        if (!single) return {};
        // A click enters a new text at the clicked point through the text dialog.
        as(ClickKind::doubleClick);
        elementDialogs()->showTextDialog(0);
        return {};
    case DrawCommand::marker:
        if (!single) return {};
        return insertMarker(session, as(ClickKind::marker), dc);
    case DrawCommand::circle:
    case DrawCommand::arc:
        if (!single) return {};
        return constructionStep(session, as(ClickKind::single), true, dc);
    case DrawCommand::originPoint1:
    case DrawCommand::originPoint2:
    case DrawCommand::originPoint3:
    case DrawCommand::originPoint4:
    case DrawCommand::originPoint5:
    case DrawCommand::destinationPoint1:
    case DrawCommand::destinationPoint2:
    case DrawCommand::destinationPoint3:
    case DrawCommand::destinationPoint4:
    case DrawCommand::destinationPoint5:
        return {}; // attach points are placed in attach-point mode only
    }
    return {};
}

// A typed point, where the coordinate dialogs send it (whatever the input mode).
AddedElements typedPointStep(InteractionSession& session, const PointInput& input, FeedbackCanvas& dc) {
    // Bypasses the input mode, so a typed point works even while the pointer is picking.
    // pointTyped is raised for the length of the step and lowered at the end on each path.
    InteractionState& s = in();
    s.typedPoint = input.at;
    s.pointTyped = 1;
    AddedElements added;
    if (input.kind == ClickKind::marker) {
        added = insertMarker(session, input, dc);
    } else {
        switch (s.drawState) {
        case DrawState::idle:
            // A finish with no construction running has nothing to end and must not start one.
            if (input.kind != ClickKind::finish) startElement(session, input, dc);
            break;
        case DrawState::firstPointPlaced:
        case DrawState::measuringChain:
            s.clickKind = static_cast<int16_t>(input.kind);
            added = acceptPoint(session, input, dc);
            break;
        case DrawState::curveSecondStage:
            break;
        }
    }
    s.pointTyped = 0;
    return added;
}
} // namespace

// Does by program what the grab in moveClick does by hand: the freshly made mesh hangs on the
// pointer, and the next click in the view drops it. A kind other than the two meshes, or a mesh
// without nodes, leaves everything as it was.
void followNextClickWithMesh(InteractionSession& session, FeedbackCanvas& dc) {
    InteractionState& s = in();
    const int32_t kind = s.selectionKind;
    if (kind != 7 && kind != 8) return;
    const meshGrid& m = kind == 7 ? attachState.originMesh : attachState.destinationMesh;
    if (m.columns < 1 || m.rows < 1) return;
    eraseSelectionXor(session, dc);
    clearSelection();
    // The kind was read before clearSelection and is written back here, so the selection is this
    // mesh and nothing besides.
    s.selectionKind = kind;
    s.selectionActive = 1;
    s.multipleSelection = 0;
    // The outline of a mesh is drawn from selectionBox, so the box must be computed before
    // selectionMoveOutline is called below.
    computeMeshSelectionBox();
    eraseCrossXor(session, dc);
    hideRubberBand(session, dc);
    setInputMode(InputMode::windowSelection);
    s.movingSelection = 1;
    // Node (0, 0) serves as the grab point, so it is the node that lands on the clicked point.
    s.moveFromPoint = {m.nodeX(0, 0), m.nodeY(0, 0)};
    // With the anchor on that node, the first pointer move carries the outline over to the
    // pointer: an anchor at (300, 200) and a pointer at (340, 190) shift it by (40, -10).
    s.dragAnchorPixelX = sheetToScreenX(s.moveFromPoint.x);
    s.dragAnchorPixelY = sheetToScreenY(s.moveFromPoint.y);
    session.feedback.hide(FeedbackSlot::MoveMarker, dc);
    session.feedback.show(FeedbackSlot::MoveOutline, selectionMoveOutline(), dc);
    // Tells the drop in moveClick to record the making of this mesh for Undo instead of a plain
    // move.
    session.meshAwaitingDrop = kind;
}

// True from the press until endSelectionDrag, so also while the pointer has not yet passed the
// threshold.
bool selectionDragArmed(const InteractionSession& session) {
    return session.selectionDrag.armed;
}

void dragSelection(InteractionSession& session, int32_t px, int32_t py, FeedbackCanvas& dc) {
    SelectionDrag& d = session.selectionDrag;
    if (!d.armed) return;
    InteractionState& s = in();
    if (!d.moving) {
        // Both directions must stay below the threshold: an offset of (2, 2) still waits, (3, 0)
        // starts the drag. Once moving is set the test is skipped, so coming back to the start
        // does not turn the drag into a click again.
        if (std::abs(px - d.pressX) < kDragThreshold && std::abs(py - d.pressY) < kDragThreshold) return;
        d.moving = true;
        // The outline is built at the elements' present place, so the anchor is the press pixel
        // and not the current one; otherwise it would lag by the pixels spent on reaching the
        // threshold.
        s.dragAnchorPixelX = d.pressX;
        s.dragAnchorPixelY = d.pressY;
        session.feedback.show(FeedbackSlot::MoveOutline, selectionMoveOutline(), dc);
    }
    moveSelectionOutline(session, px, py, dc);
}

void endSelectionDrag(InteractionSession& session, int32_t px, int32_t py, FeedbackCanvas& dc) {
    // The state is copied and cleared first, so no drag is armed any more while the click or the
    // move below is carried out.
    SelectionDrag d = session.selectionDrag;
    session.selectionDrag = {};
    if (!d.armed) return;
    InteractionState& s = in();
    if (!d.moving) {
        // No drag after all: the press was a click on an element of the selection.
        s.lastClickPixelX = d.pressX;
        s.lastClickPixelY = d.pressY;
        // The click is made up for with the place and the keys of the press, not those of the
        // release.
        clickSelection(session, d.pressPoint, d.keys, dc);
        return;
    }
    session.feedback.hide(FeedbackSlot::MoveOutline, dc);
    point3 to = screenToSheet(px, py);
    point3 from = d.pressPoint;
    // Both ends are snapped, so the vector is the difference of two grid points and an element
    // that lies off the grid keeps its offset from it. Just the local copies change; the press
    // point itself is not needed again.
    if (drawing.snapToGrid) {
        snapPointToGrid(from.x, from.y);
        snapPointToGrid(to.x, to.y);
    }
    s.moveFromPoint = {from.x, from.y};
    s.moveToPoint = {to.x, to.y};
    s.moveVector = {to.x - from.x, to.y - from.y, 0};
    // A drag that ends where it began, perhaps because both ends snapped to one grid point, moves
    // nothing and skips moveSelection.
    if (s.moveVector.x != 0 || s.moveVector.y != 0) moveSelection();
    pointInputServices()->invalidateView();
}

AddedElements handleLeftClick(InteractionSession& session, const PointerEvent& e, FeedbackCanvas& dc) {
    InteractionState& s = in();
    const bool single = e.press != Press::doubleClick;
    s.buttonDown = single ? 1 : 0;
    // The pixel is stored before dispatchPoint runs, because pointerClick takes the start of a
    // drag from it.
    s.lastClickPixelX = static_cast<int32_t>(e.x);
    s.lastClickPixelY = static_cast<int32_t>(e.y);
    // A pick takes the pixel under the pointer; the other modes the cursor point the tracking left.
    const point3 at = s.inputMode == InputMode::pointer ? screenToSheet(s.lastClickPixelX, s.lastClickPixelY)
                                                        : s.currentPoint;
    return dispatchPoint(session, {at, single ? ClickKind::single : ClickKind::doubleClick, false},
                         e.modifiers, dc);
}

AddedElements handleDoubleClick(InteractionSession& session, const PointerEvent& e, FeedbackCanvas& dc) {
    PointerEvent second = e;
    second.press = Press::doubleClick;
    const AddedElements added = handleLeftClick(session, second, dc);
    // The tracking comes after the click, so it works with the state the double click has left,
    // for instance a construction that has just ended.
    if (in().inputMode != InputMode::pointer) trackMouse(session, second, dc);
    return added;
}

AddedElements dispatchPoint(InteractionSession& session, const PointInput& input, const KeyModifiers& keys,
                            FeedbackCanvas& dc) {
    InteractionState& s = in();
    // Must come before the mode is looked at: a typed point is valid in whatever mode the pointer
    // is in.
    if (input.typed) return typedPointStep(session, input, dc);
    // Picking leaves currentPoint alone, so a selection click does not shift the point at which
    // drawing continues.
    if (s.inputMode != InputMode::pointer) moveCursorTo(input.at);
    switch (s.inputMode) {
    case InputMode::pointer:
        if (s.calculatorOpen)
            calculatorPick(session, input.at, dc);
        else
            pointerClick(session, input.at, input.kind, keys, dc);
        return {};
    case InputMode::digitize:
        return digitizeClick(session, input.at, input.kind != ClickKind::doubleClick, dc);
    case InputMode::windowSelection:
        moveClick(session, dc);
        return {};
    case InputMode::sheetCorner:
        sheetCornerClick();
        return {};
    case InputMode::attachPoint:
        // Both functions give 0 for a command that does not belong to their mesh, so the
        // destination is tried next, and a command of neither kind does nothing.
        if (const int n = originPointNumber(s.drawCommand))
            pointInputServices()->setOriginAttachPoint(n);
        else if (const int m = destinationPointNumber(s.drawCommand))
            pointInputServices()->setDestinationAttachPoint(m);
        return {};
    }
    // A mode no command sets (an old drawing may hold one): the click does nothing.
    return {};
}

// Lets a caller repeat a step at the present cursor with the kind of the last recorded click, as
// if it came from the pointer.
PointInput cursorAsLastInput() {
    const InteractionState& s = in();
    return {s.currentPoint, static_cast<ClickKind>(s.clickKind), false};
}

// Sets the first point of a construction. acceptPoint calls it again for each further piece of a
// polygon or a measured chain, so what belongs to the construction as a whole is done under a
// condition and not on every call.
void startElement(InteractionSession& session, const PointInput& input, FeedbackCanvas& dc) {
    InteractionState& s = in();
    const bool typed = input.typed;
    if (!typed) {
        moveCursorTo(input.at);
        eraseCrossXor(session, dc);
        s.firstPoint.x = s.currentPoint.x;
        s.firstPoint.y = s.currentPoint.y;
        // Inside a running polygon the start is taken as given, without a snap that could pull it
        // away from the point where the polygon is being continued.
        if (s.polygonStarted == 0) snapToExistingPoint(s.firstPoint.x, s.firstPoint.y, s.currentPoint.z);
        // Taken after the snap, which is handed currentPoint.z and may have set it.
        s.firstPoint.z = s.currentPoint.z;
    } else {
        s.firstPoint = input.at;
    }
    s.lastTypedVertex = {s.firstPoint.x, s.firstPoint.y};
    // Only a new construction resets the undo base. With 40 elements before it, a header and three
    // vertices bring the count to 44 while the base stays 40, so the whole polygon can be told
    // from what was there before.
    if (s.polygonStarted == 0) {
        setUndoKind(UndoKind::none);
        drawing.countBeforeAdd = drawing.elementCount;
    }
    // The piece starts with no length, so the rubber band does not show the end of the last one.
    s.secondPoint = {s.firstPoint.x, s.firstPoint.y};
    s.polarBasePoint = worldOf(s.firstPoint.x, s.firstPoint.y);

    if (!s.calculatorOpen) {
        setDrawState(DrawState::firstPointPlaced);
        if (curveCommand()) {
            s.curveRadius = 0;
            if (byCentreAndRadius()) s.curveCentre = {s.firstPoint.x, s.firstPoint.y};
        }
    } else {
        // The state is idle for the first point of a chain alone. Later pieces come here from
        // acceptPoint in measuringChain, and setting the count to 1 again would lose the points
        // gathered so far.
        if (s.drawState == DrawState::idle) {
            s.vertexBufferCount = 1;
            const point2 w = worldOf(s.secondPoint.x, s.secondPoint.y);
            s.vertexBufferX[1] = w.x;
            s.vertexBufferY[1] = w.y;
            s.vertexBufferZ[1] = s.currentPoint.z;
        }
        setDrawState(DrawState::measuringChain);
    }
    if (const int kind = activeRubberKind()) showRubberBand(session, kind, dc);
    if (!typed) drawCrossXor(session, s.currentPoint.x, s.currentPoint.y, dc);
    s.pointTyped = 0;
}

namespace {
// The curve values from the second point (centre and radius, or the first two of three points).
void curveFromSecondPoint() {
    // Gives the rubber band and acceptPoint the curve as far as two points fix it; finishCurve
    // works it out again when the third is known.
    InteractionState& s = in();
    if (byCentreAndRadius()) {
        s.curveCentre = {s.firstPoint.x, s.firstPoint.y};
        s.curvePoint2 = {s.secondPoint.x, s.secondPoint.y, 0};
        double r = 0;
        // The exact direction in radians is kept beside the whole degrees, because finishCurve
        // subtracts it from the third point's direction and rounds just the result.
        s.curveStartDirection = directionFrom(s.curveCentre, s.secondPoint.x, s.secondPoint.y, r);
        s.curveRadius = r;
        s.arcStartAngle = static_cast<int16_t>(roundToInt(radiansToDegrees(s.curveStartDirection)));
        s.arcSweepAngle = 0;
        return;
    }
    s.curvePoint1 = {s.firstPoint.x, s.firstPoint.y, 0};
    // Points 2 and 3 coincide until the third click, so no circle is fixed yet. With point 1 at
    // (0, 0) and both others at (4, 3), the determinant is 2 * (4 * 3 - 3 * 4) = 0, and the radius
    // comes out as 0.
    s.curvePoint2 = s.curvePoint3 = {s.secondPoint.x, s.secondPoint.y, 0};
    if (s.drawCommand == DrawCommand::circle)
        computeCircleThroughThreePoints(s.curvePoint1, s.curvePoint2, s.curvePoint3, s.curveCentre,
                                        s.curveRadius);
    else
        computeArcThroughThreePoints(s.curvePoint1, s.curvePoint2, s.curvePoint3, s.curveCentre,
                                     s.curveRadius, s.arcStartAngle, s.arcSweepAngle);
}
} // namespace

// Takes the end of a piece. Lines, chain pieces and circles by radius are completed here; arcs and
// three-point circles go on to curveSecondStage. A single click lets a polygon or chain run on,
// the other kinds end it.
AddedElements acceptPoint(InteractionSession& session, const PointInput& input, FeedbackCanvas& dc) {
    InteractionState& s = in();
    if (s.drawState != DrawState::firstPointPlaced && s.drawState != DrawState::measuringChain) return {};
    const bool typed = input.typed;
    const ClickKind kind = input.kind;
    AddedElements added;
    // Read once at the start, because startElement and setDrawState may change the state before
    // the last use. A chain counts as a line whatever the drawing command is.
    const bool chain = s.drawState == DrawState::measuringChain;
    const bool line = chain || lineCommand();
    if (!typed) {
        moveCursorTo(input.at);
        eraseCrossXor(session, dc);
        hideRubberBand(session, dc);
        // A radius is measured to the cursor itself. In the other cases secondPoint keeps what
        // tracking and constraint made of it.
        if (!line && byCentreAndRadius()) s.secondPoint = {s.currentPoint.x, s.currentPoint.y};
        snapSecondPoint();
    } else {
        s.secondPoint = {input.at.x, input.at.y};
        s.currentPoint.z = input.at.z;
        hideRubberBand(session, dc);
    }
    // Also needed for a circle by radius, which stores the curveRadius computed here.
    if (!line) curveFromSecondPoint();
    s.lastTypedVertex = s.secondPoint;

    const bool circleByRadius = !chain && s.drawCommand == DrawCommand::circle && byCentreAndRadius();
    if (line || circleByRadius) {
        s.polarBasePoint = worldOf(s.secondPoint.x, s.secondPoint.y);
        const uint16_t thickness = drawing.currentThickness, color = drawing.currentColor;
        const uint16_t pattern = drawing.currentLinePattern, fill = drawing.currentFillPattern;
        // A double click does not get in here, so it ends the construction without adding a piece.
        if ((kind == ClickKind::single || kind == ClickKind::finish) && secondDiffersFromFirst()) {
            bool refused = false;
            if (chain) {
                // Beyond 100 points the pieces are still painted, but they no longer enter the
                // measurement.
                if (s.vertexBufferCount < 100) {
                    const int32_t n = ++s.vertexBufferCount;
                    const point2 w = worldOf(s.secondPoint.x, s.secondPoint.y);
                    s.vertexBufferX[static_cast<size_t>(n)] = w.x;
                    s.vertexBufferY[static_cast<size_t>(n)] = w.y;
                    s.vertexBufferZ[static_cast<size_t>(n)] = s.currentPoint.z;
                }
                if (kind == ClickKind::finish) computePolygonArea();
                // The chain is only shown, never stored: its piece is painted in the drawing colour.
                dc.paintLine(s.firstPoint.x, s.firstPoint.y, s.secondPoint.x, s.secondPoint.y, thickness,
                             color);
            } else if (s.drawCommand == DrawCommand::segment) {
                if (const int32_t n =
                        add(typeSegment, s.firstPoint.x, s.firstPoint.y, s.firstPoint.z, s.secondPoint.x,
                            s.secondPoint.y, s.currentPoint.z, thickness, color, pattern)) {
                    added = {n, 1};
                    setUndoKind(UndoKind::add);
                    dc.paintElement(n);
                } else {
                    refused = true;
                }
            } else if (s.drawCommand == DrawCommand::polygon) {
                // The header is made together with the first vertex and not at the first click, so
                // a polygon given up after one point leaves nothing in the store.
                const int32_t header = s.polygonStarted == 0
                                           ? add(typePolygonHeader, s.firstPoint.x, s.firstPoint.y,
                                                 s.firstPoint.z, 0, 0, fill, thickness, color, pattern)
                                           : 0;
                // header is also 0 for the later pieces of a polygon, so by itself it does not
                // mean a refusal; the flag tells the two cases apart.
                if (s.polygonStarted == 0 && !header) {
                    refused = true;
                } else if (const int32_t vertex = add(typePolygonVertex, s.secondPoint.x, s.secondPoint.y,
                                                      s.currentPoint.z, 0, 0, 0, thickness, color, pattern)) {
                    // No undo is recorded at this point. That happens when the polygon ends, or in
                    // endConstruction if a later piece is refused.
                    s.polygonStarted = 1;
                    // The first piece reports two records, a later one just its vertex: header 58
                    // with vertex 59 gives {58, 2}, the next vertex gives {60, 1}.
                    added = header ? AddedElements{header, 2} : AddedElements{vertex, 1};
                    const elemento& v = drawing.elementList[static_cast<size_t>(vertex - 1)];
                    // Paints from the record that lies vertexNumber places back, so that the
                    // polygon is drawn as a whole: vertex 60 with number 2 leads to record 58, its
                    // header.
                    dc.paintElement(vertex - v.vertexNumber());
                } else {
                    // The store is full: a header made for this piece would be a polygon of no
                    // vertex, so it is taken back.
                    if (header) drawing.elementCount -= 1;
                    refused = true;
                }
            } else if (circleByRadius) {
                // A circle keeps its radius in the place where other elements have z, so it stores
                // no height. Centre (50, 40) and second point (53, 44) give radius 5.
                if (const int32_t n = add(typeCircle, s.firstPoint.x, s.firstPoint.y, s.curveRadius, 0, 0,
                                          fill, thickness, color, pattern)) {
                    added = {n, 1};
                    setUndoKind(UndoKind::add);
                    dc.paintElement(n);
                } else {
                    refused = true;
                }
            }
            if (refused) {
                // polygonStarted must still be untouched here, since endConstruction reads from it
                // whether earlier pieces need an undo.
                endConstruction(session, dc);
                if (!typed) drawCrossXor(session, s.currentPoint.x, s.currentPoint.y, dc);
                s.pointTyped = 0;
                return {};
            }
            if (kind == ClickKind::single) {
                // A constraint can hold the end away from the cursor. The next piece starts at
                // currentPoint, so that is moved onto the end to keep the pieces joined.
                if (s.constraintPerpendicular || s.constraintParallel)
                    s.currentPoint = {s.secondPoint.x, s.secondPoint.y, s.currentPoint.z};
                // The next piece starts where this one ended: at the typed point, or at the cursor.
                if (chain || s.drawCommand == DrawCommand::polygon)
                    startElement(session, typed ? input : PointInput{s.currentPoint, kind, false}, dc);
                else
                    setDrawState(DrawState::idle);
            } else {
                setDrawState(DrawState::idle);
            }
        } else if (kind == ClickKind::single) {
            // The same point again: nothing is added, the rubber band stays.
            if (const int kind = activeRubberKind()) showRubberBand(session, kind, dc);
        } else if (kind == ClickKind::finish) {
            // A finish on the last point adds nothing but still ends the construction.
            if (chain) computePolygonArea();
            setDrawState(DrawState::idle);
        }
        if (kind == ClickKind::doubleClick) {
            if (chain) computePolygonArea();
            setDrawState(DrawState::idle);
        }
        if (kind != ClickKind::single) {
            // The undo for the whole polygon is recorded before the flag is cleared; with the flag
            // at 0 the next startElement sets a new undo base.
            if (s.polygonStarted) setUndoKind(UndoKind::add);
            s.polygonStarted = 0;
            if (s.drawState == DrawState::idle) hideRubberBand(session, dc);
        }
        if (!typed) drawCrossXor(session, s.currentPoint.x, s.currentPoint.y, dc);
    } else {
        // The snap or the constraint may have moved the second point, so the cursor follows before
        // the cross is drawn.
        s.currentPoint.x = s.secondPoint.x;
        s.currentPoint.y = s.secondPoint.y;
        setDrawState(DrawState::curveSecondStage);
        showRubberBand(session, activeRubberKind(), dc);
        if (!typed) drawCrossXor(session, s.currentPoint.x, s.currentPoint.y, dc);
    }
    s.lastTypedVertex = s.secondPoint;
    s.pointTyped = 0;
    return added;
}

// Takes the third point of a curve, adds the element and returns to idle. An unusable set of
// points or a full store ends the curve too, with nothing added.
AddedElements finishCurve(InteractionSession& session, const PointInput& input, FeedbackCanvas& dc) {
    InteractionState& s = in();
    if (s.drawState != DrawState::curveSecondStage) return {};
    const bool typed = input.typed;
    AddedElements added;
    hideRubberBand(session, dc);
    if (!typed) {
        moveCursorTo(input.at);
        eraseCrossXor(session, dc);
        s.secondPoint = {s.currentPoint.x, s.currentPoint.y};
        snapSecondPoint();
    } else {
        s.secondPoint = {input.at.x, input.at.y};
        s.currentPoint.z = input.at.z;
    }
    s.curvePoint3 = {s.secondPoint.x, s.secondPoint.y, 0};
    bool valid = true;
    if (byCentreAndRadius()) {
        double r = 0;
        // The third point's distance in r is not used: the second point has already fixed the
        // radius, and the third gives just the direction in which the arc ends.
        const double a = directionFrom(s.curveCentre, s.curvePoint3.x, s.curvePoint3.y, r);
        // The difference may be negative when the arc passes straight up: from 350 to 20 degrees
        // it is -330, which becomes a sweep of 30.
        s.arcSweepAngle = static_cast<int16_t>(arcSweepDegrees(a - s.curveStartDirection));
        s.arcStartAngle = static_cast<int16_t>(roundToInt(radiansToDegrees(s.curveStartDirection)));
        // The radius is 0 when the second point lay on the centre.
        valid = s.curveRadius > 0;
    } else if (s.drawCommand == DrawCommand::circle) {
        valid = computeCircleThroughThreePoints(s.curvePoint1, s.curvePoint2, s.curvePoint3, s.curveCentre,
                                                s.curveRadius);
    } else {
        valid = computeArcThroughThreePoints(s.curvePoint1, s.curvePoint2, s.curvePoint3, s.curveCentre,
                                             s.curveRadius, s.arcStartAngle, s.arcSweepAngle);
    }
    s.polarBasePoint = worldOf(s.currentPoint.x, s.currentPoint.y);
    if (valid && secondDiffersFromFirst()) {
        const uint16_t thickness = drawing.currentThickness, color = drawing.currentColor;
        const uint16_t pattern = drawing.currentLinePattern, fill = drawing.currentFillPattern;
        // A circle gets here by the three-point method alone, as one by radius is finished in
        // acceptPoint. It passes zeros where an arc has its start and sweep.
        const int32_t n = s.drawCommand == DrawCommand::arc
                              ? add(typeArc, s.curveCentre.x, s.curveCentre.y, s.curveRadius, s.arcStartAngle,
                                    s.arcSweepAngle, fill, thickness, color, pattern)
                              : add(typeCircle, s.curveCentre.x, s.curveCentre.y, s.curveRadius, 0, 0, fill,
                                    thickness, color, pattern);
        if (n) {
            added = {n, 1};
            setUndoKind(UndoKind::add);
            dc.paintElement(n);
        }
    }
    s.currentPoint.x = s.secondPoint.x;
    s.currentPoint.y = s.secondPoint.y;
    if (!typed) drawCrossXor(session, s.currentPoint.x, s.currentPoint.y, dc);
    setDrawState(DrawState::idle);
    s.lastTypedVertex = s.secondPoint;
    s.pointTyped = 0;
    return added;
}

// A marker needs one point and leaves the drawing state alone. The snap works on currentPoint
// itself, so the cursor moves to the marker.
AddedElements insertMarker(InteractionSession& session, const PointInput& input, FeedbackCanvas& dc) {
    InteractionState& s = in();
    const bool typed = input.typed;
    AddedElements added;
    if (!typed) {
        moveCursorTo(input.at);
        eraseCrossXor(session, dc);
        snapToExistingPoint(s.currentPoint.x, s.currentPoint.y, s.currentPoint.z);
    } else {
        s.currentPoint = input.at;
    }
    // Cleared before the attempt, so a refused marker does not leave the undo of an earlier action
    // in place.
    setUndoKind(UndoKind::none);
    drawing.countBeforeAdd = drawing.elementCount;
    // A refused marker is not painted: the screen would show an element the drawing lacks.
    if (const int32_t n =
            add(typeMarker, s.currentPoint.x, s.currentPoint.y, s.currentPoint.z, drawing.currentMarkerType,
                0, 0, drawing.currentThickness, drawing.currentColor, drawing.currentLinePattern)) {
        added = {n, 1};
        dc.paintElement(n);
        setUndoKind(UndoKind::add);
    }
    if (!typed) drawCrossXor(session, s.currentPoint.x, s.currentPoint.y, dc);
    s.pointTyped = 0;
    return added;
}

// Solves for the centre relative to p1, the point at equal distance from the three. For (0, 0),
// (4, 0) and (0, 2): d = 16, b2 = 16, c2 = 4, so ux = 32 / 16 = 2 and uy = 16 / 16 = 1. The centre
// is (2, 1) and the radius about 2.236.
bool computeCircleThroughThreePoints(const point3& p1, const point3& p2, const point3& p3, point2& centre,
                                     double& radius) {
    const double bx = p2.x - p1.x, by = p2.y - p1.y;
    const double cx = p3.x - p1.x, cy = p3.y - p1.y;
    const double d = 2 * (bx * cy - by * cx);
    // Both d and b2 + c2 are of the order of a squared length, so the test below means the same
    // for tiny and for huge figures. Its negated form also catches values that are not numbers.
    const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    // Collinear or coincident points: no circle (and no division by zero).
    if (!(std::fabs(d) > 1e-12 * (b2 + c2)) || !std::isfinite(d)) {
        // The outputs get defined values on failure too, because curveFromSecondPoint does not
        // look at the result.
        centre = {p1.x, p1.y};
        radius = 0;
        return false;
    }
    const double ux = (cy * b2 - by * c2) / d;
    const double uy = (bx * c2 - cx * b2) / d;
    if (!std::isfinite(ux) || !std::isfinite(uy)) {
        centre = {p1.x, p1.y};
        radius = 0;
        return false;
    }
    centre = {p1.x + ux, p1.y + uy};
    radius = computeDistance(p1.x, p1.y, centre.x, centre.y);
    return true;
}

// The arc runs from p1 to p2 and passes through p3. A positive sweep goes clockwise, a negative
// one counterclockwise.
void computeArcAngles(const point2& c, const point3& p1, const point3& p2, const point3& p3, int16_t& start,
                      int16_t& sweep) {
    double d = 0;
    const double a1 = directionFrom(c, p1.x, p1.y, d);
    double a2 = directionFrom(c, p2.x, p2.y, d);
    double a3 = directionFrom(c, p3.x, p3.y, d);
    // Lifts both angles to a1 or beyond, so that they are measured clockwise from the start and
    // can be compared.
    if (a2 < a1) a2 += drawing.twoPi;
    if (a3 < a1) a3 += drawing.twoPi;
    int32_t w = roundToInt(radiansToDegrees(a2 - a1));
    // If p3 comes after p2 on the clockwise way, the arc must go the other way round to meet it.
    // With p1 at 10, p2 at 100 and p3 at 50 degrees the sweep is 90; with p3 at 200 it is 90 - 360
    // = -270.
    if (a2 < a3) w -= 360;
    sweep = static_cast<int16_t>(w);
    start = static_cast<int16_t>(roundToInt(radiansToDegrees(a1)));
}

int32_t arcSweepDegrees(double radians) {
    // Rounding a negative difference first (half added, truncated toward zero) would make it one
    // degree short, and the arc one degree too long once 360 is added.
    double degrees = radiansToDegrees(radians);
    // One turn is added at most, so the difference must be greater than a full negative turn, as
    // it is between two directions within one turn.
    if (degrees < 0) degrees += 360;
    int32_t sweep = roundToInt(degrees);
    // Rounding can reach 360 again: 359.7 becomes 360 and then 0. The result lies in 0 to 359.
    if (sweep >= 360) sweep -= 360;
    return sweep;
}

bool computeArcThroughThreePoints(const point3& p1, const point3& p2, const point3& p3, point2& centre,
                                  double& radius, int16_t& start, int16_t& sweep) {
    if (!computeCircleThroughThreePoints(p1, p2, p3, centre, radius)) {
        // Without a circle the sweep is 0, while start keeps the value it had.
        sweep = 0;
        return false;
    }
    computeArcAngles(centre, p1, p2, p3, start, sweep);
    return true;
}

// Measures the buffered points as a closed figure and as an open chain. For (0, 0), (4, 0), (4, 3)
// it gives area 6, perimeter 12, chord 5, chain length 7 and a centroid offset of about (2.667,
// 1). Heights enter measuredDelta alone, not the lengths.
void computePolygonArea() {
    InteractionState& s = in();
    const int32_t n = std::clamp<int32_t>(s.vertexBufferCount, 0, 100);
    s.measuredArea = s.measuredPerimeter = s.measuredChainLength = 0;
    s.measuredChordLength = s.measuredChordAzimuth = 0;
    s.measuredFirstMoment[0] = s.measuredFirstMoment[1] = 0;
    s.measuredCentroidOffset = {0, 0};
    if (n < 1) {
        s.measuredStart = s.measuredEnd = s.measuredDelta = {0, 0, 0};
        return;
    }
    auto& X = s.vertexBufferX;
    auto& Y = s.vertexBufferY;
    auto& Z = s.vertexBufferZ;
    // The last point is copied to place 0, so the loop's first edge, from 0 to 1, closes the
    // figure.
    X[0] = X[static_cast<size_t>(n)];
    Y[0] = Y[static_cast<size_t>(n)];
    s.measuredStart = {X[1], Y[1], Z[1]};
    s.measuredEnd = {X[static_cast<size_t>(n)], Y[static_cast<size_t>(n)], Z[static_cast<size_t>(n)]};
    s.measuredDelta = {s.measuredEnd.x - s.measuredStart.x, s.measuredEnd.y - s.measuredStart.y,
                       s.measuredEnd.z - s.measuredStart.z};
    double area = 0, perimeter = 0, momentX = 0, momentY = 0;
    for (int32_t i = 0; i < n; ++i) {
        const size_t a = static_cast<size_t>(i), b = static_cast<size_t>(i + 1);
        // Coordinates are taken relative to point 1, which keeps the products small when world
        // coordinates are large and so saves precision.
        const double dxi = X[a] - X[1], dyi = Y[a] - Y[1];
        const double dxj = X[b] - X[1], dyj = Y[b] - Y[1];
        // The signed area of the triangle formed by point 1 and this edge. Parts outside an
        // indented outline cancel through the sign.
        const double t = (dxi * dyj - dxj * dyi) / 2;
        momentX += (dyi + dyj) * t / 3;
        momentY += (dxi + dxj) * t / 3;
        area += t;
        perimeter += computeDistance(dxi, dyi, dxj, dyj);
    }
    s.measuredFirstMoment[0] = momentX;
    s.measuredFirstMoment[1] = momentY;
    // A chain of one point or of collinear points has no area and so no centroid: it stays at point 1.
    if (area != 0) s.measuredCentroidOffset = {momentY / area, momentX / area};
    s.measuredPerimeter = perimeter;
    computeAngleAndDistance(0, 0, s.measuredDelta.x, s.measuredDelta.y, s.measuredChordLength,
                            s.measuredChordAzimuth, drawing.angleDirection);
    // The perimeter contains the closing edge, which is as long as the chord, so taking the chord
    // away leaves the length of the open chain.
    s.measuredChainLength = perimeter - s.measuredChordLength;
    // The sign depends on the direction in which the points run, so it is dropped here at the end.
    // The centroid needed the signed value, because the moments carry the same sign.
    s.measuredArea = std::fabs(area);
}

// Builds the outline in screen pixels at the selection's present place; moveSelectionOutline then
// shifts it. An empty result means there is nothing to show.
XorStrokes selectionMoveOutline() {
    XorStrokes out;
    auto box = [&](double x1, double y1, double x2, double y2) {
        const int32_t l = sheetToScreenX(x1), t = sheetToScreenY(y1), r = sheetToScreenX(x2),
                      b = sheetToScreenY(y2);
        XorStroke st;
        st.kind = XorStroke::Polyline;
        st.width = 2;
        st.pattern = kPatternCheckerboard;
        st.points = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
        out.push_back(std::move(st));
    };
    const InteractionState& s = in();
    if (s.multipleSelection || isMeshSelectionKind(s.selectionKind)) {
        const double* b = s.selectionBox;
        // A box whose left edge lies beyond its right one holds nothing and gives no outline.
        if (b[0] <= b[2]) box(b[0], b[1], b[2], b[3]);
        return out;
    }
    const int32_t k = s.selectedIndex;
    // selectedIndex may name no element, and records 1 and 2 have no outline.
    if (k < 3 || k > drawing.elementCount) return out;
    const elemento& e = drawing.elementList[static_cast<size_t>(k - 1)];
    auto points = [&](std::vector<point2> pts) {
        XorStroke st;
        st.kind = XorStroke::Polyline;
        st.width = 2;
        st.pattern = kPatternCheckerboard;
        for (const point2& p : pts)
            st.points.push_back({sheetToScreenX(p.x), sheetToScreenY(p.y)});
        out.push_back(std::move(st));
    };
    switch (e.type()) {
    case typeMarker:
        // Dividing by the zoom keeps the box about 3 pixels to each side whatever the scale: at
        // zoom 4 the offset is 0.75 sheet units.
        box(e.x() - 3 / viewState.zoomScale, e.y() - 3 / viewState.zoomScale, e.x() + 3 / viewState.zoomScale,
            e.y() + 3 / viewState.zoomScale);
        break;
    case typeSegment:
        points({{e.x(), e.y()}, {e.x2(), e.y2()}});
        break;
    case typePolygonHeader: {
        std::vector<point2> pts{{e.x(), e.y()}};
        const VertexRun run = polygonVertices(drawing.elementList, drawing.elementCount, k);
        // The line starts at the header's point and runs through the vertices without going back
        // to the start.
        for (int32_t v = run.first; v <= run.last; ++v) {
            const elemento& r = drawing.elementList[static_cast<size_t>(v - 1)];
            pts.push_back({r.x(), r.y()});
        }
        points(std::move(pts));
        break;
    }
    case typeMetafile:
    case typeBitmap:
        box(e.x(), e.y(), e.x() + e.f64(off::pictureWidth), e.y() + e.f64(off::pictureHeight));
        break;
    case typeCircle:
    case typeArc:
        // An arc is shown by the box of its full circle, whatever its sweep.
        box(e.x() - e.radius(), e.y() - e.radius(), e.x() + e.radius(), e.y() + e.radius());
        break;
    case typeText: {
        // The outline of the text's mark, as the highlight shows it, turned with the text.
        std::array<PixelPoint, 4> c;
        // These corners are already pixels and go into the stroke without conversion; the first is
        // repeated to close the outline.
        textMarkCorners(e, c);
        XorStroke st;
        st.kind = XorStroke::Polyline;
        st.width = 2;
        st.pattern = kPatternCheckerboard;
        st.points = {c[0], c[1], c[2], c[3], c[0]};
        out.push_back(std::move(st));
        break;
    }
    default:
        break;
    }
    return out;
}

void moveSelectionOutline(InteractionSession& session, int32_t px, int32_t py, FeedbackCanvas& dc) {
    InteractionState& s = in();
    FeedbackLayer& f = session.feedback;
    // Works on a copy of the strokes on display and shifts it, rather than building the outline
    // again from the elements.
    XorStrokes outline = f.strokes(FeedbackSlot::MoveOutline);
    const int32_t dx = px - s.dragAnchorPixelX, dy = py - s.dragAnchorPixelY;
    for (XorStroke& st : outline)
        for (PixelPoint& p : st.points)
            p = {p.x + dx, p.y + dy};
    f.show(FeedbackSlot::MoveOutline, std::move(outline), dc);
    // The anchor follows the pointer, so each call adds just the new distance. From 100 to 105 and
    // then to 107 the shifts are 5 and 2; with a fixed anchor the first 5 would count twice.
    s.dragAnchorPixelX = px;
    s.dragAnchorPixelY = py;
}
