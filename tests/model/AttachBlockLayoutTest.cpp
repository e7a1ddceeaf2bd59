// The attach block of the drawing file, field by field at the offsets of its published layout: a
// field moved inside the block would still read back what it wrote, so only fixed offsets catch it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AttachGeometry.h"
#include "State.h"
#include "TestSupport.h"

namespace {

double f64At(const uint8_t* p, size_t at) {
    double v;
    std::memcpy(&v, p + at, 8);
    return v;
}
int32_t i32At(const uint8_t* p, size_t at) {
    int32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}

class AttachBlockLayout : public FreshDrawing {};

TEST_F(AttachBlockLayout, EveryFieldLiesAtItsOffset) {
    AttachState& a = attachState;
    a.attachRotation = 0.5;
    a.attachMode = 2;
    a.attachSimilarity = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    for (int i = 0; i < 5; ++i)
        a.destinationPoints[i] = {20.0 + i, 30.0 + i};
    a.originalDrawingVisible = 7;
    a.modifiedDrawingVisible = 9;
    attachGeometryBlock& g = a.attachGeometry;
    for (int i = 0; i < 5; ++i) {
        g.origin[i] = {100.0 + i, 110.0 + i};
        g.destination[i] = {200.0 + i, 210.0 + i};
    }
    g.originLoaded = 41;
    g.destinationLoaded = 42;
    g.originOffset1 = 301, g.originLength1 = 302, g.originCentre1 = 303;
    g.originOffset2 = 304, g.originLength2 = 305, g.originCentre2 = 306;
    g.destinationOffset1 = 307, g.destinationLength1 = 308, g.destinationCentre1 = 309;
    g.destinationOffset2 = 310, g.destinationLength2 = 311, g.destinationCentre2 = 312;
    g.originAngle1 = 313, g.originAngle2 = 314, g.destinationAngle1 = 315, g.destinationAngle2 = 316;
    g.vanishingPoint1 = {317, 318};
    g.vanishingPoint2 = {319, 320};
    g.destinationVanishingPoint1 = {321, 322};
    g.destinationVanishingPoint2 = {323, 324};
    g.destinationParallel1 = 51, g.destinationParallel2 = 52, g.originParallel1 = 53, g.originParallel2 = 54;
    g.s1 = 325, g.s2 = 326, g.k1a = 327, g.k2a = 328, g.k1b = 329, g.k2b = 330, g.c1 = 331, g.c2 = 332;

    std::vector<uint8_t> block(kAttachBlockSize, 0xEE);
    writeAttachBlock(block.data());
    const uint8_t* b = block.data();
    EXPECT_EQ(f64At(b, 0), 0.5);
    EXPECT_EQ(i32At(b, 8), 2);
    // tx, ty, tz, a, b, c, d, s, x0, y0, z0, x1, y1, z1
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(f64At(b, 12 + 8 * size_t(i)), i + 1.0) << i;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(f64At(b, 124 + 16 * size_t(i)), 20.0 + i);
        EXPECT_EQ(f64At(b, 132 + 16 * size_t(i)), 30.0 + i);
    }
    EXPECT_EQ(i32At(b, 204), 7);
    EXPECT_EQ(i32At(b, 208), 9);
    EXPECT_EQ(b[652], 0);
    EXPECT_EQ(b[653], 0);

    const uint8_t* q = b + 212; // the quadrilateral geometry
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(f64At(q, 16 * size_t(i)), 100.0 + i);
        EXPECT_EQ(f64At(q, 16 * size_t(i) + 8), 110.0 + i);
        EXPECT_EQ(f64At(q, 80 + 16 * size_t(i)), 200.0 + i);
        EXPECT_EQ(f64At(q, 88 + 16 * size_t(i)), 210.0 + i);
    }
    EXPECT_EQ(i32At(q, 160), 41);
    EXPECT_EQ(i32At(q, 164), 42);
    // Offsets 168 to 352: the twelve side values, the four angles and the four vanishing points.
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(f64At(q, 168 + 8 * size_t(i)), 301.0 + i) << 168 + 8 * i;
    EXPECT_EQ(i32At(q, 360), 51);
    EXPECT_EQ(i32At(q, 364), 52);
    EXPECT_EQ(i32At(q, 368), 53);
    EXPECT_EQ(i32At(q, 372), 54);
    // s1, s2, k1a, k2a, k1b, k2b, c1, c2
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(f64At(q, 376 + 8 * size_t(i)), 325.0 + i) << 376 + 8 * i;

    // Read back into a cleared state: every field returns, the reserved word is ignored.
    block[652] = 0x5A;
    a.attachMode = 0;
    a.attachSimilarity = {};
    for (point2& p : a.destinationPoints)
        p = {};
    a.attachGeometry = {};
    readAttachBlock(block.data());
    EXPECT_EQ(a.attachMode, 2);
    EXPECT_EQ(a.attachSimilarity.z1, 14.0);
    EXPECT_EQ(a.destinationPoints[4], (point2{24, 34}));
    EXPECT_EQ(a.attachGeometry.originParallel2, 54);
    EXPECT_EQ(a.attachGeometry.destinationVanishingPoint2, (point2{323, 324}));
    EXPECT_EQ(a.attachGeometry.c2, 332.0);
}

} // namespace
