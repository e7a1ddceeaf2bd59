#include <QTest>
#include <QToolBar>
#include <QWindow>

#include "AppFixture.h"
#include "AttachPoints.h"
#include "Conversions.h"
#include "DialogBars.h"
#include "DrawingView.h"
#include "ElementBuilder.h"

namespace {

class DrawingCommandsTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        start();
        frame().resize(1000, 700);
        QTest::qWait(0);
    }
    // A click at a point of the view, with the move before it that the tracking needs.
    void clickView(QPoint viewPoint) {
        const QPoint at = frame().view()->mapTo(&frame(), viewPoint);
        QTest::mouseMove(frame().windowHandle(), at);
        QTest::mouseClick(frame().windowHandle(), Qt::LeftButton, {}, at);
    }
};

TEST_F(DrawingCommandsTest, ConstraintMenuItemAndToolbarButtonShareTheFlagAndCheckMark) {
    choose(cmd::horizontalButton); // toolbar Horizontal
    EXPECT_EQ(interaction.constraintHorizontal, 1);
    frame().updateCommandUi();
    EXPECT_TRUE(frame().action(cmd::constraintHorizontal)->isChecked());
    EXPECT_TRUE(frame().toolbarAction(cmd::horizontalButton)->isChecked());
    choose(cmd::constraintVertical); // menu Vertical: the two swap
    EXPECT_TRUE(frame().toolbarAction(cmd::verticalButton)->isChecked());
    EXPECT_FALSE(frame().toolbarAction(cmd::horizontalButton)->isChecked());
    choose(cmd::gridButton);
    EXPECT_EQ(drawing.snapToGrid, 1);
    EXPECT_TRUE(frame().action(cmd::snapToGrid)->isChecked());
}

TEST_F(DrawingCommandsTest, SelectAllSelectsEveryDrawingElement) {
    drawSegment(100);
    drawSegment(300);
    choose(cmd::editSelectAll);
    EXPECT_EQ(interaction.selectedCount, 2);
    EXPECT_EQ(interaction.multipleSelection, 1);
    EXPECT_EQ(drawing.elementList[2].selected(), 1u);
}

TEST_F(DrawingCommandsTest, AttachPointCommandPlacesTheNextClick) {
    choose(cmd::originPoint2); // origin point 2
    EXPECT_EQ(interaction.inputMode, InputMode::attachPoint);
    EXPECT_EQ(interaction.drawCommand, DrawCommand::originPoint2);
    const QPoint at = frame().view()->mapTo(&frame(), QPoint(200, 150));
    QTest::mouseMove(frame().windowHandle(), at);
    QTest::mouseClick(frame().windowHandle(), Qt::LeftButton, {}, at);
    const point2 placed = originAttachPoint(2);
    const point3 expected = screenToSheet(200, 150);
    EXPECT_NEAR(placed.x, expected.x, 1.0 / viewState.zoomScale + 1e-9);
    EXPECT_NEAR(placed.y, expected.y, 1.0 / viewState.zoomScale + 1e-9);
}

TEST_F(DrawingCommandsTest, CurveInputAndReferenceCommandsCheckTheCurrentChoice) {
    choose(cmd::curvesThreePoints);
    EXPECT_EQ(interaction.curveInputMethod, 1);
    frame().updateCommandUi();
    EXPECT_TRUE(frame().action(cmd::curvesThreePoints)->isChecked());
    EXPECT_FALSE(frame().action(cmd::curvesCentreRadius)->isChecked());
    choose(cmd::curvesCentreRadius);
    EXPECT_EQ(interaction.curveInputMethod, 0);
    choose(cmd::windowReference);
    EXPECT_EQ(drawing.globalReference, 0);
    EXPECT_TRUE(frame().action(cmd::windowReference)->isChecked());
    choose(cmd::globalReference);
    EXPECT_EQ(drawing.globalReference, 1);
}

// The button places the sheet corner with the next click; Sheet View ends the placing.
TEST_F(DrawingCommandsTest, SheetCornerButtonStartsThePlacing) {
    QAction* button = frame().toolbarAction(cmd::sheetCorner);
    ASSERT_NE(button, nullptr);
    frame().updateCommandUi();
    EXPECT_TRUE(button->isEnabled());
    choose(cmd::sheetCorner);
    EXPECT_EQ(interaction.inputMode, InputMode::sheetCorner);
    EXPECT_EQ(viewState.placingSheetCorner, 1);
    choose(cmd::viewSheet); // Sheet View ends the placing
    EXPECT_EQ(viewState.placingSheetCorner, 0);
}

// A drawing command chosen after an attach point or the sheet corner was placed draws again: the
// clicks no longer go to the point that was placed. The placing starts from the menu or the
// toolbar button, the drawing command from the Draw menu or the palette, as a user does.
TEST_F(DrawingCommandsTest, DrawingCommandAfterPlacingAPointDrawsAgain) {
    struct Case {
        const char* name;
        int place;   // the command that starts the placing; cmd::sheetCorner: its toolbar button
        int command; // the Draw menu command chosen afterwards; cmd::none: `tool` on the palette
        PaletteTool tool;
        int32_t type; // what two clicks then add
    };
    const Case cases[] = {
        {"origin point 2, Segments", cmd::originPoint2, cmd::drawSegments, PaletteTool::segments,
         typeSegment},
        {"destination point 1, Segments", cmd::destinationPoint1, cmd::drawSegments, PaletteTool::segments,
         typeSegment},
        {"origin point 1, Circles", cmd::originPoint1, cmd::drawCircles, PaletteTool::circles, typeCircle},
        {"sheet corner, Segments", cmd::sheetCorner, cmd::drawSegments, PaletteTool::segments, typeSegment},
        {"sheet corner, palette Circles", cmd::sheetCorner, cmd::none, PaletteTool::circles, typeCircle},
        {"origin point 3, palette Segments", cmd::originPoint3, cmd::none, PaletteTool::segments,
         typeSegment},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.place == cmd::sheetCorner) {
            QAction* button = frame().toolbarAction(cmd::sheetCorner);
            ASSERT_NE(button, nullptr);
            frame().updateCommandUi();
            ASSERT_TRUE(button->isEnabled());
            QTest::mouseClick(frame().toolBar()->widgetForAction(button), Qt::LeftButton);
            ASSERT_EQ(interaction.inputMode, InputMode::sheetCorner);
        } else {
            choose(c.place);
            ASSERT_EQ(interaction.inputMode, InputMode::attachPoint);
        }
        clickView(QPoint(120, 110)); // places the point
        const point2 origin2 = originAttachPoint(2);
        const point2 origin3 = originAttachPoint(3);
        const point2 destination1 = attachState.destinationPoints[0];
        if (c.command != cmd::none)
            choose(c.command);
        else
            QTest::mouseClick(frame().leftBar()->button(c.tool), Qt::LeftButton);
        EXPECT_EQ(interaction.inputMode, InputMode::digitize);
        EXPECT_EQ(viewState.placingSheetCorner, 0);
        const int32_t before = drawing.elementCount;
        clickView(QPoint(200, 150));
        clickView(QPoint(320, 230));
        ASSERT_EQ(drawing.elementCount, before + 1);
        const elemento& added = drawing.elementList.element(static_cast<size_t>(drawing.elementCount));
        EXPECT_EQ(added.type(), c.type);
        const point3 start = screenToSheet(200, 150);
        EXPECT_NEAR(added.x(), start.x, 1.0 / viewState.zoomScale + 1e-9);
        EXPECT_NEAR(added.y(), start.y, 1.0 / viewState.zoomScale + 1e-9);
        // The clicks left the placed points where they were.
        EXPECT_EQ(originAttachPoint(2), origin2);
        EXPECT_EQ(originAttachPoint(3), origin3);
        EXPECT_EQ(attachState.destinationPoints[0], destination1);
    }
}

// Draw > View > Zoom Window: the next drag in the view is the window, and the release zooms to it.
TEST_F(DrawingCommandsTest, ZoomWindowDragInTheViewZoomsToTheWindow) {
    choose(cmd::viewSheet); // Sheet View
    const double before = viewState.zoomScale;
    choose(cmd::zoomWindow);
    EXPECT_EQ(viewState.zoomWindowActive, 1);
    const int elementsBefore = drawing.elementCount;
    QWindow* window = frame().windowHandle();
    const QPoint from = frame().view()->mapTo(&frame(), QPoint(100, 100));
    const QPoint to = frame().view()->mapTo(&frame(), QPoint(300, 250));
    QTest::mouseMove(window, from);
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    QTest::mouseMove(window, to);
    QTest::mouseRelease(window, Qt::LeftButton, {}, to);
    EXPECT_GT(viewState.zoomScale, before * 2);
    EXPECT_EQ(viewState.zoomWindowActive, 0);
    EXPECT_EQ(drawing.elementCount, elementsBefore); // the drag drew nothing
}

} // namespace
