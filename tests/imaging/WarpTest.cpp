#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AttachEngine.h"
#include "AttachPoints.h"
#include "ImagingSeams.h"
#include "Progress.h"
#include "State.h"
#include "TestSupport.h"
#include "Warp.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF,
                   kYellow = 0xFFFF00;
const point2 kOrigins[4] = {{1000, 2000}, {1000, 1000}, {2000, 1000}, {2000, 2000}};

// A 2 x 2 picture: red top-left, green top-right, blue bottom-left, yellow bottom-right.
WarpRaster quadrantPicture() {
    WarpRaster r(2, 2);
    r.at(0, 0) = kRed;
    r.at(1, 0) = kGreen;
    r.at(0, 1) = kBlue;
    r.at(1, 1) = kYellow;
    return r;
}

elemento pictureRecord(double x, double y, double w, double h) {
    elemento e;
    e.setType(typeBitmap);
    e.setX(x);
    e.setY(y);
    e.setF64(off::pictureWidth, w);
    e.setF64(off::pictureHeight, h);
    return e;
}

// A picture whose pixels all differ: pixel (x, y) holds y * width + x + 1.
WarpRaster numberedPicture(int32_t width, int32_t height) {
    WarpRaster picture(width, height);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.at(x, y) = static_cast<uint32_t>(y * picture.width + x + 1);
    return picture;
}

// The triangle `corners` as the polygon of elements 4 to 6, in a drawing of `count` elements.
void putTriangle(const point2 (&corners)[3], int32_t count) {
    drawing.elementList.resize(static_cast<size_t>(count));
    drawing.elementCount = count;
    for (int k = 0; k < 3; ++k) {
        elemento& e = drawing.elementList.element(static_cast<size_t>(4 + k));
        e.setType(k == 0 ? typePolygonHeader : typePolygonVertex);
        e.setX(corners[k].x);
        e.setY(corners[k].y);
        if (k == 0)
            e.setVertexCount(2);
        else
            e.setI32(off::vertexNumber, k);
    }
}

class Warp : public FreshDrawing {
  protected:
    void SetUp() override {
        FreshDrawing::SetUp();
        for (int i = 0; i < 4; ++i)
            storeOriginAttachPoint(static_cast<int16_t>(i + 1), &kOrigins[i].x, &kOrigins[i].y);
        attachState.outputResolution = 72;
    }
    void TearDown() override {
        attachState.perspectiveTransform = 0;
        FreshDrawing::TearDown();
    }
    void attach(int mode, int perspectiveChoice, const point2 (&d)[4]) {
        for (int i = 0; i < 4; ++i)
            engine.SetDestinationPoint(static_cast<int16_t>(i + 1), &d[i].x, &d[i].y);
        attachState.attachMode = mode;
        attachState.perspectiveChoice = perspectiveChoice;
        attachState.perspectiveTransform = perspectiveChoice == 1;
        engine.ComputeAttachTransform();
    }
    // The result pixel where sheet point p lands.
    uint32_t pixelAt(const WarpOutcome& out, point2 p) const {
        engine.TransformPoint(&p.x, &p.y);
        const double scale = warpState().outputPixelsPerPoint / drawing.sheetUnitsPerPoint;
        const int px = static_cast<int>((p.x - out.box.minX) * scale),
                  py = static_cast<int>((p.y - out.box.minY) * scale);
        return out.result.at(px, py);
    }
    CAttaccoDinamicoDlg engine;
};

TEST_F(Warp, IdentityAt72PerInchKeepsTheBoxAndSizeInPoints) {
    attach(1, 1, kOrigins);
    const elemento pic = pictureRecord(1100, 1200, 100, 60);
    WarpOutcome out;
    ASSERT_TRUE(warpPictureByAttachPoints(pic, quadrantPicture(), 0, out));
    EXPECT_NEAR(out.box.minX, 1100, 1e-6);
    EXPECT_NEAR(out.box.minY, 1200, 1e-6);
    EXPECT_NEAR(out.box.maxX, 1200, 1e-6);
    EXPECT_NEAR(out.box.maxY, 1260, 1e-6);
    EXPECT_EQ(out.pixelWidth, 28); // 100 / 3.527777778 = 28.35 points
    EXPECT_EQ(out.pixelHeight, 17);
    EXPECT_EQ(out.result.width, 28);
    EXPECT_EQ(out.result.height, 17);
    // The dense sampling leaves no gaps, and each quadrant keeps its colour.
    for (int y = 0; y < out.result.height; ++y)
        for (int x = 0; x < out.result.width; ++x) {
            const uint32_t c = out.result.at(x, y);
            ASSERT_NE(c, kWhite) << x << "," << y;
            if (x < 12 && y < 7) {
                EXPECT_EQ(c, kRed) << x << "," << y;
            }
            if (x > 15 && y > 9) {
                EXPECT_EQ(c, kYellow) << x << "," << y;
            }
        }
}

// Two points turning the picture by 90 degrees about its centre: the quadrants move round by one.
TEST_F(Warp, TwoPointSimilarityTurnsTheQuadrants) {
    const double p1x = 1000, p1y = 1050, p2x = 1100, p2y = 1050;
    storeOriginAttachPoint(1, &p1x, &p1y);
    storeOriginAttachPoint(2, &p2x, &p2y);
    const point2 d[4] = {{1050, 1000}, {1050, 1100}, {2000, 1000}, {2000, 2000}};
    attach(0, 2, d);
    WarpOutcome out;
    ASSERT_TRUE(warpPictureByAttachPoints(pictureRecord(1000, 1000, 100, 100), quadrantPicture(), 0, out));
    ASSERT_EQ(out.result.width, 28);
    ASSERT_EQ(out.result.height, 28);
    EXPECT_EQ(out.result.at(7, 7), kBlue);
    EXPECT_EQ(out.result.at(21, 7), kRed);
    EXPECT_EQ(out.result.at(21, 21), kGreen);
    EXPECT_EQ(out.result.at(7, 21), kYellow);
}

struct ModeCase {
    const char* name;
    int mode, perspectiveChoice;
    point2 destinations[4];
};

const ModeCase kModes[] = {
    {"four points, linear, doubled", 1, 2, {{1000, 3000}, {1000, 1000}, {3000, 1000}, {3000, 3000}}},
    {"four points, projective", 1, 1, {{1100, 2100}, {1000, 900}, {2300, 1100}, {1900, 1800}}},
    {"four points on stored tables, piecewise",
     2,
     1,
     {{1000, 2200}, {1000, 800}, {2000, 1200}, {2000, 1800}}},
};

TEST_F(Warp, EachModeCarriesEveryQuadrantToWhereThePointGoes) {
    for (const ModeCase& m : kModes) {
        SCOPED_TRACE(m.name);
        // Mode 2 uses the tables as they stand: build them in mode 1 first.
        attach(1, m.perspectiveChoice, m.destinations);
        attachState.attachMode = m.mode;
        WarpOutcome out;
        ASSERT_TRUE(
            warpPictureByAttachPoints(pictureRecord(1200, 1200, 400, 400), quadrantPicture(), 0, out));
        EXPECT_EQ(pixelAt(out, {1300, 1300}), kRed);
        EXPECT_EQ(pixelAt(out, {1500, 1300}), kGreen);
        EXPECT_EQ(pixelAt(out, {1300, 1500}), kBlue);
        EXPECT_EQ(pixelAt(out, {1500, 1500}), kYellow);
        // The result box is the mapped corners' box.
        point2 c{1200, 1200};
        engine.TransformPoint(&c.x, &c.y);
        EXPECT_LE(out.box.minX, c.x + 1e-9);
        EXPECT_LE(out.box.minY, c.y + 1e-9);
    }
}

// Splitting the result into bands of rows over threads gives the very same pixels.
TEST_F(Warp, ThreadsGiveTheSamePixelsAsOneThread) {
    WarpRaster picture(37, 23);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.at(x, y) = static_cast<uint32_t>((x * 7919 + y * 104729) & 0xFFFFFF);
    for (const ModeCase& m : kModes) {
        SCOPED_TRACE(m.name);
        attach(1, m.perspectiveChoice, m.destinations);
        attachState.attachMode = m.mode;
        attachState.outputResolution = 150;
        WarpOutcome one, many;
        ASSERT_TRUE(warpPictureByAttachPoints(pictureRecord(1100, 1150, 700, 500), picture, 0, one, 1));
        ASSERT_TRUE(warpPictureByAttachPoints(pictureRecord(1100, 1150, 700, 500), picture, 0, many, 5));
        ASSERT_EQ(one.result.pixels.size(), many.result.pixels.size());
        EXPECT_TRUE(one.result.pixels == many.result.pixels);
    }
}

// The projective warp works its samples out in blocks; every sample must still land exactly where
// the plain formula puts it, the latest in row order winning, on one thread and on several. The
// maps are strong enough that many samples fall close to pixel edges, and one sends part of the
// picture beyond the horizon.
TEST_F(Warp, ProjectiveWarpPutsEverySampleWhereThePlainFormulaDoes) {
    WarpRaster picture(101, 67);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.at(x, y) = static_cast<uint32_t>((x * 2654435761u) ^ (y * 40503u)) & 0xFFFFFF;
    const point2 maps[][4] = {
        {{1100, 2100}, {1000, 900}, {2300, 1100}, {1900, 1800}},
        {{1300, 2100}, {1000, 1300}, {1800, 900}, {2100, 1700}},
        {{1490, 1510}, {1000, 1000}, {2000, 1000}, {1510, 1490}},
        {{1000, 2000}, {1000, 1000}, {2000, 1000}, {2000, 2000}},
        {{1100, 1000}, {1000, 1900}, {2000, 2000}, {1900, 1100}}, // upside down: rows come from the bottom up
    };
    for (const auto& d : maps) {
        SCOPED_TRACE(d[0].x + d[0].y);
        attach(1, 1, d);
        attachState.outputResolution = 150;
        const elemento record = pictureRecord(1050, 1080, 900, 860);
        WarpPlan plan;
        if (!planAttachWarp(record, 0, plan)) continue; // a map that sends the corners nowhere
        const WarpState& w = warpState();
        WarpRaster whole(w.warpSourceSize[0], w.warpSourceSize[1]);
        drawPictureInto(picture, whole, plan.drawRect);
        // The top half of the source rows as well: the result rows below their reach are reached by
        // no sample at all.
        WarpRaster half(whole.width, whole.height / 2);
        std::copy_n(whole.pixels.begin(), half.pixels.size(), half.pixels.begin());
        for (const WarpRaster* source : {&whole, &half}) {
            SCOPED_TRACE(source == &half ? "top half" : "whole");
            WarpRaster expected(w.warpOutputSize[0], w.warpOutputSize[1]);
            const double step = drawing.sheetUnitsPerPoint / w.warpSamplingFactor;
            const double scale = w.outputPixelsPerPoint / drawing.sheetUnitsPerPoint;
            for (int32_t j = 0; j < source->height; ++j)
                for (int32_t i = 0; i < source->width; ++i) {
                    double x = i * step + w.warpSourceBox.minX, y = j * step + w.warpSourceBox.minY;
                    projectiveMapPoint(attachState.projectiveCoefficients, x, y);
                    const double fx = (x - w.warpDestinationBox.minX) * scale,
                                 fy = (y - w.warpDestinationBox.minY) * scale;
                    if (fx > -1 && fx < expected.width && fy > -1 && fy < expected.height)
                        expected.at(static_cast<int32_t>(fx), static_cast<int32_t>(fy)) = source->at(i, j);
                }
            for (int threads : {1, 3, 8}) {
                WarpRaster result(w.warpOutputSize[0], w.warpOutputSize[1]);
                warpImageForward(0, false, *source, result, threads);
                EXPECT_TRUE(result.pixels == expected.pixels) << threads << " threads";
                // Into rows bottom-up in memory that hold old bytes, which the warp makes white itself
                // as it comes to them: not one sample may be lost under the white, nor an old byte stay.
                std::vector<uint32_t> rows(expected.pixels.size(), 0xDEADBEEF);
                WarpTarget target;
                target.top = rows.data() + (expected.pixels.size() - static_cast<size_t>(expected.width));
                target.rowStep = -expected.width;
                target.width = expected.width;
                target.height = expected.height;
                target.unfilled = true;
                warpImageForward(0, false, RasterSource(*source), target, threads);
                int differing = 0;
                for (int32_t y = 0; y < expected.height; ++y)
                    for (int32_t x = 0; x < expected.width; ++x)
                        differing += target.row(y)[x] != expected.at(x, y);
                EXPECT_EQ(differing, 0) << threads << " threads, into old rows";
            }
        }
    }
}

// Maps under which many samples, often from distant source rows, land on one result pixel: the
// sample latest in row-major order must win whichever thread carries it, with or without a clip
// polygon, through each way the threads share the work (a projective map is split by result rows
// whatever the memory).
struct OverlapCase {
    const char* name;
    int mode, perspectiveChoice;
    point2 destinations[4];
};

const OverlapCase kOverlaps[] = {
    {"squashed into a strip", 1, 2, {{1000, 1520}, {1000, 1500}, {2000, 1500}, {2000, 1520}}},
    {"folded over itself", 1, 2, {{1000, 2000}, {2000, 1000}, {1000, 1000}, {2000, 2000}}},
    {"turned by 30 degrees and shrunk", 0, 2, {{1200, 1550}, {1400, 1203.59}, {2000, 1000}, {2000, 2000}}},
    {"projective, turned", 1, 1, {{1300, 2100}, {1000, 1300}, {1800, 900}, {2100, 1700}}},
};

TEST_F(Warp, HeavyOverlapGivesTheSamePixelsOnAnyNumberOfThreads) {
    const WarpRaster picture = numberedPicture(400, 300);
    const point2 tri[3] = {{1100, 1150}, {1600, 1250}, {1250, 1560}};
    putTriangle(tri, 7);
    const elemento pic = pictureRecord(1100, 1150, 500, 350);
    // Each way of sharing the work: as it comes, layers always, stamps, row bands.
    const WarpWorkMemory asItComes = warpWorkMemory();
    const WarpWorkMemory ways[] = {asItComes, {1e9, INT64_MAX}, {0, INT64_MAX}, {0, 0}};
    for (const OverlapCase& c : kOverlaps)
        for (int clip : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << c.name << ", clip mode " << clip);
            attach(c.mode, c.perspectiveChoice, c.destinations);
            attachState.outputResolution = 150;
            attachState.clipMode = clip == 0 ? 1 : clip;
            const int32_t clipHeader = clip == 0 ? 0 : 4;
            WarpOutcome one;
            ASSERT_TRUE(warpPictureByAttachPoints(pic, picture, clipHeader, one, 1));
            const auto drawn = std::count_if(one.result.pixels.begin(), one.result.pixels.end(),
                                             [](uint32_t v) { return v != kWhite; });
            EXPECT_GT(drawn, static_cast<long>(one.result.pixels.size() / 10));
            for (const WarpWorkMemory& way : ways)
                for (int threads : {2, 3, 8}) {
                    SCOPED_TRACE(testing::Message() << threads << " threads, layers " << way.layers
                                                    << ", stamps " << way.stampBytes);
                    warpWorkMemory() = way;
                    WarpOutcome many;
                    const bool made = warpPictureByAttachPoints(pic, picture, clipHeader, many, threads);
                    warpWorkMemory() = asItComes;
                    ASSERT_TRUE(made);
                    ASSERT_EQ(one.result.width, many.result.width);
                    ASSERT_EQ(one.result.height, many.result.height);
                    EXPECT_TRUE(one.result.pixels == many.result.pixels);
                }
        }
    attachState.clipMode = 1;
}

// A warp into a picture's own rows (bottom-up in memory, padded) leaves in them what the warp into
// a raster leaves, through every way the threads share the work, and nothing beside them. The rows
// hold poison where the warp is to make them white itself (a row it skipped would show it), white
// where the picture was made white.
TEST_F(Warp, IntoPictureRowsGivesTheRasterWarpsPixels) {
    const WarpRaster picture = numberedPicture(120, 90);
    const point2 tri[3] = {{1100, 1150}, {1600, 1250}, {1250, 1560}};
    putTriangle(tri, 7);
    const elemento pic = pictureRecord(1100, 1150, 500, 350);
    const WarpSourceDrawer draw = [&picture](WarpRaster& source, const int32_t rect[4]) {
        drawPictureInto(picture, source, rect);
        return true;
    };
    constexpr uint32_t kPoison = 0xDEADBEEF, kGuard = 0xABCDEF01;
    constexpr int32_t kPadding = 3; // pixels after each row
    const WarpWorkMemory asItComes = warpWorkMemory();
    const WarpWorkMemory ways[] = {asItComes, {0, INT64_MAX}, {0, 0}}; // as it comes, stamps, row bands
    // Folded over (the other schemes lay their samples over the rows at the end), and projective
    // (split by result rows).
    for (const OverlapCase& c : {kOverlaps[1], kOverlaps[3]})
        for (int clip : {0, 1, 2})
            for (const WarpWorkMemory& way : ways)
                for (int threads : {1, 3})
                    for (bool madeWhite : {false, true}) {
                        if (threads == 1 && &way != ways) continue; // one thread shares nothing
                        SCOPED_TRACE(testing::Message() << c.name << ", clip mode " << clip << ", " << threads
                                                        << " threads, stamps " << way.stampBytes
                                                        << (madeWhite ? ", white rows" : ", poisoned rows"));
                        attach(c.mode, c.perspectiveChoice, c.destinations);
                        attachState.outputResolution = 150;
                        attachState.clipMode = clip == 0 ? 1 : clip;
                        const int32_t clipHeader = clip == 0 ? 0 : 4;
                        warpWorkMemory() = way;
                        WarpOutcome expected;
                        ASSERT_TRUE(warpPictureByAttachPoints(pic, picture, clipHeader, expected, threads));

                        std::vector<uint32_t> memory;
                        int32_t stride = 0;
                        const auto makeTarget = [&](int32_t width, int32_t height) {
                            stride = width + kPadding;
                            memory.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), kGuard);
                            WarpTarget target;
                            target.top =
                                memory.data() + static_cast<size_t>(height - 1) * static_cast<size_t>(stride);
                            target.rowStep = -stride;
                            target.width = width;
                            target.height = height;
                            target.unfilled = !madeWhite;
                            for (int32_t y = 0; y < height; ++y)
                                std::fill_n(target.row(y), width, madeWhite ? kWhite : kPoison);
                            return target;
                        };
                        WarpOutcome out;
                        const bool made = warpPictureIntoTarget(pic, drawnSourceMaker(draw, threads),
                                                                makeTarget, clipHeader, out, threads);
                        warpWorkMemory() = asItComes;
                        ASSERT_TRUE(made);
                        EXPECT_TRUE(out.result.pixels.empty());
                        EXPECT_NEAR(out.box.minX, expected.box.minX, 1e-9);
                        ASSERT_EQ(stride, expected.result.width + kPadding);
                        int differing = 0, guardsLost = 0;
                        for (int32_t y = 0; y < expected.result.height; ++y) {
                            const uint32_t* row =
                                memory.data() + static_cast<size_t>(expected.result.height - 1 - y) *
                                                    static_cast<size_t>(stride);
                            for (int32_t x = 0; x < expected.result.width; ++x)
                                differing += row[x] != expected.result.at(x, y);
                            for (int32_t x = expected.result.width; x < stride; ++x)
                                guardsLost += row[x] != kGuard;
                        }
                        EXPECT_EQ(differing, 0);
                        EXPECT_EQ(guardsLost, 0);
                    }
    attachState.clipMode = 1;
}

// A triangle clips the source (mode 1) or the result (mode 2).
TEST_F(Warp, ClipPolygonCutsTheSourceOrTheResult) {
    attach(1, 1, kOrigins);
    const point2 tri[3] = {{1000, 1000}, {1100, 1000}, {1000, 1100}};
    putTriangle(tri, 6);
    const elemento pic = pictureRecord(1000, 1000, 200, 200);
    for (int clipMode : {1, 2}) {
        SCOPED_TRACE(clipMode);
        attachState.clipMode = clipMode;
        WarpOutcome out;
        ASSERT_TRUE(warpPictureByAttachPoints(pic, quadrantPicture(), 4, out));
        // Either way the result covers the triangle's box only: 100 units, 28 pixels.
        EXPECT_EQ(out.result.width, 28);
        EXPECT_EQ(out.result.height, 28);
        EXPECT_EQ(out.result.at(3, 3), kRed);     // inside the triangle
        EXPECT_EQ(out.result.at(25, 25), kWhite); // beyond its long side
        EXPECT_EQ(out.result.at(20, 4), kRed);
    }
}

TEST_F(Warp, FlatPictureMakesNothing) {
    attach(1, 1, kOrigins);
    WarpOutcome out;
    EXPECT_FALSE(warpPictureByAttachPoints(pictureRecord(1000, 1000, 0, 100), quadrantPicture(), 0, out));
    EXPECT_TRUE(out.result.pixels.empty());
}

TEST(ClipPolygon, InsideOutsideAndVertices) {
    warpState().vertexBuffer = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    struct Case {
        double x, y;
        uint32_t inside;
    };
    const Case cases[] = {
        {5, 5, 1},       {-1, 5, 0}, {11, 5, 0}, {5, 11, 0}, {10.00005, 10.00005, 1}, {0.00009, -0.00009, 1},
        {9.99, 0.01, 1}, {20, 20, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(pointInClipPolygon(&c.x, &c.y), c.inside) << c.x << "," << c.y;
    warpState().vertexBuffer.clear();
}

TEST(TransformProgress, TextIsPercentAfterTheLabelWithTwelveBlanksAndDrawsOncePerValue) {
    std::vector<std::string>& shown = testProgress().shown;
    shown.clear();
    lastProgressPercent() = -1;
    showTransformProgress(45);
    showTransformProgress(45);
    showTransformProgress(0);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "Transformation: %45            ");
    EXPECT_EQ(shown[1], "Transformation: %0            ");
    EXPECT_EQ(formatNumberPadded(7, 3), "  7");
    EXPECT_EQ(formatNumberPadded(1234, 2), "1234");
}

} // namespace
