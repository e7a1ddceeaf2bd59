/*
 * Runs grip editing of segments and polygons through the click path of the interaction fixture: a
 * press on a selected element's point opens a drag, moves redraw the rubber lines, and the release
 * writes the new coordinates. The open drag lives in the session, so a press, its moves and its
 * release must reach the same session and canvas in that order. An element has to be selected
 * before its points answer as grips, and Alt or Ctrl held at the press turns it into deleting or
 * inserting a polygon point.
 */
#include <gtest/gtest.h>

#include "ElementBuilder.h"
#include "Grips.h"
#include "InteractionFixture.h"
#include "ModelSeams.h"
#include "Undo.h"

namespace {

class Grips : public Interaction {
  protected:
    void SetUp() override {
        Interaction::SetUp();
        // Must follow the base SetUp, which leaves the input mode at digitize.
        setInputMode(InputMode::pointer);
        drawing.snapToGrid = 0;
        interaction.snapToPoints = 0;
    }
    void TearDown() override {
        // A test may finish with its drag still open, as the click kind test does; it is closed
        // here while the fixture's services and dialogs are still connected.
        if (gripDragActive(session)) endGripDrag(session, 0, 0, canvas);
        drawing.snapToGrid = 0;
        Interaction::TearDown();
    }
    // Press at (x, y), drag to (tx, ty), release there: the view's order of events.
    void dragFrom(double x, double y, double tx, double ty) {
        click(x, y);
        moveGripDrag(session, static_cast<int32_t>((x + tx) / 2), static_cast<int32_t>((y + ty) / 2), canvas);
        moveGripDrag(session, static_cast<int32_t>(tx), static_cast<int32_t>(ty), canvas);
        endGripDrag(session, static_cast<int32_t>(tx), static_cast<int32_t>(ty), canvas);
    }
    // The header element carries points[0] and each further point is a vertex element, so n points
    // give a vertex count of n - 1. The header's number is read before the vertices raise
    // elementCount.
    int32_t polygon(std::vector<point2> points) {
        addElement(typePolygonHeader, 0, points[0].x, points[0].y, 0, 0, 0, 0, 1, 0, 191);
        const int32_t header = drawing.elementCount;
        for (size_t i = 1; i < points.size(); ++i)
            addElement(typePolygonVertex, 0, points[i].x, points[i].y, 0, 0, 0, 0, 1, 0, 191);
        selectElement(header, 3);
        return header;
    }
};

TEST_F(Grips, DraggingASegmentEndShowsARubberLineAndUndoPutsItBack) {
    addElement(typeSegment, 0, 100, 100, 0, 300, 100, 0, 1, 0, 191);
    selectElement(3, 1);
    const elemento before = element(3);
    click(298, 103); // the end, within the grip square
    ASSERT_TRUE(gripDragActive(session));
    moveGripDrag(session, 320, 180, canvas);
    EXPECT_TRUE(session.feedback.shown(FeedbackSlot::MoveOutline));
    EXPECT_EQ(interaction.currentPoint.x, 320);
    // The release point differs from the last move, so 330, 200 shows that the release decides.
    // The end lands on the cursor itself; the press offset of -2, 3 is not carried along.
    endGripDrag(session, 330, 200, canvas);
    EXPECT_FALSE(session.feedback.shown(FeedbackSlot::MoveOutline));
    // Figures are inverted to draw and inverted again to erase, so zero means that each rubber
    // line was erased exactly as it was drawn.
    EXPECT_EQ(canvas.figuresOnScreen(), 0u);
    EXPECT_EQ(element(3).x2(), 330);
    EXPECT_EQ(element(3).y2(), 200);
    EXPECT_EQ(element(3).x(), 100); // the start stays
    EXPECT_EQ(drawing.undoKind, UndoKind::modifyElement);
    EXPECT_EQ(interaction.constraintChanged, 0);
    performUndo();
    EXPECT_EQ(element(3), before);
}

// A grip takes the kind of the click it is given, not the press the view recorded last: a double
// click on an end opens that end's coordinates, a single click there drags it.
TEST_F(Grips, TheClickKindGivenDecidesBetweenTheDialogAndTheDrag) {
    addElement(typeSegment, 0, 100, 100, 0, 300, 100, 0, 1, 0, 191);
    selectElement(3, 1);
    interaction.buttonDown = 1;
    dispatchPoint(session, {{300, 100, 0}, ClickKind::doubleClick, false}, keys, canvas);
    EXPECT_EQ(dialogs.pointDialogs, 1);
    EXPECT_FALSE(gripDragActive(session));
    interaction.buttonDown = 0;
    dispatchPoint(session, {{300, 100, 0}, ClickKind::single, false}, keys, canvas);
    // The count runs on from the double click, so 1 means the single click opened no dialog.
    EXPECT_EQ(dialogs.pointDialogs, 1);
    EXPECT_TRUE(gripDragActive(session));
}

TEST_F(Grips, BothEndsInTheSquareTheStartIsTheGripAndElsewhereTheClickSelects) {
    addElement(typeSegment, 0, 100, 100, 0, 105, 100, 0, 1, 0, 191);
    selectElement(3, 1);
    // The press is 3 units from the start and 2 from the end, both within the tolerance of 10: the
    // start wins although the end is nearer.
    dragFrom(103, 100, 150, 150);
    EXPECT_EQ(element(3).x(), 150);
    EXPECT_EQ(element(3).x2(), 105);
    // A click on no grip is the selection's.
    addElement(typeSegment, 0, 400, 400, 0, 600, 400, 0, 1, 0, 191);
    clearSelection();
    selectElement(4, 1);
    click(500, 401);
    EXPECT_FALSE(gripDragActive(session));
}

TEST_F(Grips, AltClickDeletesAPolygonPointAndTheHeaderKeepsItsFields) {
    const int32_t header = polygon({{100, 100}, {200, 100}, {200, 200}, {100, 200}});
    // The index operator counts from 0 while element() counts from 1, hence header - 1.
    drawing.elementList[static_cast<size_t>(header - 1)].setColor(5);
    keys.alt = true;
    click(101, 99); // the first point
    keys = {};
    EXPECT_FALSE(gripDragActive(session));
    // Four points were header plus three vertices; one element goes, the header takes over vertex
    // 1's point, and the remaining vertices are renumbered from 1.
    ASSERT_EQ(drawing.elementCount, header + 2);
    EXPECT_EQ(element(header).vertexCount(), 2);
    EXPECT_EQ(element(header).x(), 200); // the former vertex 1's point
    EXPECT_EQ(element(header).y(), 100);
    EXPECT_EQ(element(header).color(), 5);
    EXPECT_EQ(element(header + 1).vertexNumber(), 1);
    EXPECT_EQ(element(header + 2).vertexNumber(), 2);
    EXPECT_EQ(drawing.undoKind, UndoKind::none);
    // A polygon of one vertex keeps it.
    clearSelection();
    const int32_t small = polygon({{500, 500}, {600, 500}});
    keys.alt = true;
    click(600, 500);
    EXPECT_EQ(element(small).vertexCount(), 1);
}

TEST_F(Grips, CtrlClickOnTheFirstPointInsertsAVertexThereAndDragsTheFirstPoint) {
    const int32_t header = polygon({{100, 100}, {200, 100}, {200, 200}});
    keys.control = true;
    click(100, 100);
    keys = {};
    ASSERT_TRUE(gripDragActive(session));
    endGripDrag(session, 50, 60, canvas);
    ASSERT_EQ(element(header).vertexCount(), 3);
    EXPECT_EQ(element(header).x(), 50);
    EXPECT_EQ(element(header + 1).x(), 100); // the new vertex 1 on the old first point
    EXPECT_EQ(element(header + 1).y(), 100);
    for (int v = 1; v <= 3; ++v)
        EXPECT_EQ(element(header + v).vertexNumber(), v);
    EXPECT_EQ(element(header + 3).x(), 200);
    EXPECT_EQ(element(header + 3).y(), 200);
}

TEST_F(Grips, AMiddleVertexDragsBetweenItsNeighboursAndSnapsToTheGrid) {
    const int32_t header = polygon({{100, 100}, {200, 100}, {300, 100}});
    drawing.snapToGrid = 1;
    drawing.gridStep = {50, 50};
    click(200, 100);
    ASSERT_TRUE(gripDragActive(session));
    moveGripDrag(session, 228, 170, canvas);
    EXPECT_EQ(session.feedback.strokes(FeedbackSlot::MoveOutline).size(), 2u); // from both neighbours
    endGripDrag(session, 228, 170, canvas);
    // With a step of 50, 228 rounds up to 250 and 170 down to 150.
    EXPECT_EQ(element(header + 1).x(), 250);
    EXPECT_EQ(element(header + 1).y(), 150);
}

} // namespace
