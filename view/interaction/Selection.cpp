/*
 * Decides which drawing elements are selected, by click, by dragged window or by Select All, and
 * builds the highlight that shows them. The selection lives in two places that must agree: a
 * selected flag in each element record, and a summary in the global interaction state (count,
 * kind, index, box and two flags). A click or Select All takes the highlight down, changes flags
 * and summary, and then shows new strokes through the session's feedback slot; a click on empty
 * space instead starts a window drag, whose end resumes that path. Scans of the element store run
 * in chunks that collect results separately, and these are merged afterwards.
 */
#include "Selection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "AttachEngine.h"
#include "Conversions.h"
#include "InteractionSession.h"
#include "ParallelScan.h"
#include "PickTests.h"
#include "PointInput.h"
#include "Polygons.h"
#include "State.h"
#include "Tracking.h"

namespace {
InteractionState& in() {
    return interaction;
}
// Element numbers count from 1, so element 3 is elementList[2]. There is no range check here:
// callers keep k between 1 and lastElement().
elemento& record(int32_t k) {
    return drawing.elementList[static_cast<size_t>(k - 1)];
}
// The count and the list size may differ; taking the smaller keeps loops that run up to this
// number within the list.
int32_t lastElement() {
    return std::min<int32_t>(drawing.elementCount, static_cast<int32_t>(drawing.elementList.size()));
}

// The empty box is inside out, minimum above maximum, so the first point added becomes both
// corners: after (5, 7) it reads 5, 7, 5, 7. The test b[0] <= b[2] therefore tells a filled box
// from an empty one.
void setEmptyBox() {
    double* b = in().selectionBox;
    b[0] = b[1] = 1e99;
    b[2] = b[3] = -1e99;
}

// The box is laid out as smallest x, smallest y, largest x, largest y.
void extendBox(double* b, double x, double y) {
    b[0] = std::min(b[0], x);
    b[1] = std::min(b[1], y);
    b[2] = std::max(b[2], x);
    b[3] = std::max(b[3], y);
}

// The last vertex record of the polygon whose header is k (k itself when it has none).
int32_t polygonEnd(int32_t k) {
    return polygonVertices(drawing.elementList, drawing.elementCount, k).last;
}

// Writes the shared selection box, so chunked scans use the overload above with a box of their
// own.
void extendBox(double x, double y) {
    extendBox(in().selectionBox, x, y);
}

// Works on the caller's box alone. A polygon vertex falls to the default case and adds nothing,
// because its header brings in the whole run.
void extendBoxByElement(double* box, int32_t k) {
    // This local name hides the functions of the same name, so the cases below cannot reach the
    // shared box by mistake; the leading :: gets past it.
    auto extendBox = [box](double x, double y) { ::extendBox(box, x, y); };
    const elemento& e = record(k);
    switch (e.type()) {
    case typeSegment:
        extendBox(e.x(), e.y());
        extendBox(e.x2(), e.y2());
        break;
    case typeMarker:
        extendBox(e.x(), e.y());
        break;
    case typePolygonHeader:
        // The run starts at the header itself because the header record holds a point of the
        // polygon too.
        for (int32_t v = k, end = polygonEnd(k); v <= end; ++v)
            extendBox(record(v).x(), record(v).y());
        break;
    case typeText: {
        double b[4];
        textFrameBox(e, b);
        extendBox(b[0], b[1]);
        extendBox(b[2], b[3]);
        break;
    }
    case typeMetafile:
    case typeBitmap:
        extendBox(e.x(), e.y());
        extendBox(e.x() + e.f64(off::pictureWidth), e.y() + e.f64(off::pictureHeight));
        break;
    // An arc counts with its full circle, so its box can be larger than the part that is drawn.
    case typeCircle:
    case typeArc:
        extendBox(e.x() - e.radius(), e.y() - e.radius());
        extendBox(e.x() + e.radius(), e.y() + e.radius());
        break;
    default:
        break;
    }
}

void extendBoxByElement(int32_t k) {
    extendBoxByElement(in().selectionBox, k);
}

// Replaces the shared box. Columns and rows are capped at kMaxMeshSize, and a mesh without nodes
// leaves the box empty.
void meshBox(const meshGrid& m) {
    setEmptyBox();
    const int cols = std::min<int>(m.columns, kMaxMeshSize), rows = std::min<int>(m.rows, kMaxMeshSize);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r)
            extendBox(m.nodeX(c, r), m.nodeY(c, r));
}

// The element that a Shift-click removed leaves the summary on another selected element, so the
// highlight and the single-element commands never act on the one just removed.
void pointSummaryAtRemainingSelection() {
    // Searches downwards, so the highest-numbered selected element becomes the summary. When none
    // is left, kind and index keep their old values and only the count tells that nothing is
    // selected.
    for (int32_t k = lastElement(); k >= 3; --k) {
        const elemento& e = record(k);
        if (!e.selected() || e.type() == typePolygonVertex) continue;
        const int32_t kind = selectionKindOfType(e.type());
        if (kind < 0) continue;
        in().selectionKind = kind;
        in().selectedIndex = k;
        return;
    }
}

// Whether selectionKind and selectedIndex name an element that is selected now.
bool summaryNamesASelectedElement() {
    const InteractionState& s = in();
    // With a mesh kind, selectedIndex is not consulted, whatever number it still holds.
    if (isMeshSelectionKind(s.selectionKind)) return false;
    if (s.selectedIndex < 3 || s.selectedIndex > lastElement()) return false;
    const elemento& e = record(s.selectedIndex);
    return e.selected() && e.type() != typePolygonVertex;
}

// Keeps the direction of the line last clicked. From (0, 0) to (4, 2) the slope is 0.5, its square
// 0.25 and the inverse 1 / 1.25 = 0.8.
void storeReferenceLine(double x1, double y1, double x2, double y2) {
    segmentSlope& s = drawing.lastSegmentSlope;
    // A vertical line would divide by zero. Only the flag is set and the slope fields keep the
    // previous line's values, so readers must test vertical first.
    if (x2 - x1 == 0) {
        s.vertical = 1;
        return;
    }
    const double m = (y2 - y1) / (x2 - x1);
    s.slope = m;
    s.slopeSquared = m * m;
    s.inverseOnePlusSlopeSquared = 1 / (1 + m * m);
    s.vertical = 0;
}

XorStrokes windowStrokes(const PixelRect& r) {
    XorStroke s;
    s.kind = XorStroke::Polyline;
    s.width = 2;
    s.pattern = kPatternCheckerboard;
    // The first corner is repeated at the end, since a polyline does not close by itself.
    s.points = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}, {r.left, r.top}};
    return {s};
}

// Left and top edges belong to the rectangle, right and bottom do not: with 10 to 20, x = 10 is
// inside and x = 20 is outside. A rectangle of zero width or height contains nothing.
bool ptInRect(const PixelRect& r, int32_t x, int32_t y) {
    return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

// The finish of a click or window selection: box, summary words and highlight. `summaryKnown`: the
// step already set the box and the count, so no second pass over the store is needed; `known`: the
// selected elements (headers for polygons) in ascending order, when the step's scan listed them.
void finishSelection(InteractionSession& session, bool summaryKnown, FeedbackCanvas& dc,
                     const std::vector<int32_t>* known = nullptr) {
    InteractionState& s = in();
    if (!summaryKnown) updateSelectionSummary();
    // Set here again because a step that reports summaryKnown has skipped updateSelectionSummary,
    // and selectElement does not maintain multipleSelection.
    s.multipleSelection = s.selectedCount > 1 ? 1 : 0;
    s.selectionActive = s.selectedCount > 0 ? 1 : 0;
    // A null list makes the stroke builder find the selected elements itself.
    session.feedback.show(FeedbackSlot::Highlight, selectionHighlightStrokes(known), dc);
}
} // namespace

// A hidden layer rules an element out even when it is the active layer. The active layer otherwise
// passes; other layers pass unless activeLayerOnly is set or, for callers that ask for it,
// selectActiveLayerOnly. Clicks and windows ask for it, Select All does not.
bool elementOnSelectableLayer(const elemento& e, bool useSelectActiveOnly) {
    const int32_t layer = e.layer();
    // The layer number indexes layerVisible below, so anything outside 0..99 must be turned away
    // first.
    if (layer < 0 || layer >= 100) return false;
    const layerSettingsBlock& ls = drawing.layerSettings;
    if (!ls.layerVisible[layer]) return false;
    if (layer == ls.activeLayer) return true;
    return !ls.activeLayerOnly && !(useSelectActiveOnly && ls.selectActiveLayerOnly);
}

// A vertex reports the polygon kind like its header. Types that cannot be selected give -1, which
// scans use to skip them.
int32_t selectionKindOfType(int32_t type) {
    switch (type) {
    case typeMarker:
        return SelectionKind::marker;
    case typeSegment:
        return SelectionKind::segment;
    case typeText:
        return SelectionKind::text;
    case typePolygonHeader:
    case typePolygonVertex:
        return SelectionKind::polygon;
    case typeMetafile:
    case typeBitmap:
        return SelectionKind::picture;
    case typeCircle:
        return SelectionKind::circle;
    case typeArc:
        return SelectionKind::arc;
    default:
        return -1;
    }
}

// Adds one to the count without looking at the old flag, so an element that is already selected
// would be counted twice; callers check first. After several calls the last element is the one the
// summary names. The caller still has to set multipleSelection and the box.
void selectElement(int32_t k, int32_t kind) {
    record(k).setSelected(1);
    in().selectedCount += 1;
    in().selectionActive = 1;
    in().selectionKind = kind;
    in().selectedIndex = k;
}

// Gives the upright box, in sheet units, around the frame of a text. The frame reaches 0.7 of the
// text height to one side of the anchor line and 0.3 to the other, and the text width along it.
void textFrameBox(const elemento& e, double b[4]) {
    // textScale yields pixels, so dividing by the zoom brings it back to sheet units. Without a
    // usable view scale the drawing's own units per point serve instead, which also avoids a
    // division by zero.
    const double pointSize = viewState.textScale > 0 && viewState.zoomScale > 0
                                 ? viewState.textScale / viewState.zoomScale
                                 : drawing.sheetUnitsPerPoint;
    const double H = e.i16(off::extentCy) * pointSize, W = e.i16(off::extentCx) * pointSize;
    const double ax = e.anchorX(), ay = e.anchorY();
    double xs[4], ys[4];
    // Two opposite corners are enough for an upright frame. The entries beyond n stay
    // uninitialised, so the minimum and maximum below must read only the first n.
    int n = 2;
    // The text runs up the sheet at 0, right at 100, down at 200 and left at 300 or -100. With H =
    // 10, W = 40, the anchor at (100, 50) and angle 100, the box is 100, 43, 140, 53.
    switch (e.textAngle()) {
    case 100:
        xs[0] = ax, ys[0] = ay - 0.7 * H, xs[1] = ax + W, ys[1] = ay + 0.3 * H;
        break;
    case 200:
        xs[0] = ax - 0.3 * H, ys[0] = ay, xs[1] = ax + 0.7 * H, ys[1] = ay + W;
        break;
    case 0:
        xs[0] = ax - 0.7 * H, ys[0] = ay - W, xs[1] = ax + 0.3 * H, ys[1] = ay;
        break;
    case 300:
    case -100:
        xs[0] = ax - W, ys[0] = ay - 0.3 * H, xs[1] = ax, ys[1] = ay + 0.7 * H;
        break;
    default: {
        const double a = convertAngleToRadians(e.textAngle(), drawing.angleUnit) - drawing.halfPi;
        const double s = std::sin(a), c = std::cos(a);
        // Each pair is a distance across the text line and one along it, turned about the anchor
        // below. When a is 0 this gives x = ax + along and y = ay - across, the same frame as at
        // angle 100.
        const double uv[4][2] = {{-0.3 * H, 0}, {0.7 * H, 0}, {0.7 * H, W}, {-0.3 * H, W}};
        for (int i = 0; i < 4; ++i) {
            xs[i] = ax + uv[i][0] * s + uv[i][1] * c;
            ys[i] = ay - (uv[i][0] * c - uv[i][1] * s);
        }
        n = 4;
    }
    }
    b[0] = *std::min_element(xs, xs + n);
    b[1] = *std::min_element(ys, ys + n);
    b[2] = *std::max_element(xs, xs + n);
    b[3] = *std::max_element(ys, ys + n);
}

// Gives the pixel corners of the highlight of a text, at 0.9 of its height and width and with one
// corner on the anchor. True means an upright rectangle, for which corners 0 and 2 suffice; false
// means a turned one that needs all four.
bool textMarkCorners(const elemento& e, std::array<PixelPoint, 4>& c) {
    const int32_t X = sheetToScreenX(e.anchorX()), Y = sheetToScreenY(e.anchorY());
    const double h = e.i16(off::extentCy) * viewState.textScale,
                 w = e.i16(off::extentCx) * viewState.textScale;
    // For a height of 20 and a width of 100 pixels the mark is 18 by 90.
    const int32_t h9 = roundToInt(0.9 * h), w9 = roundToInt(0.9 * w);
    auto rect = [&c](int32_t l, int32_t t, int32_t r, int32_t b) {
        c = {PixelPoint{l, t}, PixelPoint{r, t}, PixelPoint{r, b}, PixelPoint{l, b}};
        return true;
    };
    switch (e.textAngle()) {
    case 100:
        return rect(X, Y, X + w9, Y + h9);
    case 200:
        return rect(X - h9, Y, X, Y + w9);
    case 0:
        return rect(X, Y - w9, X + h9, Y);
    case 300:
    case -100:
        return rect(X - w9, Y - h9, X, Y);
    default: {
        const double a = convertAngleToRadians(e.textAngle(), drawing.angleUnit) - drawing.halfPi;
        const double s = std::sin(a), co = std::cos(a);
        // The corners go round the figure in order so that they can be filled as a polygon. When a
        // is 0 they are the rectangle of angle 100, starting at another corner.
        const double uv[4][2] = {{-0.9 * h, 0}, {-0.9 * h, 0.9 * w}, {0, 0.9 * w}, {0, 0}};
        for (size_t i = 0; i < 4; ++i)
            c[i] = {X + roundToInt(uv[i][0] * s + uv[i][1] * co),
                    Y - roundToInt(uv[i][0] * co - uv[i][1] * s)};
        return false;
    }
    }
}

// Clears the flags of all scanned records without relying on the summary, so it also works when
// the two disagree. Kind and index are left alone, and the highlight on screen is not touched.
void clearSelection() {
    for (int32_t k = 3; k <= lastElement(); ++k)
        record(k).setSelected(0);
    in().lastSelectionWasSingle = 0;
    in().selectionActive = 0;
    in().multipleSelection = 0;
    in().selectedCount = 0;
    setEmptyBox();
}

// The cheaper way to drop a selection: it trusts the summary, does nothing when that says
// inactive, and scans the store only for a multiple selection.
void cancelSelection() {
    InteractionState& s = in();
    if (!s.selectionActive) return;
    if (s.multipleSelection) {
        for (int32_t k = 3; k <= lastElement(); ++k)
            record(k).setSelected(0);
    } else if (s.selectedIndex >= 3 && s.selectedIndex <= lastElement()) {
        // A lone element is found through selectedIndex alone. If the index pointed elsewhere, the
        // real element would keep its flag, which is why a removal by Shift-click moves the index
        // to an element still selected.
        record(s.selectedIndex).setSelected(0);
    }
    // Must come before the count is reset, as it records how many elements were selected until
    // now.
    s.lastSelectionWasSingle = s.selectedCount == 1 ? 1 : 0;
    s.selectionActive = 0;
    s.multipleSelection = 0;
    s.selectedCount = 0;
    setEmptyBox();
}

// Rebuilds the box and the two flags from the element flags, but takes selectedCount as given, so
// the count must already be right. Selected elements on a layer that cannot be selected now stay
// counted but do not enlarge the box.
void updateSelectionSummary() {
    InteractionState& s = in();
    // A mesh is not an element record, so its box comes from its nodes and the element scan is
    // skipped.
    if (isMeshSelectionKind(s.selectionKind)) {
        if (s.selectionActive)
            meshBox(s.selectionKind == SelectionKind::originMesh ? attachState.originMesh
                                                                 : attachState.destinationMesh);
        return;
    }
    setEmptyBox();
    for (int32_t k = 3; k <= lastElement(); ++k) {
        const elemento& e = record(k);
        if (e.selected() && elementOnSelectableLayer(e, true)) extendBoxByElement(k);
    }
    s.multipleSelection = s.selectedCount > 1 ? 1 : 0;
    s.selectionActive = s.selectedCount > 0 ? 1 : 0;
}

// Any kind other than originMesh measures the destination mesh, so this is meaningful only while a
// mesh is selected.
void computeMeshSelectionBox() {
    meshBox(in().selectionKind == SelectionKind::originMesh ? attachState.originMesh
                                                            : attachState.destinationMesh);
}

// Turns one click into a selection. Without Shift the old selection goes first and the hit
// replaces it; with Shift the hit is added, or removed when it was selected already.
void clickSelection(InteractionSession& session, const point3& p, const KeyModifiers& keys,
                    FeedbackCanvas& dc) {
    InteractionState& s = in();
    const bool shift = keys.shift;
    bool summaryKnown = false;
    // The highlight comes down before any flag changes. Where the click turns into a window drag
    // it stays down, even for elements kept by Shift, until endWindowDrag shows it again.
    eraseSelectionXor(session, dc);
    if (!shift) cancelSelection();

    // With Shift the mesh lines are not tried, so a Shift-click acts on elements only. Without it
    // a mesh line wins over an element at the same place.
    if (!shift && pickMeshLine(p)) {
        updateSelectionSummary();
        showSelectionXor(session, dc);
        return;
    }
    // The topmost element wins: the highest number that the click hits.
    const int32_t hit = findElementNear(p, viewState.pickTolerance, true, [&p](int32_t k) {
        // The layer is checked first, so the pick test is not run for elements that could not be
        // selected anyway.
        return elementOnSelectableLayer(std::as_const(drawing.elementList)[static_cast<size_t>(k - 1)],
                                        true) &&
               pickElement(p, k);
    });
    // Empty space starts a selection window at the pixel of the last click. With Alt no window
    // starts: the selection is just finished, and with Shift as well the earlier one is kept and
    // shown again.
    if (!hit) {
        if (!keys.alt) {
            beginWindowDrag(session, s.lastClickPixelX, s.lastClickPixelY, dc);
            return;
        }
        summaryKnown = !shift; // nothing is selected after the cancel
        if (summaryKnown) setEmptyBox();
        finishSelection(session, summaryKnown, dc);
        return;
    }
    const elemento& e = record(hit);
    int32_t target = hit;
    if (e.type() == typePolygonVertex) {
        // A vertex stands for its polygon; one outside every polygon's run stands for itself.
        if (const int32_t header = polygonHeaderOfVertex(drawing.elementList, drawing.elementCount, hit))
            target = header;
    }
    // The reference line comes from the element actually hit, before a vertex is replaced by its
    // polygon, and it is stored even when the click removes the element from the selection.
    if (e.type() == typeSegment) storeReferenceLine(e.x(), e.y(), e.x2(), e.y2());
    if (e.type() == typePolygonVertex) {
        // A vertex stands for the edge that ends at it, so a hit on record 12 takes the line from
        // record 11 to record 12.
        const elemento& prev = record(hit - 1);
        storeReferenceLine(prev.x(), prev.y(), e.x(), e.y());
    }
    elemento& t = record(target);
    if (shift && t.selected()) {
        // summaryKnown stays false on this path, so finishSelection rebuilds the box without the
        // removed element.
        t.setSelected(0);
        // Selecting marks only the header, but the whole run is cleared here so that no vertex
        // keeps a flag it got in another way.
        if (t.type() == typePolygonHeader)
            for (int32_t v = target + 1, end = polygonEnd(target); v <= end; ++v)
                record(v).setSelected(0);
        // The guard keeps the count from going below zero.
        if (s.selectedCount > 0) s.selectedCount -= 1;
        pointSummaryAtRemainingSelection();
    } else {
        selectElement(target, selectionKindOfType(t.type()));
        // Without Shift the selection was cancelled, so the box is this element's. With Shift the
        // box is built anew over everything selected: the box kept from before may cover only part
        // of it (a Select All with Shift) or elements whose layer has since been hidden.
        if (!shift) {
            setEmptyBox();
            extendBoxByElement(target);
            summaryKnown = true;
        }
    }
    finishSelection(session, summaryKnown, dc);
}

bool windowDragActive(const InteractionSession& session) {
    return session.window.active;
}

// The window starts with no extent at the press. The anchor stays fixed through the drag, while
// rect is worked out anew from it at each move.
void beginWindowDrag(InteractionSession& session, int32_t px, int32_t py, FeedbackCanvas& dc) {
    WindowDrag& d = session.window;
    d.active = true;
    d.anchor = {px, py};
    d.rect = {px, py, px, py};
    session.feedback.show(FeedbackSlot::Window, windowStrokes(d.rect), dc);
}

void moveWindowDrag(InteractionSession& session, int32_t px, int32_t py, FeedbackCanvas& dc) {
    WindowDrag& d = session.window;
    if (!d.active) return;
    // The corners are sorted, so dragging in any direction gives left <= right and top <= bottom.
    // From anchor (50, 40) to (20, 90) the window is 20, 40, 50, 90.
    d.rect = {std::min(d.anchor.x, px), std::min(d.anchor.y, py), std::max(d.anchor.x, px),
              std::max(d.anchor.y, py)};
    session.feedback.show(FeedbackSlot::Window, windowStrokes(d.rect), dc);
}

// Ends the drag without selecting anything; the caller decides what the returned pixel rectangle
// is used for.
PixelRect finishWindowDrag(InteractionSession& session, FeedbackCanvas& dc) {
    WindowDrag& d = session.window;
    d.active = false;
    session.feedback.hide(FeedbackSlot::Window, dc);
    return d.rect;
}

void endWindowDrag(InteractionSession& session, FeedbackCanvas& dc) {
    // Without a drag under way this does nothing, so the selection is not disturbed by a stray
    // call.
    if (!session.window.active) return;
    std::vector<int32_t> selected;
    // The scan of the window already gave the box and the count, and the list the highlight needs.
    selectInWindow(finishWindowDrag(session, dc), &selected);
    finishSelection(session, true, dc, &selected);
}

namespace {
// Whether element k lies fully inside the window (pixels r, sheet corners w1 and w2).
bool elementInWindow(int32_t k, const PixelRect& r, const point3& w1, const point3& w2) {
    const elemento& e = record(k);
    // Strict on all sides: a point on the edge of the window is outside, and a window without
    // extent holds nothing.
    auto inside = [&](double x, double y) { return w1.x < x && x < w2.x && w1.y < y && y < w2.y; };
    {
        bool full = false;
        switch (e.type()) {
        case typeSegment:
            full = inside(e.x(), e.y()) && inside(e.x2(), e.y2());
            break;
        case typeMarker:
            full = inside(e.x(), e.y());
            break;
        case typePolygonHeader: {
            full = true;
            // Stops at the first point outside, since one is enough to reject the polygon.
            for (int32_t v = k, end = polygonEnd(k); v <= end && full; ++v)
                full = inside(record(v).x(), record(v).y());
            break;
        }
        case typeText: {
            // While texts are hidden, a window does not pick them up.
            if (!drawing.layerSettings.textsVisible) break;
            const double pointSize = viewState.textScale;
            const double h = e.i16(off::extentCy) * pointSize, w = e.i16(off::extentCx) * pointSize;
            const int32_t X = sheetToScreenX(e.anchorX()), Y = sheetToScreenY(e.anchorY());
            auto rd = [](double v) { return roundToInt(v); };
            // The frame is that of textFrameBox, here in pixels with each offset rounded
            // separately. Two opposite corners inside the window mean the whole upright frame is;
            // at other angles all four are tested.
            switch (e.textAngle()) {
            case 100:
                full = ptInRect(r, X, Y + rd(0.3 * h)) && ptInRect(r, X + rd(w), Y - rd(0.7 * h));
                break;
            case 200:
                full = ptInRect(r, X - rd(0.3 * h), Y) && ptInRect(r, X + rd(0.7 * h), Y + rd(w));
                break;
            case 0:
                full = ptInRect(r, X - rd(0.7 * h), Y - rd(w)) && ptInRect(r, X + rd(0.3 * h), Y);
                break;
            case 300:
            case -100:
                full = ptInRect(r, X - rd(w), Y - rd(0.3 * h)) && ptInRect(r, X, Y + rd(0.7 * h));
                break;
            default: {
                const double a = convertAngleToRadians(e.textAngle(), drawing.angleUnit) - drawing.halfPi;
                const double s = std::sin(a), c = std::cos(a);
                const double uv[4][2] = {{-0.3 * h, 0}, {0.7 * h, 0}, {0.7 * h, w}, {-0.3 * h, w}};
                full = true;
                for (const auto& q : uv)
                    full = full && ptInRect(r, X + rd(q[0] * s + q[1] * c), Y - rd(q[0] * c - q[1] * s));
            }
            }
            break;
        }
        case typeMetafile:
        case typeBitmap:
            // Pictures are compared in pixels, so a picture whose right or bottom edge falls on
            // the window's right or bottom pixel is not taken.
            full = ptInRect(r, sheetToScreenX(e.x()), sheetToScreenY(e.y())) &&
                   ptInRect(r, sheetToScreenX(e.x() + e.f64(off::pictureWidth)),
                            sheetToScreenY(e.y() + e.f64(off::pictureHeight)));
            break;
        case typeCircle:
        case typeArc:
            // The square around the full circle must fit, for arcs too: an arc can be drawn wholly
            // inside the window and still not be selected.
            full = inside(e.x() - e.radius(), e.y() - e.radius()) &&
                   inside(e.x() + e.radius(), e.y() + e.radius());
            break;
        // A polygon vertex ends here as not inside, so a window selects polygons only through
        // their headers.
        default:
            break;
        }
        return full;
    }
}
} // namespace

void selectInWindow(const PixelRect& r) {
    selectInWindow(r, nullptr);
}

// Adds to the selection and does not clear an earlier one. The scan only reads records; flags and
// summary change afterwards, in the merge. The caller sets multipleSelection and may pass a list
// that receives everything selected in the box.
void selectInWindow(const PixelRect& r, std::vector<int32_t>* selected) {
    const point3 w1 = screenToSheet(r.left, r.top), w2 = screenToSheet(r.right, r.bottom);
    struct ChunkResult {
        std::vector<int32_t> fresh; // newly inside, in ascending order
        std::vector<int32_t> all;   // selected after the window, in ascending order
        double box[4] = {1e99, 1e99, -1e99, -1e99};
    };
    // The chunk number indexes this array, so forEachChunk must not use more than four chunks.
    std::array<ChunkResult, 4> results;
    forEachChunk(3, lastElement(), [&](int32_t b, int32_t e, int c) {
        ChunkResult& out = results[static_cast<size_t>(c)];
        for (int32_t k = b; k <= e; ++k) {
            const elemento& el = record(k);
            if (!elementOnSelectableLayer(el, true)) continue;
            const bool full = elementInWindow(k, r, w1, w2);
            // Only elements not yet selected go on this list, because selectElement would count
            // the others a second time.
            if (full && !el.selected()) out.fresh.push_back(k);
            // The box covers what stays selected too (step of the caller done in the same pass).
            if ((full || el.selected()) && el.type() != typePolygonVertex) {
                extendBoxByElement(out.box, k);
                if (selected) out.all.push_back(k);
            }
        }
    });
    // Reset only now, as nothing in the scan reads or writes the shared box.
    setEmptyBox();
    for (const ChunkResult& c : results) {
        for (int32_t k : c.fresh)
            selectElement(k, selectionKindOfType(record(k).type()));
        if (selected) selected->insert(selected->end(), c.all.begin(), c.all.end());
        // A chunk that found nothing still has its inside-out box. Merging its corners 1e99 and
        // -1e99 would stretch the selection box over everything.
        if (c.box[0] <= c.box[2]) {
            extendBox(c.box[0], c.box[1]);
            extendBox(c.box[2], c.box[3]);
        }
    }
}

// Selects each selectable element on the permitted layers. With addToSelection the earlier
// selection stays and its count is built upon.
void selectAll(InteractionSession& session, bool addToSelection, FeedbackCanvas& dc) {
    InteractionState& s = in();
    eraseSelectionXor(session, dc);
    if (!addToSelection) cancelSelection();
    setEmptyBox();
    const layerSettingsBlock& ls = drawing.layerSettings;
    struct ChunkResult {
        int32_t count = 0;
        double box[4] = {1e99, 1e99, -1e99, -1e99};
    };
    std::array<ChunkResult, 4> results;
    // Each chunk writes only its own records.
    forEachChunk(3, lastElement(), [&](int32_t b, int32_t end, int c) {
        ChunkResult& out = results[static_cast<size_t>(c)];
        for (int32_t k = b; k <= end; ++k) {
            // Skipping what is already selected keeps it from being counted again.
            elemento& e = record(k);
            // A polygon is selected as one unit through its header.
            if (e.selected() || e.type() == typePolygonVertex || selectionKindOfType(e.type()) < 0) continue;
            if (!elementOnSelectableLayer(e, false)) continue;
            if (e.type() == typeText && !ls.textsVisible) continue;
            // Sets the flag directly instead of calling selectElement, which would have all chunks
            // writing the same count, kind and index. The count is gathered per chunk and added up
            // below.
            e.setSelected(1);
            out.count += 1;
            extendBoxByElement(out.box, k);
        }
    });
    for (const ChunkResult& c : results) {
        s.selectedCount += c.count;
        if (c.box[0] <= c.box[2]) {
            extendBox(c.box[0], c.box[1]);
            extendBox(c.box[2], c.box[3]);
        }
    }
    s.multipleSelection = s.selectedCount > 1 ? 1 : 0;
    s.selectionActive = s.selectedCount > 0 ? 1 : 0;
    // The single-element commands and the highlight go by selectionKind and selectedIndex: they must
    // not be left on an element that is no longer selected, or on a mesh that Select All replaced.
    if (s.selectedCount > 0 && !summaryNamesASelectedElement()) pointSummaryAtRemainingSelection();
    showSelectionXor(session, dc);
}

namespace {
XorStroke patterned(XorStroke::Kind kind, std::vector<PixelPoint> pts, int32_t pattern, bool closed = false) {
    XorStroke s;
    s.kind = kind;
    s.width = 2;
    s.pattern = pattern;
    s.closed = closed;
    s.points = std::move(pts);
    return s;
}

// An upright mark is passed as two opposite corners, a turned one as a closed four-point polygon.
void textHighlight(const elemento& e, XorStrokes& out) {
    std::array<PixelPoint, 4> c;
    if (textMarkCorners(e, c)) {
        out.push_back(patterned(XorStroke::FilledRect, {c[0], c[2]}, kPatternDimPicture));
        return;
    }
    out.push_back(patterned(XorStroke::FilledPolygon, {c.begin(), c.end()}, kPatternDimPicture, true));
}

// The attached copy of the element, as the renderer draws it while the modified drawing is shown:
// its highlight goes with it.
void attachedCopyHighlight(int32_t k, XorStrokes& out) {
    const CAttaccoDinamicoDlg engine;
    // Nothing is added unless the modified drawing is showing, so the highlight has no strokes for
    // a copy that is not on screen.
    if (!engine.IsModifiedDrawingVisible()) return;
    const elemento& e = record(k);
    auto map = [&engine](double x, double y) {
        engine.TransformPoint(&x, &y);
        return point2{x, y};
    };
    auto append = [&](XorStrokes s) { out.insert(out.end(), s.begin(), s.end()); };
    switch (e.type()) {
    case typeMarker: {
        const point2 m = map(e.x(), e.y());
        const int32_t x = sheetToScreenX(m.x), y = sheetToScreenY(m.y);
        out.push_back(
            patterned(XorStroke::FilledRect, {{x - 3, y - 3}, {x + 4, y + 4}}, kPatternCheckerboard));
        break;
    }
    case typeSegment: {
        const point2 a = map(e.x(), e.y()), b = map(e.x2(), e.y2());
        append(sheetLineStroke(a.x, a.y, b.x, b.y, 2, kPatternCheckerboard));
        break;
    }
    case typePolygonHeader: {
        std::vector<PixelPoint> pts;
        for (int32_t v = k, end = polygonEnd(k); v <= end; ++v) {
            const point2 m = map(record(v).x(), record(v).y());
            pts.push_back({sheetToScreenX(m.x), sheetToScreenY(m.y)});
        }
        if (pts.size() > 1)
            out.push_back(patterned(XorStroke::Polyline, std::move(pts), kPatternCheckerboard));
        break;
    }
    case typeCircle:
    case typeArc: {
        // The copy's radius is measured by mapping the centre and one point of the rim. If they
        // land on (10, 10) and (13, 14), the radius is 5.
        const point2 c = map(e.x(), e.y()), rim = map(e.x() + e.radius(), e.y());
        const double r = std::hypot(rim.x - c.x, rim.y - c.y);
        if (e.type() == typeCircle) {
            append(sheetCircleStroke(c.x, c.y, r, 2, kPatternCheckerboard));
        } else {
            double start = e.f64(off::startAngle);
            // In mode 0 the copy is turned, so its arc starts later by the rotation, converted
            // from radians to degrees; the sweep keeps its size.
            if (attachState.attachMode == 0) start += radiansToDegrees(attachState.attachRotation);
            append(sheetArcStroke(c.x, c.y, r, start, e.f64(off::sweepAngle), 2, kPatternCheckerboard));
        }
        break;
    }
    // Texts and pictures get no highlight on their copy.
    default:
        break;
    }
}

void elementHighlight(int32_t k, XorStrokes& out) {
    // selectedIndex can be out of range here, for example after elements were removed, and
    // record() would not notice.
    if (k < 3 || k > lastElement()) return;
    const elemento& e = record(k);
    auto append = [&](XorStrokes s) { out.insert(out.end(), s.begin(), s.end()); };
    switch (e.type()) {
    case typeMarker: {
        const int32_t x = sheetToScreenX(e.x()), y = sheetToScreenY(e.y());
        out.push_back(
            patterned(XorStroke::FilledRect, {{x - 3, y - 3}, {x + 4, y + 4}}, kPatternCheckerboard));
        break;
    }
    case typeSegment:
        append(sheetLineStroke(e.x(), e.y(), e.x2(), e.y2(), 2, kPatternCheckerboard));
        break;
    case typeText:
        textHighlight(e, out);
        break;
    case typePolygonHeader: {
        std::vector<PixelPoint> pts;
        for (int32_t v = k, end = polygonEnd(k); v <= end; ++v)
            pts.push_back({sheetToScreenX(record(v).x()), sheetToScreenY(record(v).y())});
        // A single point makes no line, so a header without vertices gets no stroke.
        if (pts.size() > 1)
            out.push_back(patterned(XorStroke::Polyline, std::move(pts), kPatternCheckerboard));
        break;
    }
    case typeMetafile:
    case typeBitmap: {
        const int32_t l = sheetToScreenX(e.x()), t = sheetToScreenY(e.y());
        const int32_t r = sheetToScreenX(e.x() + e.f64(off::pictureWidth));
        const int32_t b = sheetToScreenY(e.y() + e.f64(off::pictureHeight));
        // Pictures get two strokes, a dimmed area and a checkerboard border around it.
        out.push_back(patterned(XorStroke::FilledRect, {{l, t}, {r, b}}, kPatternDimPicture));
        out.push_back(
            patterned(XorStroke::Polyline, {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}}, kPatternCheckerboard));
        break;
    }
    case typeCircle:
        append(sheetCircleStroke(e.x(), e.y(), e.radius(), 2, kPatternCheckerboard));
        break;
    case typeArc:
        append(sheetArcStroke(e.x(), e.y(), e.radius(), e.f64(off::startAngle), e.f64(off::sweepAngle), 2,
                              kPatternCheckerboard));
        break;
    default:
        break;
    }
    attachedCopyHighlight(k, out);
}

// Draws one line along each row and one along each column: 3 columns by 2 rows give 2 + 3 = 5
// polylines. The same cap as in meshBox applies.
void meshHighlight(const meshGrid& m, XorStrokes& out) {
    const int cols = std::min<int>(m.columns, kMaxMeshSize), rows = std::min<int>(m.rows, kMaxMeshSize);
    auto px = [&](int c, int r) {
        return PixelPoint{sheetToScreenX(m.nodeX(c, r)), sheetToScreenY(m.nodeY(c, r))};
    };
    for (int r = 0; r < rows; ++r) {
        std::vector<PixelPoint> pts;
        for (int c = 0; c < cols; ++c)
            pts.push_back(px(c, r));
        out.push_back(patterned(XorStroke::Polyline, std::move(pts), kPatternSolid));
    }
    for (int c = 0; c < cols; ++c) {
        std::vector<PixelPoint> pts;
        for (int r = 0; r < rows; ++r)
            pts.push_back(px(c, r));
        out.push_back(patterned(XorStroke::Polyline, std::move(pts), kPatternSolid));
    }
}
} // namespace

// Builds the strokes from the current state without drawing them. A mesh or a single element is
// taken straight from the summary; only a multiple selection needs a list or a scan.
XorStrokes selectionHighlightStrokes(const std::vector<int32_t>* known) {
    XorStrokes out;
    const InteractionState& s = in();
    if (viewState.selectionHighlightSuppressed || !s.selectionActive) return out;
    if (isMeshSelectionKind(s.selectionKind)) {
        meshHighlight(s.selectionKind == SelectionKind::originMesh ? attachState.originMesh
                                                                   : attachState.destinationMesh,
                      out);
    } else if (!s.multipleSelection) {
        elementHighlight(s.selectedIndex, out);
    } else {
        // Only what can show in the view: a repaint after a zoom or scroll builds the highlight anew.
        const bool cull = viewState.viewClientRight > viewState.viewClientLeft && viewState.zoomScale > 0;
        // The view is widened by 16 pixels on each side, so an element just outside it whose
        // stroke or marker square reaches in is still highlighted.
        const int32_t margin = 16;
        const point3 lo = screenToSheet(viewState.viewClientLeft - margin, viewState.viewClientTop - margin);
        const point3 hi =
            screenToSheet(viewState.viewClientRight + margin, viewState.viewClientBottom + margin);
        auto visible = [&](int32_t k) {
            if (!cull) return true;
            double box[4] = {1e99, 1e99, -1e99, -1e99};
            extendBoxByElement(box, k);
            // Dropped only when its box lies wholly to one side of the view. An element with an
            // empty box cannot be judged and is kept.
            return !(box[0] <= box[2] && (box[2] < lo.x || box[0] > hi.x || box[3] < lo.y || box[1] > hi.y));
        };
        // A known list goes entirely into the first slot, while a scan fills one slot per chunk,
        // so no two chunks append to the same vector.
        std::array<std::vector<int32_t>, 4> shown;
        if (known) {
            for (int32_t k : *known)
                if (visible(k)) shown[0].push_back(k);
        } else {
            forEachChunk(3, lastElement(), [&](int32_t b, int32_t e, int c) {
                for (int32_t k = b; k <= e; ++k) {
                    const elemento& el = record(k);
                    if (!el.selected() || el.type() == typePolygonVertex) continue;
                    if (visible(k)) shown[static_cast<size_t>(c)].push_back(k);
                }
            });
        }
        for (const std::vector<int32_t>& chunk : shown)
            for (int32_t k : chunk)
                elementHighlight(k, out);
    }
    // In window selection mode a frame around the whole selection is added. It is read from the
    // shared box, which must be up to date before this is called.
    if (s.inputMode == InputMode::windowSelection && s.multipleSelection) {
        const double* b = s.selectionBox;
        if (b[0] <= b[2]) {
            const int32_t l = sheetToScreenX(b[0]), t = sheetToScreenY(b[1]);
            const int32_t r = sheetToScreenX(b[2]), bt = sheetToScreenY(b[3]);
            out.push_back(patterned(XorStroke::Polyline, {{l, t}, {r, t}, {r, bt}, {l, bt}, {l, t}},
                                    kPatternCheckerboard));
        }
    }
    return out;
}

// Works as a toggle: two calls in a row leave the highlight as it was, so use the explicit erase
// and show where the present state is not known.
void drawSelectionXor(InteractionSession& session, FeedbackCanvas& dc) {
    if (session.feedback.shown(FeedbackSlot::Highlight))
        session.feedback.hide(FeedbackSlot::Highlight, dc);
    else
        showSelectionXor(session, dc);
}

void eraseSelectionXor(InteractionSession& session, FeedbackCanvas& dc) {
    session.feedback.hide(FeedbackSlot::Highlight, dc);
}

// Builds the strokes anew from the current selection, so call it after flags and summary have been
// updated.
void showSelectionXor(InteractionSession& session, FeedbackCanvas& dc) {
    session.feedback.show(FeedbackSlot::Highlight, selectionHighlightStrokes(), dc);
}
