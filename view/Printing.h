// Printing and print preview of the drawing. The sheet is printed with one page transform: every
// item (strokes, polygons, texts, hatching, the frame) goes through the same sheet-to-page scale, the
// sheet's real size when it fits the page, else scaled down to fit, with the sheet's top-left corner
// at the page's.
#pragma once
#include <QRect>
#include <functional>

class QPainter;
class QPagedPaintDevice;

// Pixels per sheet unit on a page of `pageSize` pixels at `dpi`.
double pageZoomScale(const QSize& pageSize, double dpi);
// Renders the drawing through `painter` (already active on a page of `pageSize` pixels at `dpi`), with
// exportingImage set and the view's zoom, scroll, text scale and printer scale restored afterwards.
// `progress`, when given, is told how much is drawn (0..100).
void renderPage(QPainter& painter, const QSize& pageSize, double dpi,
                const std::function<void(int)>& progress = {});
// Prints the drawing on a printer or PDF writer (one page, at the device's resolution). False when
// the device could not start or could not finish.
bool printDrawing(QPagedPaintDevice& device, const std::function<void(int)>& progress = {});
