/*
 * Turns text records into glyphs and frames on a device context. One helper joins a record's face
 * and style to a cell height and an escapement, and drawing, the text run and the reach box all
 * use it, so measuring and painting agree. An element is drawn at its own anchor and, while the
 * modified drawing is visible, once more at the transformed anchor with its own angle and size.
 * The two frame functions work from the extents stored in the record, not from the glyphs.
 */
#include "TextRender.h"

#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <utility>

#include "Conversions.h"
#include "Renderer.h"
#include "State.h"
#include "Zoom.h"
#include "qt/DeviceContext.h"

using namespace platform;

int textEscapement(int angle) {
    switch (angle) {
    case 100:
        return 0;
    case 200:
        return -900;
    case 0:
        return 900;
    case 300:
    case -100:
        return 1800;
    default: {
        // Whole degrees only: 135.7 degrees gives 45.7 after the subtraction, 45 after trunc and
        // so -450. The finite test comes first because casting infinity or NaN to int is
        // undefined.
        const double d = convertAngleToDegrees(angle, drawing.angleUnit);
        if (!std::isfinite(d)) return 0;
        return -10 * static_cast<int>(std::trunc(d - 90));
    }
    }
}

// A negative stored height gives a positive cell: -20 at a textScale of 1.5 and factor 1 makes h =
// -30 and the result 30. Anything that would come out below 2, a positive stored height included,
// becomes 2.
int textCellHeight(const elemento& e, double factor) {
    const double h = e.i16(off::fontHeight) * viewState.textScale * factor;
    return std::max(2, -roundToInt(h));
}

namespace {

// The font a text is drawn in: its record's face and style at a cell height in pixels.
LogFont textFont(const elemento& e, int cell, int16_t angle) {
    const LogFont stored = e.font();
    LogFont font;
    font.height = cell;
    font.width = 0;
    font.escapement = font.orientation = textEscapement(angle);
    font.weight = stored.weight;
    font.italic = stored.italic;
    font.underline = stored.underline;
    font.strikeOut = stored.strikeOut;
    // The character set comes from the drawing's text font, not from the record, so it is common
    // to all texts.
    font.charSet = drawing.textFont.charSet;
    std::copy(std::begin(stored.faceName), std::end(stored.faceName), font.faceName);
    // Ends the name with a zero even if the stored one fills the whole array.
    font.faceName[sizeof font.faceName - 1] = 0;
    return font;
}

} // namespace

// Uses factor 1.0 and the record's own angle, as textElementReach and the first drawTextGlyphs
// call of drawTextElement do. Change all three together, or the run and the box will no longer
// describe what is painted.
platform::TextRun textElementRun(const elemento& e) {
    return {e.text(), textFont(e, textCellHeight(e, 1.0), e.textAngle())};
}

QRect textElementReach(const elemento& e) {
    return textReach(pixelX(e.anchorX()), pixelY(e.anchorY()), e.text(),
                     textFont(e, textCellHeight(e, 1.0), e.textAngle()));
}

void drawTextGlyphs(double anchorX, double anchorY, double factor, int16_t angle, const elemento& e,
                    DeviceContext& dc, bool cull) {
    const int X = pixelX(anchorX), Y = pixelY(anchorY);
    const std::string text = e.text(); // never past the record's 41-byte field
    if (text.empty()) return;
    const int cell = textCellHeight(e, factor);
    if (cull) {
        // However it is turned, the text stays within a circle of its length in cells around the anchor.
        const int64_t reach = int64_t(cell) * (int64_t(text.size()) + 2) + 2;
        // Ten characters in a cell of 20 reach 20 * 12 + 2 = 242 pixels to each side. The sums are
        // made in 64 bits so that a far anchor or a huge cell cannot wrap round and drop a visible
        // text.
        const QRect clip = dc.clipBox();
        if (X + reach < clip.left() || X - reach > clip.right() || Y + reach < clip.top() ||
            Y - reach > clip.bottom())
            return;
    }
    const uint32_t previous = dc.setTextColor(colorOfIndex(e.textColor()));
    dc.textOut(X, Y, text, textFont(e, cell, angle));
    dc.setTextColor(previous);
    dc.moveTo(0, 0);
}

void drawTextElement(int32_t index, DeviceContext& dc, bool cull) {
    // The smaller of the declared count and the real list size bounds the index, so a count ahead
    // of the list cannot lead to a read past its end.
    const int32_t count = std::min<int64_t>(drawing.elementCount, drawing.elementList.size());
    if (index < 1 || index > count) return;
    const elemento& e = std::as_const(drawing.elementList)[index - 1];
    const int mode = dc.setBkMode(BK_TRANSPARENT);
    drawTextGlyphs(e.anchorX(), e.anchorY(), 1.0, e.textAngle(), e, dc, cull);
    if (modifiedDrawingVisible()) {
        double mx, my;
        transformPoint(e.anchorX(), e.anchorY(), mx, my);
        double angle, factor;
        // In mode 0 a single rotation and the scale s describe the change for the whole copy, so
        // both can be applied to the text directly.
        if (attachState.attachMode == 0) {
            const double rotation = renderServices()->attachRotation();
            angle = e.textAngle() + convertRadiansToAngle(rotation, drawing.angleUnit);
            factor = attachState.attachSimilarity.s;
        } else {
            // In the other modes the copy's size and direction are measured: a second point, L
            // away from the anchor along the text, is transformed too. The distance D and
            // direction b between the two images then give the factor and the angle; L = 100 and D
            // = 150 make the copy 1.5 times as large.
            const double L = e.i16(off::extentCx) * 3.527777778;
            double px, py;
            computePolarPoint(e.anchorX(), e.anchorY(),
                              convertAngleToRadians(e.textAngle(), drawing.angleUnit), L, px, py,
                              drawing.angleDirection);
            double qx, qy;
            transformPoint(px, py, qx, qy);
            double D = 0, b = 0;
            computeAngleAndDistance(mx, my, qx, qy, D, b, drawing.angleDirection);
            // Reverses the direction about pi and brings a negative result back into the turn: b =
            // 1.5 pi gives -0.5 pi, then 1.5 pi.
            b = drawing.piValue - b;
            if (b < 0) b += drawing.twoPi;
            angle = convertRadiansToAngle(b, drawing.angleUnit);
            factor = L != 0 ? D / L : 1.0;
        }
        if (!std::isfinite(factor)) factor = 1.0;
        // Limited to the int16_t range before the cast below, since converting a double outside it
        // is undefined; an angle that is not finite counts as 0.
        const double a = std::isfinite(angle) ? std::clamp(std::trunc(angle), -32768.0, 32767.0) : 0.0;
        // The copy is drawn without culling even when the caller asked for it for the text itself.
        drawTextGlyphs(mx, my, factor, static_cast<int16_t>(a), e, dc, false);
    }
    dc.setBkMode(mode);
}

void computeTextFrame(const elemento& e) {
    // The extents times textScale are pixels; dividing by zoomScale brings them to sheet units,
    // which the bounding box is kept in.
    const double scale = viewState.textScale / viewState.zoomScale;
    const double H = e.i16(off::extentCy) * scale, W = e.i16(off::extentCx) * scale;
    const double ax = e.anchorX(), ay = e.anchorY();
    // The frame reaches 0.7 H to one side of the anchor and 0.3 H to the other. With H = 10 and
    // angle 100 it runs from ay - 7 to ay + 3 and from ax to ax + W; the other cases turn that
    // same box, and two opposite corners are enough for each.
    switch (e.textAngle()) {
    case 100:
        extendBoundingBox(ax, ay - 0.7 * H);
        extendBoundingBox(ax + W, ay + 0.3 * H);
        return;
    case 200:
        extendBoundingBox(ax - 0.3 * H, ay);
        extendBoundingBox(ax + 0.7 * H, ay + W);
        return;
    case 0:
        extendBoundingBox(ax - 0.7 * H, ay - W);
        extendBoundingBox(ax + 0.3 * H, ay);
        return;
    case 300:
    case -100:
        extendBoundingBox(ax - W, ay - 0.3 * H);
        extendBoundingBox(ax, ay + 0.7 * H);
        return;
    default:
        break;
    }
    // At a slant all four corners are needed. For a = 0 the sums give the same box as case 100: x
    // from ax to ax + W, y from ay - 0.7 H to ay + 0.3 H.
    const double a = convertAngleToRadians(e.textAngle(), drawing.angleUnit) - drawing.halfPi;
    const double s = std::sin(a), c = std::cos(a);
    const double uv[4][2] = {{-0.3 * H, 0}, {0.7 * H, 0}, {0.7 * H, W}, {-0.3 * H, W}};
    for (const auto& p : uv)
        extendBoundingBox(ax + p[0] * s + p[1] * c, ay - (p[0] * c - p[1] * s));
}

void drawTextFrameXor(int32_t index, DeviceContext& dc) {
    const int32_t count = std::min<int64_t>(drawing.elementCount, drawing.elementList.size());
    if (index < 1 || index > count) return;
    const elemento& e = std::as_const(drawing.elementList)[index - 1];
    const int X = pixelX(e.anchorX()), Y = pixelY(e.anchorY());
    const double h = e.i16(off::extentCy) * viewState.textScale,
                 w = e.i16(off::extentCx) * viewState.textScale;
    // The mark is nine tenths of the extents, in pixels, and starts at the anchor: for h = 20 it
    // is 18 high. Unlike computeTextFrame it lies wholly on one side of the anchor.
    const int h9 = roundToInt(0.9 * h), w9 = roundToInt(0.9 * w);
    const DcBrush brush = dc.selectBrush(patternBrush(kPictureDimPatternId));
    // This mode inverts where the brush is black, so a repeat with the same angle, extents and
    // zoom restores the pixels. A change to any of them between the two calls leaves a stale mark.
    const int mode = dc.setROP2(R2_NOTXORPEN);
    // Kept for the slanted case, which sets the text colour to black; the restore at the end runs
    // for every case.
    const uint32_t text = dc.textColor();
    switch (e.textAngle()) {
    case 100:
        fillRectPath(X, Y, X + w9, Y + h9, dc);
        break;
    case 200:
        fillRectPath(X - h9, Y, X, Y + w9, dc);
        break;
    case 0:
        fillRectPath(X, Y - w9, X + h9, Y, dc);
        break;
    case 300:
    case -100:
        fillRectPath(X - w9, Y - h9, X, Y, dc);
        break;
    default: {
        // The same rotation as in computeTextFrame: with a = 0 the corners fall on X, X + w9, Y
        // and Y + h9, as in case 100.
        const double a = convertAngleToRadians(e.textAngle(), drawing.angleUnit) - drawing.halfPi;
        const double s = std::sin(a), c = std::cos(a);
        const double uv[4][2] = {{-0.9 * h, 0}, {-0.9 * h, 0.9 * w}, {0, 0.9 * w}, {0, 0}};
        QPainterPath path;
        for (int i = 0; i < 4; ++i) {
            const QPoint p(X + roundToInt(uv[i][0] * s + uv[i][1] * c),
                           Y - roundToInt(uv[i][0] * c - uv[i][1] * s));
            if (i == 0)
                path.moveTo(p);
            else
                path.lineTo(p);
        }
        path.closeSubpath();
        const int fill = dc.setPolyFillMode(2);
        dc.setTextColor(0);
        dc.fillPath(path);
        dc.setPolyFillMode(fill);
        break;
    }
    }
    dc.setTextColor(text);
    dc.setROP2(mode);
    dc.selectBrush(brush);
}
