// Editing through the real main window: keys, clicks, drags, the wheel and the context menu reach
// the selection and the editing operations as a user's would.
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <cstring>
#include <memory>

#include "AppFixture.h"
#include "AttachPoints.h"
#include "Conversions.h"
#include "DialogBars.h"
#include "DrawingView.h"
#include "EditCommands.h"
#include "Editing.h"
#include "ElementBuilder.h"
#include "ElementDialogs.h"
#include "Geometry.h"
#include "ViewInput.h"

namespace {

// Mouse input goes to the frame's native window, so Qt itself passes it on to the widget under the
// point. Tests give points in view pixels and at() turns them into frame coordinates. What the
// input did is then read straight from the shared state (drawing, interaction, viewState,
// attachState) and from the pixels of the back buffer.
class EditingAppTest : public AppTest {
  protected:
    // The order matters: the frame and its view exist only after start(), and the resize must be
    // worked off by the event loop before view pixels mean anything. The clipboard belongs to the
    // whole desktop session, so it is emptied before and after each test.
    void SetUp() override {
        AppTest::SetUp();
        start();
        frame().resize(1000, 700);
        QTest::qWait(0);
        view = frame().view();
        QApplication::clipboard()->clear();
    }
    void TearDown() override {
        QApplication::clipboard()->clear();
        AppTest::TearDown();
    }
    // Maps from the view to the frame, because window() is the frame's window and expects
    // positions relative to it. Passing a view point there unmapped would miss by the offset of
    // the view inside the frame.
    QPoint at(QPoint v) { return view->mapTo(&frame(), v); }
    QWindow* window() { return frame().windowHandle(); }
    void moveTo(QPoint v) { QTest::mouseMove(window(), at(v)); }
    // The pointer moves to the point before the button goes down, so the view has seen a move to v
    // when the press arrives.
    void click(QPoint v, Qt::KeyboardModifiers m = {}) {
        moveTo(v);
        QTest::mouseClick(window(), Qt::LeftButton, m, at(v));
    }
    // One move halfway and one at the end come between press and release, so the view sees a
    // movement with the button held. From {50, 150} to {350, 250} the middle stop is {200, 200}.
    void drag(QPoint from, QPoint to) {
        moveTo(from);
        QTest::mousePress(window(), Qt::LeftButton, {}, at(from));
        QTest::mouseMove(window(), at((from + to) / 2));
        QTest::mouseMove(window(), at(to));
        QTest::mouseRelease(window(), Qt::LeftButton, {}, at(to));
    }
    // The view is named as the receiver, so keyboard focus plays no part. The key comes as an int
    // and is cast to Qt::Key here.
    void key(int k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(view, static_cast<Qt::Key>(k), m); }
    // A segment drawn by two clicks in digitize mode.
    void segmentByClicks(QPoint a, QPoint b) {
        // Outside digitize mode the two clicks would not draw. A failed ASSERT leaves only this
        // helper, not the test that called it, so the caller's later checks run on without the
        // segment.
        ASSERT_EQ(interaction.inputMode, InputMode::digitize);
        click(a);
        click(b);
    }
    // Record numbers start at 1 and the list at 0, so record 3 is list entry 2. k must be at least
    // 1: for 0 the cast would turn -1 into a huge index. The result is a reference into the live
    // list, so a value to compare with later has to be copied.
    static elemento& element(int32_t k) { return drawing.elementList[static_cast<size_t>(k - 1)]; }
    // Redraws first, so the colour belongs to the present state of the drawing and not to the last
    // paint. That makes it unfit for looking at rubber lines during a drag; lineShownBetween()
    // reads the buffer as it is.
    QRgb pixel(QPoint p) {
        shownView()->redrawNow();
        return shownView()->backBuffer().pixel(p);
    }
    // Compares the three colour channels and leaves alpha out, so the pixel format of the buffer
    // makes no difference.
    static bool white(QRgb c) { return qRed(c) == 255 && qGreen(c) == 255 && qBlue(c) == 255; }
    QStringList rightClickAndChoose(QPoint v, const QString& choice);
    void selectMeshAtPixels();
    bool lineShownBetween(QPoint a, QPoint b);

    // Set in SetUp once the frame exists. The frame is its ancestor in the widget tree, so it is
    // not deleted here.
    QWidget* view = nullptr;
};

// The key toggles between drawing and pointer mode, but from either placing mode it leads back to
// drawing. Each step starts from the mode the previous one left, so the order of the steps is part
// of the test.
TEST_F(EditingAppTest, KeyEReachesPointerModeAndLeavesAttachPointPlacing) {
    EXPECT_EQ(interaction.inputMode, InputMode::digitize);
    key(Qt::Key_E);
    EXPECT_EQ(interaction.inputMode, InputMode::pointer);
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
    key(Qt::Key_E);
    EXPECT_EQ(interaction.inputMode, InputMode::digitize);
    choose(cmd::originPoint2);
    EXPECT_EQ(interaction.inputMode, InputMode::attachPoint);
    key(Qt::Key_E); // out of placing attach points, back to drawing
    EXPECT_EQ(interaction.inputMode, InputMode::digitize);
    choose(cmd::sheetCorner);
    key(Qt::Key_E);
    EXPECT_EQ(interaction.inputMode, InputMode::digitize);
    // The mode alone would not tell that placing the corner has ended, since it reads digitize
    // either way; the flag has to be back at 0 as well.
    EXPECT_EQ(viewState.placingSheetCorner, 0);
}

TEST_F(EditingAppTest, ClickShiftClickAndWindowSelectThenDeleteAndUndo) {
    segmentByClicks({100, 100}, {300, 100});
    segmentByClicks({100, 200}, {300, 200});
    segmentByClicks({100, 300}, {300, 300});
    // A new drawing already holds two records, so three segments make five and the segments are
    // records 3, 4 and 5 in the order they were drawn.
    ASSERT_EQ(drawing.elementCount, 5);
    // The heights serve as names for the segments: record numbers shift when one is deleted, while
    // the y values stay with their segment.
    const double middleY = element(4).y(), lastY = element(5).y();
    key(Qt::Key_E);
    click({200, 100});
    EXPECT_EQ(interaction.selectionActive, 1);
    EXPECT_EQ(interaction.selectedIndex, 3);
    EXPECT_EQ(interaction.multipleSelection, 0);
    // With Shift the hit is added to the selection, so records 3 and 5 are both selected. The
    // window drag that follows has no modifier and replaces them with record 4.
    click({200, 300}, Qt::ShiftModifier);
    EXPECT_EQ(interaction.selectedCount, 2);
    EXPECT_EQ(element(5).selected(), 1u);
    // A window round the middle segment alone, from empty space.
    drag({50, 150}, {350, 250});
    EXPECT_EQ(interaction.selectedCount, 1);
    EXPECT_EQ(element(4).selected(), 1u);
    EXPECT_FALSE(white(pixel({200, 200})));

    key(Qt::Key_Backspace); // Delete
    EXPECT_EQ(drawing.elementCount, 4);
    // The records close up after a delete: the segment that was record 5 is now record 4.
    EXPECT_EQ(element(4).y(), lastY);
    EXPECT_EQ(frame().action(cmd::editUndo)->text(), "Undo Delete");
    EXPECT_TRUE(white(pixel({200, 200})));
    EXPECT_FALSE(white(pixel({200, 300})));

    choose(cmd::editUndo);
    // Undo appends the deleted record at the end instead of putting it back in its old place, so
    // the middle segment returns as record 5.
    EXPECT_EQ(drawing.elementCount, 5);
    EXPECT_EQ(element(5).y(), middleY); // back behind the others
    EXPECT_FALSE(white(pixel({200, 200})));
    // A second Undo reverses the first one, so the command switches between the two states and
    // does not go further back.
    choose(cmd::editUndo); // and away again
    EXPECT_EQ(drawing.elementCount, 4);

    // What is saved after the delete: the two others, in their order.
    const std::string path = tempPath("deleted.vlm");
    // The path must be queued before the command runs, because the file dialog is answered from
    // this queue while Save As is under way.
    fileDialogs().answers.push_back(path);
    choose(cmd::fileSaveAs);
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_GE(bytes.size(), qsizetype(44 + 4 * kElementSize));
    int32_t recordCount = 0;
    // The records start at byte 44 of the file and the record count is a field inside the first of
    // them, hence 44 plus the field's offset. memcpy is used because nothing guarantees the
    // alignment of an int32_t at that place.
    std::memcpy(&recordCount, bytes.constData() + 44 + off::recordCount, 4);
    EXPECT_EQ(recordCount, 4);
    // Records 3 and 4 are the two segments that are left. Record k begins at 44 + (k - 1) *
    // kElementSize, and its bytes in the file must equal those in memory.
    for (int32_t k = 3; k <= 4; ++k)
        EXPECT_EQ(std::memcmp(bytes.constData() + 44 + (k - 1) * kElementSize, element(k).bytes.data(),
                              kElementSize),
                  0);
    double y = 0;
    // Three records lie before record 4, so its y is found at 44 + 3 * kElementSize plus the
    // field's offset. This reads the order from the file alone, without leaning on the list in
    // memory.
    std::memcpy(&y, bytes.constData() + 44 + 3 * kElementSize + off::y, 8);
    EXPECT_EQ(y, lastY);
}

TEST_F(EditingAppTest, DraggingTheSelectionMovesItAndUndoMovesItBack) {
    segmentByClicks({100, 100}, {300, 100});
    key(Qt::Key_E);
    click({200, 100});
    ASSERT_EQ(interaction.selectionActive, 1);
    const double x = element(3).x(), y = element(3).y();
    // The press lands one pixel below the segment and still takes hold of it. The drag covers 50
    // pixels across and 80 down.
    drag({200, 101}, {250, 181});
    const double z = viewState.zoomScale;
    // Pixels divided by the zoom scale give sheet units. The tolerance is one pixel in sheet units
    // plus a little for floating-point error, since the pointer positions are whole pixels.
    EXPECT_NEAR(element(3).x() - x, 50 / z, 1.0 / z + 1e-9);
    EXPECT_NEAR(element(3).y() - y, 80 / z, 1.0 / z + 1e-9);
    EXPECT_EQ(drawing.undoKind, UndoKind::move);
    // The segment ran from x 100 to 300 at y 100 and now runs from 150 to 350 at y 180, so {200,
    // 100} must be empty and {250, 180} must lie on the line.
    EXPECT_TRUE(white(pixel({200, 100})));
    EXPECT_FALSE(white(pixel({250, 180})));
    choose(cmd::editUndo);
    EXPECT_NEAR(element(3).x(), x, 1e-9);
    EXPECT_NEAR(element(3).y(), y, 1e-9);
    EXPECT_FALSE(white(pixel({200, 100})));
    // A press on the selection without a drag is a click: it selects only what it hits.
    // (The pick takes no tolerance on the side of a horizontal segment before its first point,
    // which a move and its undo may leave a rounding step away: the click is a pixel below.)
    click({200, 101});
    EXPECT_EQ(interaction.selectionActive, 1);
    EXPECT_NEAR(element(3).x(), x, 1e-9);
}

TEST_F(EditingAppTest, GripDragOfAPolygonVertexWithUndo) {
    choose(cmd::drawPolygons);
    click({100, 100});
    click({300, 100});
    click({300, 300});
    // The double click sets the fourth corner and closes the polygon. It takes a header record and
    // three vertex records, 3 to 6, which with the two of a new drawing makes six.
    QTest::mouseDClick(window(), Qt::LeftButton, {}, at({100, 300}));
    ASSERT_EQ(drawing.elementCount, 6);
    // The header itself carries the first corner, so the count is 3 for a polygon with four
    // corners. Vertex n is record 3 + n, and vertex 2 at {300, 300} is record 5.
    ASSERT_EQ(element(3).vertexCount(), 3);
    key(Qt::Key_E);
    click({200, 101}); // the first edge selects the polygon
    ASSERT_EQ(interaction.selectedIndex, 3);
    // element() returns references, so these are copies taken on purpose: without them the
    // comparisons below would hold a record against itself.
    const elemento before = element(5), neighbour = element(4);
    drag({300, 300}, {360, 340}); // the grip of vertex 2
    const double z = viewState.zoomScale;
    EXPECT_NEAR(element(5).x() - before.x(), 60 / z, 1.0 / z + 1e-9);
    EXPECT_NEAR(element(5).y() - before.y(), 40 / z, 1.0 / z + 1e-9);
    EXPECT_EQ(element(4), neighbour);       // the neighbours stay
    // Vertex 1 stays at {300, 100} and vertex 2 is now at {360, 340}, so the middle of the edge
    // between them is {330, 220}.
    EXPECT_FALSE(white(pixel({330, 220}))); // the new edge from vertex 1 is drawn
    EXPECT_EQ(frame().action(cmd::editUndo)->text(), "Undo Modify");
    choose(cmd::editUndo);
    // The whole record has to come back equal, flags included, and not merely within a tolerance
    // as after the undo of a move.
    EXPECT_EQ(element(5), before);
}

// An origin mesh of 3 x 3 nodes at view pixels x 200, 300, 400 (columns) and y 350, 250, 150
// (rows: world y grows upward), selected by a click on one of its lines in pointer mode.
void EditingAppTest::selectMeshAtPixels() {
    meshGrid& m = attachState.originMesh;
    // The node coordinates are written straight into the shared attach state; no command or mouse
    // input builds the mesh.
    m.columns = m.rows = 3;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) {
            // Row 0 is the lowest on screen. Node (1, 1) lands at {300, 250}, node (0, 2) at {200,
            // 150} and node (2, 0) at {400, 350}; the tests that use this mesh aim at these
            // pixels.
            const point3 p = screenToSheet(200 + 100 * c, 350 - 100 * r);
            m.nodeX(c, r) = p.x;
            m.nodeY(c, r) = p.y;
        }
    // The key toggles, so the caller must still be in digitize mode; coming from pointer mode this
    // would switch back to drawing.
    key(Qt::Key_E);
    // Halfway between nodes (0, 2) and (1, 2), so the click meets a mesh line and stays clear of
    // the nodes.
    click({250, 150});
    ASSERT_TRUE(interaction.selectionActive);
    ASSERT_EQ(interaction.selectionKind, 7);
}

// A rubber line from a to b shows in the back buffer (XOR over the white sheet) near its middle.
bool EditingAppTest::lineShownBetween(QPoint a, QPoint b) {
    const QPoint mid = (a + b) / 2;
    // No redraw here: the buffer is read just as the mouse moves left it, with the rubber lines in
    // it.
    const QImage& buffer = shownView()->backBuffer();
    // Looks at the 3 x 3 pixels round the middle, because rounding of the midpoint and of the
    // line's course can put the drawn pixel one step aside.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (!white(buffer.pixel(mid + QPoint(dx, dy)))) return true;
    return false;
}

TEST_F(EditingAppTest, GripDragOfMeshNodesWithRubberLinesToTheirNeighbours) {
    selectMeshAtPixels();
    const meshGrid before = attachState.originMesh;
    const double z = viewState.zoomScale;

    // The inner node: four rubber lines while the button is held.
    moveTo({300, 250});
    // The button stays down until the release further on, so the checks in between see the drag
    // while it is going on.
    QTest::mousePress(window(), Qt::LeftButton, {}, at({300, 250}));
    QTest::mouseMove(window(), at({315, 265}));
    QTest::mouseMove(window(), at({330, 280}));
    for (QPoint n : {QPoint(200, 250), QPoint(400, 250), QPoint(300, 150), QPoint(300, 350)})
        EXPECT_TRUE(lineShownBetween(n, {330, 280})) << n.x() << "," << n.y();
    // The middle of this line would be {265, 215}, where neither the four rubber lines nor the
    // mesh pass.
    EXPECT_FALSE(lineShownBetween({200, 150}, {330, 280})); // no line to a diagonal node
    QTest::mouseRelease(window(), Qt::LeftButton, {}, at({330, 280}));
    // A reference to the live mesh, while `before` is a copy. It therefore also shows the result
    // of the second drag at the end of the test.
    const meshGrid& m = attachState.originMesh;
    EXPECT_NEAR(m.nodeX(1, 1) - before.nodeX(1, 1), 30 / z, 1.0 / z + 1e-9);
    EXPECT_NEAR(m.nodeY(1, 1) - before.nodeY(1, 1), 30 / z, 1.0 / z + 1e-9);
    // The other eight nodes are compared exactly, since a drag must not even rewrite them with a
    // rounded value.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            if (c != 1 || r != 1) {
                EXPECT_EQ(m.nodeX(c, r), before.nodeX(c, r));
                EXPECT_EQ(m.nodeY(c, r), before.nodeY(c, r));
            }
    // A node is no element record: nothing is kept for Undo.
    EXPECT_FALSE(frame().action(cmd::editUndo)->isEnabled());
    // The mesh is shown through the node's new place; the old crossing is gone.
    EXPECT_FALSE(white(pixel({265, 265})));
    // {250, 250} was the middle of the straight line from node (0, 1) to the inner node. The moved
    // line starts at {200, 250} and falls to {330, 280}, so at x 250 it already lies about 11
    // pixels lower.
    EXPECT_TRUE(white(pixel({250, 250})));
    // The mesh is still selected after the drag, which is why the next node can be dragged without
    // selecting again.
    EXPECT_EQ(interaction.selectionKind, 7);

    // A corner node: two rubber lines, along its row and its column.
    moveTo({200, 150});
    QTest::mousePress(window(), Qt::LeftButton, {}, at({200, 150}));
    QTest::mouseMove(window(), at({180, 130}));
    EXPECT_TRUE(lineShownBetween({300, 150}, {180, 130}));
    EXPECT_TRUE(lineShownBetween({200, 250}, {180, 130}));
    // {300, 250} is the old place of the inner node, diagonal to this corner, so no rubber line
    // may lead there.
    EXPECT_FALSE(lineShownBetween({300, 250}, {180, 130}));
    QTest::mouseRelease(window(), Qt::LeftButton, {}, at({180, 130}));
    EXPECT_NEAR(m.nodeX(0, 2) - before.nodeX(0, 2), -20 / z, 1.0 / z + 1e-9);
    EXPECT_NEAR(m.nodeY(0, 2) - before.nodeY(0, 2), -20 / z, 1.0 / z + 1e-9);
    EXPECT_EQ(m.nodeX(0, 1), before.nodeX(0, 1));
}

TEST_F(EditingAppTest, DoubleClickOnAMeshNodeEditsItInTheCoordinateDialog) {
    selectMeshAtPixels();
    const meshGrid before = attachState.originMesh;
    // Counts how often the dialog opened. The checks inside the callback would not run at all if
    // it never did.
    int asked = 0;
    // The callback answers the dialog in place of a user, and what it returns is taken as the
    // dialog's result. The cast to a reference throws if some other dialog opens.
    appDialogsAnswers.modal = [&](QDialog& d) {
        auto& c = dynamic_cast<CModificaCoordinateDlg&>(d);
        ++asked;
        c.xEdit->setText("12.5");
        c.yEdit->setText("40");
        return c.OnOK() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    moveTo({400, 350});
    QTest::mouseDClick(window(), Qt::LeftButton, {}, at({400, 350})); // the bottom-right corner
    EXPECT_EQ(asked, 1);
    double X, Y;
    // The dialog takes world coordinates and the mesh stores sheet coordinates, so the stored node
    // is converted back before it is compared with what was typed.
    sheetPointToWorld(attachState.originMesh.nodeX(2, 0), attachState.originMesh.nodeY(2, 0), X, Y);
    EXPECT_NEAR(X, 12.5, 1e-9);
    EXPECT_NEAR(Y, 40, 1e-9);
    EXPECT_EQ(attachState.originMesh.nodeX(1, 0), before.nodeX(1, 0));
    EXPECT_FALSE(frame().action(cmd::editUndo)->isEnabled()); // the dialog's OK is no element's edit
}

TEST_F(EditingAppTest, DoubleClickOnAGripEditsThatPointInItsDialogWithUndo) {
    segmentByClicks({100, 100}, {300, 100});
    choose(cmd::drawPolygons);
    click({100, 400});
    click({300, 400});
    click({300, 600});
    QTest::mouseDClick(window(), Qt::LeftButton, {}, at({100, 600}));
    ASSERT_EQ(drawing.elementCount, 7); // segment 3, polygon 4..7
    // The circle has its centre at pixel {600, 300} and a radius of 50 pixels turned into sheet
    // units, so {650, 300} lies on its outline. It becomes record 8, after the seven counted
    // above.
    const point3 centre = screenToSheet(600, 300);
    drawing.countBeforeAdd = drawing.elementCount;
    addElement(typeCircle, 0, centre.x, centre.y, 50 / viewState.zoomScale, 0, 0, 0, 1, 0, 191);
    key(Qt::Key_E);
    const double u = drawing.worldUnitsPerSheetUnit;
    auto worldX = [](double x, double y) {
        double X, Y;
        sheetPointToWorld(x, y, X, Y);
        return X;
    };
    // `select` is the point clicked to select the element and `grip` the one double-clicked. For
    // the circle both are the same point on the outline. `record` can differ from the selected
    // record: the polygon's header is 4, but its vertex 2 is record 6.
    struct Case {
        const char* name;
        QPoint select, grip;
        int32_t record;                       // the record the dialog changes
        std::function<bool(QDialog&)> answer; // true when the dialog's OK took the fields
        std::function<void(const elemento& before, const elemento& after)> check;
    } cases[] = {
        {"segment end",
         {200, 100},
         {300, 100},
         3,
         [](QDialog& d) {
             auto& c = dynamic_cast<CModificaCoordinateDlg&>(d);
             c.xEdit->setText("7");
             return c.OnOK();
         },
         [&](const elemento& b, const elemento& a) {
             EXPECT_NEAR(worldX(a.x2(), a.y2()), 7, 1e-9);
             EXPECT_EQ(a.x(), b.x()); // the start stays
         }},
        {"polygon vertex",
         {200, 401},
         {300, 600},
         6,
         [](QDialog& d) {
             auto& c = dynamic_cast<CModificaCoordinateDlg&>(d);
             c.xEdit->setText("1");
             return c.OnOK();
         },
         [&](const elemento&, const elemento& a) { EXPECT_NEAR(worldX(a.x(), a.y()), 1, 1e-9); }},
        {"circle",
         {650, 300},
         {650, 300},
         8,
         [](QDialog& d) {
             auto& c = dynamic_cast<CModificaCerchioDlg&>(d);
             c.radiusEdit->setText("2");
             return c.OnOK();
         },
         [&](const elemento& b, const elemento& a) {
             // The radius is typed in world units, so 2 is stored as 2 / u sheet units. For the
             // centre, rounding to three decimals costs at most 0.0005 world units, which is
             // 0.0005 / u on the sheet.
             EXPECT_NEAR(a.radius(), 2 / u, 1e-9);
             EXPECT_NEAR(a.x(), b.x(), 0.0005 / u + 1e-9); // the centre as shown, to three decimals
         }},
    };
    // All cases work on the same drawing. Each one ends with Undo and a check that the record is
    // as before, so the next one finds the drawing unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        click(c.select);
        ASSERT_TRUE(interaction.selectionActive);
        // Copied after the click, so it holds the selected flag and can be compared directly with
        // the record that Undo gives back.
        const elemento before = element(c.record);
        int asked = 0;
        appDialogsAnswers.modal = [&](QDialog& d) {
            ++asked;
            return c.answer(d) ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
        moveTo(c.grip);
        QTest::mouseDClick(window(), Qt::LeftButton, {}, at(c.grip));
        EXPECT_EQ(asked, 1);
        c.check(before, element(c.record));
        choose(cmd::editUndo);
        EXPECT_EQ(element(c.record), before);
    }
}

TEST_F(EditingAppTest, EditMoveTakesAWorldDisplacement) {
    segmentByClicks({100, 100}, {300, 100});
    choose(cmd::editSelectAll);
    const double x = element(3).x(), y = element(3).y();
    appDialogsAnswers.modal = [](QDialog& d) {
        d.findChild<QLineEdit*>(QStringLiteral("deltaX"))->setText(QStringLiteral("2"));
        d.findChild<QLineEdit*>(QStringLiteral("deltaY"))->setText(QStringLiteral("3"));
        d.findChild<QLineEdit*>(QStringLiteral("deltaZ"))->setText(QStringLiteral("0"));
        return int(QDialog::Accepted);
    };
    choose(cmd::editMove);
    const double u = drawing.worldUnitsPerSheetUnit;
    // The displacement is typed in world units and stored in sheet units, so 2 and 3 become 2 / u
    // and 3 / u. The sign of y turns because sheet y grows downward.
    EXPECT_NEAR(element(3).x() - x, 2 / u, 1e-6);
    EXPECT_NEAR(element(3).y() - y, -3 / u, 1e-6); // world y grows upward
    EXPECT_EQ(frame().action(cmd::editUndo)->text(), "Undo Move");
}

TEST_F(EditingAppTest, CopyAndPasteCarryElementsAndForeignContentIsIgnored) {
    segmentByClicks({100, 100}, {300, 100});
    choose(cmd::editSelectAll);
    choose(cmd::editCopy);
    // Whether Paste is enabled is worked out in updateCommandUi(), so it has to run after the
    // clipboard changed and before the action is looked at.
    frame().updateCommandUi();
    ASSERT_TRUE(frame().action(cmd::editPaste)->isEnabled());
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(drawing.elementCount, 4);
    // The copy lies exactly on top of its original; Paste adds no offset.
    EXPECT_EQ(element(4).x(), element(3).x());
    EXPECT_EQ(interaction.selectedIndex, 4); // the pasted element is the selection
    EXPECT_EQ(drawing.undoKind, UndoKind::add);

    QApplication::clipboard()->setText(QStringLiteral("not a drawing"));
    frame().updateCommandUi();
    EXPECT_FALSE(frame().action(cmd::editPaste)->isEnabled());
    // Runs the command directly although its action is disabled, to show that the command itself
    // ignores foreign content and does so without a message.
    frame().runCommand(cmd::editPaste);
    EXPECT_EQ(drawing.elementCount, 4);
    EXPECT_TRUE(messages().messages.empty());
}

TEST_F(EditingAppTest, WheelZoomsAboutThePointerAndScrolls) {
    const QPoint p(200, 150);
    const point3 before = screenToSheet(p.x(), p.y());
    const double scale = viewState.zoomScale;
    auto wheel = [&](int delta, Qt::KeyboardModifiers m) {
        // The position is given twice, relative to the view and on the screen, as a wheel event
        // needs both. An angle delta of 120 is one notch of an ordinary wheel.
        QWheelEvent e(QPointF(p), QPointF(view->mapToGlobal(p)), QPoint(), QPoint(0, delta), Qt::NoButton, m,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &e);
    };
    wheel(120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(viewState.zoomScale, scale * 2);
    const point3 after = screenToSheet(p.x(), p.y());
    // The sheet point under the pointer may shift by no more than one pixel at the new scale,
    // because scroll positions are whole numbers.
    EXPECT_NEAR(after.x, before.x, 1 / viewState.zoomScale);
    EXPECT_NEAR(after.y, before.y, 1 / viewState.zoomScale);
    EXPECT_EQ(viewState.viewMode, 8);

    // Read after the zoom, which moves the origin itself, so the scroll steps below are measured
    // from here.
    const int32_t y = viewState.scrollOriginY, x = viewState.scrollOriginX;
    wheel(-120, {}); // down one line
    EXPECT_EQ(viewState.scrollOriginY, y + 8);
    // Two notches in one event move as far as one does, 8 units: the size of the delta does not
    // count, only its sign.
    wheel(-240, Qt::ShiftModifier); // sideways, still one line
    EXPECT_EQ(viewState.scrollOriginX, x + 8);
    wheel(120, Qt::ControlModifier | Qt::ShiftModifier); // not Ctrl alone: scrolls
    EXPECT_EQ(viewState.scrollOriginY, y);
    EXPECT_DOUBLE_EQ(viewState.zoomScale, scale * 2);
}

// A right click at view pixel v; when a context menu opens, the texts of its items are read
// ("-" for a separator, "[x] " before a checked one) and the item `choice` is clicked (nothing
// is clicked for an empty choice: the menu is closed with Escape).
QStringList EditingAppTest::rightClickAndChoose(QPoint v, const QString& choice) {
    QStringList texts;
    // Tells "no menu appeared" apart from a menu that was read, since the item texts alone could
    // not say so.
    bool shown = false;
    // The menu runs its own event loop: it is answered from a timer that waits for it.
    QTimer poll;
    poll.setInterval(5);
    // The callback works on this function's locals by reference. That holds because the timer is
    // stopped before the function returns.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible()) return;
        // Stopped before the menu is answered, as the click or Escape below handles further events
        // and the menu must be dealt with only once.
        poll.stop();
        shown = true;
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) {
                texts << QStringLiteral("-");
                continue;
            }
            texts << (a->isChecked() ? QStringLiteral("[x] ") : QString()) + a->text() +
                         (a->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
            // Compares the bare text, without the "[x] " put in front for the list, so a checked
            // item is found under the same name.
            if (a->text() == choice) chosen = a;
        }
        if (!chosen) {
            QTest::keyClick(menu, Qt::Key_Escape);
            return;
        }
        // The rectangle is relative to the menu, so the menu is the target here and at() is not
        // needed.
        const QPoint c = menu->actionGeometry(chosen).center();
        QTest::mouseMove(menu, c);
        QTest::mouseClick(menu, Qt::LeftButton, {}, c);
    });
    // The timer must run before the right click, because that call may not return until the menu
    // has closed.
    poll.start();
    moveTo(v);
    QTest::mouseClick(window(), Qt::RightButton, {}, at(v));
    // Without a menu the click returns at once: give a menu the time to appear all the same.
    QTest::qWait(20);
    poll.stop();
    // An empty list means that no menu opened, and tests rely on isEmpty() for that.
    if (!shown) return {};
    return texts;
}

TEST_F(EditingAppTest, ContextMenuPlacesAttachPointsAtTheCursorWhileDigitizing) {
    const QStringList items{"Origin Attach 1",
                            "Origin Attach 2",
                            "Origin Attach 3",
                            "Origin Attach 4",
                            "-",
                            "Destination Attach 1",
                            "Destination Attach 2",
                            "Destination Attach 3",
                            "Destination Attach 4",
                            "-",
                            "Modified Drawing Visible"};
    EXPECT_EQ(rightClickAndChoose({300, 200}, "Origin Attach 2"), items);
    // Copied, because the second right click moves the current point and the later check needs the
    // first position.
    const point3 cursor = interaction.currentPoint;
    EXPECT_NEAR(originAttachPoint(2).x, cursor.x, 1e-9);
    EXPECT_NEAR(originAttachPoint(2).y, cursor.y, 1e-9);
    EXPECT_NE(originAttachPoint(1).x, cursor.x); // only the chosen one

    EXPECT_EQ(rightClickAndChoose({420, 260}, "Destination Attach 3"), items);
    // originAttachPoint() counts from 1 but this array counts from 0, so index 2 is Destination
    // Attach 3.
    EXPECT_NEAR(attachState.destinationPoints[2].x, interaction.currentPoint.x, 1e-9);
    EXPECT_NEAR(attachState.destinationPoints[2].y, interaction.currentPoint.y, 1e-9);
    EXPECT_NE(interaction.currentPoint.x, cursor.x);

    // Modified Drawing Visible turns the engine's copy on, and the menu shows it checked.
    rightClickAndChoose({300, 200}, "Modified Drawing Visible");
    EXPECT_EQ(attachState.modifiedDrawingShown, 1);
    EXPECT_EQ(attachState.modifiedDrawingVisible, 1);
    // The item texts are collected before the item is clicked, so one call both sees the check
    // mark and switches the display off again.
    EXPECT_EQ(rightClickAndChoose({300, 200}, "Modified Drawing Visible").last(),
              "[x] Modified Drawing Visible");
    EXPECT_EQ(attachState.modifiedDrawingShown, 0);
    EXPECT_EQ(attachState.modifiedDrawingVisible, 0);
}

TEST_F(EditingAppTest, ContextMenuOnlyWhileDigitizingWithNothingUnderWay) {
    click({100, 100}); // a segment under way
    // A copy of the point, so both refusals below can be compared with the value from before any
    // right click.
    const point2 before = originAttachPoint(1);
    EXPECT_TRUE(rightClickAndChoose({300, 200}, "Origin Attach 1").isEmpty());
    EXPECT_EQ(originAttachPoint(1), before);
    click({150, 100}); // the segment ends
    ASSERT_EQ(interaction.drawState, DrawState::idle);
    key(Qt::Key_E); // pointer mode
    EXPECT_TRUE(rightClickAndChoose({300, 200}, "Origin Attach 1").isEmpty());
    EXPECT_EQ(originAttachPoint(1), before);
    key(Qt::Key_E);
    EXPECT_FALSE(rightClickAndChoose({300, 200}, "").isEmpty());
}

TEST_F(EditingAppTest, SavePromptOnlyForAChangedDrawing) {
    segmentByClicks({100, 100}, {300, 100});
    const std::string path = tempPath("kept.vlm");
    fileDialogs().answers.push_back(path);
    choose(cmd::fileSaveAs);
    // Drops whatever saving reported, so the check after New sees only messages from New itself.
    messages().clear();
    key(Qt::Key_E);
    click({200, 100}); // selecting changes nothing
    choose(cmd::fileNew);
    EXPECT_TRUE(messages().messages.empty());
    EXPECT_EQ(drawing.elementCount, 2);
    fileDialogs().answers.push_back(path);
    choose(cmd::fileOpen);
    EXPECT_TRUE(messages().messages.empty());
    ASSERT_EQ(drawing.elementCount, 3);
    choose(cmd::editSelectAll);
    key(Qt::Key_Backspace);
    // The answer is queued ahead of the command, since the question is asked and answered while
    // New is running.
    messages().answers.push_back(platform::IDCANCEL);
    choose(cmd::fileNew);
    ASSERT_EQ(messages().messages.size(), 1u); // emptied by the user: still worth a question
    EXPECT_EQ(drawing.elementCount, 2);
}

TEST_F(EditingAppTest, EditDialogEntriesThatAreNoValidNumberKeepTheDialogOpenAndChangeNothing) {
    segmentByClicks({100, 100}, {300, 100});
    drawing.countBeforeAdd = drawing.elementCount;
    addElement(typeCircle, 0, 1000, 1000, 50, 0, 0, 0, 1, 0, 0);
    choose(cmd::editSelectAll);
    const elemento segment = element(3), circle = element(4);
    const int32_t count = drawing.elementCount, segments = drawing.circleSegments;
    // `field` is the object name of the line edit, `typed` the refused entry and `named` the label
    // the message must contain. The entries cover a decimal comma, a number too large for a
    // double, plain text, trailing characters, values out of range and a fraction where a whole
    // number is needed.
    const struct {
        int command;
        const char* field;
        const char* typed;
        const char* named;
    } cases[] = {
        {cmd::editMove, "deltaX", "1700,5", "Delta X"},
        {cmd::editMove, "deltaZ", "1e999", "Delta Z"},
        {cmd::editChangeLayer, "layer", "abc", "Destination Layer"},
        {cmd::editChangeLayer, "layer", "100", "Destination Layer"},
        {cmd::editChangeLayer, "layer", "4x", "Destination Layer"},
        {cmd::editToPolygon, "sides", "0", "Number of Sides, Polygon"},
        {cmd::editToPolygon, "sides", "3.5", "Number of Sides, Polygon"},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that exactly one message can be demanded after it.
        messages().messages.clear();
        appDialogsAnswers.modal = [&c](QDialog& d) {
            auto* field = d.findChild<QLineEdit*>(QString::fromLatin1(c.field));
            // EXPECT followed by a return, because ASSERT only works in functions that return
            // void. Without the return the next line would use a null pointer.
            EXPECT_NE(field, nullptr) << c.field;
            if (!field) return int(QDialog::Rejected);
            field->setText(QString::fromLatin1(c.typed));
            // Presses the button itself, so the dialog's own checks decide. A refused entry leaves
            // the result at Rejected, and returning that ends the command as if it had been
            // cancelled.
            d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            EXPECT_NE(d.result(), QDialog::Accepted) << c.typed;
            return d.result();
        };
        choose(c.command);
        ASSERT_EQ(messages().messages.size(), 1u) << c.typed;
        EXPECT_NE(messages().messages[0].text.find(c.named), std::string::npos)
            << messages().messages[0].text;
        EXPECT_EQ(element(3), segment) << c.typed;
        EXPECT_EQ(element(4), circle) << c.typed;
        EXPECT_EQ(drawing.elementCount, count) << c.typed;
        EXPECT_EQ(drawing.circleSegments, segments) << c.typed;
    }
    // A layer in range is taken and the dialog closes.
    appDialogsAnswers.modal = [](QDialog& d) {
        d.findChild<QLineEdit*>(QStringLiteral("layer"))->setText(QStringLiteral("7"));
        d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        return d.result();
    };
    choose(cmd::editChangeLayer);
    // Both elements were selected, so one command changes the layer of both.
    EXPECT_EQ(element(3).layer(), 7);
    EXPECT_EQ(element(4).layer(), 7);
}

} // namespace
