// Scans shown in the running program: a ruled grid at Zoom all shows every line, averaged from the
// reduced copies made in the background, while the exported picture keeps the scan's exact pixels.
#include <QImage>
#include <QTest>

#include <cstring>

#include "AppFixture.h"
#include "DrawingView.h"
#include "ElementBuilder.h"
#include "PictureImport.h"
#include "PictureRender.h"
#include "PictureSizes.h"
#include "Pictures.h"

namespace {

// Light pixels are the white between the lines; a line shows as pixels below this.
constexpr int kLineShade = 240;

int shade(const QImage& image, int x, int y) {
    return qBlue(image.pixel(x, y));
}

// Runs of line pixels along row y (or column x) of `image` between `from` and `to` inclusive.
int runs(const QImage& image, int from, int to, int fixed, bool alongRow) {
    int n = 0;
    bool inRun = false;
    for (int i = from; i <= to; ++i) {
        const bool dark = shade(image, alongRow ? i : fixed, alongRow ? fixed : i) < kLineShade;
        if (dark && !inRun) ++n;
        inRun = dark;
    }
    return n;
}

TEST_F(AppTest, ARuledScanAtZoomAllShowsEveryGridLine) {
    // 4000 x 2800 pixels (a 20000 x 14000 scan's proportions), white, ruled every 20 pixels both ways
    // half a spacing in from the edges: 200 vertical and 140 horizontal lines.
    constexpr int32_t w = 4000, h = 2800, spacing = 20;
    imaging::CDIBSectionLite scan;
    ASSERT_TRUE(scan.create(w, h, 24));
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = scan.row(y);
        if (y % spacing == spacing / 2) {
            std::memset(row, 0, size_t(w) * 3);
            continue;
        }
        std::memset(row, 255, size_t(w) * 3);
        for (int32_t x = spacing / 2; x < w; x += spacing)
            std::memset(row + 3 * x, 0, 3);
    }
    start();
    frame().resize(1000, 700);
    QTest::qWait(0);
    // At the resolution that makes the scan about as wide as the sheet, which Zoom all shows whole.
    interaction.currentPoint = {0, 0, 0};
    drawing.countBeforeAdd = drawing.elementCount;
    preparePictureSlot();
    const int dpi = int(w * 254 / drawing.sheetWidth) + 1;
    const imaging::PictureSizes sizes = imaging::rasterImportSizes(w, h, dpi);
    ASSERT_TRUE(pictures::addBitmapElement(std::move(scan), sizes.pixelWidth16(), sizes.pixelHeight16(),
                                           sizes.width, sizes.height));
    choose(cmd::zoomAll);
    QTest::qWait(0);
    pictures::finishReducedCopies();
    const QRect box = pictures::pictureRect(3);
    ASSERT_GT(box.width(), 0);
    ASSERT_GE(box.width(), w / spacing * 3) << "the lines must lie at least three pixels apart";
    ASSERT_LT(box.width(), w / 2) << "the scan must be shown well below full size";
    ASSERT_TRUE(shownView());
    shownView()->redrawNow();
    const QImage shot = shownView()->backBuffer().copy();

    // A row and a column free of the other direction's lines: the lightest ones inside the picture.
    auto lightest = [&](bool row) {
        int best = 0, bestLight = -1;
        const int first = row ? box.top() + 1 : box.left() + 1,
                  last = row ? box.bottom() - 1 : box.right() - 1;
        for (int i = first; i <= last; ++i) {
            int light = 0;
            for (int j = row ? box.left() : box.top(); j <= (row ? box.right() : box.bottom()); ++j)
                light += shade(shot, row ? j : i, row ? i : j) >= kLineShade;
            if (light > bestLight) bestLight = light, best = i;
        }
        return best;
    };
    const int row = lightest(true), column = lightest(false);
    EXPECT_EQ(runs(shot, box.left(), box.right(), row, true), w / spacing);
    EXPECT_EQ(runs(shot, box.top(), box.bottom(), column, false), h / spacing);
    EXPECT_TRUE(messages().messages.empty());
}

} // namespace
