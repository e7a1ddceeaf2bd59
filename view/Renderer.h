// The drawing renderer: one walk over the element store that paints into any device context (the
// view's back buffer, a printer page, an exported picture). Geometry reaches pixels through
// sheetToScreenX / sheetToScreenY; a printer page sets zoomScale and scrollOrigin to its own page
// transform for the pass, so strokes, polygons, texts, hatching and the frame all share it.
//
// Record fields are not trusted here: layers are clamped to 0..99, colour indexes to the table, a
// polygon stops at the first record that is not one of its vertices or lies past elementCount, and
// an unknown pattern id draws as the solid pattern.
#pragma once
#include <QPoint>
#include <cstdint>
#include <vector>

#include "Element.h"
#include "Seam.h"
#include "qt/DeviceContext.h"

// What the renderer asks of the attach engine and the picture layer. The start-up connects the
// engine's side (AttachView.h); tests may connect a copy moved by a fixed shift, or count pictures.
class RenderServices {
  public:
    virtual ~RenderServices() = default;
    // The attached copy of every element is shown (the modified drawing).
    virtual bool attachedCopyShown() = 0;
    virtual void setAttachedCopyShown(bool shown) = 0;
    // Maps a sheet point to its attached position.
    virtual void transformPoint(double x, double y, double& outX, double& outY) = 0;
    // Rotation of the two-point attach in radians (added to arcs and texts of the copy).
    virtual double attachRotation() = 0;
    virtual void drawDestinationPoints(platform::DeviceContext& dc) = 0;
    // Pictures (metafile and bitmap elements), by 1-based element number.
    virtual void drawPicture(int32_t element, platform::DeviceContext& dc) = 0;
    // Whether drawPicture may run on the render workers, so a walk with pictures can be split.
    virtual bool picturesOnAnyThread() = 0;
};
platform::Seam<RenderServices>& renderServices();

bool modifiedDrawingVisible();
void transformPoint(double x, double y, double& outX, double& outY);

// The whole view content: frame, destination points, visible elements, labels, meshes, selection,
// attach markers. Screen-only items are left out while exportingImage is set.
void redrawDrawing(platform::DeviceContext& dc);
// Only the selected elements, with the same per-type drawing.
void renderElements(platform::DeviceContext& dc);
// One element (1-based; a polygon by its header) as the full repaint draws it, when its layer is shown.
void renderOneElement(int32_t k, platform::DeviceContext& dc);

// Strokes one shape with the selected pen and brush, then its attached copy when that is shown.
// segment (1): (x1, y1)-(x2, y2); marker (2): point (x1, y1), type roundToInt(x2); circle (12): centre,
// radius x2; arc (13): centre, radius x2, start angle y2 and sweep z in degrees.
void drawElementShape(int type, double x1, double y1, double x2, double y2, double z,
                      platform::DeviceContext& dc);
void strokeShape(int type, double x1, double y1, double x2, double y2, double z, platform::DeviceContext& dc);
void drawMarker(int markerType, int x, int y, platform::DeviceContext& dc);

// Polygon by its 1-based header: fill (when `fill` and a fill pattern is set), dimming, open outline.
void drawPolygonElement(int32_t header, bool fill, platform::DeviceContext& dc, uint32_t color);
void drawPolygonWithFill(int32_t header, platform::DeviceContext& dc, uint32_t color);
void fillCircleElement(int32_t index, double x, double y, double r, uint32_t color,
                       platform::DeviceContext& dc);
void fillArcElement(int32_t index, double x, double y, double r, double start, double sweep, uint32_t color,
                    platform::DeviceContext& dc);

void drawSheetFrame(platform::DeviceContext& dc);
void drawMeshes(platform::DeviceContext& dc);
void drawOriginAttachPoints(platform::DeviceContext& dc);
void drawCodeLabels(platform::DeviceContext& dc);

// Fill helpers.
void fillRectPath(int left, int top, int right, int bottom, platform::DeviceContext& dc);
void paintPointRegion(const std::vector<QPoint>& points, platform::DeviceContext& dc);
QPoint polarOffset(int angleDegrees, double length);

// Pixel coordinates the renderer works with are kept within this distance of the view: anything
// farther is off every screen and page, and small offsets added to it cannot overflow.
inline constexpr int kPixelLimit = 1 << 28;
int pixelX(double sheetX); // sheetToScreenX kept within kPixelLimit
int pixelY(double sheetY);

// The last vertex of the polygon whose header is `header` (the header itself when it has none):
// vertexCount vertex records, cut at the first record that is not a vertex or lies past elementCount.
int32_t polygonLastVertex(int32_t header);
// The colour table's rgb for a colour index, clamped to the table.
uint32_t colorOfIndex(int index);
int clampLayer(int layer);
// True when element `e` is shown by the layer settings.
bool elementLayerShown(const elemento& e);

// How the renderer may use the machine. The start-up owns the program's (EngineServices); tests and
// benchmarks connect their own.
struct RenderSettings {
    // Threads the element walk may use on a raster image: 0 for one per processor, 1 to keep it on
    // the calling thread.
    int threadLimit = 0;
    // Whether the walk leaves out the elements that a later fill covering the whole image paints
    // over (the pixels are the same either way).
    bool skipHiddenElements = true;
};
platform::Seam<RenderSettings>& renderSettings();
// The threads a frame's walk takes under the connected settings: 1 to 16.
int renderThreadCount();

// Circle and arc outlines in pixels, exactly as they are stroked (exposed for tests).
std::vector<QPoint> circlePoints(double x, double y, double r);
std::vector<QPoint> arcPoints(double x, double y, double r, double start, double sweep);
// The arc's points as the stroke uses them (repeated points left out).
std::vector<QPoint> arcOutline(double x, double y, double r, double start, double sweep);
