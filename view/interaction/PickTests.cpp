/*
 * Decides which drawn object a sheet point touches. pickElement looks at a record's type, discards
 * distant ones with a cheap box check and hands the rest to the exact test for that shape.
 * findElementNear searches the store for the lowest or highest record number passing a caller's
 * test, using the spatial index when it can and a threaded scan otherwise. Most tests share
 * viewState.pickTolerance, in sheet units, while texts are compared in pixels. Record numbers
 * start at 1, so record k sits at index k - 1 and 0 can mean no hit.
 */
#include "PickTests.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "Conversions.h"
#include "ElementIndex.h"
#include "ParallelScan.h"
#include "State.h"

// The sum is the cross product of the line's direction with the vector from its first point to (X,
// Y); a negative value gives 1. For the line (0,0) to (10,0), the point (5,-1) gives -10 and so 1.
// A point exactly on the line gives 0.
int isLeftOfLine(double X, double Y, double x1, double y1, double x2, double y2) {
    return ((x1 * y2 - y1 * x2) + (x2 - x1) * Y + (y1 - y2) * X) < 0 ? 1 : 0;
}

int pickSegment(const point3& p, double x1, double y1, double x2, double y2) {
    const double t = viewState.pickTolerance;
    // The extent checks on both axes let the point overshoot the second end by less than the
    // tolerance. Written as a negated less-than, they also turn away NaN coordinates.
    if (!(std::fabs(p.y - y1) - t < std::fabs(y2 - y1))) return 0;
    if (std::copysign(1.0, p.x - x1) != std::copysign(1.0, x2 - x1)) return 0;
    if (!(std::fabs(p.x - x1) - t < std::fabs(x2 - x1))) return 0;
    if (std::copysign(1.0, p.y - y1) != std::copysign(1.0, y2 - y1)) return 0;
    // The point is moved by the tolerance both ways along one axis; if the two copies fall on
    // different sides, the line passes between them. For (0,0) to (10,10), tolerance 0.5 and point
    // (5,5.3), the sums are -2 and 8, a hit. The next line repeats this vertically, which nearly
    // horizontal segments need. With a tolerance of 0 the copies coincide and nothing is hit.
    if (isLeftOfLine(p.x + t, p.y, x1, y1, x2, y2) != isLeftOfLine(p.x - t, p.y, x1, y1, x2, y2)) return 1;
    if (isLeftOfLine(p.x, p.y + t, x1, y1, x2, y2) != isLeftOfLine(p.x, p.y - t, x1, y1, x2, y2)) return 1;
    return 0;
}

// Only the outline counts: a point well inside the circle is as much a miss as one far outside.
int pickCircle(const point3& p, double cx, double cy, double radius) {
    return std::fabs(computeDistance(p.x, p.y, cx, cy) - radius) < viewState.pickTolerance ? 1 : 0;
}

int pickArc(const point3& p, double cx, double cy, double radius, double start, double sweep) {
    if (!(std::fabs(computeDistance(p.x, p.y, cx, cy) - radius) < viewState.pickTolerance)) return 0;
    double d = 0, a = 0;
    // Both y values are negated, so the angle is measured with the y axis flipped.
    computeAngleAndDistance(cx, -cy, p.x, -p.y, d, a, drawing.angleDirection);
    a = convertRadiansToAngle(a, 1);
    double lo = 0, hi = 0;
    if (sweep > 0) {
        lo = start;
        hi = start + sweep;
    } else {
        // A negative sweep runs back from start, so the limits swap and are lifted until lo is not
        // negative and hi is not below it. Start 20 with sweep -40 gives lo 340 and hi 380.
        lo = start + sweep;
        if (lo < 0) lo += 360;
        hi = start;
        if (hi < lo) hi += 360;
    }
    // Brings the angle into the same turn as the limits: with lo 340 and hi 380, an angle of 10
    // becomes 370 and lies inside.
    if (a < lo) a += 360;
    return (lo < a && a < hi) ? 1 : 0;
}

// The whole area counts, edges included and without tolerance. The first corner must hold the
// smaller coordinates; a box with swapped corners matches nothing.
int pickPictureBox(const point3& p, double x1, double y1, double x2, double y2) {
    return (x1 <= p.x && p.x <= x2 && y1 <= p.y && p.y <= y2) ? 1 : 0;
}

int pickText(const point3& p, int32_t k) {
    // Numbers below 3 are refused here, just as findElementNear starts its scan at 3.
    if (k < 3 || k > drawing.elementCount) return 0;
    const elemento& e = std::as_const(drawing.elementList)[static_cast<size_t>(k - 1)];
    const int32_t X = sheetToScreenX(e.anchorX()), Y = sheetToScreenY(e.anchorY());
    int32_t px = sheetToScreenX(p.x), py = sheetToScreenY(p.y);
    const double h = e.i16(off::extentCy) * viewState.textScale;
    const double w = e.i16(off::extentCx) * viewState.textScale;
    auto r = [](double v) { return roundToInt(v); };
    int32_t l = 0, t = 0, rt = 0, b = 0;
    // Each listed angle has its own upright rectangle around the anchor, with the roles of width
    // and height exchanged where the text runs vertically.
    switch (e.textAngle()) {
    case 100:
        l = X, t = Y, rt = X + r(0.9 * w), b = Y + r(0.9 * h);
        break;
    case 200:
        l = X - r(0.9 * h), t = Y, rt = X + r(0.3 * h), b = Y + r(0.9 * w);
        break;
    case 0:
        l = X, t = Y - r(w), rt = X + r(h), b = Y;
        break;
    case 300:
    case -100:
        l = X - r(w), t = Y - r(0.9 * h), rt = X, b = Y + r(0.2 * h);
        break;
    default: {
        l = X, t = Y - r(0.7 * h), rt = X + r(0.9 * w), b = Y + r(0.3 * h);
        // For other angles the click is moved instead of the box. With bAngle at 30 degrees, a
        // click 87 pixels right of and 50 above the anchor lands 100 to its right and level with
        // it.
        const double bAngle = drawing.halfPi - convertAngleToRadians(e.textAngle(), drawing.angleUnit);
        const double dx = px - X, dy = Y - py;
        px = X + r(dy * std::sin(bAngle) + dx * std::cos(bAngle));
        py = Y + r(dy * std::cos(bAngle) - dx * std::sin(bAngle));
        break;
    }
    }
    return (l <= px && px < rt && t <= py && py < b) ? 1 : 0;
}

namespace {
bool pickMesh(const point3& p, const meshGrid& m) {
    // Capping both counts keeps the loops within kMaxMeshSize nodes each way. A mesh needs two
    // nodes in both directions before it has lines to hit.
    const int cols = std::min<int>(m.columns, kMaxMeshSize), rows = std::min<int>(m.rows, kMaxMeshSize);
    if (cols <= 1 || rows <= 1) return false;
    for (int r = 0; r < rows; ++r)
        for (int c = 1; c < cols; ++c)
            if (pickSegment(p, m.nodeX(c - 1, r), m.nodeY(c - 1, r), m.nodeX(c, r), m.nodeY(c, r)))
                return true;
    for (int c = 0; c < cols; ++c)
        for (int r = 1; r < rows; ++r)
            if (pickSegment(p, m.nodeX(c, r - 1), m.nodeY(c, r - 1), m.nodeX(c, r), m.nodeY(c, r)))
                return true;
    return false;
}
} // namespace

// A hit also changes the selection: the mesh replaces whatever was selected. The origin mesh is
// tried first and wins where the two overlap; a miss leaves the selection untouched.
int pickMeshLine(const point3& p) {
    int kind = 0;
    if (pickMesh(p, attachState.originMesh))
        kind = SelectionKind::originMesh;
    else if (pickMesh(p, attachState.destinationMesh))
        kind = SelectionKind::destinationMesh;
    if (!kind) return 0;
    interaction.selectionActive = 1;
    interaction.selectionKind = kind;
    interaction.multipleSelection = 0;
    return 1;
}

namespace {
// Cheap rejections that every hit of the full tests passes, so that a pick over the whole store
// costs little more than reading it.
inline bool outsideBox(const point3& p, double x1, double y1, double x2, double y2, double margin) {
    // Points exactly on the margin stay in, leaving borderline cases to the full test.
    return p.x < std::min(x1, x2) - margin || p.x > std::max(x1, x2) + margin ||
           p.y < std::min(y1, y2) - margin || p.y > std::max(y1, y2) + margin;
}
} // namespace

int32_t findElementNear(const point3& p, double tolerance, bool highest,
                        const std::function<bool(int32_t)>& test) {
    // The count is capped by the list's real size so that no test reads past its end.
    const int32_t last =
        std::min<int32_t>(drawing.elementCount, static_cast<int32_t>(drawing.elementList.size()));
    std::vector<int32_t> near;
    const double z = viewState.zoomScale > 0 ? viewState.zoomScale : 1;
    // The tests compare in their own order of operations; a little slack keeps every hit inside.
    const double slack = 1e-9 * (std::fabs(p.x) + std::fabs(p.y) + std::fabs(tolerance) + 1);
    const bool usable = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(tolerance) &&
                        std::isfinite(z) && std::isfinite(viewState.textScale);
    // Text reach is found in pixels and divided by the zoom to get sheet units: extent 200 at text
    // scale 0.5 gives 103 pixels, or 51.5 units at zoom 2.
    const bool indexed = usable && drawingCandidates(
                                       p.x, p.y, p.x, p.y, std::fabs(tolerance) * (1 + 1e-9) + slack,
                                       [&](const ElementIndex::TextLimits& limits) {
                                           // pickElement's reach: the text's extents in pixels, and two more.
                                           const double reach =
                                               limits.extent * std::fabs(viewState.textScale) + 3;
                                           return reach / z * (1 + 1e-9) + slack;
                                       },
                                       near);
    // The scan may call test from several threads at once, so test must only read shared state.
    if (!indexed) return findInRange(3, last, highest, test);
    // The first match is the answer only because the candidates are in ascending order; they are
    // walked from the end for the highest number.
    if (highest) {
        for (auto it = near.rbegin(); it != near.rend(); ++it)
            if (*it <= last && test(*it)) return *it;
    } else {
        for (const int32_t k : near)
            if (k <= last && test(k)) return k;
    }
    return 0;
}

// k is not checked here, so callers must pass a number within the store.
bool pickElement(const point3& p, int32_t k) {
    const elemento& e = std::as_const(drawing.elementList)[static_cast<size_t>(k - 1)];
    const double t = viewState.pickTolerance;
    switch (e.type()) {
    case typeSegment:
        if (outsideBox(p, e.x(), e.y(), e.x2(), e.y2(), t)) return false;
        return pickSegment(p, e.x(), e.y(), e.x2(), e.y2());
    case typeMarker:
        return std::fabs(e.x() - p.x) < viewState.pickTolerance &&
               std::fabs(e.y() - p.y) < viewState.pickTolerance;
    case typePolygonVertex: {
        // A vertex record stands for the edge from the record before it, so a hit on an edge
        // yields the number of its end vertex. Record 3 has no usable predecessor.
        if (k <= 3) return false;
        const elemento& prev = std::as_const(drawing.elementList)[static_cast<size_t>(k - 2)];
        if (outsideBox(p, prev.x(), prev.y(), e.x(), e.y(), t)) return false;
        return pickSegment(p, prev.x(), prev.y(), e.x(), e.y());
    }
    case typeText: {
        if (!drawing.layerSettings.textsVisible) return false;
        // Every tested rectangle lies within the text's width plus height of its anchor, in pixels.
        const double reach =
            (std::abs(e.i16(off::extentCx)) + std::abs(e.i16(off::extentCy))) * viewState.textScale + 2;
        const double z = viewState.zoomScale > 0 ? viewState.zoomScale : 1;
        // Sheet distance times zoom gives pixels, the unit of reach. Extents 60 and 20 at text
        // scale 1 give a reach of 82, so at zoom 2 anything over 41.5 units away is dropped.
        if (std::fabs(p.x - e.anchorX()) * z > reach + 1 || std::fabs(p.y - e.anchorY()) * z > reach + 1)
            return false;
        return pickText(p, k);
    }
    case typeMetafile:
    case typeBitmap:
        return pickPictureBox(p, e.x(), e.y(), e.x() + e.f64(off::pictureWidth),
                              e.y() + e.f64(off::pictureHeight));
    case typeCircle:
    case typeArc:
        if (std::fabs(p.x - e.x()) > std::fabs(e.radius()) + t ||
            std::fabs(p.y - e.y()) > std::fabs(e.radius()) + t)
            return false;
        if (e.type() == typeCircle) return pickCircle(p, e.x(), e.y(), e.radius());
        return pickArc(p, e.x(), e.y(), e.radius(), e.f64(off::startAngle), e.f64(off::sweepAngle));
    default:
        return false;
    }
}
