/*
 * Fits the whole sheet onto one page and draws it through the view's renderer. printDrawing opens
 * the painter and measures the page; renderPage then points the shared view state and printerScale
 * at that page for a single redraw and puts them back.
 */
#include "Printing.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "Renderer.h"
#include "State.h"
#include "qt/DeviceContext.h"

// Real size, reduced when the sheet would overrun the page: at 600 dpi and 100 units per inch it
// is 6, but a sheet 1000 units wide on 4800 pixels gives 4.8. A side of zero or less sets no
// limit.
double pageZoomScale(const QSize& pageSize, double dpi) {
    const double realSize = dpi / drawing.sheetUnitsPerInch;
    double scale = realSize;
    if (drawing.sheetWidth > 0) scale = std::min(scale, pageSize.width() / double(drawing.sheetWidth));
    if (drawing.sheetHeight > 0) scale = std::min(scale, pageSize.height() / double(drawing.sheetHeight));
    // An empty page yields 0 here and falls back to real size.
    if (!std::isfinite(scale) || scale <= 0) scale = realSize > 0 ? realSize : 1.0;
    return scale;
}

void renderPage(QPainter& painter, const QSize& pageSize, double dpi,
                const std::function<void(int)>& progress) {
    const ViewState savedView = viewState;
    const double savedPrinterScale = drawing.printerScale;

    const double zoom = pageZoomScale(pageSize, dpi);
    // The page transform already holds the printer's resolution: code that scales sheet points by
    // printerScale before converting them must see 1 here, or it would scale them twice.
    drawing.printerScale = 1.0;
    viewState.exportingImage = 1;
    viewState.zoomScale = zoom;
    viewState.textScale = 3.527777778 * zoom;
    viewState.scrollOriginX = viewState.scrollOriginY = 0;
    viewState.printRectRight = roundToInt(drawing.sheetWidth * zoom);
    viewState.printRectBottom = roundToInt(drawing.sheetHeight * zoom);
    {
        platform::DeviceContext dc(painter, true);
        dc.setClipBox(QRect(QPoint(0, 0), pageSize));
        dc.setProgress(progress);
        redrawDrawing(dc);
    }
    viewState = savedView;
    viewState.exportingImage = 0;
    // A saved 0 returns as 1, the meaning picture placement already gives it.
    drawing.printerScale = savedPrinterScale == 0 ? 1.0 : savedPrinterScale;
}

bool printDrawing(QPagedPaintDevice& device, const std::function<void(int)>& progress) {
    QPainter painter;
    if (!painter.begin(&device)) return false;
    const int dpi = device.logicalDpiY();
    // Measured at the dpi passed on, so both limits count the same pixels.
    const QRect page = device.pageLayout().paintRectPixels(dpi);
    renderPage(painter, page.size(), dpi, progress);
    const bool ended = painter.end();
    drawing.printerScale = 1.0;
    return ended;
}
