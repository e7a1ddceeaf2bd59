// File > Join > Join 4 Points: the other drawing's four origin attach points are mapped onto this
// drawing's four by the projective map, and the other drawing's settings come along.
#include <gtest/gtest.h>

#include <fstream>

#include "../model/LegacyFixtures.h"
#include "Document.h"
#include "DrawingFile.h"
#include "ElementBuilder.h"
#include "JoinDrawing.h"
#include "State.h"
#include "TestSupport.h"

namespace {

// Points 1 to 3 go into record 0 and point 4 into record 1, together with the flag that marks four
// points as set. Both records must already exist, so call this after OnNewDocument, and before
// writeDrawing when the points have to travel in the file.
void setFourPoints(point2 p1, point2 p2, point2 p3, point2 p4) {
    elemento& sheet = drawing.elementList[0];
    elemento& world = drawing.elementList[1];
    sheet.setF64(off::ref1X, p1.x);
    sheet.setF64(off::ref1Y, p1.y);
    sheet.setF64(off::ref2X, p2.x);
    sheet.setF64(off::ref2Y, p2.y);
    sheet.setF64(off::attach3X, p3.x);
    sheet.setF64(off::attach3Y, p3.y);
    world.setF64(off::attach4X, p4.x);
    world.setF64(off::attach4Y, p4.y);
    world.setI32(off::fourPoints, 1);
}

// viewState is global and outlives a test, so the view mode is put back to 0 before the base
// fixture tears down.
class JoinFourPointsTest : public FreshDrawing {
  protected:
    void TearDown() override {
        viewState.viewMode = 0;
        FreshDrawing::TearDown();
    }
};

TEST_F(JoinFourPointsTest, FourOriginPointsMapOntoThisDrawingsFour) {
    const std::string dir = makeTempDir("join-four");
    theDocument().OnNewDocument();
    setFourPoints({0, 0}, {100, 0}, {100, 100}, {0, 100});
    // A recognisable colour saved with the other drawing, so that finding it after the join shows
    // the settings were taken from the file.
    drawing.colorTable[2].rgb = 0x00112233;
    addElement(typeMarker, 0, 50, 50, 7, 0, 0, 0, 1, 1, 1);
    addElement(typeSegment, 0, 0, 0, 0, 100, 100, 0, 1, 1, 1);
    addElement(typeCircle, 0, 100, 0, 5, 0, 0, 0, 1, 1, 1);
    std::string error;
    const std::string other = dir + "/square.vlm";
    ASSERT_TRUE(writeDrawing(other, error)) << error;

    // From here on the current drawing is the receiving one; the first drawing exists only in the
    // file just written.
    theDocument().OnNewDocument();
    // The 100-unit square maps onto a 200-unit square with its corner at (1000, 1000), so x
    // becomes 1000 + 2x and y becomes 1000 + 2y. The marker at (50, 50) must land on (1100, 1100).
    setFourPoints({1000, 1000}, {1200, 1000}, {1200, 1200}, {1000, 1200});
    addElement(typeMarker, 0, 3000, 3000, 0, 0, 0, 0, 1, 1, 1);
    JoinOutcome outcome;
    ASSERT_TRUE(joinDrawingFile(other, JoinKind::fourPoints, outcome, error)) << error;
    ASSERT_EQ(outcome, JoinOutcome::appended);
    // Two reference records, this drawing's own marker at index 2 and the three joined elements,
    // which start at index 3 in their saved order.
    ASSERT_EQ(drawing.elementCount, 6);
    const auto& e = drawing.elementList;
    EXPECT_NEAR(e[3].x(), 1100, 1e-6);
    EXPECT_NEAR(e[3].y(), 1100, 1e-6);
    EXPECT_EQ(e[3].z(), 7);
    EXPECT_NEAR(e[4].x(), 1000, 1e-6);
    EXPECT_NEAR(e[4].y2(), 1200, 1e-6);
    EXPECT_NEAR(e[5].x(), 1200, 1e-6);
    // The centre moves from (100, 0) to (1200, 1000), but the radius stays 5 although the map
    // doubles lengths.
    EXPECT_EQ(e[5].radius(), 5) << "Join 4 Points moves centres only";
    EXPECT_EQ(drawing.colorTable[2].rgb, 0x00112233u) << "the other drawing's settings come along";
    EXPECT_EQ(drawing.undoKind, UndoKind::add);
}

TEST_F(JoinFourPointsTest, FourPointsInALineAreRefusedWithoutChange) {
    const std::string dir = makeTempDir("join-four-line");
    theDocument().OnNewDocument();
    // All four points have y = 0, so they span no area and no projective map can be solved from
    // them.
    setFourPoints({0, 0}, {100, 0}, {200, 0}, {300, 0});
    addElement(typeMarker, 0, 50, 50, 0, 0, 0, 0, 1, 1, 1);
    std::string error;
    const std::string other = dir + "/line.vlm";
    ASSERT_TRUE(writeDrawing(other, error)) << error;

    theDocument().OnNewDocument();
    // The receiving points form a proper square, so the refusal can come only from the other
    // drawing's points.
    setFourPoints({1000, 1000}, {1200, 1000}, {1200, 1200}, {1000, 1200});
    addElement(typeMarker, 0, 3000, 3000, 0, 0, 0, 0, 1, 1, 1);
    // A copy taken after the setup and before the join, to compare the origin with afterwards.
    const attachGeometryBlock geometry = attachState.attachGeometry;
    JoinOutcome outcome;
    // A refusal is not a failure of the call: it still returns true, and only the outcome tells
    // refused from appended.
    ASSERT_TRUE(joinDrawingFile(other, JoinKind::fourPoints, outcome, error)) << error;
    EXPECT_EQ(outcome, JoinOutcome::refused);
    // The two reference records and the one marker, so nothing was appended.
    EXPECT_EQ(drawing.elementCount, 3);
    EXPECT_TRUE(recorder().beeped(400, 30));
    EXPECT_EQ(attachState.attachGeometry.origin[0], geometry.origin[0]);
}

// A drawing of the older layouts brings its four origin points in its reference records, as the
// value block leaves them, and its settings with it.
TEST_F(JoinFourPointsTest, ADrawingOfAnOlderLayoutMapsByItsFourPoints) {
    const std::string dir = makeTempDir("join-four-legacy");
    for (const bool layoutB : {false, true}) {
        SCOPED_TRACE(layoutB ? "layout B" : "layout A");
        legacytest::LegacyContents contents;
        contents.layoutB = layoutB;
        legacytest::sensibleDefaults(contents);
        // The same two squares as in the first test, written straight into the records because the
        // file is built from raw contents and not by writeDrawing.
        elemento sheet = legacytest::reference1();
        sheet.setF64(off::ref1X, 0);
        sheet.setF64(off::ref1Y, 0);
        sheet.setF64(off::ref2X, 100);
        sheet.setF64(off::ref2Y, 0);
        sheet.setF64(off::attach3X, 100);
        sheet.setF64(off::attach3Y, 100);
        elemento world = legacytest::reference2();
        world.setF64(off::attach4X, 0);
        world.setF64(off::attach4Y, 100);
        world.setI32(off::fourPoints, 1);
        elemento mark;
        mark.setType(typeMarker);
        mark.setX(50);
        mark.setY(50);
        mark.setZ(7);
        elemento circle;
        circle.setType(typeCircle);
        circle.setX(100);
        circle.setY(0);
        circle.setRadius(5);
        contents.records = {sheet, world, mark, circle, mark}; // the last, extra record is element 3
        const std::string other = dir + (layoutB ? "/b.vlm" : "/a.vlm");
        {
            const std::vector<uint8_t> bytes = legacytest::build(contents);
            // The inner block closes the stream, so the whole file is on disk before
            // joinDrawingFile reads it.
            std::ofstream out(other, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }

        theDocument().OnNewDocument();
        setFourPoints({1000, 1000}, {1200, 1000}, {1200, 1200}, {1000, 1200});
        addElement(typeMarker, 0, 3000, 3000, 0, 0, 0, 0, 1, 1, 1);
        // Differs from the 8400 expected after the join, so the later check fails if this drawing
        // keeps its own sheet width.
        drawing.sheetWidth = 1234;
        JoinOutcome outcome;
        std::string error;
        ASSERT_TRUE(joinDrawingFile(other, JoinKind::fourPoints, outcome, error)) << error;
        ASSERT_EQ(outcome, JoinOutcome::appended);
        // Two reference records, the own marker and two joined elements: the fifth record of the
        // file adds no element.
        ASSERT_EQ(drawing.elementCount, 5);
        const auto& e = drawing.elementList;
        EXPECT_NEAR(e[3].x(), 1100, 1e-6);
        EXPECT_NEAR(e[3].y(), 1100, 1e-6);
        EXPECT_EQ(e[3].z(), 7);
        EXPECT_NEAR(e[4].x(), 1200, 1e-6);
        EXPECT_NEAR(e[4].y(), 1000, 1e-6);
        EXPECT_EQ(e[4].radius(), 5);
        EXPECT_EQ(drawing.sheetWidth, 8400) << "the other drawing's settings come along";
        EXPECT_EQ(drawing.undoKind, UndoKind::add);
        // TearDown runs once, after both layouts, so the view mode is reset here for the next
        // pass.
        viewState.viewMode = 0;
    }
}

} // namespace
