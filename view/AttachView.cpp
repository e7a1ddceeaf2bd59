/*
 * Connects the attach engine and the picture store to the drawing view and renderer through small
 * adapter classes. Destination markers share one path: a pen helper sets up the device context,
 * the marker function maps a point from the attach state to the screen and draws its shape. The
 * renderer asks for all markers of the current mode, while placing a point draws just that one on
 * the shown view. Metafiles for a warp are painted directly into the caller's pixel array.
 */
#include "AttachView.h"

#include <QImage>
#include <QPainter>
#include <functional>
#include <memory>

#include "AttachEngine.h"
#include "AttachPoints.h"
#include "Conversions.h"
#include "DrawingView.h"
#include "ImageWarp.h"
#include "PictureRender.h"
#include "Pictures.h"
#include "Renderer.h"
#include "Snapping.h"
#include "State.h"

using namespace platform;

namespace {

// Marker n (1..4) of the destination points at its screen position.
void drawDestinationMarker(DeviceContext& dc, int n) {
    auto line = [&dc](int ax, int ay, int bx, int by) {
        dc.moveTo(ax, ay);
        dc.lineTo(bx, by);
    };
    auto square = [&dc](int x, int y) { dc.rectangle(x - 2, y - 2, x + 2, y + 2); };
    // A polyline doesn't close itself, so the first point is repeated as the fifth.
    auto diamond = [&dc](int x, int y) {
        const QPoint pts[] = {{x - 2, y}, {x, y + 2}, {x + 2, y}, {x, y - 2}, {x - 2, y}};
        dc.polyline(pts, 5);
    };
    // Markers are numbered from 1 and the array from 0, so n must be 1 to 4. The points are stored
    // before printer scaling and need it applied before the sheet-to-screen mapping.
    const point2& p = attachState.destinationPoints[n - 1];
    const int x = sheetToScreenX(p.x * drawing.printerScale), y = sheetToScreenY(p.y * drawing.printerScale);
    // Odd markers are squares and even ones diamonds; 3 and 4 add short outward ticks, which tells
    // them from 1 and 2.
    switch (n) {
    case 1:
        square(x, y);
        break;
    case 2:
        diamond(x, y);
        break;
    case 3:
        square(x, y);
        line(x - 2, y - 2, x - 4, y - 4);
        line(x + 2, y - 2, x + 4, y - 4);
        line(x + 2, y + 2, x + 4, y + 4);
        line(x - 2, y + 2, x - 4, y + 4);
        break;
    default:
        diamond(x, y);
        line(x - 2, y, x - 4, y);
        line(x, y - 2, x, y - 4);
        line(x + 2, y, x + 4, y);
        line(x, y + 2, x, y + 4);
        break;
    }
}

// Whatever draw() paints gets a blue outline without fill. The previous mode, brush and pen are
// put back afterwards, so the caller's context is unchanged.
void withMarkerPen(DeviceContext& dc, const std::function<void()>& draw) {
    const DcPen pen = dc.selectPen(cosmeticPen(rgb(0, 0, 255)));
    const DcBrush brush = dc.selectBrush(nullBrush());
    const int mode = dc.setROP2(R2_COPYPEN);
    draw();
    dc.setROP2(mode);
    dc.selectBrush(brush);
    dc.selectPen(pen);
}

} // namespace

void drawDestinationPoints(DeviceContext& dc) {
    withMarkerPen(dc, [&] {
        const int last = attachState.attachMode == 1 || attachState.attachMode == 2 ? 4 : 2;
        for (int n = 1; n <= last; ++n)
            drawDestinationMarker(dc, n);
    });
}

bool EngineRenderServices::attachedCopyShown() {
    return CAttaccoDinamicoDlg().IsModifiedDrawingVisible() != 0;
}

void EngineRenderServices::setAttachedCopyShown(bool shown) {
    CAttaccoDinamicoDlg().SetModifiedDrawingVisible(shown ? 1 : 0);
}

// x and y are local copies that the engine overwrites in place; the results go out only after
// that.
void EngineRenderServices::transformPoint(double x, double y, double& outX, double& outY) {
    CAttaccoDinamicoDlg().TransformPoint(&x, &y);
    outX = x;
    outY = y;
}

double EngineRenderServices::attachRotation() {
    return attachState.attachRotation;
}

// The leading :: is needed, as the member hides the free function of the same name and would
// otherwise call itself without end.
void EngineRenderServices::drawDestinationPoints(DeviceContext& dc) {
    ::drawDestinationPoints(dc);
}

void EngineRenderServices::drawPicture(int32_t element, DeviceContext& dc) {
    pictures::drawPictureElement(element, dc);
}

// The interface carries only x and y, so z comes from the current point.
void ViewAttachPoints::snapToExistingPoint(double& x, double& y) {
    ::snapToExistingPoint(x, y, interaction.currentPoint.z);
}

void ViewAttachPoints::drawDestinationMarker(int n) {
    CVellumo_3DView* view = shownView();
    // Without a shown view there is nothing to draw on, and a number outside 1 to 4 would index
    // past the points.
    if (!view || n < 1 || n > 4) return;
    std::unique_ptr<ViewDeviceContext> dc = view->deviceContext();
    withMarkerPen(*dc, [&] { ::drawDestinationMarker(*dc, n); });
}

bool ViewMetafileRasterizer::rasterize(uint32_t handle, WarpRaster& target, const int32_t rect[4]) {
    const Picture* picture = pictureStore().find(handle);
    if (!picture || picture->kind != PictureKind::metafile || target.width <= 0 || target.height <= 0)
        return false;
    // The image wraps the target's own memory without copying, so painting fills the raster
    // directly. The pixels must cover width times height at 4 bytes each and stay in place while
    // the image exists.
    QImage image(reinterpret_cast<uchar*>(target.pixels.data()), target.width, target.height,
                 static_cast<qsizetype>(target.width) * 4, QImage::Format_RGB32);
    bool played;
    {
        // The inner block ends the painter before the pixels are read back below.
        QPainter painter(&image);
        // rect holds left, top, right, bottom, while QRectF wants a width and height: {10, 20,
        // 110, 70} becomes 100 by 50 at (10, 20). Converting to double first keeps the subtraction
        // from overflowing.
        played = pictures::paintMetafile(
            handle, picture->bytes, painter,
            QRectF(rect[0], rect[1], double(rect[2]) - rect[0], double(rect[3]) - rect[1]));
    }
    // Qt's RGB32 format sets the unused top byte to 0xFF; clearing it leaves the bare colour, so
    // 0xFF336699 becomes 0x336699.
    for (uint32_t& px : target.pixels)
        px &= 0xFFFFFF;
    return played;
}
