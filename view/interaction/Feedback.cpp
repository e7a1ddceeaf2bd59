/*
 * Puts inverted strokes on the canvas, remembers them by slot and builds such strokes from sheet
 * figures. Inverting twice restores the pixels, so hide, and show through it, erase by replaying
 * what the slot holds. A full repaint breaks that pairing: wiped sets the strokes aside,
 * restoreFeedbackAfterRepaint brings the feedback back, and endWipe closes the cycle.
 */
#include "Feedback.h"

#include <algorithm>
#include <cmath>

#include "Conversions.h"
#include "Geometry.h"
#include "InteractionSession.h"
#include "Selection.h"
#include "State.h"
#include "Tracking.h"

void FeedbackLayer::show(FeedbackSlot slot, XorStrokes strokes, FeedbackCanvas& dc) {
    // Has to come before the slot is overwritten: the old strokes are the only record of what to
    // erase. An empty list therefore just hides the slot.
    hide(slot, dc);
    for (const XorStroke& s : strokes)
        dc.xorStroke(s);
    slots_[index(slot)] = std::move(strokes);
}

void FeedbackLayer::hide(FeedbackSlot slot, FeedbackCanvas& dc) {
    XorStrokes& shown = slots_[index(slot)];
    for (const XorStroke& s : shown)
        dc.xorStroke(s);
    shown.clear();
}

void FeedbackLayer::wiped() {
    for (size_t i = 0; i < slots_.size(); ++i) {
        // A second wipe before the restore must not lose what the first one kept, so an empty slot
        // then leaves the saved strokes alone. On the first wipe empty slots are moved too, which
        // clears leftovers of an earlier cycle.
        if (!slots_[i].empty() || !wiped_) wipedSlots_[i] = std::move(slots_[i]);
        slots_[i].clear();
    }
    wipedSlots_[index(FeedbackSlot::Highlight)].clear();
    wiped_ = true;
}

XorStrokes FeedbackLayer::takeWiped(FeedbackSlot slot) {
    XorStrokes s = std::move(wipedSlots_[index(slot)]);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    wipedSlots_[index(slot)].clear();
    return s;
}

void restoreFeedbackAfterRepaint(InteractionSession& session, FeedbackCanvas& dc) {
    FeedbackLayer& f = session.feedback;
    if (!f.surfaceWiped()) f.wiped();
    // Only whether these two were showing matters; their old strokes are dropped and new ones
    // computed.
    const bool cross = !f.takeWiped(FeedbackSlot::Cross).empty();
    const bool rubber = !f.takeWiped(FeedbackSlot::Rubber).empty();
    // The cross and the rubber band follow the current zoom and scroll.
    if (cross) {
        const point3& at = interaction.currentPoint;
        if (interaction.inputMode == InputMode::windowSelection)
            drawSmallCrossXor(session, at.x, at.y, dc);
        else
            drawCrossXor(session, at.x, at.y, dc);
    }
    if (rubber) {
        // A kind of 0 means no band belongs to the present state, and it stays off.
        if (const int kind = activeRubberKind()) showRubberBand(session, kind, dc);
    }
    for (FeedbackSlot slot : {FeedbackSlot::MoveOutline, FeedbackSlot::MoveMarker, FeedbackSlot::Window})
        if (XorStrokes s = f.takeWiped(slot); !s.empty()) f.show(slot, std::move(s), dc);
    // The rendering may have drawn the highlight already, and inverting it a second time would
    // erase it.
    if (!f.shown(FeedbackSlot::Highlight)) showSelectionXor(session, dc);
    f.endWipe();
}

XorStroke pixelLine(PixelPoint a, PixelPoint b) {
    XorStroke s;
    s.kind = XorStroke::Line;
    s.points = {a, b};
    return s;
}

namespace {
PixelPoint toPixel(double x, double y) {
    return {sheetToScreenX(x), sheetToScreenY(y)};
}

XorStroke wide(std::vector<PixelPoint> points, int32_t width, int32_t pattern, bool closed) {
    XorStroke s;
    s.kind = XorStroke::Polyline;
    s.width = std::max<int32_t>(1, width);
    s.pattern = pattern;
    s.closed = closed;
    s.points = std::move(points);
    return s;
}

// Pixel centre and radius of a circle as the renderer takes them: from the pixel bounding box.
bool pixelCircle(double cx, double cy, double r, double& pcx, double& pcy, int32_t& pr) {
    // Written as a negated test so that a NaN radius is refused too.
    if (!(r > 0) || !std::isfinite(r) || !std::isfinite(cx) || !std::isfinite(cy)) return false;
    const int32_t l = sheetToScreenX(cx - r), t = sheetToScreenY(cy - r);
    const int32_t rr = sheetToScreenX(cx + r), b = sheetToScreenY(cy + r);
    pcx = (static_cast<double>(l) + rr) / 2;
    pcy = (static_cast<double>(t) + b) / 2;
    // Integer division drops the half pixel, while the centre keeps it: edges at 10 and 31 give
    // centre 20.5 and radius 10.
    pr = (rr - l) / 2;
    return pr > 0;
}

// Two points per pixel of radius, within limits: radius 100 gives 300, 200 gives 400 and 500 gives
// 600.
int32_t circlePointCount(int32_t radius) {
    return std::clamp(2 * radius, 300, 600);
}
} // namespace

XorStrokes sheetLineStroke(double x1, double y1, double x2, double y2, int32_t width, int32_t pattern) {
    const PixelPoint a = toPixel(x1, y1), b = toPixel(x2, y2);
    // Compared in pixels, so a short segment whose ends share a pixel gives no stroke at this
    // zoom.
    if (a == b) return {};
    return {wide({a, b}, width, pattern, false)};
}

XorStrokes sheetCircleStroke(double cx, double cy, double r, int32_t width, int32_t pattern) {
    double pcx = 0, pcy = 0;
    int32_t pr = 0;
    if (!pixelCircle(cx, cy, r, pcx, pcy, pr)) return {};
    const int32_t n = circlePointCount(pr);
    std::vector<PixelPoint> pts;
    pts.reserve(static_cast<size_t>(n));
    // Counting from 1 to n puts the last point at the full turn, and closing the path joins it to
    // the first; starting at 0 as well would double a point.
    for (int32_t k = 1; k <= n; ++k) {
        const double a = k * drawing.twoPi / n;
        pts.push_back(
            {static_cast<int32_t>(pcx + pr * std::cos(a)), static_cast<int32_t>(pcy + pr * std::sin(a))});
    }
    return {wide(std::move(pts), width, pattern, true)};
}

XorStrokes sheetArcStroke(double cx, double cy, double r, double startDeg, double sweepDeg, int32_t width,
                          int32_t pattern) {
    double pcx = 0, pcy = 0;
    int32_t pr = 0;
    if (!pixelCircle(cx, cy, r, pcx, pcy, pr) || !std::isfinite(startDeg) || !std::isfinite(sweepDeg))
        return {};
    if (sweepDeg == 0) return {};
    const int32_t n = circlePointCount(pr);
    const double a0 = convertAngleToRadians(startDeg, 1);
    const double a1 = convertAngleToRadians(startDeg + sweepDeg, 1);
    const double step = (a1 - a0) / n;
    std::vector<PixelPoint> pts;
    pts.reserve(static_cast<size_t>(n) + 1);
    // Unlike the circle, the path stays open: n steps need n + 1 points to include both ends.
    for (int32_t k = 0; k <= n; ++k) {
        double px = 0, py = 0;
        computePolarPoint(pcx, pcy, a0 + k * step, pr, px, py, drawing.angleDirection);
        pts.push_back({static_cast<int32_t>(px), static_cast<int32_t>(py)});
    }
    return {wide(std::move(pts), width, pattern, false)};
}
