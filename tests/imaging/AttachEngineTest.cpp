#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "AttachEngine.h"
#include "AttachPoints.h"
#include "Document.h"
#include "LinearSolver.h"
#include "State.h"
#include "TestSupport.h"

namespace {

const point2 kDefaults[4] = {{1000, 2000}, {1000, 1000}, {2000, 1000}, {2000, 2000}};

class AttachEngine : public FreshDrawing {
  protected:
    void setOrigins(const point2 (&o)[4]) {
        for (int i = 0; i < 4; ++i)
            storeOriginAttachPoint(static_cast<int16_t>(i + 1), &o[i].x, &o[i].y);
    }
    void setDestinations(const point2 (&d)[4]) {
        for (int i = 0; i < 4; ++i)
            engine.SetDestinationPoint(static_cast<int16_t>(i + 1), &d[i].x, &d[i].y);
    }
    point2 map(point2 p) const {
        engine.TransformPoint(&p.x, &p.y);
        return p;
    }
    CAttaccoDinamicoDlg engine;
};

void expectPoint(const point2& a, double ex, double ey, double tol, const std::string& what = {}) {
    EXPECT_NEAR(a.x, ex, tol) << what;
    EXPECT_NEAR(a.y, ey, tol) << what;
}

std::string at(const point2& p) {
    return std::to_string(p.x) + "," + std::to_string(p.y);
}

const point2 kProbe[] = {{1000, 2000}, {1500, 1500}, {1250, 1100}, {1900, 1999},
                         {3000, 500},  {0, 0},       {700, 2600}};

TEST_F(AttachEngine, DefaultPointsGiveTheIdentityInEveryFourPointVariant) {
    setOrigins(kDefaults);
    for (int perspective : {0, 1}) {
        attachState.perspectiveTransform = perspective;
        engine.ComputeAttachTransform();
        for (const point2& p : kProbe)
            expectPoint(map(p), p.x, p.y, 1e-6, at(p));
        for (const point2& p : kProbe) {
            point2 q = p;
            transformPointByQuad(&q.x, &q.y);
            expectPoint(q, p.x, p.y, 1e-6);
        }
    }
    const double identity[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    for (int j = 0; j < 8; ++j)
        EXPECT_NEAR(attachState.projectiveCoefficients[j], identity[j], 1e-12) << j;
    attachState.perspectiveTransform = 0;
}

// Four-point linear model: an axis-parallel rectangle onto one twice its size doubles each point's
// distances from the destination's left and top sides.
TEST_F(AttachEngine, DoubledRectangleDoublesDistancesFromTheLeftAndTopSides) {
    setOrigins(kDefaults);
    const point2 doubled[4] = {{1000, 3000}, {1000, 1000}, {3000, 1000}, {3000, 3000}};
    setDestinations(doubled);
    attachState.perspectiveTransform = 0;
    engine.ComputeAttachTransform();
    for (const point2& p : kProbe) {
        const point2 q = map(p);
        EXPECT_NEAR(q.x - 1000, 2 * (p.x - 1000), 1e-6) << p.x << "," << p.y;
        EXPECT_NEAR(q.y - 1000, 2 * (p.y - 1000), 1e-6) << p.x << "," << p.y;
    }
}

TEST_F(AttachEngine, SimilaritySendsTheFirstTwoOriginPointsOntoTheirDestinations) {
    struct Case {
        point2 p1, p2, d1, d2;
    };
    const Case cases[] = {
        {{100, 200}, {400, 600}, {1000, 2000}, {1000, 1000}},
        {{3000, 100}, {2000, 100}, {500, 500}, {500.5, 900}},
        {{10, 10}, {10, 20}, {-50, 70}, {-80, 30}},
    };
    for (const Case& c : cases) {
        storeOriginAttachPoint(1, &c.p1.x, &c.p1.y);
        storeOriginAttachPoint(2, &c.p2.x, &c.p2.y);
        engine.SetDestinationPoint(1, &c.d1.x, &c.d1.y);
        engine.SetDestinationPoint(2, &c.d2.x, &c.d2.y);
        // The join copy is stale (points taken from a selection do not refresh it): the map must
        // follow the points as they stand.
        drawing.joinReferenceSegment[0] = {1, 2};
        drawing.joinReferenceSegment[1] = {3, 4};
        attachState.attachMode = 0;
        engine.ComputeAttachTransform();
        expectPoint(map(c.p1), c.d1.x, c.d1.y, 1e-6);
        expectPoint(map(c.p2), c.d2.x, c.d2.y, 1e-6);
        // Midpoints stay midpoints under a similarity.
        expectPoint(map({(c.p1.x + c.p2.x) / 2, (c.p1.y + c.p2.y) / 2}), (c.d1.x + c.d2.x) / 2,
                    (c.d1.y + c.d2.y) / 2, 1e-6);
    }
}

// In a new drawing origin point 4 sits at (0, 1), which already counts one pair: two placed
// points are enough for the similarity.
TEST_F(AttachEngine, TwoPointsInANewDrawingAreEnoughAndOneIsNot) {
    attachState.attachMode = 0;
    const double p1x = 100, p1y = 100, p2x = 200, p2y = 100;
    storeOriginAttachPoint(1, &p1x, &p1y);
    engine.ComputeAttachTransform();
    EXPECT_EQ(attachState.attachSimilarity.s, 1.0); // left as the reset made it
    EXPECT_EQ(attachState.attachSimilarity.x0, 0.0);
    storeOriginAttachPoint(2, &p2x, &p2y);
    engine.ComputeAttachTransform();
    expectPoint(map({100, 100}), 1000, 2000, 1e-9);
    expectPoint(map({200, 100}), 1000, 1000, 1e-6);
}

TEST_F(AttachEngine, CoincidentTwoPointOriginKeepsTheLastMap) {
    attachState.attachMode = 0;
    const double x = 300, y = 300;
    storeOriginAttachPoint(1, &x, &y);
    storeOriginAttachPoint(2, &x, &y);
    const similarityTransform before = attachState.attachSimilarity;
    engine.ComputeAttachTransform();
    EXPECT_EQ(std::memcmp(&before, &attachState.attachSimilarity, sizeof before), 0);
}

// A known homography is recovered from its four point pairs.
TEST_F(AttachEngine, ProjectiveSolverReproducesAKnownHomography) {
    const double h[8] = {1.2, 0.1, 30, -0.05, 0.9, 12, 0.0002, -0.0001};
    auto apply = [&](point2 p) {
        const double w = h[6] * p.x + h[7] * p.y + 1;
        return point2{(h[0] * p.x + h[1] * p.y + h[2]) / w, (h[3] * p.x + h[4] * p.y + h[5]) / w};
    };
    point2 d[4];
    for (int i = 0; i < 4; ++i)
        d[i] = apply(kDefaults[i]);
    setOrigins(kDefaults);
    setDestinations(d);
    attachState.perspectiveTransform = 1;
    engine.ComputeAttachTransform();
    for (int j = 0; j < 8; ++j)
        EXPECT_NEAR(attachState.projectiveCoefficients[j], h[j], 1e-9 * (1 + std::fabs(h[j]))) << j;
    for (const point2& p : kProbe) {
        const point2 e = apply(p);
        expectPoint(map(p), e.x, e.y, 1e-6);
    }
    attachState.perspectiveTransform = 0;
}

TEST_F(AttachEngine, PureTranslationGivesShiftCoefficients) {
    point2 d[4];
    for (int i = 0; i < 4; ++i)
        d[i] = {kDefaults[i].x + 35, kDefaults[i].y - 12};
    setOrigins(kDefaults);
    setDestinations(d);
    engine.ComputeAttachTransform();
    const double expected[8] = {1, 0, 35, 0, 1, -12, 0, 0};
    for (int j = 0; j < 8; ++j)
        EXPECT_NEAR(attachState.projectiveCoefficients[j], expected[j], 1e-9) << j;
}

TEST_F(AttachEngine, ProjectiveSolverKeepsTheCoefficientsOnASingularSystem) {
    // All origin points at (0, 0): column 0 has no non-zero entry.
    attachState.attachGeometry = attachGeometryBlock{};
    for (int i = 0; i < 4; ++i)
        attachState.attachGeometry.destination[i] = kDefaults[i];
    for (int j = 0; j < 8; ++j)
        attachState.projectiveCoefficients[j] = j + 0.5;
    EXPECT_EQ(computeProjectiveCoefficients(), static_cast<uint32_t>(-1));
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(attachState.projectiveCoefficients[j], j + 0.5);
}

TEST(LinearSolver, ReturnCodesAndPivotRows) {
    struct Case {
        int n;
        std::vector<double> a, b;
        int32_t result;
        std::vector<double> x;
    };
    const Case cases[] = {
        {2, {2, 1, 1, 3}, {3, 5}, 0, {0.8, 1.4}},
        {2, {0, 1, 2, 0}, {3, 4}, 0, {2, 3}},               // zero diagonal: the next row is swapped in
        {2, {0, 1, 0, 2}, {1, 1}, -1, {}},                  // column 0 all zero
        {2, {1, 2, 2, 4}, {1, 1}, 1, {}},                   // last diagonal zero after elimination
        {3, {1, 2, 3, 2, 4, 6, 1, 1, 1}, {1, 2, 3}, 1, {}}, // rank 2
        {3, {0, 0, 1, 0, 1, 0, 1, 0, 0}, {7, 8, 9}, 0, {9, 8, 7}},
    };
    for (const Case& c : cases) {
        double A[kSolverStride * kSolverStride] = {}, b[kSolverStride] = {}, x[kSolverStride];
        for (int i = 0; i < c.n; ++i) {
            for (int j = 0; j < c.n; ++j)
                A[i * kSolverStride + j] = c.a[i * c.n + j];
            b[i] = c.b[i];
        }
        for (double& v : x)
            v = -99;
        EXPECT_EQ(solveLinearSystem(A, b, x, c.n), c.result);
        if (c.result == 0)
            for (int i = 0; i < c.n; ++i)
                EXPECT_NEAR(x[i], c.x[i], 1e-12) << i;
        else
            for (int i = 0; i < c.n; ++i)
                EXPECT_EQ(x[i], -99) << "x is untouched on failure";
    }
}

// A destination with parallel sides that are not axis-aligned: the default square turned by 30
// degrees about its centre. The four-point model must turn it exactly.
TEST_F(AttachEngine, RotatedParallelDestinationIsMappedWithoutMirroring) {
    const double t = 30 * std::acos(-1.0) / 180;
    auto turn = [&](point2 p) {
        const double dx = p.x - 1500, dy = p.y - 1500;
        return point2{1500 + dx * std::cos(t) - dy * std::sin(t), 1500 + dx * std::sin(t) + dy * std::cos(t)};
    };
    point2 d[4];
    for (int i = 0; i < 4; ++i)
        d[i] = turn(kDefaults[i]);
    setOrigins(kDefaults);
    setDestinations(d);
    engine.ComputeAttachTransform();
    ASSERT_TRUE(attachState.attachGeometry.destinationParallel1);
    ASSERT_TRUE(attachState.attachGeometry.destinationParallel2);
    for (int perspective : {0, 1}) {
        attachState.attachMode = perspective ? 2 : 1; // the piecewise model is reached in mode 2
        attachState.perspectiveTransform = perspective;
        for (const point2& p : kProbe) {
            const point2 e = turn(p);
            // The program's ten-digit pi limits the agreement to a few millionths.
            expectPoint(map(p), e.x, e.y, 1e-4, at(p) + " perspective " + std::to_string(perspective));
        }
    }
    attachState.perspectiveTransform = 0;
}

// A trapezoid destination (only D1D2 parallel to D3D4): the piecewise model must send the origin's
// diagonal crossing onto the destination's.
TEST_F(AttachEngine, PiecewiseModelSendsCentreOntoCentreForATrapezoid) {
    const point2 d[4] = {{1000, 2200}, {1000, 800}, {2000, 1200}, {2000, 1800}};
    setOrigins(kDefaults);
    setDestinations(d);
    engine.ComputeAttachTransform();
    ASSERT_TRUE(attachState.attachGeometry.destinationParallel1);
    ASSERT_FALSE(attachState.attachGeometry.destinationParallel2);
    // Diagonal crossing of the trapezoid.
    double cx, cy;
    intersectLines(d[0].x, d[0].y, d[2].x, d[2].y, d[1].x, d[1].y, d[3].x, d[3].y, cx, cy);
    point2 c{1500, 1500};
    transformPointByQuad(&c.x, &c.y);
    expectPoint(c, cx, cy, 1e-6);
    // The corners still land on the corners.
    for (int i = 0; i < 4; ++i) {
        point2 p = kDefaults[i];
        transformPointByQuad(&p.x, &p.y);
        expectPoint(p, d[i].x, d[i].y, 1e-6, std::to_string(i));
    }
}

TEST_F(AttachEngine, DegenerateOriginKeepsEveryTableAndPointFinite) {
    const point2 same[4] = {{500, 500}, {500, 500}, {500, 500}, {500, 500}};
    setOrigins(same);
    engine.ComputeAttachTransform();
    ASSERT_FALSE(recorder().messages.empty()); // string 169 reported
    EXPECT_EQ(recorder().messages.front().text, "The attach points are wrong");
    const attachGeometryBlock& g = attachState.attachGeometry;
    for (double v : {g.s1, g.s2, g.c1, g.c2, g.k1a, g.k1b, g.k2a, g.k2b})
        EXPECT_TRUE(std::isfinite(v));
    for (int mode : {1, 2}) {
        attachState.attachMode = mode;
        for (const point2& p : kProbe) {
            const point2 q = map(p);
            EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
        }
    }
}

TEST_F(AttachEngine, DestinationPointsAreVerifiedForCoincidenceOnly) {
    EXPECT_EQ(engine.VerifyDestinationPoints(), platform::IDOK);
    ASSERT_EQ(recorder().messages.size(), 1u);
    EXPECT_EQ(recorder().messages[0].text, "The points are verified");
    const double x = 1000.0005, y = 2000.0009;
    engine.SetDestinationPoint(3, &x, &y); // within 0.001 of point 1
    engine.VerifyDestinationPoints();
    EXPECT_EQ(recorder().messages[1].text, "Error: two points, at least, are coincident!");
}

TEST_F(AttachEngine, AttachBlockRoundTripsByteExact) {
    // Distinct values in every field.
    AttachState& a = attachState;
    a.attachRotation = 0.25;
    a.attachMode = 2;
    double* sim = &a.attachSimilarity.tx;
    for (int i = 0; i < 14; ++i)
        sim[i] = 100 + i;
    for (int i = 0; i < 5; ++i)
        a.destinationPoints[i] = {200.0 + i, 300.0 + i};
    a.originalDrawingVisible = 0;
    a.modifiedDrawingVisible = 1;
    uint8_t geometry[kAttachGeometrySize];
    for (size_t i = 0; i < kAttachGeometrySize; ++i)
        geometry[i] = static_cast<uint8_t>(i * 7 + 3);
    readAttachGeometry(a.attachGeometry, geometry);

    std::vector<uint8_t> first(kAttachBlockSize + 8, 0xEE), second(kAttachBlockSize + 8, 0xEE);
    engine.WriteAttachState(first.data());
    EXPECT_EQ(first[kAttachBlockSize], 0xEE) << "the block is exactly 654 bytes";
    EXPECT_EQ(first[652], 0);
    EXPECT_EQ(first[653], 0);
    EXPECT_EQ(std::memcmp(first.data() + 212, geometry, kAttachGeometrySize), 0);
    int32_t mode;
    std::memcpy(&mode, first.data() + 8, 4);
    EXPECT_EQ(mode, 2);
    double d;
    std::memcpy(&d, first.data() + 124 + 4 * 16 + 8, 8);
    EXPECT_EQ(d, 304.0); // destination point 5 y
    std::memcpy(&d, first.data() + 12 + 7 * 8, 8);
    EXPECT_EQ(d, 107.0); // similarity s

    theDocument().OnNewDocument();
    first[652] = 0x5A; // the reserved word is ignored on reading
    engine.ReadAttachState(first.data());
    first[652] = 0;
    engine.WriteAttachState(second.data());
    EXPECT_EQ(first, second);
}

} // namespace

#include "DrawingFile.h"
#include "Warp.h"

namespace {

// With the engine in the program, a drawing recomputes its attach map when it is read; a new
// drawing must already hold what that recompute gives, so that save, reopen, save is byte-exact.
TEST_F(AttachEngine, NewDrawingSavedReopenedAndSavedAgainIsByteExact) {
    // Leave other attach points behind from a previous drawing.
    setOrigins(kDefaults);
    engine.ComputeAttachTransform();
    theDocument().OnNewDocument();
    EXPECT_EQ(attachState.attachGeometry.origin[0], (point2{0, 0}));
    EXPECT_EQ(attachState.attachGeometry.destination[0], (point2{1000, 2000}));

    const std::string dir = makeTempDir("attach-roundtrip");
    std::string error;
    ASSERT_TRUE(writeDrawing(dir + "/a.vlm", error, false)) << error;
    ASSERT_TRUE(readDrawing(dir + "/a.vlm", error)) << error;
    ASSERT_TRUE(writeDrawing(dir + "/b.vlm", error, false)) << error;
    EXPECT_EQ(readFileBytes(dir + "/a.vlm"), readFileBytes(dir + "/b.vlm"));
}

} // namespace

namespace {

// The same trapezoid as origin and destination, turned upside down (point 1 top-right): every
// point must stay where it is. Distances along a side are signed by the side's own direction, not
// by the sheet axes, which would mirror the inside of a quadrilateral turned past a right angle.
TEST_F(AttachEngine, TurnedQuadrilateralWithoutParallelSidesKeepsTheIdentity) {
    const point2 q[4] = {{2000, 1000}, {2100, 2000}, {900, 2100}, {1000, 900}};
    setOrigins(q);
    setDestinations(q);
    engine.ComputeAttachTransform();
    ASSERT_FALSE(attachState.attachGeometry.originParallel1);
    ASSERT_FALSE(attachState.attachGeometry.originParallel2);
    for (const point2& p : {point2{1500, 1500}, point2{1200, 1300}, point2{1900, 1800}})
        expectPoint(map(p), p.x, p.y, 1e-6, at(p));
}

// Result sizes are 32-bit: a wide picture at 72 per inch gives more than 32767 pixels.
TEST_F(AttachEngine, WarpSizesDoNotWrapAtSixteenBits) {
    setOrigins(kDefaults);
    attachState.perspectiveTransform = 1;
    engine.ComputeAttachTransform();
    elemento picture;
    picture.setType(typeBitmap);
    picture.setX(0);
    picture.setY(0);
    picture.setF64(off::pictureWidth, 300000);
    picture.setF64(off::pictureHeight, 100);
    warpState().outputPixelsPerPoint = 1;
    ASSERT_TRUE(computeAttachWarpBounds(picture, 0));
    EXPECT_EQ(warpState().warpOutputSize[0], static_cast<int32_t>(300000 / drawing.sheetUnitsPerPoint));
    EXPECT_GT(warpState().warpOutputSize[0], 32767);
    attachState.perspectiveTransform = 0;
}

} // namespace

namespace {

// What a drawing merge reaches through the model's seam is the engine's four-point map.
TEST_F(AttachEngine, ModelSeamReachesTheFourPointMap) {
    attachGeometryBlock& g = attachState.attachGeometry;
    for (int i = 0; i < 4; ++i) {
        g.origin[i] = kDefaults[i];
        g.destination[i] = {kDefaults[i].x + 10, kDefaults[i].y + 20};
    }
    EXPECT_EQ(computeAttachProjectiveCoefficients(), 0u);
    EXPECT_NEAR(attachState.projectiveCoefficients[2], 10, 1e-9);
    engine.ComputeQuadGeometry();
    double x = 1500, y = 1400;
    mapPointThroughAttachQuad(&x, &y);
    EXPECT_NEAR(x, 1510, 1e-6);
    EXPECT_NEAR(y, 1420, 1e-6);
}

} // namespace
