#include "Grips.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Conversions.h"
#include "EditDialogs.h"
#include "InteractionSession.h"
#include "PickTests.h"
#include "PointInput.h"
#include "Polygons.h"
#include "Selection.h"
#include "Snapping.h"
#include "State.h"
#include "Undo.h"

namespace {

InteractionState& in() {
    return interaction;
}
elemento& record(int32_t k) {
    return drawing.elementList[static_cast<size_t>(k - 1)];
}

bool hits(double x, double y, const point3& p) {
    const double t = viewState.gripTolerance;
    return std::fabs(x - p.x) < t && std::fabs(y - p.y) < t;
}

XorStrokes rubberLines(const GripDrag& d, PixelPoint moving) {
    XorStrokes out;
    for (const point2& f : d.fixed)
        out.push_back(pixelLine({sheetToScreenX(f.x), sheetToScreenY(f.y)}, moving));
    return out;
}

void showRubberLines(InteractionSession& session, const point2& moving, FeedbackCanvas& dc) {
    GripDrag& d = session.grip;
    d.active = true;
    in().constraintChanged = 1;
    d.last = {sheetToScreenX(moving.x), sheetToScreenY(moving.y)};
    session.feedback.show(FeedbackSlot::MoveOutline, rubberLines(d, d.last), dc);
}

void startDrag(InteractionSession& session, int32_t number, size_t xo, size_t yo, std::vector<point2> fixed,
               FeedbackCanvas& dc) {
    GripDrag& d = session.grip;
    d = {};
    d.number = number;
    d.xOffset = xo;
    d.yOffset = yo;
    d.fixed = std::move(fixed);
    const elemento& e = record(number);
    showRubberLines(session, {e.f64(xo), e.f64(yo)}, dc);
}

// The selected mesh: the origin mesh for selection kind 7, the destination mesh for 8.
meshGrid& selectedMesh() {
    return in().selectionKind == SelectionKind::originMesh ? attachState.originMesh
                                                           : attachState.destinationMesh;
}

// A node of the selected mesh: dragged with rubber lines to its two (corner), three (border) or
// four neighbours along its row and column, or, on a double click, edited in the coordinate
// dialog. The nodes are no element records, so the undo slot is empty afterwards.
bool meshGrip(InteractionSession& session, const point3& p, bool single, FeedbackCanvas& dc) {
    meshGrid& m = selectedMesh();
    const int columns = std::clamp<int>(m.columns, 0, kMaxMeshSize),
              rows = std::clamp<int>(m.rows, 0, kMaxMeshSize);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            if (!hits(m.nodeX(c, r), m.nodeY(c, r), p)) continue;
            if (!single) {
                double x = m.nodeX(c, r), y = m.nodeY(c, r), z = 0;
                if (elementDialogs()->editPointCoordinates(x, y, z)) {
                    m.nodeX(c, r) = x;
                    m.nodeY(c, r) = y;
                }
                setUndoKind(UndoKind::none);
                updateSelectionSummary();
                return true;
            }
            GripDrag& d = session.grip;
            d = {};
            d.mesh = &m;
            d.column = c;
            d.row = r;
            for (const auto& [dc_, dr] :
                 {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
                const int nc = c + dc_, nr = r + dr;
                if (nc >= 0 && nc < columns && nr >= 0 && nr < rows)
                    d.fixed.push_back({m.nodeX(nc, nr), m.nodeY(nc, nr)});
            }
            showRubberLines(session, {m.nodeX(c, r), m.nodeY(c, r)}, dc);
            return true;
        }
    return false;
}

// Keeps the record as it is now for Undo (kind 7): the drag then changes it.
void keepForUndo(int32_t number) {
    drawing.undoElement = record(number);
    drawing.undoElementIndex = number;
    setUndoKind(UndoKind::modifyElement);
}

// A double click on a grip: point (x at ox, y at oy, z at oz) of record k in the coordinate dialog,
// whose OK records the record as it was for Undo (kind 7).
void editPointByDialog(int32_t k, size_t ox, size_t oy, size_t oz) {
    drawing.undoElement = record(k);
    drawing.undoElementIndex = k;
    setUndoKind(UndoKind::none);
    elemento& e = record(k);
    double x = e.f64(ox), y = e.f64(oy), z = e.f64(oz);
    if (!elementDialogs()->editPointCoordinates(x, y, z)) return;
    e.setF64(ox, x);
    e.setF64(oy, y);
    e.setF64(oz, z);
}

// A double click on a marker's point: its coordinate dialog. The click stays the selection's too.
void markerGrip(const point3& p, bool single) {
    const int32_t k = in().selectedIndex;
    if (single || !hits(record(k).x(), record(k).y(), p)) return;
    editPointByDialog(k, off::x, off::y, off::z);
}

// A double click on a selected circle or arc: its dialog, the record kept for Undo first.
void curveGrip(const point3& p, bool single) {
    const int32_t k = in().selectedIndex;
    const elemento& e = record(k);
    const bool circle = e.type() == typeCircle;
    const bool on =
        circle ? pickCircle(p, e.x(), e.y(), e.radius())
               : pickArc(p, e.x(), e.y(), e.radius(), e.f64(off::startAngle), e.f64(off::sweepAngle));
    if (single || !on) return;
    keepForUndo(k);
    elementDialogs()->editCurveByDialog(k, circle);
}

bool segmentGrip(InteractionSession& session, const point3& p, bool single, FeedbackCanvas& dc) {
    const int32_t k = in().selectedIndex;
    const elemento& e = record(k);
    const bool start = hits(e.x(), e.y(), p);
    if (!start && !hits(e.x2(), e.y2(), p)) return false;
    if (!single) {
        // A double click on an end: the coordinate dialog for that end, not a drag.
        if (start)
            editPointByDialog(k, off::x, off::y, off::z);
        else
            editPointByDialog(k, off::segX2, off::segY2, off::segZ2);
        return true;
    }
    keepForUndo(k);
    if (start)
        startDrag(session, k, off::x, off::y, {{e.x2(), e.y2()}}, dc);
    else
        startDrag(session, k, off::segX2, off::segY2, {{e.x(), e.y()}}, dc);
    return true;
}

// Removes point k (the header or a vertex) of the polygon at `header` with n vertices.
void deletePolygonPoint(int32_t header, int32_t k, int32_t n) {
    DrawingState& d = drawing;
    elemento& h = record(header);
    if (k == header) {
        // The header keeps its own fields and takes the first vertex's point.
        const elemento& first = record(header + 1);
        h.setX(first.x());
        h.setY(first.y());
        h.setZ(first.z());
        k = header + 1;
    }
    for (int32_t r = k; r < d.elementCount; ++r)
        record(r) = record(r + 1);
    d.elementCount -= 1;
    d.elementList.resize(static_cast<size_t>(d.elementCount));
    record(header).setVertexCount(static_cast<int16_t>(n - 1));
    for (int32_t v = 1; v <= n - 1; ++v)
        record(header + v).setI32(off::vertexNumber, v);
}

// Inserts a point after point k: a copy of vertex k, or for the header a vertex on its point.
void insertPolygonPoint(int32_t header, int32_t k, int32_t n) {
    DrawingState& d = drawing;
    elemento added = record(k);
    if (k == header) {
        elemento v = record(header + 1);
        v.setX(added.x());
        v.setY(added.y());
        v.setZ(added.z());
        v.setSelected(0);
        added = v;
    }
    d.elementList.resize(static_cast<size_t>(d.elementCount) + 1);
    for (int32_t r = d.elementCount; r > k; --r)
        record(r + 1) = record(r);
    record(k + 1) = added;
    d.elementCount += 1;
    record(header).setVertexCount(static_cast<int16_t>(n + 1));
    for (int32_t v = 1; v <= n + 1; ++v)
        record(header + v).setI32(off::vertexNumber, v);
}

bool polygonGrip(InteractionSession& session, const point3& p, bool single, const KeyModifiers& keys,
                 FeedbackCanvas& dc) {
    const int32_t header = in().selectedIndex;
    const VertexRun run = polygonVertices(drawing.elementList, drawing.elementCount, header);
    int32_t k = 0;
    for (int32_t r = header; r <= std::max(header, run.last); ++r)
        if (hits(record(r).x(), record(r).y(), p)) {
            k = r;
            break;
        }
    if (!k) return false;
    const int32_t n = run.count();
    if (keys.alt) {
        // The slot first: records kept for an earlier Undo are given up before records move.
        if (n >= 2) {
            setUndoKind(UndoKind::none);
            deletePolygonPoint(header, k, n);
        }
        return true;
    }
    if (keys.control && n >= 1 && drawing.elementCount < drawing.elementCapacity && n < 32767) {
        setUndoKind(UndoKind::none);
        insertPolygonPoint(header, k, n);
    }
    if (!single) {
        editPointByDialog(k, off::x, off::y, off::z);
        return true;
    }
    const int32_t last = header + record(header).vertexCount();
    std::vector<point2> fixed;
    auto pointOf = [](int32_t r) { return point2{record(r).x(), record(r).y()}; };
    if (k == header) {
        if (last > header) fixed.push_back(pointOf(header + 1));
    } else if (k == last) {
        fixed.push_back(pointOf(k - 1));
    } else {
        fixed.push_back(pointOf(k - 1));
        fixed.push_back(pointOf(k + 1));
    }
    keepForUndo(k);
    startDrag(session, k, off::x, off::y, std::move(fixed), dc);
    return true;
}

} // namespace

bool editSelectionByGrip(InteractionSession& session, const point3& p, ClickKind kind,
                         const KeyModifiers& keys, FeedbackCanvas& dc) {
    const bool single = kind != ClickKind::doubleClick;
    const InteractionState& s = in();
    if (!s.selectionActive || s.multipleSelection) return false;
    if (isMeshSelectionKind(s.selectionKind)) {
        const bool handled = meshGrip(session, p, single, dc);
        if (handled && !session.grip.active) pointInputServices()->invalidateView();
        return handled;
    }
    if (s.selectedIndex < 3 || s.selectedIndex > drawing.elementCount) return false;
    bool handled = false;
    switch (s.selectionKind) {
    case SelectionKind::marker:
        if (record(s.selectedIndex).type() == typeMarker) markerGrip(p, single);
        break;
    case SelectionKind::text:
        if (!single && record(s.selectedIndex).type() == typeText) elementDialogs()->showTextDialog(1);
        break;
    case SelectionKind::circle:
    case SelectionKind::arc:
        if (record(s.selectedIndex).type() == typeCircle || record(s.selectedIndex).type() == typeArc)
            curveGrip(p, single);
        break;
    case SelectionKind::segment:
        if (record(s.selectedIndex).type() == typeSegment) handled = segmentGrip(session, p, single, dc);
        break;
    case SelectionKind::polygon:
        if (record(s.selectedIndex).type() == typePolygonHeader)
            handled = polygonGrip(session, p, single, keys, dc);
        break;
    default:
        break;
    }
    if (handled && !session.grip.active) pointInputServices()->invalidateView();
    return handled;
}

bool gripDragActive(const InteractionSession& session) {
    return session.grip.active;
}

void moveGripDrag(InteractionSession& session, int32_t px, int32_t py, FeedbackCanvas& dc) {
    GripDrag& d = session.grip;
    if (!d.active) return;
    point3 q = screenToSheet(px, py);
    if (drawing.snapToGrid) snapPointToGrid(q.x, q.y);
    const PixelPoint at{sheetToScreenX(q.x), sheetToScreenY(q.y)};
    if (at.x == d.last.x && at.y == d.last.y) return;
    in().currentPoint.x = q.x;
    in().currentPoint.y = q.y;
    d.last = at;
    session.feedback.show(FeedbackSlot::MoveOutline, rubberLines(session.grip, at), dc);
}

void endGripDrag(InteractionSession& session, int32_t px, int32_t py, FeedbackCanvas& dc) {
    GripDrag d = session.grip;
    session.grip = {};
    if (!d.active) return;
    session.feedback.hide(FeedbackSlot::MoveOutline, dc);
    point3 q = screenToSheet(px, py);
    if (drawing.snapToGrid) snapPointToGrid(q.x, q.y);
    double z = 0;
    if (interaction.snapToPoints) snapToExistingPoint(q.x, q.y, z);
    if (d.mesh) {
        d.mesh->nodeX(d.column, d.row) = q.x;
        d.mesh->nodeY(d.column, d.row) = q.y;
        setUndoKind(UndoKind::none);
        updateSelectionSummary();
    } else if (d.number >= 3 && d.number <= drawing.elementCount) {
        elemento& e = record(d.number);
        e.setF64(d.xOffset, q.x);
        e.setF64(d.yOffset, q.y);
    }
    in().constraintChanged = 0;
    pointInputServices()->invalidateView();
}
