/*
 * Paints into small in-memory images through DeviceContext and compares the resulting pixels with
 * values worked out by hand, which pins the exact pixels an operation touches. The drawing tests
 * let the context live in an inner block and read the image after that block has ended. Line and
 * rectangle tests gather the black pixels into a set of coordinates, so a stray pixel fails them
 * as surely as a missing one. The remaining tests check the pattern id tables and the font size
 * resolution without painting.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainterPath>
#include <set>

#include "qt/DeviceContext.h"

using namespace platform;

namespace {

QImage whiteImage(int w = 40, int h = 40) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

bool black(const QImage& img, int x, int y) {
    // The mask drops the alpha byte, which pixel() returns as 0xFF for an RGB32 image, so opaque
    // black compares equal to 0.
    return (img.pixel(x, y) & 0xFFFFFF) == 0;
}

std::set<std::pair<int, int>> blackSet(const QImage& img) {
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (black(img, x, y)) s.insert({x, y});
    return s;
}

TEST(DeviceContextTest, OnePixelLinesLeaveOutTheirEndPixelInEveryDirection) {
    const int dirs[][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
    for (const auto& d : dirs) {
        QImage img = whiteImage();
        {
            DeviceContext dc(&img);
            dc.selectPen(cosmeticPen(0));
            dc.moveTo(20, 20);
            dc.lineTo(20 + 5 * d[0], 20 + 5 * d[1]);
        }
        // For direction (-1, 0) the line runs from (20, 20) towards (15, 20), and the expected
        // pixels are x = 20 down to 16. The start is painted and the end is not.
        std::set<std::pair<int, int>> expected;
        for (int i = 0; i < 5; ++i)
            expected.insert({20 + i * d[0], 20 + i * d[1]});
        EXPECT_EQ(blackSet(img), expected) << d[0] << "," << d[1];
    }
}

TEST(DeviceContextTest, ShallowLinesStepOnePixelPerColumn) {
    QImage img = whiteImage();
    {
        DeviceContext dc(&img);
        dc.moveTo(2, 2);
        dc.lineTo(32, 12);
    }
    const auto s = blackSet(img);
    // Columns 2 to 31 make 30 pixels. The total together with one pixel per column rules out gaps
    // and doubled steps.
    EXPECT_EQ(s.size(), 30u);
    for (int x = 2; x < 32; ++x)
        EXPECT_EQ(std::count_if(s.begin(), s.end(), [x](auto p) { return p.first == x; }), 1);
}

TEST(DeviceContextTest, NotXorPenTwiceRestoresColours) {
    QImage img = whiteImage();
    // Gives the pixels differing colours, so a wrong restore shows anywhere along the lines. The
    // largest product is 39 * 6 = 234, which stays within a colour channel.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            img.setPixel(x, y, qRgb(x * 6, y * 6, 100));
    const QImage before = img.copy();
    {
        DeviceContext dc(&img);
        dc.setROP2(R2_NOTXORPEN);
        dc.selectPen(cosmeticPen(rgb(200, 10, 30)));
        // The mode stores NOT(pen XOR pixel), which is its own inverse when the same path is drawn
        // again. The second pass must therefore repeat the same points in the same order.
        for (int k = 0; k < 2; ++k) {
            dc.moveTo(1, 1);
            dc.lineTo(38, 30);
            dc.lineTo(5, 38);
        }
    }
    EXPECT_TRUE(img == before);
}

TEST(DeviceContextTest, RectangleLeavesOutRightAndBottom) {
    QImage img = whiteImage();
    {
        DeviceContext dc(&img);
        dc.selectBrush(nullBrush());
        dc.rectangle(10, 10, 14, 14);
    }
    std::set<std::pair<int, int>> expected;
    // The corner (14, 14) is exclusive, so the outline runs from 10 to 13 and has 12 pixels. The
    // null brush keeps the inside white, and the outline comes from the context's default pen.
    for (int i = 10; i <= 13; ++i) {
        expected.insert({i, 10});
        expected.insert({i, 13});
        expected.insert({10, i});
        expected.insert({13, i});
    }
    EXPECT_EQ(blackSet(img), expected);
}

TEST(DeviceContextTest, PatternBrushUsesTextAndBackgroundColoursAlignedToTheDevice) {
    QImage img = whiteImage();
    img.fill(Qt::black);
    const PatternRows rows = *patternRows(217);
    {
        DeviceContext dc(&img);
        dc.setTextColor(rgb(0, 128, 0));
        dc.fillRect(3, 5, 37, 35, patternBrush(217));
    }
    for (int y = 5; y < 35; ++y)
        for (int x = 3; x < 37; ++x) {
            // The highest bit is the leftmost pixel, and the pattern is anchored at the image
            // origin, not at the corner (3, 5) of the rectangle. Pixel (3, 5) thus tests rows[5]
            // against 0x10.
            const bool set = rows[y % 8] & (0x80 >> (x % 8));
            ASSERT_EQ(img.pixel(x, y) & 0xFFFFFF, set ? 0x008000u : 0xFFFFFFu) << x << "," << y;
        }
    // The column left of the rectangle and the column at its exclusive right edge keep the black
    // laid down before the fill.
    EXPECT_TRUE(black(img, 2, 5));
    EXPECT_TRUE(black(img, 37, 5));
}

TEST(DeviceContextTest, UnknownPatternIdFallsBackToSolid) {
    EXPECT_FALSE(isPatternId(8));
    EXPECT_TRUE(isPatternId(319));
    EXPECT_EQ(patternBrush(8), patternBrush(kSolidPatternId));
    // A result of 0 means that the menu index has no bitmap, which is why the loop at the end
    // passes over such entries.
    EXPECT_EQ(patternBitmapId(0), 0);
    EXPECT_EQ(patternBitmapId(8), 0);
    EXPECT_EQ(patternBitmapId(16), 191);
    EXPECT_EQ(patternBitmapId(39), 304);
    EXPECT_EQ(patternBitmapId(40), 0);
    EXPECT_EQ(mapLegacyLinePattern(3), 319);
    EXPECT_EQ(mapLegacyLinePattern(7), 319);
    EXPECT_EQ(mapLegacyLinePattern(8), 8);
    // Every pattern of the menu table has its rows.
    for (int i = 0; i < kPatternCount; ++i)
        if (patternBitmapId(i)) EXPECT_NE(patternRows(patternBitmapId(i)), nullptr) << i;
}

TEST(DeviceContextTest, GeometricPenMitersUpToTheLimitOfTen) {
    QImage img = whiteImage(100, 60);
    {
        DeviceContext dc(&img);
        dc.selectPen(geometricPen(9));
        dc.selectBrush(solidBrush(0));
        QPainterPath path;
        path.moveTo(10, 10);
        path.lineTo(60, 30);
        path.lineTo(10, 50);
        dc.strokePath(path);
    }
    // The arms leave the axis at about 21.8 degrees, so the miter ratio is 1 / sin(21.8), about
    // 2.7 and below the limit. The tip lies about 4.5 * 2.7 = 12 pixels past x = 60, while a round
    // join would end near x = 64.
    EXPECT_TRUE(black(img, 68, 30)) << "the miter's point reaches past the vertex";
    EXPECT_TRUE(black(img, 6, 10) || black(img, 7, 9)) << "round caps";
}

TEST(DeviceContextTest, PrintingHasNoRasterModes) {
    QImage img = whiteImage();
    img.fill(Qt::black);
    {
        DeviceContext dc(&img, true);
        dc.setROP2(R2_NOTXORPEN);
        // On a black ground the NOTXOR mode would turn a white fill into black, so a white pixel
        // shows that the mode was ignored.
        dc.fillRect(0, 0, 10, 10, solidBrush(rgb(255, 255, 255)));
    }
    EXPECT_EQ(img.pixel(5, 5) & 0xFFFFFF, 0xFFFFFFu) << "painted as a copy";
}

TEST(DeviceContextTest, TextCellHeightIsThePositiveHeight) {
    LogFont f;
    f.height = 40;
    std::strcpy(f.faceName, "DejaVu Sans");
    const ResolvedFont rf = resolveFont(f);
    const QFontMetrics fm(rf.font);
    EXPECT_NEAR(fm.ascent() + fm.descent(), 40, 2);
    // A negative height is the em size in pixels, so it becomes the pixel size unchanged instead
    // of being fitted to ascent plus descent.
    f.height = -40;
    EXPECT_EQ(resolveFont(f).font.pixelSize(), 40);
}

} // namespace
