// Drawing and selecting with the mouse on the real view widget, headless: Qt Test input on the
// view's window (a double click arrives as press, release, double click, release), results checked
// in the store and in the view's back buffer.
#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>

#include "DrawingView.h"
#include "ElementBuilder.h"
#include "Feedback.h"
#include "PointInput.h"
#include "RenderFixture.h"
#include "Selection.h"
#include "ViewInput.h"
#include "ViewPointInput.h"

namespace {

// Each test gets a fresh visible view on top of the drawing and shared state that RenderTest
// prepares. Input goes in through the native window, and results are read from the global drawing
// and interaction state or from the view's pixels.
class ViewInteraction : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        view = std::make_unique<CVellumo_3DView>();
        // The seam holds the raw pointer of this view for as long as the object lives, so code
        // that asks for the current drawing view reaches the widget under test.
        connected = std::make_unique<platform::ScopedSeam<CVellumo_3DView>>(drawingView(), view.get());
        view->resize(815, 615);
        view->show();
        // Delivers the pending show and resize events, so the view has its final size before the
        // first simulated input.
        QCoreApplication::processEvents();
        // At scale 1 a pixel step equals a sheet unit, which is why the tests can compare click
        // positions directly with stored coordinates.
        setZoomScale(1.0);
        setInputMode(InputMode::digitize);
        setDrawCommand(DrawCommand::segment);
        setDrawState(DrawState::idle);
        view->redrawNow();
    }
    void TearDown() override {
        // The seam goes first because it still points at the view; the base class cleans up last,
        // once no widget is left that could paint from the drawing.
        connected.reset();
        view.reset();
        RenderTest::TearDown();
    }
    // The handle exists only once the widget has its native window, so this is for use after
    // show() in SetUp.
    QWindow* window() { return view->windowHandle(); }
    void click(int x, int y, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::mouseClick(window(), Qt::LeftButton, m, QPoint(x, y));
    }
    void doubleClick(int x, int y) {
        QTest::mouseDClick(window(), Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    }
    void move(int x, int y) { QTest::mouseMove(window(), QPoint(x, y)); }
    // Indexes match elementCount: a fresh drawing already counts 2, so the first element a test
    // adds is number 3.
    const elemento& element(int32_t k) { return drawing.elementList.element(static_cast<size_t>(k)); }
    bool black(int x, int y) { return isBlack(view->backBuffer(), x, y); }
    std::unique_ptr<CVellumo_3DView> view;
    std::unique_ptr<platform::ScopedSeam<CVellumo_3DView>> connected;
};

TEST_F(ViewInteraction, SegmentFromClickAndDoubleClick) {
    click(100, 100);
    // The press that begins the double click places the end point, and the double click ends the
    // command, so a single segment results and the state returns to idle.
    doubleClick(300, 200);
    ASSERT_EQ(drawing.elementCount, 3);
    EXPECT_EQ(element(3).type(), typeSegment);
    EXPECT_EQ(element(3).x(), 100);
    EXPECT_EQ(element(3).y2(), 200);
    EXPECT_EQ(interaction.drawState, DrawState::idle);
    EXPECT_EQ(drawing.undoKind, UndoKind::add);
}

TEST_F(ViewInteraction, PolygonFromClickClickDoubleClickIsAHeaderWithTwoVertices) {
    setDrawCommand(DrawCommand::polygon);
    click(100, 100);
    click(300, 100);
    doubleClick(300, 300);
    // Three points make one header and two vertices, taking the count from 2 to 5: the header is 3
    // and the last vertex is 5.
    ASSERT_EQ(drawing.elementCount, 5);
    EXPECT_EQ(element(3).type(), typePolygonHeader);
    EXPECT_EQ(element(3).vertexCount(), 2);
    EXPECT_EQ(element(5).type(), typePolygonVertex);
    EXPECT_EQ(interaction.polygonStarted, 0);
    // The new pieces were painted at once.
    EXPECT_TRUE(black(200, 100));
    // Midpoint of the second edge, from (300, 100) to (300, 300); the check above it does the same
    // for the first edge.
    EXPECT_TRUE(black(300, 200));
}

TEST_F(ViewInteraction, CirclesArcsAndMarkersByClicks) {
    setDrawCommand(DrawCommand::circle);
    click(400, 300);
    click(450, 300);
    setDrawCommand(DrawCommand::arc);
    // With this method the arc runs through three clicks: (100, 500) and (300, 500) are its ends
    // and (200, 400) lies on it. The circle through them has its centre at (200, 500) and radius
    // 100, and the ends are opposite each other, hence a sweep of 180.
    interaction.curveInputMethod = 1;
    click(100, 500);
    click(300, 500);
    click(200, 400);
    setDrawCommand(DrawCommand::marker);
    click(600, 100);
    ASSERT_EQ(drawing.elementCount, 5);
    EXPECT_EQ(element(3).type(), typeCircle);
    // The second click is on the circle: 450 - 400 = 50.
    EXPECT_DOUBLE_EQ(element(3).radius(), 50);
    EXPECT_EQ(element(4).type(), typeArc);
    EXPECT_NEAR(element(4).radius(), 100, 1e-9);
    EXPECT_EQ(element(4).f64(off::sweepAngle), 180);
    EXPECT_EQ(element(5).type(), typeMarker);
}

// The band runs from the placed point (100, 100) to the cursor, and each check samples its
// midpoint. Erasing depends on the view knowing exactly what is on screen, also after a full
// repaint has wiped it.
TEST_F(ViewInteraction, RubberBandFollowsTheCursorAndSurvivesARepaint) {
    click(100, 100);
    move(300, 100);
    EXPECT_TRUE(black(200, 100));
    move(100, 300);
    EXPECT_FALSE(black(200, 100)); // erased where it was
    EXPECT_TRUE(black(100, 200));
    view->invalidate();
    view->repaint();
    EXPECT_TRUE(black(100, 200)); // put back after the full repaint
    move(300, 300);
    EXPECT_FALSE(black(100, 200)); // and erased properly afterwards, no stale line
    EXPECT_TRUE(black(200, 200));
}

// At (400, 300) the horizontal arm covers x from 396 to 404. The centre is crossed by both arms,
// so it is inverted twice and ends up as it was.
TEST_F(ViewInteraction, CursorCrossIsErasedWhereItWas) {
    move(400, 300);
    EXPECT_TRUE(black(396, 300));
    EXPECT_FALSE(black(400, 300)); // both arms invert the centre pixel
    move(500, 300);
    EXPECT_FALSE(black(396, 300));
    EXPECT_TRUE(black(504, 300));
    EXPECT_FALSE(black(505, 300)); // the end pixel is left out
}

// The window from (50, 50) to (250, 250) encloses element 3 completely but only the start of
// element 4, which runs on to (700, 500). Touching the window is not enough to be selected.
TEST_F(ViewInteraction, WindowSelectionByDragging) {
    segment(100, 100, 200, 200);
    segment(100, 100, 700, 500);
    setInputMode(InputMode::pointer);
    view->redrawNow();
    // Press, moves and release are sent separately so the state can be checked while the drag is
    // still active.
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_TRUE(windowDragActive(view->interactionSession()));
    QTest::mouseMove(window(), QPoint(150, 150));
    QTest::mouseMove(window(), QPoint(250, 250));
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, QPoint(250, 250));
    EXPECT_FALSE(windowDragActive(view->interactionSession()));
    EXPECT_EQ(interaction.selectedCount, 1);
    EXPECT_EQ(element(3).selected(), 1u);
    EXPECT_EQ(element(4).selected(), 0u);
    EXPECT_FALSE(view->interactionSession().feedback.shown(FeedbackSlot::Window));
}

TEST_F(ViewInteraction, ShiftClickAddsToTheSelection) {
    segment(100, 100, 300, 100);
    marker(500, 300, 2);
    setInputMode(InputMode::pointer);
    view->redrawNow();
    // One pixel beside the line at y = 100, so the pick has to work by tolerance and not by an
    // exact hit.
    click(200, 101);
    click(500, 300, Qt::ShiftModifier);
    EXPECT_EQ(interaction.selectedCount, 2);
    EXPECT_EQ(interaction.multipleSelection, 1);
    // Shift on an element that is already selected takes it out again, leaving the segment, number
    // 3, as the single selection.
    click(500, 300, Qt::ShiftModifier);
    EXPECT_EQ(interaction.selectedCount, 1);
    EXPECT_EQ(interaction.selectedIndex, 3);
}

TEST_F(ViewInteraction, SelectionHighlightIsDrawnAndKeptOverRepaints) {
    segment(100, 300, 500, 300, 1, 191, 2); // blue
    setInputMode(InputMode::pointer);
    view->redrawNow();
    // A deep copy, so painting that follows in the back buffer can't alter the reference picture.
    const QImage plain = view->backBuffer().copy();
    click(300, 301);
    ASSERT_EQ(interaction.selectionActive, 1);
    const QImage highlighted = view->backBuffer().copy();
    EXPECT_NE(inkBox(highlighted), inkBox(plain)); // the 2-pixel highlight is wider than the line
    view->invalidate();
    view->repaint();
    EXPECT_TRUE(sameImage(view->backBuffer(), highlighted, "highlight-after-repaint"));
    // Cancelling must leave nothing behind: after the next repaint the picture has to equal the
    // one taken before the click.
    cancelSelection();
    view->invalidate();
    view->repaint();
    EXPECT_TRUE(sameImage(view->backBuffer(), plain, "highlight-gone"));
}

// While the zoom window is active the mouse belongs to it: the drag adds no element, so the count
// stays at 2, and drawing resumes after the release.
TEST_F(ViewInteraction, ZoomWindowIsDraggedAndZoomsAtTheRelease) {
    startZoomWindow();
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_EQ(interaction.drawState, DrawState::idle); // the press is no point of the drawing
    QTest::mouseMove(window(), QPoint(300, 250));
    QTest::mouseMove(window(), QPoint(500, 400));
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, QPoint(500, 400));
    EXPECT_EQ(viewState.zoomWindowActive, 0);
    // A window of 400 by 300 pixels fits about twice into the 815 by 615 view, so the scale goes
    // from 1 to about 2.
    EXPECT_NEAR(viewState.zoomScale, 2.0, 0.05);
    EXPECT_EQ(drawing.elementCount, 2);
    EXPECT_FALSE(windowDragActive(view->interactionSession()));
    click(200, 200); // clicks draw again afterwards
    EXPECT_EQ(interaction.drawState, DrawState::firstPointPlaced);
}

// Highlighting inverts pixels, so a second identical pass must restore them. This holds only if
// both passes touch exactly the same pixels for each kind of element.
TEST_F(ViewInteraction, HighlightOfEveryKindInvertsAndRestores) {
    segment(50, 50, 250, 80);
    marker(300, 60, 2);
    polygon({{50, 200}, {200, 220}, {150, 330}});
    addElement(typeCircle, 0, 400, 300, 60, 0, 0, 0, 1, 0, 191);
    addElement(typeArc, 0, 600, 300, 60, 30, 200, 0, 1, 0, 191);
    addElement(typeBitmap, 0, 500, 50, 0, 120, 80, 0, 0, 0, 0);
    addElement(typeText, 0, 100, 450, 0, 0, 0, 0, 0, 0, 100, "Abc");
    addElement(typeText, 0, 400, 450, 0, 0, 0, 0, 0, 0, 50, "Tilted");
    setInputMode(InputMode::pointer);
    selectAllInView(false);
    // The polygon counts once although it is stored as several elements; with the segment, marker,
    // circle, arc, bitmap and two texts that makes 8.
    ASSERT_EQ(interaction.selectedCount, 8);
    view->redrawNow(); // the repaint draws the highlight
    const QImage highlighted = view->backBuffer().copy();
    {
        // The block ends the device context before the back buffer is copied.
        auto dc = view->deviceContext();
        viewSelectionXor(*dc); // erases it
    }
    const QImage plain = view->backBuffer().copy();
    EXPECT_TRUE(plain != highlighted);
    cancelSelection();
    view->redrawNow();
    EXPECT_TRUE(sameImage(view->backBuffer(), plain, "highlight-erased-matches-unselected"));
    // The two passes below cancel out, so the final match with the highlighted picture needs the
    // highlight to be on the buffer before them.
    selectAllInView(false);
    {
        auto dc = view->deviceContext();
        viewSelectionXor(*dc);
        viewSelectionXor(*dc);
    }
    EXPECT_TRUE(sameImage(view->backBuffer(), highlighted, "highlight-twice"));
}

} // namespace
