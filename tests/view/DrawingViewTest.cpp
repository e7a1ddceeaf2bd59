/*
 * Shows a drawing view, sends it Qt events and reads back the effects in the zoom, the back
 * buffer, the cursor, the shared view state and the texts handed to the frame. The fixture sets
 * the sheet size first, then creates the view, connects it through a scoped seam and shows it,
 * because the first show fits the zoom. Tear-down undoes the connection before it destroys the
 * view that the seam refers to. Tests that look for pixels set the zoom to 1.0 beforehand.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "DrawingView.h"
#include "RenderFixture.h"
#include "ViewSeams.h"

namespace {

class DrawingViewTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        drawing.sheetWidth = 8400;
        drawing.sheetHeight = 6000;
        view = std::make_unique<CVellumo_3DView>();
        connected = std::make_unique<platform::ScopedSeam<CVellumo_3DView>>(drawingView(), view.get());
        view->resize(815, 615);
        view->show();
        // A busy machine may deliver the first show's events later than one pass of the loop.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        connected.reset();
        view.reset();
        RenderTest::TearDown();
    }
    std::unique_ptr<CVellumo_3DView> view;
    std::unique_ptr<platform::ScopedSeam<CVellumo_3DView>> connected;
};

TEST_F(DrawingViewTest, FirstShowFitsTheFitBoxAndTheViewShowsTheDrawing) {
    EXPECT_EQ(shownView(), view.get());
    EXPECT_EQ(viewState.viewClientRight, 815);
    EXPECT_EQ(viewState.viewClientBottom, 615);
    // The fit works with 800 by 600, which is 15 less than the client size each way. The smaller
    // of the two ratios keeps the whole fit box visible.
    EXPECT_DOUBLE_EQ(viewState.zoomScale, std::min(800 / drawing.fitWidth, 600 / drawing.fitHeight));
    // Four screen pixels expressed in drawing units, so the tolerance grows as the zoom shrinks: a
    // zoom of 0.1 gives 40 units.
    EXPECT_DOUBLE_EQ(viewState.pickTolerance, 4 / viewState.zoomScale);
}

TEST_F(DrawingViewTest, BackBufferShowsTheDrawingAfterAnInvalidation) {
    setZoomScale(1.0);
    segment(100, 100, 300, 100, 3);
    view->invalidate();
    // repaint() paints before it returns, unlike update(), so the buffer can be read on the next
    // line.
    view->repaint();
    EXPECT_TRUE(isBlack(view->backBuffer(), 200, 100));
    EXPECT_EQ(view->backBuffer().size(), QSize(815, 615));
}

TEST_F(DrawingViewTest, FeedbackDrawnThroughTheViewContextLandsInTheBackBuffer) {
    setZoomScale(1.0);
    view->redrawNow();
    // A deep copy, so that drawing into the view's buffer afterwards leaves the reference image
    // alone.
    const QImage before = view->backBuffer().copy();
    {
        auto dc = view->deviceContext();
        dc->setROP2(platform::R2_NOTXORPEN);
        dc->selectPen(platform::cosmeticPen(0));
        dc->moveTo(10, 300);
        dc->lineTo(400, 300);
    }
    // With a black pen the NOTXOR mode inverts what lies beneath, so the white ground turns black.
    EXPECT_TRUE(isBlack(view->backBuffer(), 200, 300));
    {
        auto dc = view->deviceContext();
        dc->setROP2(platform::R2_NOTXORPEN);
        dc->selectPen(platform::cosmeticPen(0));
        dc->moveTo(10, 300);
        dc->lineTo(400, 300);
    }
    // The second pass uses the same pen, mode and points as the first, which inverts the same
    // pixels back. Any difference in those settings would leave traces.
    sameImage(view->backBuffer(), before, "view-xor-twice");
}

TEST_F(DrawingViewTest, CursorFollowsTheInputMode) {
    setInputMode(InputMode::pointer);
    view->applyCursorRules();
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
    viewState.zoomWindowActive = 1;
    setInputMode(InputMode::digitize);
    view->applyCursorRules();
    EXPECT_EQ(view->cursor().shape(), Qt::CrossCursor);
    viewState.zoomWindowActive = 0;
    setInputMode(InputMode::attachPoint);
    setDrawCommand(DrawCommand::originPoint3);
    view->applyCursorRules();
    // Qt reports this shape for any cursor made from a picture, so the check does not tell which
    // picture is shown.
    EXPECT_EQ(view->cursor().shape(), Qt::BitmapCursor);
}

TEST_F(DrawingViewTest, LeftButtonSetsTheButtonAndPointerStates) {
    setInputMode(InputMode::pointer);
    // QTest delivers the event to the widget before returning, so the states can be read without
    // running the event loop.
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_EQ(interaction.buttonDown, 1);
    EXPECT_EQ(viewState.pointerDragging, 1);
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_EQ(viewState.pointerDragging, 0);
}

TEST_F(DrawingViewTest, MouseMoveShowsTheReadout) {
    // A move to where the pointer already stands sends nothing, and an earlier test may have left
    // it there: step elsewhere first.
    QTest::mouseMove(view.get(), QPoint(20, 30));
    // Drops the text of the first move, so that what is found below comes from the second one.
    testViewFrame().clear();
    QTest::mouseMove(view.get(), QPoint(60, 70));
    ASSERT_FALSE(testViewFrame().coordinateTexts.empty());
    const std::string shown = testViewFrame().coordinateTexts.back();
    // rfind with position 0 can match at the very start alone, so this tests for the prefix "X:".
    EXPECT_EQ(shown.rfind("X:", 0), 0u);
    EXPECT_NE(shown.find("  A:"), std::string::npos);
}

} // namespace
