/*
 * Hatches one polygon by scan conversion in a rotated frame. Vertices are turned so that the hatch
 * lines become lines of constant v, each line is cut against the polygon's edges, and the sorted
 * crossings are joined in pairs and turned back for drawing. A second pass a quarter turn further
 * gives the cross hatching. Work is limited to the lines that can show in the clip box.
 */
#include "Hatching.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "Conversions.h"
#include "Renderer.h"
#include "State.h"
#include "qt/DeviceContext.h"

using namespace platform;

void drawHatching(int32_t header, uint32_t color, DeviceContext& dc) {
    const int32_t count = std::min<int64_t>(drawing.elementCount, drawing.elementList.size());
    if (header < 1 || header > count) return;
    const elemento& h = std::as_const(drawing.elementList)[header - 1];
    const double d = h.f64(off::hatchSpacing) * 100;
    // A zero, negative or non-finite spacing from a file would never advance.
    if (!(d > 0) || !std::isfinite(d)) return;
    // The vertices are the consecutive elements from the header, itself the first vertex, to this
    // one.
    const int32_t last = polygonLastVertex(header);
    const int n = last - header + 1;
    if (n < 2) return;

    const DcPen pen = dc.selectPen(cosmeticPen(color));
    // The clip box in sheet units: scan lines outside it cannot show.
    const QRect clip = dc.clipBox();
    const point3 c0 = screenToSheet(clip.left() - 1, clip.top() - 1);
    const point3 c1 = screenToSheet(clip.right() + 2, clip.bottom() + 2);

    // The extra slot repeats the first vertex, so edge k to k + 1 also closes the polygon.
    std::vector<double> U(n + 1), V(n + 1);
    std::vector<double> crossings;
    double a = h.f64(off::hatchAngle) + 1.570796327;
    const int passes = h.u32(off::crossHatched) ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass, a += 1.570796327) {
        const double s = std::sin(a), c = std::cos(a);
        double vmin = 1e30, vmax = -1e30;
        for (int k = 0; k < n; ++k) {
            const elemento& e = std::as_const(drawing.elementList)[header - 1 + k];
            U[k] = e.x() * c + e.y() * s;
            V[k] = -e.x() * s + e.y() * c;
            vmin = std::min(vmin, V[k]);
            vmax = std::max(vmax, V[k]);
        }
        U[n] = U[0];
        V[n] = V[0];
        if (!std::isfinite(vmin) || !std::isfinite(vmax)) continue;
        // Gives up this pass only; a crossed set is still measured on its own extent.
        if ((vmax - vmin) / d > kMaxHatchLines) continue;
        // The visible band of v: the clip box's corners in the rotated frame.
        double cmin = 1e300, cmax = -1e300;
        for (double x : {c0.x, c1.x})
            for (double y : {c0.y, c1.y}) {
                const double v = -x * s + y * c;
                cmin = std::min(cmin, v);
                cmax = std::max(cmax, v);
            }
        // Lines are anchored at the rotated frame's origin: v = i * d, from trunc(vmin / d - 0.5).
        double i = std::trunc(vmin / d - 0.5);
        // Skips lines below the view but keeps i whole, so the pattern stays put when scrolling:
        // with d = 10 and cmin = 1234, i starts at 122.
        if (cmin > vmin) i = std::max(i, std::floor(cmin / d) - 1);
        const double vend = std::min(vmax, cmax + d);
        if ((vend - i * d) / d * n > double(kMaxHatchWork)) continue;
        // The counter ends the loop even where i is so large that adding 1 no longer changes it.
        for (int64_t lines = 0; lines <= kMaxHatchLines + 2; ++lines, i += 1) {
            const double v = i * d;
            if (v > vend) break;
            crossings.clear();
            for (int k = 0; k < n; ++k) {
                const double lo = std::min(V[k], V[k + 1]), hi = std::max(V[k], V[k + 1]);
                // An edge parallel to the hatching is skipped, as the interpolation would divide
                // by zero.
                if (!(lo <= v && v <= hi) || V[k] == V[k + 1]) continue;
                const double u = U[k] - (U[k] - U[k + 1]) * (V[k] - v) / (V[k] - V[k + 1]);
                // Descending order; an equal value goes after the ones already there.
                size_t slot = crossings.size();
                crossings.push_back(u);
                while (slot > 0 && u > crossings[slot - 1]) {
                    crossings[slot] = crossings[slot - 1];
                    --slot;
                }
                crossings[slot] = u;
            }
            // Between pairs lies the outside of a concave polygon: crossings 9, 6, 4, 1 draw 9 to
            // 6 and 4 to 1.
            for (size_t j = 0; j + 1 < crossings.size(); j += 2) {
                const double u1 = crossings[j], u2 = crossings[j + 1];
                dc.moveTo(pixelX(u1 * c - v * s), pixelY(u1 * s + v * c));
                dc.lineTo(pixelX(u2 * c - v * s), pixelY(u2 * s + v * c));
            }
        }
    }
    dc.selectPen(pen);
}
