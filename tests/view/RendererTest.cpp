/*
 * Paints small drawings into images and reads back their pixels, and for circles, arcs, clamping
 * and vertex chains calls the helpers behind the painting directly. A test adds records to the
 * shared drawing, sets layer, view or zoom switches, and then renders; the switches keep their
 * values, so several tests flip one and render again to see just its effect. The early tests use
 * hand-picked pixels on simple figures. The later ones build random scenes and compare one thread
 * with several, the arc outline with its direct formula, or feed in records of random bytes.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <random>
#include <set>

#include "Hatching.h"
#include "PatternTable.h"
#include "RenderFixture.h"
#include "ViewSeams.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

// Collecting the pixels of the whole image, not just those near the figure, lets a comparison also
// catch stray ink. The set makes the comparison independent of the order of scanning.
Pixels blackPixels(const QImage& img) {
    Pixels p;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (isBlack(img, x, y)) p.insert({x, y});
    return p;
}

// The pixels of a GDI line from a to b along a row, a column or a diagonal, end pixel left out.
void gdiLine(Pixels& p, int ax, int ay, int bx, int by) {
    // Each step is the sign of the difference, so both coordinates must arrive together: any slope
    // other than a row, a column or an exact diagonal would pass b and never end. From (18, 18) to
    // (23, 23) it inserts five pixels, 18 to 22; when a equals b it inserts none.
    const int dx = (bx > ax) - (bx < ax), dy = (by > ay) - (by < ay);
    for (int x = ax, y = ay; x != bx || y != by; x += dx, y += dy)
        p.insert({x, y});
}

// A marker type with a function that builds the exact pixels expected around a centre,
// independently of the renderer.
struct MarkerCase {
    int type;
    Pixels (*expected)(int x, int y);
};

// Type 1 is left to the inverting test below, and type 7 must draw nothing at all.
const MarkerCase kMarkerCases[] = {
    {0,
     [](int x, int y) {
         // The upright strokes run from -2 to +1 and the diagonals from -2 to +2, because the end
         // pixel is left out and only the diagonals are given an end at +3. The figure is
         // therefore not symmetric.
         Pixels p;
         gdiLine(p, x - 2, y, x + 2, y);
         gdiLine(p, x, y - 2, x, y + 2);
         gdiLine(p, x - 2, y - 2, x + 3, y + 3);
         gdiLine(p, x - 2, y + 2, x + 3, y - 3);
         return p;
     }},
    {2,
     [](int x, int y) {
         // A full square of 5 by 5 pixels, both ends included.
         Pixels p;
         for (int j = -2; j <= 2; ++j)
             for (int i = -2; i <= 2; ++i)
                 p.insert({x + i, y + j});
         return p;
     }},
    {3,
     [](int x, int y) {
         // Both strokes invert the centre, so it comes back white.
         Pixels p;
         // Ending at +3 gives each stroke five pixels, -2 to +2. They share only the centre, so
         // eight pixels remain.
         gdiLine(p, x - 2, y, x + 3, y);
         gdiLine(p, x, y - 2, x, y + 3);
         p.erase({x, y});
         return p;
     }},
    {4,
     [](int x, int y) {
         // A closed outline of eight strokes. Each leaves out its end pixel and the next one
         // starts there, so no pixel is missing; the ninth point repeats the first to close the
         // figure. It spans -2 to +3 both ways, six pixels, so it is not centred on the point.
         Pixels p;
         const int pts[][2] = {{x - 2, y},     {x, y - 2}, {x + 1, y - 2}, {x + 3, y}, {x + 3, y + 1},
                               {x + 1, y + 3}, {x, y + 3}, {x - 2, y + 1}, {x - 2, y}};
         for (int i = 0; i + 1 < 9; ++i)
             gdiLine(p, pts[i][0], pts[i][1], pts[i + 1][0], pts[i + 1][1]);
         return p;
     }},
    {5,
     [](int x, int y) {
         // The same square as type 2 but one pixel larger on each side, 7 by 7.
         Pixels p;
         for (int j = -3; j <= 3; ++j)
             for (int i = -3; i <= 3; ++i)
                 p.insert({x + i, y + j});
         return p;
     }},
    {7, [](int, int) { return Pixels{}; }},
};

class MarkerShapes : public RenderTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(MarkerShapes, DrawExactlyTheirFigure) {
    marker(20, 20, GetParam().type);
    const QImage img = render(40, 40);
    Pixels got = blackPixels(img);
    // Erasing these four cannot hide a fault in the marker, since no expected figure reaches
    // beyond 17 to 23.
    got.erase({0, 0}); // the collapsed sheet frame
    got.erase({1, 0});
    got.erase({0, 1});
    got.erase({1, 1});
    EXPECT_EQ(got, GetParam().expected(20, 20)) << "marker type " << GetParam().type;
}

INSTANTIATE_TEST_SUITE_P(AllTypes, MarkerShapes, ::testing::ValuesIn(kMarkerCases),
                         [](const ::testing::TestParamInfo<MarkerCase>& info) {
                             // GoogleTest needs unique case names, so a marker type may appear
                             // only once in the table.
                             return "type" + std::to_string(info.param.type);
                         });

TEST_F(RenderTest, InvertingMarkerTwiceRestoresTheBackground) {
    QImage img(40, 40, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        platform::DeviceContext dc(&img);
        dc.fillRect(10, 10, 30, 30, platform::solidBrush(platform::rgb(10, 200, 30)));
    }
    const QImage before = img.copy();
    {
        platform::DeviceContext dc(&img);
        dc.selectPen(platform::geometricPen(1));
        drawMarker(1, 20, 20, dc);
        // Without this check a marker that draws nothing would also leave the background as it
        // was.
        EXPECT_FALSE(img == before);
        drawMarker(1, 20, 20, dc);
    }
    sameImage(img, before, "marker1-twice");
}

TEST_F(RenderTest, PolygonOutlineIsOpenAndFillIsClosed) {
    polygon({{10, 10}, {50, 10}, {50, 50}});
    QImage img = render(60, 60);
    EXPECT_TRUE(isBlack(img, 30, 10));
    EXPECT_TRUE(isBlack(img, 50, 30));
    // The point (30, 30) lies on the diagonal from (50, 50) back to (10, 10), where a closing
    // stroke would run.
    EXPECT_TRUE(isWhite(img, 30, 30)) << "the edge back to the first point is not stroked";

    // Runs the fixture's set-up again, so that the filled polygon is not drawn over the open one.
    RenderTest::SetUp();
    polygon({{10, 10}, {50, 10}, {50, 50}}, 191, 1);
    img = render(60, 60);
    // The two points lie on opposite sides of the line x = y that closes the triangle: (45, 20)
    // inside, (20, 45) outside. The mask drops the alpha byte that QImage::pixel returns.
    EXPECT_EQ(img.pixel(45, 20) & 0xFFFFFF, 0xFF0000u) << "the fill closes the figure";
    EXPECT_TRUE(isWhite(img, 20, 45));
}

TEST_F(RenderTest, PatternHasOpaqueWhiteBackgroundAlignedToTheDevice) {
    // The band is 40 thick around y = 30, so it lies under the whole fill, and a pattern that left
    // its unset bits transparent would show black there.
    segment(0, 30, 64, 30, 40); // a black band under the fill
    polygon({{3, 13}, {61, 13}, {61, 47}, {3, 47}}, 198, 1);
    const QImage img = render(64, 64);
    const PatternRows& rows = *patternRows(198);
    for (int y = 16; y < 44; ++y)
        for (int x = 6; x < 58; ++x) {
            // The tile repeats every 8 pixels from the image's corner, with the leftmost pixel in
            // the highest bit: (10, 20) reads row 4 with mask 0x20. The polygon starts at (3, 13),
            // off that grid, so a pattern anchored to the shape would fail. The loops stay clear
            // of the outline.
            const bool set = rows[y % 8] & (0x80 >> (x % 8));
            ASSERT_EQ(img.pixel(x, y) & 0xFFFFFF, set ? 0xFF0000u : 0xFFFFFFu) << x << "," << y;
        }
}

TEST_F(RenderTest, HiddenLayersAndActiveLayerOnly) {
    segment(10, 10, 50, 10, 3, 191, 0, 5);
    segment(10, 30, 50, 30, 3, 191, 0, 6);
    drawing.layerSettings.layerVisible[5] = 0;
    QImage img = render(60, 40);
    EXPECT_TRUE(isWhite(img, 30, 10));
    EXPECT_TRUE(isBlack(img, 30, 30));

    // Layer 5 is shown again first, so that the second picture tests the active-layer switch
    // alone: layer 6 is still visible by its own flag and must vanish all the same.
    drawing.layerSettings.layerVisible[5] = 1;
    drawing.layerSettings.activeLayer = 5;
    drawing.layerSettings.activeLayerOnly = 1;
    img = render(60, 40);
    EXPECT_TRUE(isBlack(img, 30, 10));
    EXPECT_TRUE(isWhite(img, 30, 30));
}

TEST_F(RenderTest, DimmedSegmentsAreCheckeredOnScreenButNotInExports) {
    segment(8, 20, 56, 20, 6, 191, 0, 4);
    drawing.layerSettings.dimOtherLayers = 1;
    QImage img = render(64, 40);
    int white = 0;
    // Columns 16 to 47 are 32 pixels well inside the segment, so a pattern that leaves out every
    // other pixel gives 16 white ones.
    for (int x = 16; x < 48; ++x)
        white += isWhite(img, x, 20);
    EXPECT_EQ(white, 16) << "checkerboard";
    viewState.exportingImage = 1;
    img = render(64, 40);
    for (int x = 16; x < 48; ++x)
        EXPECT_TRUE(isBlack(img, x, 20));
}

TEST_F(RenderTest, CirclePointCounts) {
    setZoomScale(1.0);
    // The number of points depends on the radius: 10 gives 300, 200 gives 400 and 1000 gives 600.
    EXPECT_EQ(circlePoints(100, 100, 10).size(), 300u);
    EXPECT_EQ(circlePoints(2000, 2000, 1000).size(), 600u);
    EXPECT_EQ(circlePoints(2000, 2000, 200).size(), 400u);
}

TEST_F(RenderTest, ArcRunsFromStartUpClockwiseToItsEnd) {
    const auto pts = arcPoints(100, 100, 50, 0, 90);
    // One more than 300, because an open arc has both its start and its end point. Angle 0 points
    // up, and as y grows downwards a sweep of 90 leads from (100, 50) to about (150, 100).
    ASSERT_EQ(pts.size(), 301u);
    EXPECT_EQ(pts.front(), QPoint(100, 50));
    EXPECT_NEAR(pts.back().x(), 150, 1);
    EXPECT_NEAR(pts.back().y(), 100, 1);
}

TEST_F(RenderTest, HatchLinesAreAnchoredAtTheOriginWithTheirSpacing) {
    setZoomScale(0.1);
    // polygon returns a record number counted from 1, while elementList counts from 0, hence h - 1
    // for the header.
    const int32_t h = polygon({{50, 50}, {950, 50}, {950, 950}, {50, 950}});
    drawing.elementList[h - 1].setF64(off::hatchSpacing, 1.0); // 100 sheet units
    drawing.elementList[h - 1].setU32(off::hatched, 1);
    const QImage img = render(100, 100);
    int lines = 0;
    // At zoom 0.1 the polygon covers pixels 5 to 95 and a spacing of 100 sheet units is 10 pixels.
    // Lines counted from the origin fall on 10, 20 and so on to 90, nine in all; counted from the
    // polygon's corner they would fall on 15, 25 and so on. The range leaves out the outline at 5
    // and 95.
    for (int x = 6; x < 95; ++x) {
        const bool black = isBlack(img, x, 50);
        if (black) {
            ++lines;
            EXPECT_EQ(x % 10, 0) << "a vertical hatch line at x = " << x;
        }
    }
    EXPECT_EQ(lines, 9);
    EXPECT_TRUE(isWhite(img, 55, 53));
}

TEST_F(RenderTest, CrossHatchAddsTheSecondSetAtRightAngles) {
    setZoomScale(0.1);
    const int32_t h = polygon({{50, 50}, {950, 50}, {950, 950}, {50, 950}});
    elemento& e = drawing.elementList[h - 1];
    e.setF64(off::hatchSpacing, 2.0);
    e.setU32(off::hatched, 1);
    e.setU32(off::crossHatched, 1);
    const QImage img = render(100, 100);
    // A spacing of 2.0 is 20 pixels here. Since 33 is no multiple of 20, each point lies on a line
    // of one set only, so neither set can stand in for the other.
    for (int k = 1; k <= 4; ++k) {
        EXPECT_TRUE(isBlack(img, 20 * k, 33)) << k;
        EXPECT_TRUE(isBlack(img, 33, 20 * k)) << k;
    }
    EXPECT_TRUE(isWhite(img, 30, 30));
}

TEST_F(RenderTest, BadHatchSpacingsDrawNothingAndReturn) {
    // NaN makes every ordered comparison false, so a plain test for spacing <= 0 would let it
    // through. The value 1e-12 is positive, but would ask for some 9e12 lines across this polygon,
    // so returning at all is part of the check.
    for (double spacing : {0.0, -1.0, std::nan(""), 1e-12, -1e-300}) {
        RenderTest::SetUp();
        setZoomScale(0.1);
        const int32_t h = polygon({{50, 50}, {950, 50}, {950, 950}, {50, 950}});
        drawing.elementList[h - 1].setF64(off::hatchSpacing, spacing);
        drawing.elementList[h - 1].setU32(off::hatched, 1);
        const QImage img = render(100, 100);
        EXPECT_TRUE(isWhite(img, 50, 50)) << spacing;
    }
}

TEST_F(RenderTest, HiddenHatchingsAreNotDrawn) {
    setZoomScale(0.1);
    const int32_t h = polygon({{50, 50}, {950, 50}, {950, 950}, {50, 950}});
    drawing.elementList[h - 1].setF64(off::hatchSpacing, 1.0);
    drawing.elementList[h - 1].setU32(off::hatched, 1);
    drawing.layerSettings.hatchingsVisible = 0;
    const QImage img = render(100, 100);
    // With this spacing a hatch line would run through x = 50, as the anchoring test shows, so
    // white here means that the switch worked.
    EXPECT_TRUE(isWhite(img, 50, 50));
}

TEST_F(RenderTest, SheetFrameIsARedDottedRectangle) {
    drawing.sheetWidth = 100;
    drawing.sheetHeight = 60;
    // The sheet of 100 by 60 becomes 50 by 30 pixels, which leaves its bottom edge inside the
    // image.
    setZoomScale(0.5);
    const QImage img = render(80, 50);
    int red = 0, white = 0;
    for (int x = 10; x < 40; ++x) {
        const uint32_t c = img.pixel(x, 30) & 0xFFFFFF; // the bottom edge, at y = 30
        red += c == 0xFF0000;
        white += c == 0xFFFFFF;
    }
    // Of the 30 pixels read, enough must be red and enough white to show a dotted line; the exact
    // place of the dots is left open.
    EXPECT_GT(red, 10);
    EXPECT_GT(white, 5);
    EXPECT_TRUE(isWhite(img, 25, 15));
}

// Fields that do not fit the tables are drawn safely: clamped, stopped or replaced by a fallback.
TEST_F(RenderTest, BadRecordFieldsAreDrawnSafely) {
    segment(5, 5, 30, 5, 2, 9999, 5000, 200); // unknown pattern, colour and layer
    // Marks the last entry of the table with its own colour, so that the clamping of index 5000
    // shows in the picture.
    drawing.colorTable[kMaxColors - 1].rgb = platform::rgb(0, 0, 255);
    const int32_t h = polygon({{10, 20}, {30, 20}, {30, 30}});
    drawing.elementList[h - 1].setVertexCount(30000); // runs past the store
    const int32_t h2 = polygon({{40, 20}, {50, 20}, {50, 30}, {40, 30}});
    // The header holds the first point itself, so the points of h2 are records h2 to h2 + 3. Index
    // h2 + 1 is record h2 + 2, the third point.
    drawing.elementList[h2 + 1].setType(typeSegment); // a vertex chain broken by another record
    elemento& t = text(5, 40, "x", 100);
    std::memset(t.bytes.data() + off::text, 'W', off::textSize); // no NUL
    elemento& big = segment(60, 60, 62, 60);
    big.setU16(off::segThickness, 65535);

    // The count of 30000 is not believed: the chain ends at the third point, before the next
    // header. The chain of h2 ends at h2 + 1, just before the record that is no longer a vertex.
    EXPECT_EQ(polygonLastVertex(h), h + 2);
    EXPECT_EQ(polygonLastVertex(h2), h2 + 1);
    EXPECT_EQ(colorOfIndex(5000), platform::rgb(0, 0, 255));
    EXPECT_EQ(clampLayer(-4), 0);
    EXPECT_EQ(clampLayer(200), 99);
    const QImage img = render(64, 64);
    EXPECT_EQ(img.pixel(15, 5) & 0xFFFFFF, 0x0000FFu) << "solid pattern in the last colour of the table";
}

TEST_F(RenderTest, RenderElementsDrawsOnlyTheSelected) {
    segment(10, 10, 50, 10, 3);
    segment(10, 30, 50, 30, 3).setSelected(1);
    // The sheet gets the size of the image so that a frame, if one were drawn, would run along
    // column 0, which is checked below.
    drawing.sheetWidth = 60;
    drawing.sheetHeight = 40;
    QImage img(60, 40, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        platform::DeviceContext dc(&img);
        renderElements(dc);
    }
    EXPECT_TRUE(isWhite(img, 30, 10));
    EXPECT_TRUE(isBlack(img, 30, 30));
    EXPECT_TRUE(isWhite(img, 0, 20)) << "no frame";
}

TEST_F(RenderTest, ElementsOutsideTheViewAreSkippedButAttachedCopiesAreKept) {
    segment(-500, 20, -400, 20, 3);
    ShiftedCopyRender copy;
    copy.shown = true;
    // Moves the segment from -500..-400 to -50..50, so the copy crosses x = 20 although the
    // element itself lies outside the view.
    copy.dx = 450;
    // The seam is given the address of copy, so copy must be declared first: it is then destroyed
    // after the seam.
    const platform::ScopedSeam<RenderServices> seam(renderServices(), &copy);
    QImage img = render(100, 40);
    EXPECT_TRUE(isBlack(img, 20, 20)) << "the copy lies inside the view";
    copy.shown = false;
    img = render(100, 40);
    EXPECT_TRUE(isWhite(img, 20, 20));
}

TEST_F(RenderTest, OriginAttachMarkersFollowTheirFlags) {
    // Both reference points are fields of the first record. Their marks reach two pixels to the
    // left: from 10 to 8 for the square and from 30 to 28 for the diamond.
    elemento& r1 = drawing.elementList[0];
    r1.setF64(off::ref1X, 10);
    r1.setF64(off::ref1Y, 10);
    r1.setF64(off::ref2X, 30);
    r1.setF64(off::ref2Y, 10);
    QImage img = render(40, 40);
    EXPECT_EQ(img.pixel(8, 8) & 0xFFFFFF, 0xFF0000u) << "square corner";
    EXPECT_EQ(img.pixel(28, 10) & 0xFFFFFF, 0xFF0000u) << "diamond tip";
    viewState.exportingImage = 1;
    img = render(40, 40);
    EXPECT_TRUE(isWhite(img, 8, 8)) << "screen-only";
}

} // namespace

namespace {

// The band threads must give exactly the pixels of one thread.
TEST_F(RenderTest, BandsOnSeveralThreadsPaintTheSamePixelsAsOne) {
    drawing.sheetWidth = 600;
    drawing.sheetHeight = 400;
    setZoomScale(0.9);
    // The fixed seed keeps the scene steady, but C++ does not set the order in which the two
    // d(rng) arguments are evaluated, so another compiler may build another scene. That does no
    // harm, because both pictures come from the same records.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> X(-20, 620), Y(-20, 420), d(-60, 60);
    for (int i = 0; i < 400; ++i) {
        const double x = X(rng), y = Y(rng);
        segment(x, y, x + d(rng), y + d(rng), 1 + i % 4, i % 3 ? 191 : 198, i % 3);
        elemento& c = append(typeCircle);
        c.setX(y);
        c.setY(x / 2);
        c.setRadius(std::abs(d(rng)));
        c.setU16(off::circleThickness, 1 + i % 3);
        c.setU16(off::circleLinePattern, 191);
        c.setU16(off::circleFillPattern, i % 2 ? 217 : 0);
        c.setU16(off::circleColor, i % 3);
        const int32_t h = polygon({{x, y}, {x + 40, y}, {x + 40, y + 30}}, i % 2 ? 198 : 0, 1, 1 + i % 3);
        // Odd rounds give a polygon both a pattern fill and a hatching, whose lines are 5 sheet
        // units or 4.5 pixels apart; even rounds give the bare outline.
        drawing.elementList[h - 1].setU32(off::hatched, i % 2);
        drawing.elementList[h - 1].setF64(off::hatchSpacing, 0.05);
        if (i % 10 == 0) text(x, y, "Text", i % 20 ? 100 : 50, -6);
    }
    settings.threadLimit = 1;
    const QImage one = render(540, 370);
    settings.threadLimit = 5;
    const QImage several = render(540, 370);
    EXPECT_TRUE(sameImage(several, one, "bands"));
}

// Bands follow where the elements are: a frame whose elements crowd into a strip of rows is cut
// into narrow bands there and wide ones elsewhere, and every element still reaches every band it
// paints on (strokes, fills, hatchings and texts across the edges, and a polygon across all of
// them), on any number of threads and with a clip box that starts off the 8-row grid.
TEST_F(RenderTest, BandsWhereTheElementsCrowdPaintTheSamePixelsAsOneThread) {
    setZoomScale(1.3);
    std::mt19937 rng(11);
    // At zoom 1.3 the anchors fall on rows 52 to 91 of 400, which makes the crowded strip.
    std::uniform_real_distribution<double> X(0, 420), Y(40, 70), d(-25, 25);
    for (int i = 0; i < 900; ++i) {
        const double x = X(rng), y = Y(rng);
        segment(x, y, x + d(rng), y + d(rng), 1 + i % 4, i % 3 ? 191 : 198, i % 3);
        if (i % 3 == 0) {
            elemento& c = append(typeCircle);
            c.setX(x);
            c.setY(y);
            c.setRadius(std::abs(d(rng)));
            c.setU16(off::circleThickness, 1 + i % 3);
            c.setU16(off::circleLinePattern, 191);
            c.setU16(off::circleFillPattern, i % 2 ? 217 : 0);
            c.setU16(off::circleColor, i % 3);
        }
        if (i % 7 == 0) {
            const int32_t h = polygon({{x, y}, {x + 30, y}, {x + 30, y + 20}}, i % 2 ? 198 : 0, 1, 1 + i % 3);
            drawing.elementList[h - 1].setU32(off::hatched, i % 2);
            drawing.elementList[h - 1].setF64(off::hatchSpacing, 0.05);
        }
        if (i % 9 == 0) text(x, y, "Crowd", static_cast<int16_t>(i % 2 ? 100 : 50), -4);
    }
    polygon({{10, 2}, {60, 2}, {35, 300}}, 198, 2, 2); // through every band
    segment(200, 250, 260, 290, 3);                    // alone far below the crowd
    // Sets the thread limit on each call, and returns only the clipped part, as bands do not cover
    // the rest.
    auto draw = [this](int threads, const QRect& clip) {
        settings.threadLimit = threads;
        QImage img(560, 400, QImage::Format_RGB32);
        img.fill(Qt::white);
        platform::DeviceContext dc(&img);
        dc.setClipBox(clip);
        redrawDrawing(dc);
        return img.copy(clip);
    };
    // The second box starts at row 13, which is row 5 of a pattern tile. A band that counted
    // pattern rows from its own top would shift the fills. Each box needs its own one-thread
    // picture.
    for (const QRect& clip : {QRect(0, 0, 560, 400), QRect(7, 13, 530, 371)}) {
        const QImage one = draw(1, clip);
        for (const int threads : {3, 8, 16}) {
            const std::string name = "crowd-" + std::to_string(threads) + "-at-" + std::to_string(clip.top());
            EXPECT_TRUE(sameImage(draw(threads, clip), one, name)) << name;
        }
    }
}

} // namespace

namespace {

// The stroked arc must hit the very pixels of the direct formula, for many radii and angles.
TEST_F(RenderTest, ArcOutlinePixelsAreThoseOfTheDirectFormula) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> pos(-500, 1500), rad(0, 900), ang(-720, 720);
    for (int i = 0; i < 300; ++i) {
        setZoomScale(i % 2 ? 1.0 : 0.37);
        // Every tenth radius is a whole number, every fifth start angle is 0 and every seventh
        // sweep is 90, exact values that random reals would hardly ever give.
        const double x = pos(rng), y = pos(rng), r = i % 10 ? rad(rng) : std::round(rad(rng)), a = ang(rng),
                     sw = i % 7 ? ang(rng) : 90.0;
        std::vector<QPoint> direct = arcPoints(x, y, r, i % 5 ? a : 0.0, sw);
        // The direct formula can give the same pixel several times in a row, and the outline holds
        // it once. std::unique removes neighbouring repeats only, so a pixel reached again later
        // stays and the order still counts.
        direct.erase(std::unique(direct.begin(), direct.end()), direct.end());
        const std::vector<QPoint> drawn = arcOutline(x, y, r, i % 5 ? a : 0.0, sw);
        ASSERT_EQ(drawn, direct) << "arc " << i;
    }
}

} // namespace

namespace {

// Records of random bytes with the drawable types: every pass over them ends and touches nothing
// outside the store (the sanitizer build checks the latter).
TEST_F(RenderTest, RandomRecordsRenderAtEveryZoomWithoutFault) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> byte(0, 255);
    // The last three numbers are written out to mix in records beyond the named types.
    const int32_t types[] = {typeSegment, typeMarker, typePolygonHeader, typePolygonVertex,
                             typeText,    typeCircle, typeArc,           3,
                             99,          -5};
    for (int i = 0; i < 600; ++i) {
        elemento& e = append(types[i % 10]);
        // The four bytes of the type are spared, or the random bytes would overwrite the type just
        // chosen.
        for (size_t b = 0; b < kElementSize; ++b)
            if (b < off::type || b >= off::type + 4) e.bytes[b] = static_cast<uint8_t>(byte(rng));
        // Eight random bytes read as a double are mostly far too large or too small to land in the
        // image, so without this hardly anything would reach the drawing code. The ranges match
        // the 200 by 150 picture.
        if (i % 3 == 0) { // plausible coordinates for a third of them, so they are really drawn
            e.setX(i % 200);
            e.setY(i % 150);
            e.setF64(off::anchorX, i % 200);
            e.setF64(off::anchorY, i % 150);
        }
    }
    drawing.layerSettings.tolvCodesVisible = 1;
    for (double zoom : {0.001, 0.5, 1.0, 64.0}) {
        setZoomScale(zoom);
        const QImage img = render(200, 150);
        EXPECT_EQ(img.size(), QSize(200, 150));
    }
}

} // namespace

namespace {

// Counts pure red only. The tests that expect 0 rely on nothing else in their scene being drawn in
// that colour.
int redPixels(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += (img.pixel(x, y) & 0xFFFFFF) == 0xFF0000;
    return n;
}

TEST_F(RenderTest, MeshLinesRunAlongRowsAndColumnsAndNeedTwoOfEach) {
    meshGrid& m = attachState.originMesh;
    m.rows = 2;
    m.columns = 3;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 2; ++r) {
            // Nodes are addressed by column first, then row. Columns fall on x = 10, 30 and 50 and
            // rows on y = 10 and 40, so the points checked below lie between nodes, and (20, 25)
            // is the middle of a cell.
            m.nodeX(c, r) = 10 + 20 * c;
            m.nodeY(c, r) = 10 + 30 * r;
        }
    QImage img = render(80, 60);
    EXPECT_EQ(img.pixel(20, 10) & 0xFFFFFF, 0xFF0000u) << "row 0";
    EXPECT_EQ(img.pixel(40, 40) & 0xFFFFFF, 0xFF0000u) << "row 1";
    EXPECT_EQ(img.pixel(30, 25) & 0xFFFFFF, 0xFF0000u) << "column 1";
    EXPECT_TRUE(isWhite(img, 20, 25));
    // Row 0 still has three nodes to join, yet a mesh with a single row must draw nothing.
    m.rows = 1;
    img = render(80, 60);
    EXPECT_EQ(redPixels(img), 0);
    // The reference points into attachState itself, so the mesh is emptied again rather than left
    // set.
    m.rows = m.columns = 0;
}

TEST_F(RenderTest, ReferenceCodeLabelsGoToTheViewOnly) {
    segment(20, 40, 100, 40).setCode("A12");
    drawing.layerSettings.tolvCodesVisible = 1;
    EXPECT_EQ(redPixels(render(120, 60)), 0) << "not on a picture or a page";
    QImage img(120, 60, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        platform::DeviceContext dc(&img);
        // This flag is what sets the second picture apart from the one made by render above, which
        // must have no labels.
        dc.setViewSurface(true);
        redrawDrawing(dc);
    }
    const QRect box = [&] {
        // Starts as a null rectangle, which united treats as absent, so the first red pixel alone
        // sets the box.
        QRect b;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 120; ++x)
                if ((img.pixel(x, y) & 0xFFFFFF) == 0xFF0000) b = b.united(QRect(x, y, 1, 1));
        return b;
    }();
    // Stops here if no label was drawn, since the edges of an empty box mean nothing. The midpoint
    // is (60, 40), so the label should start near x = 50 and no higher than y = 44.
    ASSERT_FALSE(box.isEmpty());
    EXPECT_NEAR(box.left(), 50, 2) << "10 pixels left of the midpoint";
    EXPECT_GE(box.top(), 44) << "4 pixels below it";
}

} // namespace
