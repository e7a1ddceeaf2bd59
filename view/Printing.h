// Printing and print preview of the drawing. The sheet is printed with one page transform: every
// item (strokes, polygons, texts, hatching, the frame) goes through the same sheet-to-page scale, the
// sheet's real size when it fits the page, else scaled down to fit, with the sheet's top-left corner
// at the page's.
#pragma once
#include <QRect>

class QPainter;
class QPrinter;

// Pixels per sheet unit on a page of `pageSize` pixels at `dpi`.
double pageZoomScale(const QSize& pageSize, double dpi);
// Renders the drawing through `painter` (already active on a page of `pageSize` pixels at `dpi`), with
// exportingImage set and the view's zoom and scroll restored afterwards.
void renderPage(QPainter& painter, const QSize& pageSize, double dpi);
// Prints the drawing on `printer` (one page). False when the printer could not start.
bool printDrawing(QPrinter& printer);
