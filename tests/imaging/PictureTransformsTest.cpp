/*
 * Exercises turning, scaling and lens-correcting pictures, from the pixel functions up to the
 * calls that change the drawing. The pixel tests fill a raster with values that name their own
 * position, run one warp and compare each result pixel with a formula worked out separately. The
 * drawing tests put a bitmap element into the global drawing, set the inputs in the global
 * attachState, call the operation by element number, then read back the element, its stored
 * picture and the recorded messages. Refused operations must leave the element count as it was and
 * give exactly one message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "DibSection.h"
#include "ElementBuilder.h"
#include "ImagingSeams.h"
#include "PictureTransforms.h"
#include "Pictures.h"
#include "Progress.h"
#include "State.h"
#include "TestSupport.h"
#include "Undo.h"

RecordingProgress& testProgress();

namespace {

// Each value encodes its position, so (5, 3) holds 3005 and a wrong pixel in a result tells where
// it came from. Values stay distinct only while w is at most 1000, and at the sizes used here they
// never reach the white 0xFFFFFF that marks empty result pixels.
WarpRaster numbered(int w, int h) {
    WarpRaster r(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            r.at(x, y) = static_cast<uint32_t>(y * 1000 + x);
    return r;
}

// A bitmap picture element of w x h pixels (each pixel `colour(x, y)`) at (x, y) with the sheet size
// given; its 1-based number.
template <class Colour>
int32_t addPicture(int w, int h, double x, double y, double width, double height, Colour colour) {
    imaging::CDIBSectionLite dib;
    // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function
    // returning void.
    EXPECT_TRUE(dib.create(w, h, 24));
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px)
            dib.setPixel(px, py, colour(px, py));
    elemento& slot = preparePictureSlot();
    // The picture goes into the store first and its handle into the prepared slot before
    // addElement runs. Once the element is made, that handle is the only link from it to its
    // pixels, and the helpers below follow it.
    slot.setU32(off::bitmapHandle, pictureStore().add(Picture{PictureKind::packedDib, dib.releasePacked()}));
    drawing.copyPreviousElement = 1;
    addElement(typeBitmap, 0, x, y, 0, width, height, 0, 0, 0, 0);
    // Put back to 0 at once, since the flag is global and would also affect elements added later
    // by the operation under test.
    drawing.copyPreviousElement = 0;
    // The new element is the last one, so the count is also its 1-based number.
    return drawing.elementCount;
}

// Follows the element's handle into the store, so the element must hold a handle the store still
// knows; find gives null for one that has been removed. The top byte is masked off so that
// expected colours can be written as 0xRRGGBB at 24 and 32 bits alike.
uint32_t pixelOf(int32_t element, int x, int y) {
    const elemento& e = drawing.elementList.element(static_cast<size_t>(element));
    const Picture* p = pictureStore().find(e.u32(off::bitmapHandle));
    const imaging::DibView view = imaging::viewPackedDib(p->bytes.data(), p->bytes.size());
    return view.pixel(x, y) & 0xFFFFFF;
}

imaging::DibView viewOf(int32_t element) {
    const elemento& e = drawing.elementList.element(static_cast<size_t>(element));
    const Picture* p = pictureStore().find(e.u32(off::bitmapHandle));
    return imaging::viewPackedDib(p->bytes.data(), p->bytes.size());
}

// Fixture for the whole group. The progress percentage and text are globals outside the drawing,
// so they are reset here as well, or one test's progress would still be there when the next one
// starts.
class PictureTransforms : public FreshDrawing {
  protected:
    void TearDown() override {
        lastProgressPercent() = -1;
        progressText().clear();
        FreshDrawing::TearDown();
    }
};

TEST_F(PictureTransforms, RotationSizesFollowTwentyEightPointsACentimetre) {
    EXPECT_EQ(rotationPixels(10, 100), 388); // 280 x 100 / 72
    EXPECT_EQ(rotationPixels(5, 100), 194);
    const RotatedFrame f = rotatedFrame(388, 194, M_PI / 2);
    EXPECT_EQ(f.width, 194);
    EXPECT_EQ(f.height, 388);
    double w, h;
    // The sheet size is compared with a tolerance because cos(M_PI / 2) is about 6e-17 in double,
    // not 0, while the pixel frame above must come out in exact whole numbers.
    rotatedSheetSize(10, 5, M_PI / 2, w, h);
    EXPECT_NEAR(w, 5, 1e-12);
    EXPECT_NEAR(h, 10, 1e-12);
}

// A quarter, half and three-quarter turn moves every pixel exactly: out(i, j) is the source pixel
// turned onto it, none lost or doubled.
TEST_F(PictureTransforms, RightAnglesArePixelExact) {
    const int W = 7, H = 4;
    const WarpRaster src = numbered(W, H);
    struct Turn {
        double angle;
        int width, height;
        uint32_t (*expected)(const WarpRaster&, int i, int j);
    };
    // For the first turn the result is 4 x 7 and out(0, 0) is s.at(0, 3), value 3000: the
    // bottom-left pixel moves to the top left, which is clockwise. The turn by -M_PI / 2 must
    // match the one by 3 * M_PI / 2. In the last case the cosine is about -2e-10, and that trace
    // must not add a row or column to the frame.
    const Turn turns[] = {
        {M_PI / 2, H, W, [](const WarpRaster& s, int i, int j) { return s.at(j, s.height - 1 - i); }},
        {M_PI, W, H,
         [](const WarpRaster& s, int i, int j) { return s.at(s.width - 1 - i, s.height - 1 - j); }},
        {3 * M_PI / 2, H, W, [](const WarpRaster& s, int i, int j) { return s.at(s.width - 1 - j, i); }},
        {-M_PI / 2, H, W, [](const WarpRaster& s, int i, int j) { return s.at(s.width - 1 - j, i); }},
        // A right angle typed with nine decimals (cos slightly below 0).
        {1.570796327, H, W, [](const WarpRaster& s, int i, int j) { return s.at(j, s.height - 1 - i); }},
    };
    for (const Turn& t : turns) {
        SCOPED_TRACE(t.angle);
        const RotatedFrame f = rotatedFrame(W, H, t.angle);
        // The frame is checked before the raster is made, because the raster and both loops use
        // the expected size.
        ASSERT_EQ(f.width, t.width);
        ASSERT_EQ(f.height, t.height);
        WarpRaster out(t.width, t.height);
        rotatePixelsInverse(src, t.angle, f, out);
        for (int j = 0; j < t.height; ++j)
            for (int i = 0; i < t.width; ++i)
                ASSERT_EQ(out.at(i, j), t.expected(src, i, j)) << i << "," << j;
    }
}

// At any angle each result pixel holds the source pixel under its centre turned back, computed here
// in long double rotation; pixels whose centre falls within a hair of a source pixel's edge may go
// either way.
TEST_F(PictureTransforms, ArbitraryAnglesTakeThePixelUnderTheTurnedCentre) {
    const WarpRaster src = numbered(23, 17);
    for (double degrees : {17.0, -33.5, 123.4, 200.0, 359.0}) {
        SCOPED_TRACE(degrees);
        const double angle = degrees * M_PI / 180;
        const RotatedFrame f = rotatedFrame(src.width, src.height, angle);
        WarpRaster out(static_cast<int>(f.width), static_cast<int>(f.height));
        rotatePixelsInverse(src, angle, f, out);
        const long double c = cosl(static_cast<long double>(angle)),
                          s = sinl(static_cast<long double>(angle));
        int filled = 0;
        for (int j = 0; j < out.height; ++j)
            for (int i = 0; i < out.width; ++i) {
                // The frame's minimum corner turns result indices into coordinates about the
                // source origin, and the half moves to the pixel's centre. The next line applies
                // the inverse rotation, from result back to source, so each result pixel gets one
                // answer and no holes can appear.
                const long double X = f.minX + i + 0.5L, Y = f.minY + j + 0.5L;
                const long double sx = X * c + Y * s, sy = Y * c - X * s;
                const long double ex = std::fabs(sx - std::round(sx)), ey = std::fabs(sy - std::round(sy));
                if (ex < 1e-9L || ey < 1e-9L) continue;
                const bool inside = sx >= 0 && sx < src.width && sy >= 0 && sy < src.height;
                // Truncation equals rounding down here because sx and sy are known not to be
                // negative when inside is true.
                const uint32_t want = inside ? src.at(static_cast<int>(sx), static_cast<int>(sy)) : 0xFFFFFFu;
                ASSERT_EQ(out.at(i, j), want) << i << "," << j;
                filled += inside;
            }
        // Rotation keeps the area, so about 23 x 17 = 391 result pixels must come from the source,
        // give or take 80 for the edges. This catches a frame that cuts off part of the picture,
        // which the pixel comparison alone would not notice.
        EXPECT_NEAR(filled, src.width * src.height, (src.width + src.height) * 2);
    }
}

TEST_F(PictureTransforms, RotateModifyAddsTheTurnedPictureAtTheCorner) {
    // 10 x 5 cm, top-right pixel red.
    const int32_t pic = addPicture(20, 10, 1000, 1000, 1000, 500,
                                   [](int x, int y) { return x == 19 && y == 0 ? 0xFF0000u : 0x00FF00u; });
    // 100 sheet units make a centimetre, so at this resolution the 10 x 5 cm picture becomes 388 x
    // 194 pixels before the turn, and 194 x 388 after it. Each source pixel then covers about 19
    // result pixels each way, so the corners can be read without meeting a neighbour.
    attachState.rotationResolution = 100;
    attachState.rotationAngle = M_PI / 2;
    attachState.rotationColourDepth = 3;
    attachState.rotationFlag = 0;
    attachState.rotationDrawMode = 1;
    ASSERT_TRUE(rotateSelectedPicture(pic));
    ASSERT_EQ(drawing.elementCount, pic + 1);
    const elemento& made = drawing.elementList.element(static_cast<size_t>(pic + 1));
    EXPECT_EQ(made.type(), typeBitmap);
    EXPECT_EQ(made.x(), 1000);
    EXPECT_EQ(made.y(), 1000);
    EXPECT_NEAR(made.f64(off::pictureWidth), 500, 1e-9);
    EXPECT_NEAR(made.f64(off::pictureHeight), 1000, 1e-9);
    EXPECT_EQ(made.u32(off::drawMode), 1u);
    const imaging::DibView v = viewOf(pic + 1);
    EXPECT_EQ(v.width, 194);
    EXPECT_EQ(v.height, 388);
    // Turned clockwise, the top-right corner went to the bottom right.
    EXPECT_EQ(pixelOf(pic + 1, 193, 387), 0xFF0000u);
    EXPECT_EQ(pixelOf(pic + 1, 0, 0), 0x00FF00u);

    // Replace: the same element becomes the turned bitmap, in place.
    attachState.rotationFlag = 1;
    // An angle of 0 still resamples: the bitmap goes from 20 to 388 pixels wide while the sheet
    // width stays 1000. The old handle is kept so the test can check that replacing also removes
    // the old picture from the store.
    attachState.rotationAngle = 0;
    const uint32_t before = drawing.elementList.element(static_cast<size_t>(pic)).u32(off::bitmapHandle);
    ASSERT_TRUE(rotateSelectedPicture(pic));
    EXPECT_EQ(drawing.elementCount, pic + 1);
    const elemento& replaced = drawing.elementList.element(static_cast<size_t>(pic));
    EXPECT_NE(replaced.u32(off::bitmapHandle), before);
    EXPECT_EQ(pictureStore().find(before), nullptr);
    EXPECT_NEAR(replaced.f64(off::pictureWidth), 1000, 1e-9);
    EXPECT_EQ(viewOf(pic).width, 388);
}

TEST_F(PictureTransforms, RotationTooLargeChangesNothing) {
    const int32_t pic = addPicture(2, 2, 1000, 1000, 100000, 100000, [](int, int) { return 0u; });
    // 100000 sheet units are 1000 cm, or 28000 points, which at this resolution is 777777 pixels a
    // side even before the turn. The refusal must come before the drawing is touched.
    attachState.rotationResolution = 2000;
    attachState.rotationAngle = 0.3;
    EXPECT_FALSE(rotateSelectedPicture(pic));
    EXPECT_EQ(drawing.elementCount, pic);
    ASSERT_EQ(recorder().messages.size(), 1u);
    EXPECT_EQ(recorder().messages[0].text, "Insufficient Memory");
}

TEST_F(PictureTransforms, ScaleMultipliesTheSizeAndUndoDividesIt) {
    const int32_t pic = addPicture(2, 2, 1000, 1000, 1000, 500, [](int, int) { return 0u; });
    ASSERT_TRUE(scaleFactorsUsable(2, 0.5));
    scalePicture(pic, 2, 0.5);
    const elemento& e = drawing.elementList.element(static_cast<size_t>(pic));
    // Exact comparison is sound because factors of 2 and 0.5 lose nothing in binary floating
    // point, neither when applied nor when undone.
    EXPECT_EQ(e.f64(off::pictureWidth), 2000);
    EXPECT_EQ(e.f64(off::pictureHeight), 250);
    EXPECT_EQ(drawing.undoKind, UndoKind::scaleImage);
    performUndo();
    EXPECT_EQ(e.f64(off::pictureWidth), 1000);
    EXPECT_EQ(e.f64(off::pictureHeight), 500);
    // Zero could not be undone by dividing, and a negative factor is refused too. NaN needs its
    // own case because it compares false with everything, so a plain "not above zero" check
    // written as factor <= 0 would let it through.
    for (auto [fx, fy] : {std::pair{0.0, 1.0}, {1.0, -2.0}, {std::nan(""), 1.0}}) {
        recorder().messages.clear();
        EXPECT_FALSE(scaleFactorsUsable(fx, fy));
        EXPECT_EQ(recorder().messages.size(), 1u);
    }
}

TEST_F(PictureTransforms, OpticalDisplacementFollowsTheQuadraticLaw) {
    struct Case {
        int16_t a, b, h;
        double k;
        int16_t expected;
    };
    // The cases agree with b * (1 - k / 100 * (1 - (a / h)^2)), rounded. For a = 25, h = 50, k =
    // 10 that is 100 * (1 - 0.1 * 0.75) = 92.5, giving 93. The sign of a does not matter, at |a| =
    // h nothing moves, and h = 0 returns b unchanged instead of dividing by zero.
    const Case cases[] = {{0, 100, 50, 10.0, 90},   {50, 100, 50, 10.0, 100}, {25, 100, 50, 10.0, 93},
                          {0, 100, 50, -10.0, 110}, {3, 7, 0, 50.0, 7},       {-25, 100, 50, 10.0, 93}};
    for (const Case& c : cases)
        EXPECT_EQ(opticalDisplacement(c.a, c.b, c.h, &c.k), c.expected) << c.a << " " << c.h;
}

// A grid of vertical lines every 10 pixels, corrected with k1 = 20 (right of the centre): on the
// centre row a line at distance d right of the centre shows at d / 0.8; at the top and bottom rows
// nothing moves; the left half, with k0 = 0, stays.
TEST_F(PictureTransforms, LensCorrectionWithKnownK1OnAGrid) {
    const int W = 201, H = 101; // centre (100, 50)
    WarpRaster grid(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            grid.at(x, y) = x % 10 == 0 ? 0x000000u : 0xFFFFFFu;
    const double k[4] = {0, 20, 0, 0};
    WarpRaster out(W, H);
    correctOpticalDistortion(grid, out, k);
    // Searches from the centre column rightwards only, since the left half has its own coefficient
    // and is compared with the source directly further down.
    auto linesOnRow = [&](int y) {
        std::vector<int> xs;
        for (int x = 100; x < W; ++x)
            if (out.at(x, y) == 0) xs.push_back(x);
        return xs;
    };
    // Centre row: output column x takes source column 100 + round(0.8 (x - 100)).
    for (int x = 100; x < W; ++x)
        EXPECT_EQ(out.at(x, 50), grid.at(100 + static_cast<int>(std::lround(0.8 * (x - 100) + 1e-9)), 50))
            << x;
    const std::vector<int> centre = linesOnRow(50);
    EXPECT_NE(std::find(centre.begin(), centre.end(), 150), centre.end()); // source line 140 at 150
    EXPECT_NE(std::find(centre.begin(), centre.end(), 200),
              centre.end()); // source line 180 at 200 (225 is past the edge)
    // Top row (|a| = h): no displacement.
    for (int x = 0; x < W; ++x)
        EXPECT_EQ(out.at(x, 0), grid.at(x, 0)) << x;
    // Left half untouched on every row.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(out.at(x, y), grid.at(x, y));

    // All coefficients 0: the picture as it was.
    const double none[4] = {0, 0, 0, 0};
    WarpRaster same(W, H);
    correctOpticalDistortion(grid, same, none);
    EXPECT_EQ(same.pixels, grid.pixels);
}

// 254 x 127 sheet units at 72 per inch: 71 x 35 pixels, an element of 250 x 123 at the picture's
// corner. An absurd lens set gives a message and nothing.
TEST_F(PictureTransforms, OpticalCorrectionAddsTheCorrectedPicture) {
    const int32_t pic =
        addPicture(10, 5, 1000, 2000, 254, 127, [](int x, int) { return x < 5 ? 0xFF0000u : 0x0000FFu; });
    attachState.outputResolution = 72;
    attachState.transparencyChoice = 2;
    attachState.outputBitCount = 32;
    // The current lens set is counted from 1, so this selects lensSets[0]. Its coefficients are
    // all 0, which leaves only the resampling to the output size to be seen in the result.
    attachState.currentLensSet = 1;
    attachState.lensSetCount = 1;
    attachState.lensSets[0].k[0] = attachState.lensSets[0].k[1] = attachState.lensSets[0].k[2] =
        attachState.lensSets[0].k[3] = 0;
    ASSERT_TRUE(runOpticalCorrection(pic));
    ASSERT_EQ(drawing.elementCount, pic + 1);
    const elemento& made = drawing.elementList.element(static_cast<size_t>(pic + 1));
    EXPECT_EQ(made.x(), 1000);
    EXPECT_EQ(made.y(), 2000);
    // 254 units are one inch, so 71 pixels at 72 per inch span 71 * 254 / 72 = 250.47 units, cut
    // to 250; 35 pixels likewise give 123.47, cut to 123. The element thus fits its whole pixels
    // rather than the original box.
    EXPECT_EQ(made.f64(off::pictureWidth), 250);
    EXPECT_EQ(made.f64(off::pictureHeight), 123);
    EXPECT_EQ(made.i16(off::pixelWidth), 71);
    EXPECT_EQ(made.u32(off::drawMode), 1u);
    EXPECT_EQ(viewOf(pic + 1).width, 71);
    EXPECT_EQ(viewOf(pic + 1).height, 35);
    EXPECT_EQ(pixelOf(pic + 1, 3, 10), 0xFF0000u);
    EXPECT_EQ(pixelOf(pic + 1, 60, 10), 0x0000FFu);
    EXPECT_FALSE(testProgress().shown.empty());

    // One value just past the upper limit, one far below the lower limit, and NaN, which a pair of
    // plain out-of-range comparisons would miss. The count stays at pic + 1 from the successful
    // run above.
    for (double absurd : {250.0, -1e9, std::nan("")}) {
        recorder().messages.clear();
        attachState.lensSets[0].k[2] = absurd;
        attachState.lensSets[0].name = "Wide";
        EXPECT_FALSE(runOpticalCorrection(pic));
        EXPECT_EQ(drawing.elementCount, pic + 1);
        ASSERT_EQ(recorder().messages.size(), 1u);
        EXPECT_EQ(recorder().messages[0].text, "Error: the lens set \"Wide\" has a coefficient outside "
                                               "-200..200. Correct it in the lens parameters.");
    }
}

TEST_F(PictureTransforms, LensFromMeshReadsTheMeshBulge) {
    meshGrid& m = attachState.originMesh;
    m.columns = 3;
    m.rows = 3;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) {
            m.nodeX(c, r) = 1000 + 100 * c;
            m.nodeY(c, r) = 1200 - 100 * r;
        }
    m.nodeX(0, 1) = 990;  // the left side bulges out by 10 of 200
    m.nodeY(1, 0) = 1205; // the bottom by 5
    // Starting from 9 shows that all four coefficients are written, including the two that come
    // out 0.
    double k[4] = {9, 9, 9, 9};
    ASSERT_TRUE(lensFromMesh(k));
    // The mesh centre is at 1100, so the left middle node lies 110 away where the corners lie 100
    // away. A coefficient of -10 is what makes opticalDisplacement turn 100 into 110, so outward
    // bulges are negative. The bottom node is 105 away, hence -5 in k[3].
    EXPECT_NEAR(k[0], -10.0, 1e-9);
    EXPECT_NEAR(k[1], 0.0, 1e-9);
    EXPECT_NEAR(k[2], 0.0, 1e-9);
    EXPECT_NEAR(k[3], -5.0, 1e-9);
    // A single column has no width to measure a bulge against, so the call must fail and leave the
    // caller's coefficients alone.
    m.columns = 1;
    double untouched[4] = {1, 2, 3, 4};
    EXPECT_FALSE(lensFromMesh(untouched));
    EXPECT_EQ(untouched[0], 1);
}

} // namespace
