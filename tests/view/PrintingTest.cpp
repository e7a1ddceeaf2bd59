/*
 * Prints a small drawing through the PDF printer, turns the page back into pixels with pdftoppm
 * and compares it with a screen rendering. The two images differ in size, so positions are
 * compared as fractions of the red sheet frame found in each. The other tests check the page scale
 * on its own, and that drawing a page puts the shared view and drawing state back.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <filesystem>

#include "Printing.h"
#include "RenderFixture.h"

namespace {

class PrintingTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        // Must follow the base SetUp, which zeroes the sheet. A unit is a tenth of a millimetre
        // (254 to the inch), so this sheet is 420 x 297 mm.
        drawing.sheetWidth = 4200;
        drawing.sheetHeight = 2970;
        // A hatched square in the middle-left and a text near the top right.
        const int32_t h = polygon({{1000, 1000}, {2000, 1000}, {2000, 2000}, {1000, 2000}});
        // polygon() returns a number counted from 1, hence the - 1.
        drawing.elementList[h - 1].setU32(off::hatched, 1);
        drawing.elementList[h - 1].setF64(off::hatchSpacing, 1.0);
        text(3000, 500, "HHHHHH", 100, -40);
        marker(3500, 2500, 5); // inverting on screen, black on paper
    }
};

// A box stays empty when no pixel matched, because uniting with a null QRect yields the other
// rectangle.
struct Boxes {
    QRect frame, hatch, text, marker;
};

// Boxes of the red frame and of the dark pixels in the areas of the fixtures, as fractions are compared.
Boxes findBoxes(const QImage& img) {
    Boxes b;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Red, or the pale red of a hairline frame on a high-resolution page seen at a low one.
            if (c.red() > 180 && c.red() - c.green() > 8 && c.red() - c.blue() > 8)
                b.frame = b.frame.united(QRect(x, y, 1, 1));
        }
    // Maps sheet units to image pixels, so it needs the finished frame from the first pass. With a
    // frame 1050 wide starting at 0, sheet x 1000 lands on pixel 250.
    auto fx = [&](double sheetX) { return b.frame.left() + sheetX / 4200.0 * b.frame.width(); };
    auto fy = [&](double sheetY) { return b.frame.top() + sheetY / 2970.0 * b.frame.height(); };
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Pure red fails this too, so the frame never counts as dark ink.
            if (c.red() > 160 || c.green() > 160 || c.blue() > 160) continue;
            const QRect px(x, y, 1, 1);
            // The window reaches 100 units past the square on each side, so hatching that strays
            // slightly still shows up in the box.
            if (x > fx(900) && x < fx(2100) && y > fy(900) && y < fy(2100)) b.hatch = b.hatch.united(px);
            if (x > fx(2900) && y < fy(1200)) b.text = b.text.united(px);
            if (x > fx(3300) && y > fy(2300)) b.marker = b.marker.united(px);
        }
    return b;
}

// Needs a non-empty frame, since its width is the divisor.
double fracX(const Boxes& b, int x) {
    return double(x - b.frame.left()) / b.frame.width();
}
double fracY(const Boxes& b, int y) {
    return double(y - b.frame.top()) / b.frame.height();
}

TEST_F(PrintingTest, PdfPageHasTheSheetWithTextHatchingAndFrameWhereTheScreenHasThem) {
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    if (pdftoppm.isEmpty()) GTEST_SKIP() << "pdftoppm is not installed";
    const std::string dir =
        std::getenv("VELLUMO_KEEP_PRINT") ? std::string("/tmp/prt") : makeTempDir("print");
    const QString pdf = QString::fromStdString(dir + "/page.pdf");
    {
        // The inner block destroys the printer before pdftoppm opens its file.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(QPageLayout::Landscape);
        ASSERT_TRUE(printDrawing(printer));
    }
    EXPECT_EQ(viewState.exportingImage, 0);
    EXPECT_EQ(drawing.printerScale, 1.0);
    const QString prefix = QString::fromStdString(dir + "/page");
    // At 100 dpi a landscape A4 page is about 1169 x 827 pixels; -singlefile keeps a page number
    // out of the PNG's name.
    ASSERT_EQ(QProcess::execute(pdftoppm, {"-r", "100", "-png", "-singlefile", pdf, prefix}), 0);
    const QImage page(prefix + ".png");
    ASSERT_FALSE(page.isNull());

    // The same drawing on the screen, fitted into a similar area.
    setZoomScale(0.25);
    // At 0.25 the sheet takes 1050 x 742.5 pixels, so it fits whole.
    const QImage screen = render(1100, 800);

    const Boxes p = findBoxes(page), s = findBoxes(screen);
    ASSERT_FALSE(p.frame.isEmpty());
    ASSERT_FALSE(p.hatch.isEmpty());
    ASSERT_FALSE(p.text.isEmpty());
    ASSERT_FALSE(p.marker.isEmpty()) << "the inverting marker prints black";
    EXPECT_NEAR(double(p.frame.width()) / p.frame.height(), 4200.0 / 2970, 0.02);
    // The frame fills the page's width: the sheet is fitted.
    EXPECT_GT(p.frame.width(), page.width() * 0.85);
    const struct {
        QRect Boxes::*box;
        const char* name;
    } items[] = {{&Boxes::hatch, "hatching"}, {&Boxes::text, "text"}, {&Boxes::marker, "marker"}};
    for (const auto& item : items) {
        const QRect& pb = p.*(item.box);
        const QRect& sb = s.*(item.box);
        // A tolerance of 0.01 is about 10 pixels on the screen image.
        EXPECT_NEAR(fracX(p, pb.left()), fracX(s, sb.left()), 0.01) << item.name;
        EXPECT_NEAR(fracY(p, pb.top()), fracY(s, sb.top()), 0.01) << item.name;
        EXPECT_NEAR(fracX(p, pb.right()), fracX(s, sb.right()), 0.015) << item.name;
        EXPECT_NEAR(fracY(p, pb.bottom()), fracY(s, sb.bottom()), 0.015) << item.name;
    }
}

TEST_F(PrintingTest, PageScaleIsRealSizeWhenItFitsElseFitted) {
    // Real size is 600 / 254 = 2.36 pixels a unit, about 9921 x 7016 pixels, which fits.
    EXPECT_DOUBLE_EQ(pageZoomScale(QSize(100000, 100000), 600), 600.0 / 254);
    // Width allows 4200 / 4200 = 1 and height 10000 / 2970 = 3.37; the smallest limit wins.
    EXPECT_DOUBLE_EQ(pageZoomScale(QSize(4200, 10000), 600), 1.0);
    drawing.sheetWidth = 0;
    drawing.sheetHeight = 0;
    // An empty sheet gives nothing to fit, so real size applies even on a tiny page.
    EXPECT_DOUBLE_EQ(pageZoomScale(QSize(100, 100), 300), 300.0 / 254);
}

TEST_F(PrintingTest, RenderingAPageLeavesTheViewAsItWas) {
    setZoomScale(0.37);
    // Set after setZoomScale, which zeroes the scroll origin.
    viewState.scrollOriginX = 123;
    const ViewState before = viewState;
    QImage page(800, 600, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        renderPage(painter, page.size(), 96);
    }
    EXPECT_EQ(viewState.zoomScale, before.zoomScale);
    EXPECT_EQ(viewState.scrollOriginX, 123);
    EXPECT_EQ(viewState.textScale, before.textScale);
    EXPECT_EQ(viewState.exportingImage, 0);
    EXPECT_EQ(drawing.printerScale, 1.0);
}

} // namespace
