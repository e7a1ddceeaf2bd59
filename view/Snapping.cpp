/*
 * Pulls a point onto a segment end, marker or polygon vertex within the grip tolerance and reports
 * whether it did. It scans the element list from the front and takes the first match, which need
 * not be the nearest. On a miss x and y keep their values, while z becomes the current Z on every
 * call unless a hit supplies its own.
 */
#include "Snapping.h"

#include <algorithm>
#include <cmath>

#include "State.h"

bool snapToExistingPoint(double& x, double& y, double& z) {
    z = drawing.currentZ;
    if (!interaction.snapToPoints) return false;
    const double rx = drawing.snapToGrid ? drawing.unsnappedPoint.x : x;
    const double ry = drawing.snapToGrid ? drawing.unsnappedPoint.y : y;
    const double t = viewState.gripTolerance;
    const int32_t count = std::min<int32_t>(drawing.elementCount, static_cast<int32_t>(drawing.elementList.size()));
    const elemento* records = drawing.elementList.data();

    // Strict on both axes, so the catch area is a square without its edge: with t = 5, an offset
    // of (4, 4) hits and (5, 0) misses.
    auto near = [&](double px, double py) { return std::fabs(px - rx) < t && std::fabs(py - ry) < t; };
    // k is 1-based, and the first two records are never candidates.
    for (int32_t k = 3; k <= count; ++k) {
        const elemento& e = records[k - 1];
        double hx = 0, hy = 0, hz = 0;
        bool hit = false;
        switch (e.type()) {
        case typeSegment:
            if (near(e.x(), e.y())) {
                hx = e.x(), hy = e.y(), hz = e.z();
                hit = true;
            } else if (near(e.x2(), e.y2())) {
                hx = e.x2(), hy = e.y2(), hz = e.z2();
                hit = true;
            }
            break;
        case typeMarker:
        case typePolygonHeader:
        case typePolygonVertex:
            if (near(e.x(), e.y())) {
                hx = e.x(), hy = e.y(), hz = e.z();
                hit = true;
            }
            break;
        default:
            break;
        }
        if (!hit) continue;
        x = hx;
        y = hy;
        if (interaction.snapToZ) z = hz;
        interaction.cursorResource = interaction.snapToZ ? 179 : 180;
        return true;
    }
    return false;
}
