// Tracking: grid snap, the Shift lock, the constraints and snapping to existing points.
#include "InteractionFixture.h"
#include "Snapping.h"

namespace {

// Feeds cursor positions to the tracking code and checks the point it ends up with. A click sets
// the first point; a later move passes the cursor through whichever of grid snap, Shift lock and
// constraints are on, and the result shows in currentPoint, secondPoint or curveRadius and in the
// XOR strokes on the canvas. Point snapping is also called directly, on coordinates it changes in
// place. Existing points are placed before snapping is switched on, so they stay where they were
// typed.
class Tracking : public Interaction {
  protected:
    void addMarker(double x, double y, double z) {
        setDrawCommand(DrawCommand::marker);
        type({x, y, z}, ClickKind::marker);
        setDrawCommand(DrawCommand::segment);
    }
};

struct ConstraintCase {
    const char* name;
    int shift, vertical, horizontal, parallel, perpendicular;
    segmentSlope reference;
    double cursor[2];
    // The two points are listed apart because Shift, vertical and horizontal move both, while
    // parallel and perpendicular leave currentPoint at the cursor and project just secondPoint.
    double expectCurrent[2];
    double expectSecond[2];
};

class Constraints : public Tracking, public ::testing::WithParamInterface<ConstraintCase> {};

// The first point is (100, 100); the cursor starts there, then moves to `cursor`.
TEST_P(Constraints, MoveTheTrackedPoint) {
    const ConstraintCase& c = GetParam();
    click(100, 100);
    // Set after the click, so that no constraint can act on the first point; the reference slope
    // is likewise put in place just before the move.
    interaction.constraintVertical = c.vertical;
    interaction.constraintHorizontal = c.horizontal;
    interaction.constraintParallel = c.parallel;
    interaction.constraintPerpendicular = c.perpendicular;
    drawing.lastSegmentSlope = c.reference;
    move(c.cursor[0], c.cursor[1], c.shift != 0);
    EXPECT_NEAR(interaction.currentPoint.x, c.expectCurrent[0], 1e-9) << c.name;
    EXPECT_NEAR(interaction.currentPoint.y, c.expectCurrent[1], 1e-9) << c.name;
    EXPECT_NEAR(interaction.secondPoint.x, c.expectSecond[0], 1e-9) << c.name;
    EXPECT_NEAR(interaction.secondPoint.y, c.expectSecond[1], 1e-9) << c.name;
}

const segmentSlope kHorizontal{0, 0, 1, 0};
const segmentSlope kVertical{0, 0, 1, 1};
const segmentSlope kDiagonal{1, 1, 0.5, 0};

// With Shift the larger offset wins and a tie keeps x: (50, 50) gives x = 100, (80, 40) gives y =
// 100. For the diagonal the cursor offset is (100, 40): along (1, 1) that is (100 + 40) / 2 = 70,
// so (170, 170); along (1, -1) it is (100 - 40) / 2 = 30, so (130, 70).
INSTANTIATE_TEST_SUITE_P(
    All, Constraints,
    ::testing::Values(
        ConstraintCase{"none", 0, 0, 0, 0, 0, kHorizontal, {180, 140}, {180, 140}, {180, 140}},
        ConstraintCase{"shiftDiagonalLocksX", 1, 0, 0, 0, 0, kHorizontal, {150, 150}, {100, 150}, {100, 150}},
        ConstraintCase{"shiftWiderLocksY", 1, 0, 0, 0, 0, kHorizontal, {180, 140}, {180, 100}, {180, 100}},
        ConstraintCase{"verticalKeepsX", 0, 1, 0, 0, 0, kHorizontal, {180, 140}, {100, 140}, {100, 140}},
        ConstraintCase{"horizontalKeepsY", 0, 0, 1, 0, 0, kHorizontal, {180, 140}, {180, 100}, {180, 100}},
        ConstraintCase{
            "parallelToHorizontal", 0, 0, 0, 1, 0, kHorizontal, {180, 140}, {180, 140}, {180, 100}},
        ConstraintCase{"parallelToVertical", 0, 0, 0, 1, 0, kVertical, {180, 140}, {180, 140}, {100, 140}},
        ConstraintCase{
            "perpendicularToVertical", 0, 0, 0, 0, 1, kVertical, {180, 140}, {180, 140}, {180, 100}},
        ConstraintCase{
            "perpendicularToHorizontal", 0, 0, 0, 0, 1, kHorizontal, {180, 140}, {180, 140}, {100, 140}},
        ConstraintCase{"parallelToDiagonal", 0, 0, 0, 1, 0, kDiagonal, {200, 140}, {200, 140}, {170, 170}},
        ConstraintCase{
            "perpendicularToDiagonal", 0, 0, 0, 0, 1, kDiagonal, {200, 140}, {200, 140}, {130, 70}},
        ConstraintCase{
            "perpendicularWinsOverParallel", 0, 0, 0, 1, 1, kHorizontal, {180, 140}, {180, 140}, {100, 140}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Tracking, VerticalConstraintLeavesTheCrossWhereItIsOnSidewaysMoves) {
    move(100, 100);
    interaction.constraintVertical = 1;
    // Counted after the first move has drawn the cross. The next move changes only x, which the
    // constraint holds at 100, so nothing is to be redrawn.
    const int calls = canvas.xorCalls;
    move(180, 100);
    EXPECT_EQ(interaction.currentPoint.x, 100);
    EXPECT_EQ(canvas.xorCalls, calls);
}

TEST_F(Tracking, GridSnapRoundsTheCursor) {
    drawing.snapToGrid = 1;
    move(152, 148);
    // Each axis goes to the nearest multiple of 100: 152 up, 148 down. The raw cursor stays
    // available in unsnappedPoint.
    EXPECT_EQ(interaction.currentPoint.x, 200);
    EXPECT_EQ(interaction.currentPoint.y, 100);
    EXPECT_EQ(drawing.unsnappedPoint, (point2{152, 148}));
}

TEST_F(Tracking, CircleRubberBandMeasuresToTheProjectedPoint) {
    setDrawCommand(DrawCommand::circle);
    click(100, 100);
    interaction.constraintPerpendicular = 1;
    drawing.lastSegmentSlope = kHorizontal;
    move(160, 180);
    // The cursor is 60 and 80 from the centre, a distance of 100. Perpendicular to a horizontal
    // line it projects to (100, 180), so the radius is 80.
    EXPECT_NEAR(interaction.curveRadius, 80, 1e-9);
}

struct SnapCase {
    const char* name;
    int grid;
    double cursor[2];
    bool hits;
    double expect[2];
};

class SnapCases : public Tracking, public ::testing::WithParamInterface<SnapCase> {};

TEST_P(SnapCases, SnapToExistingPoint) {
    const SnapCase& c = GetParam();
    addMarker(150, 150, 0);
    interaction.snapToPoints = 1;
    drawing.snapToGrid = c.grid;
    double x = c.cursor[0], y = c.cursor[1], z = 0;
    if (c.grid) snapPointToGrid(x, y);
    EXPECT_EQ(snapToExistingPoint(x, y, z), c.hits) << c.name;
    EXPECT_EQ(x, c.expect[0]) << c.name;
    EXPECT_EQ(y, c.expect[1]) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    All, SnapCases,
    ::testing::Values(SnapCase{"inside", 0, {159, 141}, true, {150, 150}},
                      SnapCase{"atTheToleranceMisses", 0, {160, 150}, false, {160, 150}},
                      SnapCase{"gridComparesTheUnroundedCursor", 1, {152, 148}, true, {150, 150}},
                      SnapCase{"gridMissKeepsTheGridPoint", 1, {180, 120}, false, {200, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Tracking, FirstPointInTheStoreWinsAndGivesItsZ) {
    addMarker(105, 100, 7);
    addMarker(100, 100, 9);
    interaction.snapToPoints = 1;
    interaction.snapToZ = 1;
    double x = 101, y = 100, z = 0;
    // The cursor is 1 from the second marker and 4 from the first, so nearness does not decide:
    // the earlier element within tolerance wins.
    ASSERT_TRUE(snapToExistingPoint(x, y, z));
    EXPECT_EQ(x, 105);
    EXPECT_EQ(z, 7);
    EXPECT_EQ(interaction.cursorResource, 179);
    interaction.snapToZ = 0;
    z = 0;
    // The call before moved x to 105, so it is set back.
    x = 101;
    snapToExistingPoint(x, y, z);
    EXPECT_EQ(z, drawing.currentZ);
    EXPECT_EQ(interaction.cursorResource, 180);
}

TEST_F(Tracking, SegmentEndsAndPolygonVerticesSnap) {
    click(100, 100);
    click(300, 100);
    setDrawCommand(DrawCommand::polygon);
    click(500, 500);
    click(600, 500);
    doubleClick(600, 600);
    interaction.snapToPoints = 1;
    setDrawCommand(DrawCommand::segment);
    double x = 297, y = 104, z = 0;
    EXPECT_TRUE(snapToExistingPoint(x, y, z));
    EXPECT_EQ(x, 300);
    x = 595, y = 597;
    EXPECT_TRUE(snapToExistingPoint(x, y, z));
    EXPECT_EQ(y, 600);
}

TEST_F(Tracking, PolygonSnapsItsFirstPointAndEachSecondPoint) {
    addMarker(100, 100, 0);
    addMarker(300, 100, 0);
    interaction.snapToPoints = 1;
    setDrawCommand(DrawCommand::polygon);
    click(104, 103);
    EXPECT_EQ(interaction.firstPoint.x, 100);
    click(296, 98);
    // Two elements exist from the start and the markers are 3 and 4, so the polygon's points are 5
    // and 6.
    ASSERT_EQ(drawing.elementCount, 6);
    EXPECT_EQ(element(5).x(), 100);
    EXPECT_EQ(element(6).x(), 300);
    EXPECT_EQ(element(6).y(), 100);
    // The next piece starts at the cursor, not at the snapped point.
    EXPECT_EQ(interaction.firstPoint.x, 296);
}

TEST_F(Tracking, CrossesAreNineAndFivePixels) {
    // An arm of 4 runs from 46 to 55, where the end point is not drawn: 46 to 54 is nine pixels.
    // With 2, 48 to 52 makes five.
    const XorStrokes big = crossStrokes(50, 60, 4);
    ASSERT_EQ(big.size(), 2u);
    EXPECT_EQ(big[0].points[0], (PixelPoint{46, 60}));
    EXPECT_EQ(big[0].points[1], (PixelPoint{55, 60}));
    EXPECT_EQ(big[1].points[0], (PixelPoint{50, 56}));
    EXPECT_EQ(big[1].points[1], (PixelPoint{50, 65}));
    const XorStrokes small = crossStrokes(50, 60, 2);
    EXPECT_EQ(small[0].points[0], (PixelPoint{48, 60}));
    EXPECT_EQ(small[0].points[1], (PixelPoint{53, 60}));
}

TEST_F(Tracking, ZoomMovesTheFeedbackWithoutLeavingTheOldOne) {
    click(100, 100);
    move(200, 150);
    viewState.zoomScale = 2.0;
    // The old strokes have to be erased at the pixels they were drawn at, since strokes worked out
    // at the new scale would not cover them. The cross then moves to (200, 150) times 2, pixel
    // (400, 300), with its arm starting at 396.
    drawCursorFeedback(session, canvas);
    size_t held = 0;
    for (int s = 0; s < static_cast<int>(FeedbackSlot::Count); ++s)
        held += session.feedback.strokes(static_cast<FeedbackSlot>(s)).size();
    EXPECT_EQ(canvas.figuresOnScreen(), held);
    EXPECT_EQ(session.feedback.strokes(FeedbackSlot::Cross)[0].points[0], (PixelPoint{396, 300}));
}

} // namespace
