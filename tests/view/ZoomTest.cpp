/*
 * Checks the arithmetic that links sheet coordinates to screen pixels, and the zoom modes that
 * change it. Scale, scroll origin, client size and tolerances all live in the global viewState: a
 * test sets some of them, calls a zoom or conversion function, and reads the rest back. Extents
 * and bounding boxes are tested as the input to fitting, and the cursor readout as text built from
 * the current point. Modes are plain numbers passed to setZoom, so the tests also pin what each
 * number does.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "Conversions.h"
#include "RenderFixture.h"
#include "Zoom.h"

namespace {

class ZoomTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        // With a client area of 815 by 615 this sheet is limited by its width: 800 / 8400 is about
        // 0.095, while 600 / 6000 is 0.1.
        drawing.sheetWidth = 8400;
        drawing.sheetHeight = 6000;
        // Kept as left, top, right, bottom; TearDown puts them back by the same positions.
        client_ = {viewState.viewClientLeft, viewState.viewClientTop, viewState.viewClientRight,
                   viewState.viewClientBottom};
        setClient(815, 615);
    }
    void TearDown() override {
        // The client area outlives the drawing: later tests see the window the program started with.
        viewState.viewClientLeft = client_[0];
        viewState.viewClientTop = client_[1];
        viewState.viewClientRight = client_[2];
        viewState.viewClientBottom = client_[3];
        // A zoom to extents asked for on a tiny client area waits for the next show of the view.
        viewState.extentsZoomPending = false;
        RenderTest::TearDown();
    }
    static void setClient(int w, int h) {
        viewState.viewClientLeft = viewState.viewClientTop = 0;
        viewState.viewClientRight = w;
        viewState.viewClientBottom = h;
    }

  private:
    std::array<int32_t, 4> client_{};
};

struct RoundCase {
    double sheet;
    double zoom;
    int32_t scroll;
    int32_t pixel;
};

// The value is scaled, 0.5 is added, the fraction is cut off and only then is the scroll
// subtracted. So -1.5 becomes -1.0 and gives -1, and -0.6 becomes -0.1 and gives 0. The last case
// fixes the order: 3.5 is cut to 3, then 3 - 100000 = -99997; subtracting the scroll first would
// give -99996.
TEST_F(ZoomTest, SheetToScreenRoundsHalfUpThenTruncatesTowardZero) {
    const RoundCase cases[] = {
        {10, 1, 0, 10},   {1.5, 1, 0, 2},    {-1.5, 1, 0, -1},      {-2.5, 1, 0, -2},       {-0.6, 1, 0, 0},
        {-1.6, 1, 0, -1}, {100, 0.5, 7, 43}, {-100, 0.25, -3, -21}, {3, 1, 100000, -99997},
    };
    for (const RoundCase& c : cases) {
        viewState.zoomScale = c.zoom;
        viewState.scrollOriginX = viewState.scrollOriginY = c.scroll;
        EXPECT_EQ(sheetToScreenX(c.sheet), c.pixel) << c.sheet << " at " << c.zoom;
        EXPECT_EQ(sheetToScreenY(c.sheet), c.pixel) << c.sheet << " at " << c.zoom;
    }
}

// With scale 0.5, x is (15 - 10) / 0.5 = 10 and y is (5 + 40) / 0.5 = 90.
TEST_F(ZoomTest, ScreenToSheetAddsTheScrollBeforeDividing) {
    viewState.zoomScale = 0.5;
    viewState.scrollOriginX = -10;
    viewState.scrollOriginY = 40;
    const point3 p = screenToSheet(15, 5);
    EXPECT_DOUBLE_EQ(p.x, 10);
    EXPECT_DOUBLE_EQ(p.y, 90);
    EXPECT_EQ(p.z, 0);
}

TEST_F(ZoomTest, ZoomKeysGiveTheirExactScales) {
    const struct {
        int mode;
        double scale;
    } cases[] = {
        {3, 72.0 / 254}, {4, 72.0 / 254 * 2}, {5, 72.0 / 254 * 4}, {6, 72.0 / 254 / 2}, {7, 72.0 / 254 / 4}};
    for (const auto& c : cases) {
        // An unrelated starting scale shows that these modes set an absolute scale and don't
        // multiply the current one.
        viewState.zoomScale = 0.37;
        setZoom(c.mode);
        EXPECT_DOUBLE_EQ(viewState.zoomScale, c.scale) << c.mode;
        // Tolerances are fixed in pixels, 4 for picking and 10 for grips, and stored in sheet
        // units. They have to be recomputed with each scale, or the reach of a click would change
        // with the zoom.
        EXPECT_DOUBLE_EQ(viewState.pickTolerance, 4 / c.scale);
        EXPECT_DOUBLE_EQ(viewState.gripTolerance, 10 / c.scale);
        EXPECT_DOUBLE_EQ(viewState.textScale, 3.527777778 * c.scale);
        EXPECT_EQ(viewState.scrollExtentX, roundToInt(8400 * c.scale) + 70);
    }
    setZoom(2);
    // Mode 2 takes the smaller of the two ratios so the whole sheet fits, after leaving 15 pixels
    // of the client area free each way.
    EXPECT_DOUBLE_EQ(viewState.zoomScale, std::min(800 / 8400.0, 600 / 6000.0));
    EXPECT_EQ(viewState.scrollOriginX, 0);
    EXPECT_EQ(viewState.scrollPositionY, 0);
}

TEST_F(ZoomTest, ZoomInTwiceKeepsTheCentreAndZoomOutUndoesIt) {
    setZoom(2);
    const point3 before = screenToSheet(815 / 2, 615 / 2);
    setZoom(8);
    setZoom(8);
    const point3 after = screenToSheet(815 / 2, 615 / 2);
    // The allowed error is one screen pixel expressed in sheet units, since the scroll is held in
    // whole pixels.
    EXPECT_NEAR(after.x, before.x, 1 / viewState.zoomScale);
    EXPECT_NEAR(after.y, before.y, 1 / viewState.zoomScale);
    const double scale = viewState.zoomScale;
    setZoom(8);
    setZoom(9);
    EXPECT_DOUBLE_EQ(viewState.zoomScale, scale);
}

TEST_F(ZoomTest, ZoomToExtentsOnAnEmptySheetFitsTheSheetWithAMargin) {
    setZoom(11);
    EXPECT_DOUBLE_EQ(viewState.zoomScale, std::min(800 / 8400.0, 600 / 6000.0));
    // A negative origin moves the sheet inward: sheet point 0 lands on pixel 0 - (-7) = 7.
    EXPECT_EQ(viewState.scrollOriginX, -7);
    EXPECT_EQ(viewState.scrollOriginY, -7);
    EXPECT_EQ(viewState.scrollPositionX, -7);
}

// The quarter arc itself spans x from 100 to 400, but its full circle reaches 100 - 300 = -200.
// The sheet is included too, so the right edge stays 8400 and the width is 8400 + 200 = 8600.
TEST_F(ZoomTest, ExtentsTakeAnArcAsItsFullCircleAndGoPastTheSheet) {
    elemento& arc = append(typeArc);
    arc.setX(100);
    arc.setY(3000);
    arc.setRadius(300);
    arc.setF64(off::startAngle, 0);
    arc.setF64(off::sweepAngle, 90);
    double maxX, maxY, minX, minY, w, h;
    interaction.selectionBox[0] = 5; // borrowed and given back
    computeExtents(maxX, maxY, minX, minY, w, h);
    EXPECT_DOUBLE_EQ(minX, -200);
    EXPECT_DOUBLE_EQ(maxX, 8400);
    EXPECT_DOUBLE_EQ(minY, 0);
    EXPECT_DOUBLE_EQ(w, 8600);
    EXPECT_EQ(interaction.selectionBox[0], 5);
    setZoom(11);
    // The extents start left of the sheet's zero, so the origin has to be negative to show them.
    EXPECT_LT(viewState.scrollOriginX, 0);
}

TEST_F(ZoomTest, ExtendBoundingBoxOnAnEmptyBoxGivesThePoint) {
    double* b = interaction.selectionBox;
    // An empty box has its minimums (0 and 1) far above its maximums (2 and 3), so the first point
    // replaces all four values.
    b[0] = b[1] = 1e99;
    b[2] = b[3] = -1e99;
    extendBoundingBox(3, -4);
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(b[2], 3);
    EXPECT_EQ(b[1], -4);
    EXPECT_EQ(b[3], -4);
}

TEST_F(ZoomTest, ZoomWindowIsCappedAndPutsItsCornerTopLeft) {
    setZoom(2);
    const point3 corner = screenToSheet(100, 50);
    zoomToWindow(100, 50, 300, 200);
    const point3 now = screenToSheet(0, 0);
    EXPECT_NEAR(now.x, corner.x, 1 / viewState.zoomScale);
    EXPECT_NEAR(now.y, corner.y, 1 / viewState.zoomScale);
    // A window without width or height has no usable ratio; the scale then ends at the cap.
    zoomToWindow(10, 10, 10, 10);
    EXPECT_DOUBLE_EQ(viewState.zoomScale, kFitZoomCap);
}

// Zoom + without end once wrapped the 16-bit scroll values; the scale now stops at a cap and the
// scroll stays in step with it.
TEST_F(ZoomTest, DeepZoomIsCappedAndScrollValuesStayConsistent) {
    setZoom(2);
    const point3 before = screenToSheet(815 / 2, 615 / 2);
    // Forty steps are far more than the cap allows, so the later ones run with the scale already
    // at its limit and must not move the centre.
    for (int i = 0; i < 40; ++i)
        setZoom(8);
    EXPECT_DOUBLE_EQ(viewState.zoomScale, kMaxZoomScale);
    const point3 centre = screenToSheet(815 / 2, 615 / 2);
    EXPECT_NEAR(centre.x, before.x, 12);
    EXPECT_NEAR(centre.y, before.y, 12);
    // Proves the deep zoom really passes the 16-bit range, without which the centre checks would
    // show little.
    EXPECT_GT(viewState.scrollOriginX, 32767);
}

TEST_F(ZoomTest, TinyClientAreaKeepsAPositiveScale) {
    setZoom(2);
    const double scale = viewState.zoomScale;
    // Less than the 15 pixels a fit leaves free, so the usable size would be negative. Mode 2 then
    // keeps the old scale, and mode 11 must still leave a positive one, because the tolerances are
    // divided by it.
    setClient(10, 10);
    setZoom(2);
    EXPECT_DOUBLE_EQ(viewState.zoomScale, scale);
    setZoom(11);
    EXPECT_GT(viewState.zoomScale, 0);
    EXPECT_TRUE(std::isfinite(viewState.pickTolerance));
}

TEST_F(ZoomTest, LockedZoomAndModeZeroDoNothing) {
    viewState.zoomScale = 0.5;
    setZoom(0);
    EXPECT_EQ(viewState.zoomScale, 0.5);
    viewState.zoomLocked = 1;
    setZoom(3);
    EXPECT_EQ(viewState.zoomScale, 0.5);
}

// Two decimals throughout, padded on the left: X and Y take 10 characters, Z 7, D 8 and A 6, so
// the text keeps its length while ordinary values change.
TEST_F(ZoomTest, ReadoutTextHasItsFieldWidths) {
    EXPECT_EQ(formatReadout(12.345, -1, 0, 100, 3.14159),
              "X:     12.35  Y:     -1.00  Z:   0.00  D:  100.00  A:  3.14");
}

TEST_F(ZoomTest, ReadoutAngleIsPiMinusTheDirectionAngle) {
    drawing.angleUnit = 1; // degrees
    drawing.sheetHeight = 6000;
    // The readout measures from this vertex to the current point: 200 - 100 = 100 along x, the
    // distance expected below.
    interaction.lastTypedVertex = {100, 100};
    interaction.currentPoint = {200, 100, 0};
    double d, a;
    computeAngleAndDistance(100, 100, 200, 100, d, a, drawing.angleDirection);
    double expected = drawing.piValue - a;
    // Keeps the angle from being negative by adding a full turn, as the readout text is expected
    // to show it.
    if (expected < 0) expected += drawing.twoPi;
    const std::string text = cursorReadout();
    EXPECT_NE(text.find("A:" + std::string(expected * 180 / drawing.piValue < 10 ? "  " : " ")),
              std::string::npos);
    EXPECT_NE(text.find(formatWithDecimals(convertRadiansToAngle(expected, 1), 2)), std::string::npos)
        << text;
    EXPECT_NE(text.find("D:  100.00"), std::string::npos) << text;
}

} // namespace
