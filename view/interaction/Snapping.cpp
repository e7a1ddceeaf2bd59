/*
 * Moves a clicked sheet point onto the first stored element point within tolerance, reporting the
 * hit through the return value, the coordinates and the cursor shape.
 */
#include "Snapping.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "PickTests.h"
#include "State.h"

bool snapToExistingPoint(double& x, double& y, double& z) {
    z = drawing.currentZ;
    if (!interaction.snapToPoints) return false;
    const double rx = drawing.snapToGrid ? drawing.unsnappedPoint.x : x;
    const double ry = drawing.snapToGrid ? drawing.unsnappedPoint.y : y;
    const double t = viewState.gripTolerance;
    const elemento* records = std::as_const(drawing.elementList).data();

    // The reach is a square, not a circle: with t = 5 an offset of (4, 4) hits, though its
    // distance is about 5.66.
    auto near = [&](double px, double py) { return std::fabs(px - rx) < t && std::fabs(py - ry) < t; };
    // Which point of element k the cursor is near: 1 its first point, 2 a segment's end, 0 none.
    auto nearPoint = [&](int32_t k) -> int {
        const elemento& e = records[k - 1];
        switch (e.type()) {
        case typeSegment:
            if (near(e.x(), e.y())) return 1;
            return near(e.x2(), e.y2()) ? 2 : 0;
        case typeMarker:
        case typePolygonHeader:
        case typePolygonVertex:
            return near(e.x(), e.y()) ? 1 : 0;
        default:
            return 0;
        }
    };
    // The first point in the store wins, not the nearest.
    const int32_t k =
        findElementNear(point3{rx, ry, 0}, t, false, [&](int32_t n) { return nearPoint(n) != 0; });
    // Element numbers start at 1, so 0 means no hit; x and y then stay as they were.
    if (k) {
        const elemento& e = records[k - 1];
        // A segment's start is tested first, so it wins when both ends are in reach.
        const bool end = nearPoint(k) == 2;
        x = end ? e.x2() : e.x();
        y = end ? e.y2() : e.y();
        if (interaction.snapToZ) z = end ? e.z2() : e.z();
        interaction.cursorResource = interaction.snapToZ ? CursorId::snappedWithZ : CursorId::snapped;
        return true;
    }
    return false;
}
