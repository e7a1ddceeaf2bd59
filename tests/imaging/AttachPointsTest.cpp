/*
 * Exercises the placing of origin and destination attach points by click, typing or selection,
 * then their verification, the georeferencing scale they give, and the copying of selected
 * elements through the attach map. The tests work on shared global state: records are appended
 * straight to the drawing, the selection is set by hand, and the call under test reads both.
 * Messages and beeps are read back from the recorder, snaps and markers from the test view. The
 * copying tests depend on order, since points and mode must be in place before the map is
 * computed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "AttachEngine.h"
#include "AttachPoints.h"
#include "ImagingSeams.h"
#include "ModelSeams.h"
#include "State.h"
#include "TestSupport.h"

namespace {

// Appends a record directly and returns its 1-based number.
int32_t appendRecord(int32_t type, double x, double y, double x2 = 0, double y2 = 0) {
    // The second end is stored for a segment only; for other types x2 and y2 are ignored.
    elemento e;
    e.setType(type);
    e.setLayer(3);
    e.setX(x);
    e.setY(y);
    if (type == typeSegment) {
        e.setF64(off::segX2, x2);
        e.setF64(off::segY2, y2);
    }
    // List indexes count from 0 and record numbers from 1: with two records in place the new one
    // goes to index 2 and becomes number 3.
    drawing.elementList.resize(static_cast<size_t>(drawing.elementCount) + 1);
    drawing.elementList[static_cast<size_t>(drawing.elementCount)] = e;
    return ++drawing.elementCount;
}

// A polygon whose header holds the first point, then one vertex record per further point.
int32_t appendPolygon(std::initializer_list<point2> points) {
    // Needs at least one point, because the header number stays 0 with an empty list. The
    // element() accessor takes the 1-based record number, unlike the list's square brackets.
    int32_t header = 0, n = 0;
    for (const point2& p : points) {
        const int32_t k = appendRecord(n == 0 ? typePolygonHeader : typePolygonVertex, p.x, p.y);
        if (n == 0)
            header = k;
        else
            drawing.elementList.element(static_cast<size_t>(k)).setI32(off::vertexNumber, n);
        ++n;
    }
    // The header's count leaves out the point held in the header itself: five points give one
    // header, four vertex records and a count of 4.
    drawing.elementList.element(static_cast<size_t>(header)).setVertexCount(static_cast<int16_t>(n - 1));
    return header;
}

// Makes record k the single selection. A flag left on a previously selected record is not cleared
// here, so a test that selects twice must reset the first one itself.
void selectOne(int32_t k) {
    interaction.selectionActive = 1;
    interaction.multipleSelection = 0;
    interaction.selectedIndex = k;
    interaction.selectedCount = 1;
    drawing.elementList.element(static_cast<size_t>(k)).setSelected(1);
}

// The four-point flag is kept in the drawing's second record, at list index 1, not in the attach
// state.
int32_t fourPoints() {
    return drawing.elementList[1].i32(off::fourPoints);
}

// The test view is shared between tests, so it is cleared on both sides of each one; otherwise
// snaps, markers or the rounding switch could leak into the next test.
class AttachPoints : public FreshDrawing {
  protected:
    void SetUp() override {
        FreshDrawing::SetUp();
        testAttachPointView().clear();
    }
    void TearDown() override {
        testAttachPointView().clear();
        FreshDrawing::TearDown();
    }
};

TEST_F(AttachPoints, ClickedAndTypedPointsGoToTheirSlots) {
    // With rounding on, the click at (123.4, 456.6) is snapped to (123, 457) before it is stored,
    // and point 1 is also copied into the join reference segment.
    testAttachPointView().rounding = true;
    interaction.currentPoint = {123.4, 456.6, 0};
    setOriginAttachPoint(1);
    EXPECT_EQ(originAttachPoint(1), (point2{123, 457}));
    EXPECT_EQ(drawing.joinReferenceSegment[0], (point2{123, 457}));
    EXPECT_EQ(testAttachPointView().snapped.size(), 1u);
    EXPECT_EQ(fourPoints(), 0);

    // Placing point 3 is what raises the four-point flag; point 1 left it at 0.
    interaction.currentPoint = {700, 800, 0};
    setOriginAttachPoint(3);
    EXPECT_EQ(originAttachPoint(3), (point2{700, 800}));
    EXPECT_EQ(fourPoints(), 1);

    // A typed point takes precedence over the current one and keeps its halves although rounding
    // is on. The call consumes the typed flag and carries the typed z into the current point.
    interaction.typedPoint = {11.5, 22.5, 7};
    interaction.pointTyped = 1;
    setOriginAttachPoint(4);
    EXPECT_EQ(originAttachPoint(4), (point2{11.5, 22.5}));
    EXPECT_EQ(interaction.pointTyped, 0);
    EXPECT_EQ(interaction.currentPoint.z, 7);
    EXPECT_EQ(testAttachPointView().snapped.size(), 2u); // typed points are not snapped

    // A click cannot place point 5; a typed point can.
    setOriginAttachPoint(5);
    // The previous call used up the typed flag, so this attempt counted as a click and point 5
    // stays at (0, 0). Raising the flag again reuses the typed coordinates, which are still there.
    EXPECT_EQ(drawing.attachPoint5, (point2{0, 0}));
    interaction.pointTyped = 1;
    setOriginAttachPoint(5);
    EXPECT_EQ(drawing.attachPoint5, (point2{11.5, 22.5}));
}

TEST_F(AttachPoints, ASelectedSegmentOrPolygonGivesTheFollowingPointsToo) {
    const int32_t segment = appendRecord(typeSegment, 10, 20, 30, 40);
    selectOne(segment);
    // A decoy: the selected element must win over the current point, so 999 may not turn up in the
    // results.
    interaction.currentPoint = {999, 999, 0};
    setOriginAttachPoint(4);
    EXPECT_EQ(originAttachPoint(4), (point2{10, 20}));
    EXPECT_EQ(originAttachPoint(5), (point2{30, 40}));
    EXPECT_EQ(fourPoints(), 1);

    drawing.elementList.element(static_cast<size_t>(segment)).setSelected(0);
    // Filling starts at the requested slot with the polygon's first point: slot 2 gets (1, 2),
    // slot 3 gets (3, 4) and slot 4 gets (5, 6).
    const int32_t polygon = appendPolygon({{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}});
    selectOne(polygon);
    setOriginAttachPoint(2);
    EXPECT_EQ(originAttachPoint(2), (point2{1, 2}));
    EXPECT_EQ(originAttachPoint(3), (point2{3, 4}));
    EXPECT_EQ(originAttachPoint(4), (point2{5, 6}));
    EXPECT_EQ(drawing.joinReferenceSegment[1], (point2{1, 2}));
}

TEST_F(AttachPoints, SelectionIntoOriginPoints) {
    const int32_t square = appendPolygon({{1000, 2000}, {1000, 1000}, {2000, 1000}, {2000, 2000}});
    selectOne(square);
    selectionToAttachPoints();
    EXPECT_EQ(originAttachPoint(4), (point2{2000, 2000}));
    EXPECT_EQ(fourPoints(), 1);
    EXPECT_EQ(checkOriginAttachPoints(), 193);

    // Starts again from a new drawing, so that the four-point flag set by the square cannot hide a
    // wrong result for the triangle.
    FreshDrawing::SetUp();
    const int32_t triangle = appendPolygon({{1, 1}, {2, 2}, {3, 1}});
    selectOne(triangle);
    selectionToAttachPoints();
    EXPECT_EQ(originAttachPoint(3), (point2{3, 1}));
    EXPECT_EQ(fourPoints(), 0) << "three vertices do not make four points";

    // A lone marker cannot supply attach points, so the command answers with a beep.
    const int32_t marker = appendRecord(typeMarker, 5, 5);
    drawing.elementList.element(static_cast<size_t>(triangle)).setSelected(0);
    selectOne(marker);
    selectionToAttachPoints();
    EXPECT_TRUE(recorder().beeped(400, 30));
}

TEST_F(AttachPoints, VerificationMessages) {
    struct Case {
        point2 p[4];
        const char* message;
    };
    // The third case swaps points 1 and 2, which breaks the expected order without making points
    // coincide. In the last one point 4 is only 0.0004 and 0.0009 away from point 1, inside the
    // 0.001 tolerance.
    const Case cases[] = {
        {{{0, 0}, {0, 0}, {0, 0}, {0, 1}}, "Error: two points, at least, are coincident!"},
        {{{1000, 2000}, {1000, 1000}, {2000, 1000}, {2000, 2000}}, "The points are verified"},
        {{{1000, 1000}, {1000, 2000}, {2000, 1000}, {2000, 2000}}, "ERROR:Points aren't order correctly"},
        {{{1000, 2000}, {1000, 1000}, {2000, 1000}, {1000.0004, 2000.0009}},
         "Error: two points, at least, are coincident!"},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i)
            storeOriginAttachPoint(static_cast<int16_t>(i + 1), &c.p[i].x, &c.p[i].y);
        // Cleared after the points are stored, so that the single message counted below comes from
        // the verification of this case.
        recorder().clear();
        verifyAttachPoints();
        ASSERT_EQ(recorder().messages.size(), 1u);
        EXPECT_EQ(recorder().messages[0].text, c.message);
    }
}

TEST_F(AttachPoints, GeoreferenceAndTheScaleItGives) {
    applySheetOrigin(5000, 6000, true);
    const elemento& world = drawing.elementList[1];
    EXPECT_EQ(world.i32(off::georeferenced), 1);
    EXPECT_DOUBLE_EQ(world.f64(off::world2X), 5000 + 1000 / drawing.unitFactor * drawing.designScale);
    // Reference point 1 is the top left corner of the sheet and point 2 lies 1000 sheet units to
    // its right. At 0.01 world units per sheet unit that segment spans 10 world units.
    EXPECT_EQ(originAttachPoint(1), (point2{0, drawing.sheetHeightCm * 100}));
    EXPECT_EQ(originAttachPoint(2), (point2{1000, drawing.sheetHeightCm * 100}));
    EXPECT_DOUBLE_EQ(drawing.worldUnitsPerSheetUnit, 100.0 / 10000.0);
    // A sheet centimetre is 100 units, so an inch is 254 units and a typographic point is 254 / 72
    // of them.
    EXPECT_DOUBLE_EQ(drawing.worldUnitsPerPoint, drawing.worldUnitsPerSheetUnit * 254 / 72);
    double X, Y;
    sheetPointToWorld(0, drawing.sheetHeightCm * 100, X, Y);
    EXPECT_NEAR(X, 5000, 1e-6);
    EXPECT_NEAR(Y, 6000, 1e-6);

    // Twice the world length over the same sheet segment doubles the scale.
    applyReferencePoints(0, 0, 20, 0, true);
    // The world length of 20 over the 1000 sheet units between points 1 and 2 gives 20 / 1000 =
    // 0.02, and the design scale is brought into line with it.
    EXPECT_DOUBLE_EQ(drawing.worldUnitsPerSheetUnit, 0.02);
    EXPECT_DOUBLE_EQ(drawing.designScale, 0.02 * drawing.unitFactor);

    // Coincident sheet points give no scale: the one in force stays.
    const double p = 300;
    storeOriginAttachPoint(1, &p, &p);
    storeOriginAttachPoint(2, &p, &p);
    applyReferencePoints(0, 0, 50, 0, true);
    EXPECT_DOUBLE_EQ(drawing.worldUnitsPerSheetUnit, 0.02);
}

TEST_F(AttachPoints, DispatcherCommandsPlaceDestinationPoints) {
    attachState.modifiedDrawingVisible = 1;
    // Zeroed so that the repaint checked below can only come from placing the point.
    modelSeams().window.repaints = 0;
    interaction.currentPoint = {1234, 567, 0};
    placeAttachPoint(DrawCommand::destinationPoint2);
    EXPECT_EQ(attachState.destinationPoints[1], (point2{1234, 567}));
    EXPECT_EQ(attachState.attachGeometry.destination[1], (point2{1234, 567})) << "the map was recomputed";
    EXPECT_GT(modelSeams().window.repaints, 0);
    EXPECT_EQ(testAttachPointView().markers, (std::vector<int>{2})) << "the marker drawn at once";
    // Neither value may fall through to a destination slot: point 1 must keep its default although
    // the current point is still (1234, 567).
    placeAttachPoint(DrawCommand::arc);             // not an attach command
    placeAttachPoint(static_cast<DrawCommand>(17)); // no command
    EXPECT_EQ(attachState.destinationPoints[0], (point2{1000, 2000}));
}

// Prepares an engine whose map is already computed. Both point pairs are 100 apart in the same
// direction, so there is no turn or scaling. The map is built from the points and mode as they
// stand, hence the compute call comes last.
class AddToDestination : public FreshDrawing {
  protected:
    void SetUp() override {
        FreshDrawing::SetUp();
        // A pure shift by (100, 50) in two-point mode (points on an axis would not count as placed).
        const double p1x = 10, p1y = 10, p2x = 110, p2y = 10, d1x = 110, d1y = 60, d2x = 210, d2y = 60;
        storeOriginAttachPoint(1, &p1x, &p1y);
        storeOriginAttachPoint(2, &p2x, &p2y);
        engine.SetDestinationPoint(1, &d1x, &d1y);
        engine.SetDestinationPoint(2, &d2x, &d2y);
        attachState.attachMode = 0;
        engine.ComputeAttachTransform();
    }
    CAttaccoDinamicoDlg engine;
};

TEST_F(AddToDestination, SingleSegmentIsCopiedMappedOnTheChosenLayer) {
    const int32_t s = appendRecord(typeSegment, 10, 20, 30, 40);
    selectOne(s);
    // The result is the number of records appended. The layer argument replaces the source's layer
    // 3, and the shift takes (10, 20) to (110, 70) and (30, 40) to (130, 90).
    EXPECT_EQ(engine.AddSelectedToDestination(7), 1);
    const elemento& copy = drawing.elementList.element(static_cast<size_t>(drawing.elementCount));
    EXPECT_EQ(copy.layer(), 7);
    EXPECT_EQ(copy.selected(), 0u);
    EXPECT_NEAR(copy.x(), 110, 1e-9);
    EXPECT_NEAR(copy.y(), 70, 1e-9);
    EXPECT_NEAR(copy.x2(), 130, 1e-9);
    EXPECT_NEAR(copy.y2(), 90, 1e-9);
    EXPECT_EQ(drawing.undoKind, UndoKind::add);
    // The segment was the last record, so its number equals the element count before the copy,
    // which is what the undo information holds.
    EXPECT_EQ(drawing.countBeforeAdd, s);
    // A negative layer copies nothing and gives 0.
    EXPECT_EQ(engine.AddSelectedToDestination(-1), 0);
}

// After Select All the vertex records are selected too: each polygon is still copied once, and the
// capacity check counts every record that would be appended.
TEST_F(AddToDestination, SelectAllCopiesEachPolygonOnceAndRespectsCapacity) {
    const int32_t poly = appendPolygon({{0, 0}, {10, 0}, {10, 10}});
    const int32_t marker = appendRecord(typeMarker, 5, 5);
    const int32_t picture = appendRecord(typeBitmap, 1, 1);
    // Starts at 3 because a new drawing already holds two records of its own; the selected count
    // leaves them out too.
    for (int32_t k = 3; k <= drawing.elementCount; ++k)
        drawing.elementList.element(static_cast<size_t>(k)).setSelected(1);
    interaction.selectionActive = 1;
    interaction.multipleSelection = 1;
    interaction.selectedCount = drawing.elementCount - 2;
    const int32_t before = drawing.elementCount;

    // Seven records plus four make exactly the capacity of 11, and that is already refused. The
    // refusal is whole: the element count does not move.
    drawing.elementCapacity = before + 4; // the polygon (3 records) and the marker need 4: refused
    EXPECT_EQ(engine.AddSelectedToDestination(1), 0);
    EXPECT_EQ(drawing.elementCount, before);

    drawing.elementCapacity = 450000;
    // Four means the header, its two vertices and the marker. The bitmap is left out although it
    // is selected, and the selected vertices are not copied a second time.
    EXPECT_EQ(engine.AddSelectedToDestination(1), 4);
    const elemento& header = drawing.elementList.element(static_cast<size_t>(before + 1));
    EXPECT_EQ(header.type(), typePolygonHeader);
    EXPECT_NEAR(header.x(), 100, 1e-9);
    EXPECT_EQ(drawing.elementList.element(static_cast<size_t>(before + 3)).type(), typePolygonVertex);
    EXPECT_NEAR(drawing.elementList.element(static_cast<size_t>(before + 3)).y(), 60, 1e-9);
    EXPECT_EQ(drawing.elementList.element(static_cast<size_t>(before + 4)).type(), typeMarker);
    (void)poly;
    (void)marker;
    (void)picture;
}

TEST_F(AddToDestination, TextInTwoPointModeTurnsAndScales) {
    // Destination turned by 90 degrees and twice as long.
    const double d2x = 110, d2y = 260;
    // The origin vector (100, 0) now corresponds to (0, 200), which is a quarter turn with scale
    // 2. The new point takes effect once the map is computed again.
    engine.SetDestinationPoint(2, &d2x, &d2y);
    engine.ComputeAttachTransform();
    elemento t;
    t.setType(typeText);
    // The anchor coincides with origin point 1, so it must land exactly on destination point 1
    // whatever the turn and scale.
    t.setF64(off::anchorX, 10);
    t.setF64(off::anchorY, 10);
    t.setI16(off::extentCx, 40);
    t.setI16(off::extentCy, 10);
    t.setI16(off::fontHeight, -13);
    t.setI16(off::textAngle, 0);
    drawing.elementList.resize(static_cast<size_t>(drawing.elementCount) + 1);
    drawing.elementList[static_cast<size_t>(drawing.elementCount)] = t;
    selectOne(++drawing.elementCount);
    ASSERT_EQ(engine.AddSelectedToDestination(0), 1);
    const elemento& copy = drawing.elementList.element(static_cast<size_t>(drawing.elementCount));
    EXPECT_NEAR(copy.anchorX(), 110, 1e-9);
    EXPECT_NEAR(copy.anchorY(), 60, 1e-9);
    EXPECT_NEAR(attachState.attachRotation, drawing.halfPi, 1e-9);
    // A quarter turn in gon, stored truncated.
    EXPECT_EQ(copy.textAngle(), static_cast<int16_t>(convertRadiansToAngle(attachState.attachRotation, 0)));
    // Truncation can turn a result just under 100 gon into 99, so both values are accepted.
    EXPECT_GE(copy.textAngle(), 99);
    EXPECT_EQ(copy.i16(off::extentCx), 80);
    EXPECT_EQ(copy.i16(off::extentCy), 20);
}

TEST_F(AddToDestination, SelectionIntoDestinationPoints) {
    const int32_t s = appendRecord(typeSegment, 10, 20, 30, 40);
    selectOne(s);
    // The segment's ends are taken as they are, without going through the map. With a multiple
    // selection the same command beeps instead.
    engine.SelectionToDestinationPoints();
    EXPECT_EQ(attachState.destinationPoints[0], (point2{10, 20}));
    EXPECT_EQ(attachState.destinationPoints[1], (point2{30, 40}));
    interaction.multipleSelection = 1;
    engine.SelectionToDestinationPoints();
    EXPECT_TRUE(recorder().beeped(400, 30));
}

} // namespace

namespace {

// Angles are held in gon: in system 1 the display value is nine tenths of it, so 100 gon shows as
// 90 and 90 reads back as 100. In system 0 the value passes unchanged.
TEST_F(AttachPoints, AnglesForDisplayAreDegreesInTheSexagesimalSystem) {
    const double hundredGon = 100;
    drawing.angleUnit = 0;
    drawing.angleSystem = 1;
    EXPECT_NEAR(convertAngleForDisplay(&hundredGon), 90, 1e-9);
    const double ninety = 90;
    EXPECT_NEAR(convertAngleFromDisplay(&ninety), 100, 1e-9);
    drawing.angleSystem = 0;
    EXPECT_EQ(convertAngleForDisplay(&hundredGon), 100);
}

} // namespace

namespace {

TEST_F(AttachPoints, PopupMenuAttachCommands) {
    interaction.currentPoint = {321, 654, 0};
    setOriginAttachPoint(2);
    EXPECT_EQ(originAttachPoint(2), (point2{321, 654}));
    setDestinationAttachPoint(3);
    EXPECT_EQ(attachState.destinationPoints[2], (point2{321, 654}));
    // Each toggle must flip the visible and the shown flag together; a second call brings both
    // back to 0.
    toggleModifiedDrawingShown();
    EXPECT_EQ(attachState.modifiedDrawingVisible, 1);
    EXPECT_EQ(attachState.modifiedDrawingShown, 1);
    toggleModifiedDrawingShown();
    EXPECT_EQ(attachState.modifiedDrawingVisible, 0);
    EXPECT_EQ(attachState.modifiedDrawingShown, 0);
}

} // namespace
