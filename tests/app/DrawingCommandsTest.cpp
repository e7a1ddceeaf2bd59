#include <QTest>
#include <QToolBar>
#include <QWindow>

#include "AppFixture.h"
#include "AttachPoints.h"
#include "Conversions.h"
#include "DrawingView.h"

namespace {

class DrawingCommandsTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        start();
        frame().resize(1000, 700);
        QTest::qWait(0);
    }
};

TEST_F(DrawingCommandsTest, ConstraintMenuItemAndToolbarButtonShareTheFlagAndCheckMark) {
    choose(33172); // toolbar Horizontal
    EXPECT_EQ(interaction.constraintHorizontal, 1);
    frame().updateCommandUi();
    EXPECT_TRUE(frame().action(32831)->isChecked());
    EXPECT_TRUE(frame().toolbarAction(33172)->isChecked());
    choose(32832); // menu Vertical: the two swap
    EXPECT_TRUE(frame().toolbarAction(33173)->isChecked());
    EXPECT_FALSE(frame().toolbarAction(33172)->isChecked());
    choose(33174);
    EXPECT_EQ(drawing.snapToGrid, 1);
    EXPECT_TRUE(frame().action(32833)->isChecked());
}

TEST_F(DrawingCommandsTest, SelectAllSelectsEveryDrawingElement) {
    drawSegment(100);
    drawSegment(300);
    choose(32901);
    EXPECT_EQ(interaction.selectedCount, 2);
    EXPECT_EQ(interaction.multipleSelection, 1);
    EXPECT_EQ(drawing.elementList[2].selected(), 1u);
}

TEST_F(DrawingCommandsTest, AttachPointCommandPlacesTheNextClick) {
    choose(32874); // origin point 2
    EXPECT_EQ(interaction.inputMode, 6);
    EXPECT_EQ(interaction.drawCommand, 8);
    const QPoint at = frame().view()->mapTo(&frame(), QPoint(200, 150));
    QTest::mouseMove(frame().windowHandle(), at);
    QTest::mouseClick(frame().windowHandle(), Qt::LeftButton, {}, at);
    const point2 placed = originAttachPoint(2);
    const point3 expected = screenToSheet(200, 150);
    EXPECT_NEAR(placed.x, expected.x, 1.0 / viewState.zoomScale + 1e-9);
    EXPECT_NEAR(placed.y, expected.y, 1.0 / viewState.zoomScale + 1e-9);
}

TEST_F(DrawingCommandsTest, CurveInputAndReferenceCommandsCheckTheCurrentChoice) {
    choose(32861);
    EXPECT_EQ(interaction.curveInputMethod, 1);
    frame().updateCommandUi();
    EXPECT_TRUE(frame().action(32861)->isChecked());
    EXPECT_FALSE(frame().action(32860)->isChecked());
    choose(32860);
    EXPECT_EQ(interaction.curveInputMethod, 0);
    choose(33140);
    EXPECT_EQ(drawing.globalReference, 0);
    EXPECT_TRUE(frame().action(33140)->isChecked());
    choose(33139);
    EXPECT_EQ(drawing.globalReference, 1);
}

TEST_F(DrawingCommandsTest, SheetCornerButtonStartsPlacingTheCorner) {
    choose(33163);
    EXPECT_EQ(viewState.placingSheetCorner, 1);
    EXPECT_EQ(interaction.inputMode, 5);
    choose(32835); // Sheet View ends it
    EXPECT_EQ(viewState.placingSheetCorner, 0);
}

// Draw > View > Zoom Window: the next drag in the view is the window, and the release zooms to it.
TEST_F(DrawingCommandsTest, ZoomWindowDragInTheViewZoomsToTheWindow) {
    choose(32835); // Sheet View
    const double before = viewState.zoomScale;
    choose(32843);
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
