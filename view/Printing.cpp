#include "Printing.h"

#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <algorithm>
#include <cmath>

#include "Renderer.h"
#include "State.h"
#include "qt/DeviceContext.h"

double pageZoomScale(const QSize& pageSize, double dpi) {
    const double realSize = dpi / drawing.sheetUnitsPerInch;
    double scale = realSize;
    if (drawing.sheetWidth > 0) scale = std::min(scale, pageSize.width() / double(drawing.sheetWidth));
    if (drawing.sheetHeight > 0) scale = std::min(scale, pageSize.height() / double(drawing.sheetHeight));
    if (!std::isfinite(scale) || scale <= 0) scale = realSize > 0 ? realSize : 1.0;
    return scale;
}

void renderPage(QPainter& painter, const QSize& pageSize, double dpi) {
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
        redrawDrawing(dc);
    }
    viewState = savedView;
    viewState.exportingImage = 0;
    drawing.printerScale = savedPrinterScale == 0 ? 1.0 : savedPrinterScale;
}

bool printDrawing(QPrinter& printer) {
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    renderPage(painter, page.size(), printer.resolution());
    painter.end();
    drawing.printerScale = 1.0;
    return true;
}

namespace {
QPrinter& sharedPrinter() {
    static QPrinter printer(QPrinter::HighResolution);
    static bool first = true;
    if (first) {
        printer.setPageOrientation(QPageLayout::Landscape);
        first = false;
    }
    return printer;
}
} // namespace

void filePrint(QWidget* parent) {
    QPrinter& printer = sharedPrinter();
    QPrintDialog dialog(&printer, parent);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    if (dialog.exec() == QDialog::Accepted) printDrawing(printer);
}

void filePrintPreview(QWidget* parent) {
    QPrinter& printer = sharedPrinter();
    QPrintPreviewDialog preview(&printer, parent);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, [](QPrinter* p) { printDrawing(*p); });
    preview.exec();
}

void filePrintSetup(QWidget* parent) {
    // The choice is not kept beyond the dialog, as the page setup of the drawing never was.
    QPrinter printer(QPrinter::HighResolution);
    QPageSetupDialog dialog(&printer, parent);
    dialog.exec();
}
