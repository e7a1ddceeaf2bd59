/*
 * Turns the client size, the sheet and the elements into one scale, zoomScale, and keeps the
 * scroll values, tolerances and scroll extents in step with it. The zoom functions pass their
 * scale through takeScale, set the scroll values where needed and then call updateZoomDependents;
 * zoomToWindow and setZoom end by asking the frame to lay out again. computeExtents borrows the
 * shared selection box to gather its bounds and gives it back afterwards. The readout functions
 * turn the current point into a line of text with world coordinates, distance and angle.
 */
#include "Zoom.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Conversions.h"
#include "ElementIndex.h"
#include "RenderWorkers.h"
#include "Renderer.h"
#include "State.h"
#include "TextRender.h"
#include "ViewInput.h"

// The seam is built at the first call, so it is ready for its users whatever the order of static
// initialization.
platform::Seam<ViewFrame>& viewFrame() {
    static platform::Seam<ViewFrame> seam;
    return seam;
}

int32_t viewClientWidth() {
    return viewState.viewClientRight - viewState.viewClientLeft;
}
int32_t viewClientHeight() {
    return viewState.viewClientBottom - viewState.viewClientTop;
}

namespace {

// A scale is taken only when it is usable: a client area of 15 pixels or less, or an empty fit box,
// would give zero, a negative or an infinite scale, and the tolerances divide by it.
void takeScale(double scale) {
    // A refused scale leaves zoomScale as it was, and callers that divide it by the previous scale
    // then get a ratio of 1. A scale that is too large is cut instead: zooming in from 40 asks for
    // 80 and gets 64.
    if (!std::isfinite(scale) || scale <= 0) return;
    viewState.zoomScale = std::min(scale, kMaxZoomScale);
}

// The smaller ratio lets the whole box fit: 800 by 600 pixels for a box of 400 by 200 gives 2 and
// 3, and 2 is taken.
double smallerRatio(double w, double h, double fitW, double fitH) {
    const double rx = w / fitW, ry = h / fitH;
    return rx < ry ? rx : ry; // on a tie the height ratio (the same value)
}

} // namespace

// Has to run after zoomScale changes. The tolerances are in sheet units, so dividing by the scale
// keeps them at 10 and 4 pixels on the screen: at scale 2 they are 5 and 2 units.
void updateZoomDependents() {
    const double z = viewState.zoomScale;
    viewState.gripTolerance = 10 / z;
    viewState.pickTolerance = 4 / z;
    viewState.textScale = 3.527777778 * z;
    // The margins are added after scaling, so they stay the same number of pixels at every zoom: a
    // sheet 1000 wide at scale 0.5 gives 570.
    viewState.scrollExtentX = roundToInt(drawing.sheetWidth * z) + 70;
    viewState.scrollExtentY = roundToInt(drawing.sheetHeight * z) + 50;
}

// This fit is bounded by kMaxZoomScale alone, not by kFitZoomCap, and it leaves the scroll values
// untouched.
void initialZoom() {
    takeScale(
        smallerRatio(viewClientWidth() - 15, viewClientHeight() - 15, drawing.fitWidth, drawing.fitHeight));
    updateZoomDependents();
    viewState.selectionHighlightSuppressed = 0;
}

void zoomToWindow(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    const double previous = viewState.zoomScale;
    // The window is given relative to the client area, so adding its corner moves the scroll
    // values to that corner, still in pixels of the old scale.
    viewState.scrollPositionX += left;
    viewState.scrollPositionY += top;
    viewState.scrollOriginX += left;
    viewState.scrollOriginY += top;
    // Has to come before the rescaling below: the scroll origin still counts pixels of the old
    // scale here, so dividing by previous gives sheet units.
    if (!viewState.referenceOriginFixed) {
        viewState.referenceOrigin = {static_cast<double>(roundToInt(viewState.scrollOriginX / previous)),
                                     static_cast<double>(roundToInt(viewState.scrollOriginY / previous))};
    }
    const double w = right - left, h = bottom - top;
    // A window of 200 by 150 in a client of 800 by 600 gives factor 4: scale 0.5 becomes 2, and
    // the scroll values grow fourfold.
    double factor = std::min(viewClientWidth() / w, viewClientHeight() / h);
    double scale = previous * factor;
    if (!(scale <= kFitZoomCap)) scale = kFitZoomCap; // also a zero-sized window (infinite or NaN factor)
    takeScale(scale);
    // Rescale the scroll values so the window's top-left corner becomes the view's top-left.
    const double ratio = viewState.zoomScale / previous;
    // The ratio comes from the scale really taken, not from factor, so the corner also lands right
    // when the scale was capped.
    viewState.scrollOriginX = roundToInt(viewState.scrollOriginX * ratio);
    viewState.scrollOriginY = roundToInt(viewState.scrollOriginY * ratio);
    viewState.scrollPositionX = roundToInt(viewState.scrollPositionX * ratio);
    viewState.scrollPositionY = roundToInt(viewState.scrollPositionY * ratio);
    updateZoomDependents();
    viewFrame()->relayoutAfterZoom();
}

// The frame is not told here; setZoom does that once this returns.
void zoomToExtents() {
    double maxX, maxY, minX, minY, width, height;
    computeExtents(maxX, maxY, minX, minY, width, height);
    double scale = smallerRatio(viewClientWidth() - 15, viewClientHeight() - 15, width, height);
    if (scale > kFitZoomCap) scale = kFitZoomCap;
    takeScale(scale);
    const double z = viewState.zoomScale;
    // The box corner goes 7 pixels inside the view's corner, about half of the 15 held back for
    // the fit, so a margin remains on both sides. A minX of 0 gives position -7.
    viewState.scrollPositionX = roundToInt(minX * z) - 7;
    viewState.scrollPositionY = roundToInt(minY * z) - 7;
    viewState.scrollOriginX = viewState.scrollPositionX;
    viewState.scrollOriginY = viewState.scrollPositionY;
    updateZoomDependents();
}

void setZoom(int mode) {
    if (mode == 0 || viewState.zoomLocked) return;
    const double previous = viewState.zoomScale;
    const int32_t w = viewClientWidth(), h = viewClientHeight();
    // The fit subtracts 15 pixels, so a smaller client has no usable scale. The request is then
    // only remembered in the flag, which the next call to get past the first test sets anew.
    viewState.extentsZoomPending = mode == ViewMode::zoomAll && (w <= 15 || h <= 15);
    if (viewState.extentsZoomPending) return;
    point3 centre{};
    // The range test relies on the modes from normal to zoomOut having consecutive values.
    const bool keepCentre = mode >= ViewMode::normal && mode <= ViewMode::zoomOut;
    // Taken before the scale changes: this is the sheet point now in the middle, which the end of
    // the function puts back there.
    if (keepCentre) centre = screenToSheet(w / 2, h / 2);
    // The scale at which one inch of sheet units covers 72 pixels.
    const double normal = 72.0 / drawing.sheetUnitsPerInch;
    switch (mode) {
    case ViewMode::sheet:
        takeScale(smallerRatio(w - 15, h - 15, drawing.sheetWidthCm * 100, drawing.sheetHeightCm * 100));
        viewState.scrollPositionX = viewState.scrollPositionY = 0;
        viewState.scrollOriginX = viewState.scrollOriginY = 0;
        break;
    case ViewMode::normal:
        takeScale(normal);
        break;
    case ViewMode::normalTimes2:
        takeScale(normal * 2);
        break;
    case ViewMode::normalTimes4:
        takeScale(normal * 4);
        break;
    case ViewMode::normalHalf:
        takeScale(normal / 2);
        break;
    case ViewMode::normalQuarter:
        takeScale(normal / 4);
        break;
    case ViewMode::zoomIn:
        takeScale(previous * 2);
        break;
    case ViewMode::zoomOut:
        takeScale(previous / 2);
        break;
    case ViewMode::zoomWindow:
        break; // the window comes from the selection drag: zoomToWindow
    case ViewMode::zoomAll:
        zoomToExtents();
        break;
    default:
        return;
    }
    // zoomToExtents has already set scroll values for the new scale, and scaling them twice would
    // shift the view. The zeros of the sheet mode are not changed by the ratio.
    if (mode != 11 && mode != 10) {
        const double ratio = viewState.zoomScale / previous;
        viewState.scrollOriginX = roundToInt(viewState.scrollOriginX * ratio);
        viewState.scrollOriginY = roundToInt(viewState.scrollOriginY * ratio);
        viewState.scrollPositionX = roundToInt(viewState.scrollPositionX * ratio);
        viewState.scrollPositionY = roundToInt(viewState.scrollPositionY * ratio);
    }
    // Replaces the values scaled just above. With the centre at 500, a new scale of 2 and a width
    // of 800, the origin becomes 1000 - 400 = 600.
    if (keepCentre) {
        viewState.scrollOriginX = roundToInt(centre.x * viewState.zoomScale) - w / 2;
        viewState.scrollOriginY = roundToInt(centre.y * viewState.zoomScale) - h / 2;
        viewState.scrollPositionX = viewState.scrollOriginX;
        viewState.scrollPositionY = viewState.scrollOriginY;
    }
    updateZoomDependents();
    viewFrame()->relayoutAfterZoom();
}

// The four tests are independent because the first point put into an inside-out box has to set
// both its minimum and its maximum. A NaN fails each comparison and changes nothing.
void extendBoundingBox(double x, double y) {
    double* b = interaction.selectionBox;
    if (x < b[0]) b[0] = x;
    if (y < b[1]) b[1] = y;
    if (x > b[2]) b[2] = x;
    if (y > b[3]) b[3] = y;
}

void computeExtents(double& maxX, double& maxY, double& minX, double& minY, double& width, double& height) {
    // The box is shared with the selection, so its content is kept here and put back by the last
    // line; a return in between would lose it.
    double saved[4];
    std::copy(std::begin(interaction.selectionBox), std::end(interaction.selectionBox), saved);
    double* b = interaction.selectionBox;
    b[0] = b[1] = 1e99;
    b[2] = b[3] = -1e99;
    extendBoundingBox(0, 0);
    extendBoundingBox(drawing.sheetWidth, drawing.sheetHeight);

    const layerSettingsBlock& ls = drawing.layerSettings;
    // The smaller of the two bounds the loops, so a count larger than the list cannot lead past
    // its end.
    const int32_t count = std::min<int64_t>(drawing.elementCount, drawing.elementList.size());
    auto extendByElement = [&](int32_t k) {
        const elemento& e = std::as_const(drawing.elementList)[k - 1];
        // The renderer's own layer test, so the box holds exactly what it draws.
        if (!elementLayerShown(e)) return;
        switch (e.type()) {
        case typeSegment:
            extendBoundingBox(e.x(), e.y());
            extendBoundingBox(e.x2(), e.y2());
            break;
        case typeMarker:
            extendBoundingBox(e.x(), e.y());
            break;
        case typePolygonHeader: {
            extendBoundingBox(e.x(), e.y());
            const int32_t vc = std::max<int32_t>(0, e.vertexCount());
            // The vertex count comes from the record, so the run is bounded further: a negative
            // count means none, and the run stops at the last element or at the first record that
            // is not a vertex. The 64-bit sum cannot overflow.
            for (int32_t v = k + 1; v <= std::min<int64_t>(count, int64_t(k) + vc); ++v) {
                const elemento& ve = std::as_const(drawing.elementList)[v - 1];
                if (ve.type() != typePolygonVertex) break;
                extendBoundingBox(ve.x(), ve.y());
            }
            break;
        }
        case typeText:
            if (ls.textsVisible) computeTextFrame(e);
            break;
        case typeMetafile:
        case typeBitmap:
            extendBoundingBox(e.x(), e.y());
            extendBoundingBox(e.x() + e.f64(off::pictureWidth), e.y() + e.f64(off::pictureHeight));
            break;
        case typeCircle:
        case typeArc:
            // An arc counts with its whole circle, so the box may reach beyond the part that is
            // drawn.
            extendBoundingBox(e.x() - e.radius(), e.y() - e.radius());
            extendBoundingBox(e.x() + e.radius(), e.y() + e.radius());
            break;
        default:
            break;
        }
    };
    // Only elements that may reach past the box found so far can change it: the spatial index names
    // them. What an element adds is its index box (a polygon's header box holds its vertices), or
    // for a text its frame, which lies within its width plus height, scaled to the sheet, of its
    // anchor. Elements are taken in another order than by number; the box is the same.
    const double textScale = std::fabs(viewState.textScale / viewState.zoomScale);
    ElementIndex::Box inside;
    // Run after each element, so that inside keeps up with the growing box.
    auto takeBox = [&] { inside = {b[0], b[1], b[2], b[3]}; };
    takeBox();
    const IndexWorkers workers = renderIndexWorkers();
    // The finite test comes first, so a useless text scale skips the index and leads to the full
    // scan below.
    const bool indexed =
        std::isfinite(textScale) && drawingElementsReachingOutside(
                                        inside, 0,
                                        [&](const ElementIndex::TextLimits& limits) {
                                            // The small relative and absolute allowance keeps
                                            // rounding from leaving out a text that just reaches
                                            // past the box.
                                            return limits.extent * textScale * (1 + 1e-9) + 1e-9;
                                        },
                                        [&](int32_t k) {
                                            extendByElement(k);
                                            takeBox();
                                        },
                                        &workers);
    if (!indexed)
        for (int32_t k = 3; k <= count; ++k)
            extendByElement(k);
    // A non-finite coordinate from a file must not make the extents useless.
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(b[i])) b[i] = i < 2 ? 0 : (i == 2 ? drawing.sheetWidth : drawing.sheetHeight);
    minX = b[0];
    minY = b[1];
    maxX = b[2];
    maxY = b[3];
    width = maxX - minX;
    height = maxY - minY;
    std::copy(saved, saved + 4, interaction.selectionBox);
}

void applyHorizontalScroll(int32_t position) {
    viewState.scrollPositionX = position;
    viewState.scrollOriginX = position;
}
void applyVerticalScroll(int32_t position) {
    viewState.scrollPositionY = position;
    viewState.scrollOriginY = position;
}

namespace {
std::string rightAligned(double v, size_t width) {
    std::string s = formatWithDecimals(v, 2);
    // Longer text is kept whole, so a large value pushes the later columns to the right instead of
    // losing digits. Five characters at width 10 get five blanks.
    if (s.size() < width) s.insert(0, std::min<size_t>(width - s.size(), 24), ' ');
    return s;
}
} // namespace

std::string formatReadout(double X, double Y, double Z, double D, double A) {
    return "X:" + rightAligned(X, 10) + "  Y:" + rightAligned(Y, 10) + "  Z:" + rightAligned(Z, 7) +
           "  D:" + rightAligned(D, 8) + "  A:" + rightAligned(A, 6);
}

std::string cursorReadout() {
    const point3& p = interaction.currentPoint;
    double X = 0, Y = 0;
    sheetPointToWorld(p.x, p.y, X, Y);
    const double Z = drawing.currentZ;
    double D = 0, A = 0;
    computeAngleAndDistance(interaction.lastTypedVertex.x, interaction.lastTypedVertex.y, p.x, p.y, D, A,
                            drawing.angleDirection);
    // Subtracting from half a turn can go below zero, and one full turn brings it back: 270
    // degrees gives -90, then 270. One addition is enough for an angle of up to a full turn.
    A = drawing.piValue - A;
    if (A < 0) A += drawing.twoPi;
    A = convertRadiansToAngle(A, drawing.angleUnit);
    // The order matters: this conversion starts from the drawing's angle unit, which the line
    // above has just produced.
    if (drawing.angleSystem == 1) A = convertAngleToDegrees(A, drawing.angleUnit);
    interaction.cursorWorld = {X, Y, Z};
    return formatReadout(X, Y, Z, D, A);
}
