// Pick tests at the edges of their tolerances, click, Shift-click, window and Select All selection.
#include "ElementBuilder.h"
#include "InteractionFixture.h"
#include "PickTests.h"
#include <cmath>

namespace {

// Drives selection as a user would: elements are typed in under digitize mode, the session
// switches to pointer mode, and clicks, drags or selectAll then change what is selected. The
// outcome is read from two places that have to agree, the selected flag of an element and the
// summary in interaction (index, kind, count, box). The pick functions are also called directly,
// with points on both sides of their limits. Order matters: pointer() comes after the elements are
// added, and a test that adds more later goes back to digitize mode first.
class Selecting : public Interaction {
  protected:
    void SetUp() override {
        Interaction::SetUp();
        setInputMode(InputMode::digitize);
    }
    int32_t addSegment(double x1, double y1, double x2, double y2) {
        setDrawCommand(DrawCommand::segment);
        type({x1, y1, 0});
        type({x2, y2, 0});
        return drawing.elementCount;
    }
    int32_t addMarker(double x, double y) {
        setDrawCommand(DrawCommand::marker);
        type({x, y, 0}, ClickKind::marker);
        return drawing.elementCount;
    }
    // A polygon through the points; returns its header.
    int32_t addPolygon(std::vector<point2> pts) {
        setDrawCommand(DrawCommand::polygon);
        // Taken before typing, because every point appends an element of its own: with n elements
        // present, the header is n + 1. It also stands for the first point, and the other points
        // follow it.
        const int32_t header = drawing.elementCount + 1;
        for (size_t i = 0; i < pts.size(); ++i)
            type({pts[i].x, pts[i].y, 0}, i + 1 == pts.size() ? ClickKind::finish : ClickKind::single);
        return header;
    }
    int32_t addPicture(double x, double y, double w, double h) {
        addElement(typeBitmap, 0, x, y, 0, w, h, 0, 0, 0, 0);
        return drawing.elementCount;
    }
    void pointer() { setInputMode(InputMode::pointer); }
    // Shift stays down until after the release, so both halves of the click see it. The release
    // also ends the window drag that a click on empty space can begin.
    void shiftClick(double x, double y) {
        keys.shift = true;
        click(x, y);
        release();
        keys.shift = false;
    }
    void drag(double x1, double y1, double x2, double y2) {
        // The start point has to open a window, so callers begin on empty space. A failed ASSERT
        // leaves just this helper, and the calling test goes on.
        click(x1, y1);
        ASSERT_TRUE(windowDragActive(session));
        moveWindowDrag(session, static_cast<int32_t>((x1 + x2) / 2), static_cast<int32_t>(y2), canvas);
        moveWindowDrag(session, static_cast<int32_t>(x2), static_cast<int32_t>(y2), canvas);
        release();
    }
};

struct SegmentPick {
    const char* name;
    double click[2];
    int hit;
};

class SegmentPicks : public Selecting, public ::testing::WithParamInterface<SegmentPick> {};

// Horizontal segment from (100, 100) to (200, 100); the tolerance is 4 pixels at one pixel per unit.
TEST_P(SegmentPicks, Horizontal) {
    const SegmentPick& c = GetParam();
    EXPECT_EQ(pickSegment({c.click[0], c.click[1], 0}, 100, 100, 200, 100), c.hit) << c.name;
}

// y grows downward, so 103 lies below the line and 97 above. The hit zone is not symmetric: 3
// pixels below hits but 3 above misses, and x = 99.5 misses before the start although 203 still
// hits past the end. The limit of 4 is itself outside, as 104 and 204 show.
INSTANTIATE_TEST_SUITE_P(All, SegmentPicks,
                         ::testing::Values(SegmentPick{"onTheLine", {150, 100}, 1},
                                           SegmentPick{"threeBelowHits", {150, 103}, 1},
                                           SegmentPick{"threeAboveMisses", {150, 97}, 0},
                                           SegmentPick{"fourBelowMisses", {150, 104}, 0},
                                           SegmentPick{"beforeAMisses", {99.5, 101}, 0},
                                           SegmentPick{"pastBWithinTolerance", {203, 101}, 1},
                                           SegmentPick{"pastBBeyondTolerance", {204, 101}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Selecting, CircleAndArcPicks) {
    // The lowest point of this circle is y = 200. At 196.5 the outline is 3.5 away, within
    // tolerance; at 196 it is exactly 4 away, which misses.
    EXPECT_EQ(pickCircle({100, 196.5, 0}, 100, 100, 100), 1);
    EXPECT_EQ(pickCircle({100, 196, 0}, 100, 100, 100), 0);
    // An arc from 350 degrees over 20 is hit at 5 degrees, not at 20.
    auto at = [](double deg) {
        // Angles count clockwise from the top: 0 degrees gives (100, 0) and 90 gives (200, 100),
        // as y grows downward.
        const double a = deg * 3.141592654 / 180;
        return point3{100 + 100 * std::sin(a), 100 - 100 * std::cos(a), 0};
    };
    // The span runs from 350 to 370, past the full turn, so 5 degrees has to count as 365, while
    // 355 needs no such shift.
    EXPECT_EQ(pickArc(at(5), 100, 100, 100, 350, 20), 1);
    EXPECT_EQ(pickArc(at(20), 100, 100, 100, 350, 20), 0);
    EXPECT_EQ(pickArc(at(355), 100, 100, 100, 350, 20), 1);
    // A negative sweep covers the span the other way.
    EXPECT_EQ(pickArc(at(30), 100, 100, 100, 45, -30), 1);
    EXPECT_EQ(pickArc(at(60), 100, 100, 100, 45, -30), 0);
    EXPECT_EQ(pickArc(at(90), 100, 100, 100, 0, 90), 0); // strict at the end
}

TEST_F(Selecting, PictureBoxIsInclusive) {
    // The box is given as left, top, right and bottom. Both corners hit, and there is no
    // tolerance: a thousandth past the right edge misses.
    EXPECT_EQ(pickPictureBox({10, 20, 0}, 10, 20, 110, 220), 1);
    EXPECT_EQ(pickPictureBox({110, 220, 0}, 10, 20, 110, 220), 1);
    EXPECT_EQ(pickPictureBox({110.001, 220, 0}, 10, 20, 110, 220), 0);
}

TEST_F(Selecting, TextPickRectangleByAngle) {
    addElement(typeText, 0, 100, 100, 0, 0, 0, 0, 0, 0, 100, "Abc");
    const int32_t k = drawing.elementCount;
    elemento& t = drawing.elementList.element(static_cast<size_t>(k));
    // The pick rectangle is worked out from the extents stored in the element, so writing them
    // directly gives it a known size.
    t.setI16(off::extentCx, 20);
    t.setI16(off::extentCy, 10);
    // w = 70.56, h = 35.28 pixels: the mark is (100, 100) to (164, 132) exclusive.
    EXPECT_EQ(pickText({100, 100, 0}, k), 1);
    EXPECT_EQ(pickText({163, 131, 0}, k), 1);
    EXPECT_EQ(pickText({164, 120, 0}, k), 0);
    EXPECT_EQ(pickText({99, 120, 0}, k), 0);
    // Turning the text moves the rectangle above the anchor: (110, 110), inside the unturned one,
    // now misses because it lies below y = 100.
    t.setI16(off::textAngle, 0); // reads upward: (X, Y - w) to (X + h, Y)
    EXPECT_EQ(pickText({110, 50, 0}, k), 1);
    EXPECT_EQ(pickText({110, 110, 0}, k), 0);
}

TEST_F(Selecting, OverlappingElementsTheLastWins) {
    addSegment(100, 100, 300, 100);
    const int32_t second = addSegment(100, 100, 300, 100);
    pointer();
    click(200, 101);
    EXPECT_EQ(interaction.selectedIndex, second);
    EXPECT_EQ(interaction.selectionKind, 1);
    EXPECT_EQ(interaction.selectedCount, 1);
    EXPECT_EQ(element(second).selected(), 1u);
    EXPECT_EQ(element(second - 1).selected(), 0u);
}

TEST_F(Selecting, PolygonIsHitOnItsDrawnEdgesOnly) {
    const int32_t header = addPolygon({{100, 100}, {300, 100}, {300, 300}});
    pointer();
    click(200, 101);
    EXPECT_EQ(interaction.selectedIndex, header);
    EXPECT_EQ(interaction.selectionKind, 3);
    EXPECT_EQ(element(header).selected(), 1u);
    // The edge just picked becomes the reference line of the constraints.
    EXPECT_EQ(drawing.lastSegmentSlope.vertical, 0);
    EXPECT_EQ(drawing.lastSegmentSlope.slope, 0);
    // (200, 201) is next to the line that would join (300, 300) back to (100, 100). The click
    // therefore lands on nothing and drops the old selection; the release ends any window it
    // began.
    click(200, 201); // the closing edge was never drawn
    release();
    EXPECT_EQ(interaction.selectionActive, 0);
}

TEST_F(Selecting, ShiftClickAddsAndRemovesAndKeepsTheSummaryRight) {
    const int32_t a = addMarker(100, 100);
    const int32_t b = addMarker(300, 300);
    pointer();
    click(100, 100);
    shiftClick(300, 300);
    EXPECT_EQ(interaction.selectedCount, 2);
    EXPECT_EQ(interaction.multipleSelection, 1);
    shiftClick(300, 300); // remove b: the single selection is a again
    EXPECT_EQ(interaction.selectedCount, 1);
    EXPECT_EQ(interaction.multipleSelection, 0);
    // The summary has to name the element that is still selected, even though the last click was
    // on b.
    EXPECT_EQ(interaction.selectedIndex, a);
    EXPECT_EQ(element(b).selected(), 0u);
    cancelSelection();
    EXPECT_EQ(element(a).selected(), 0u);
    EXPECT_EQ(interaction.lastSelectionWasSingle, 1);
    // Shift-click on something not selected while nothing is selected, twice: never below 0.
    shiftClick(100, 100);
    shiftClick(100, 100);
    shiftClick(100, 100);
    EXPECT_GE(interaction.selectedCount, 0);
}

TEST_F(Selecting, SelectAllTreatsAPolygonAsOneUnit) {
    const int32_t header = addPolygon({{100, 100}, {300, 100}, {300, 300}, {100, 300}});
    addSegment(500, 500, 600, 600);
    pointer();
    selectAll(session, false, canvas);
    EXPECT_EQ(interaction.selectedCount, 2);
    EXPECT_EQ(interaction.multipleSelection, 1);
    EXPECT_EQ(element(header).selected(), 1u);
    // The header's flag stands for the whole polygon, so its other three points stay unflagged and
    // the count above is 2, not 5.
    for (int32_t v = header + 1; v <= header + 3; ++v)
        EXPECT_EQ(element(v).selected(), 0u);
    EXPECT_EQ(interaction.selectionBox[0], 100);
    EXPECT_EQ(interaction.selectionBox[3], 600);
    shiftClick(200, 101); // removes the polygon as a whole
    EXPECT_EQ(interaction.selectedCount, 1);
    EXPECT_EQ(element(header).selected(), 0u);
    EXPECT_EQ(interaction.selectionKind, 1);
    EXPECT_EQ(interaction.selectedIndex, drawing.elementCount);
}

TEST_F(Selecting, ShiftClickBoxCoversEverythingSelectedOnShownLayers) {
    // A Select All with Shift leaves a box of only what it selected; the next Shift-click builds
    // the box over the whole selection.
    addMarker(100, 100);
    addMarker(300, 300);
    addMarker(500, 500);
    pointer();
    click(100, 100);
    selectAll(session, true, canvas);
    EXPECT_EQ(interaction.selectionBox[0], 300);
    setInputMode(InputMode::digitize);
    addMarker(700, 700);
    pointer();
    shiftClick(700, 700);
    EXPECT_EQ(interaction.selectedCount, 4);
    EXPECT_EQ(interaction.selectionBox[0], 100);
    EXPECT_EQ(interaction.selectionBox[1], 100);
    EXPECT_EQ(interaction.selectionBox[2], 700);
    EXPECT_EQ(interaction.selectionBox[3], 700);

    // An element selected on a layer that was hidden since stays out of the box.
    const int32_t hiddenLayer = 2;
    setInputMode(InputMode::digitize);
    drawing.layerSettings.activeLayer = hiddenLayer;
    addMarker(900, 900);
    drawing.layerSettings.activeLayer = 0;
    pointer();
    // The plain click replaces the earlier four with this marker. Hiding its layer afterwards
    // leaves it selected, so the Shift-click makes 2, while the box spans just the marker at 300.
    click(900, 900);
    drawing.layerSettings.layerVisible[hiddenLayer] = 0;
    shiftClick(300, 300);
    EXPECT_EQ(interaction.selectedCount, 2);
    EXPECT_EQ(interaction.selectionBox[0], 300);
    EXPECT_EQ(interaction.selectionBox[2], 300);
}

TEST_F(Selecting, SelectAllLeavesTheSummaryOnASelectedElement) {
    const int32_t marker = addMarker(100, 100);
    drawing.layerSettings.activeLayer = 2;
    const int32_t segment = addSegment(300, 300, 400, 400);
    drawing.layerSettings.activeLayer = 0;
    pointer();
    // (350, 350) is the middle of the segment. The summary now names it, and must not keep doing
    // so once Select All has left it out.
    click(350, 350);
    ASSERT_EQ(interaction.selectedIndex, segment);
    // The segment's layer is hidden: Select All takes the marker alone, which becomes the single
    // selected element that the highlight and the single-element commands address.
    drawing.layerSettings.layerVisible[2] = 0;
    selectAll(session, false, canvas);
    EXPECT_EQ(interaction.selectedCount, 1);
    EXPECT_EQ(interaction.multipleSelection, 0);
    EXPECT_EQ(interaction.selectedIndex, marker);
    EXPECT_EQ(interaction.selectionKind, 0);
    const XorStrokes& highlight = session.feedback.strokes(FeedbackSlot::Highlight);
    ASSERT_EQ(highlight.size(), 1u);
    EXPECT_EQ(highlight[0].kind, XorStroke::FilledRect); // the marker's square, not the segment
    cancelSelection();
    EXPECT_EQ(element(marker).selected(), 0u);

    // A selected mesh is replaced by the elements: the highlight is theirs, not the mesh's.
    meshGrid& m = attachState.originMesh;
    // A 2 by 2 mesh is one square, here from (600, 600) to (800, 800); nodes are addressed as
    // column, row. m is a reference, so this writes attachState itself.
    m.columns = m.rows = 2;
    m.nodeX(0, 0) = 600, m.nodeY(0, 0) = 600;
    m.nodeX(1, 0) = 800, m.nodeY(1, 0) = 600;
    m.nodeX(0, 1) = 600, m.nodeY(0, 1) = 800;
    m.nodeX(1, 1) = 800, m.nodeY(1, 1) = 800;
    click(700, 601);
    ASSERT_EQ(interaction.selectionKind, 7);
    selectAll(session, false, canvas);
    EXPECT_EQ(interaction.selectionKind, 0);
    EXPECT_EQ(interaction.selectedIndex, marker);
    m.columns = m.rows = 0;
}

TEST_F(Selecting, SelectAllHonoursLayersAndTexts) {
    addMarker(100, 100);
    drawing.layerSettings.activeLayer = 2;
    addMarker(200, 200);
    addElement(typeText, 0, 300, 300, 0, 0, 0, 0, 0, 0, 100, "T");
    // Two similar flags are told apart: selectActiveLayerOnly does not narrow Select All, while
    // activeLayerOnly, set further down, cuts it to the marker on layer 2, the active one.
    drawing.layerSettings.selectActiveLayerOnly = 1;
    drawing.layerSettings.textsVisible = 0;
    selectAll(session, false, canvas);
    EXPECT_EQ(interaction.selectedCount, 2); // every layer, no text
    drawing.layerSettings.activeLayerOnly = 1;
    selectAll(session, false, canvas);
    EXPECT_EQ(interaction.selectedCount, 1);
}

TEST_F(Selecting, WindowSelectionTakesWhatIsFullyInside) {
    addSegment(100, 100, 200, 200);
    addSegment(100, 100, 500, 500);
    const int32_t picture = addPicture(300, 300, 100, 100);
    const int32_t poly = addPolygon({{120, 120}, {180, 120}, {180, 180}});
    pointer();
    drag(50, 50, 401, 401);
    EXPECT_EQ(interaction.selectedCount, 3); // the first segment, the picture and the polygon
    // The drawing holds two elements before the first is added, so the segments are 3 and 4.
    // Number 4 starts inside the window but ends at (500, 500), outside it.
    EXPECT_EQ(element(3).selected(), 1u);
    EXPECT_EQ(element(4).selected(), 0u);
    EXPECT_EQ(element(picture).selected(), 1u);
    EXPECT_EQ(element(poly).selected(), 1u);
    EXPECT_EQ(interaction.multipleSelection, 1);
    EXPECT_FALSE(session.feedback.shown(FeedbackSlot::Window));
    EXPECT_TRUE(session.feedback.shown(FeedbackSlot::Highlight));

    // The right and bottom edges of the window do not count as inside for a picture.
    drag(50, 50, 400, 400);
    // 400 equals the picture's right and bottom edges; the earlier drag to 401 was one pixel
    // further and took it.
    EXPECT_EQ(element(picture).selected(), 0u);
}

TEST_F(Selecting, AltClickOnEmptySpaceStartsNoWindow) {
    pointer();
    keys.alt = true;
    click(700, 700);
    EXPECT_FALSE(windowDragActive(session));
}

// An Alt-click on an element selects it and switches to moving the selection (input mode 2), whose
// next click grabs it.
TEST_F(Selecting, AltClickOnAnElementSelectsItAndSwitchesToMovingIt) {
    addMarker(100, 100);
    pointer();
    keys.alt = true;
    click(101, 101);
    EXPECT_EQ(interaction.selectionActive, 1);
    EXPECT_EQ(interaction.inputMode, InputMode::windowSelection);
    EXPECT_EQ(interaction.movingSelection, 0);
    // The whole call log is compared, so a second invalidate or one more request to services fails
    // the test.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"invalidate"}));
}

TEST_F(Selecting, HiddenTextsAreNotPicked) {
    addElement(typeText, 0, 100, 100, 0, 0, 0, 0, 0, 0, 100, "Abc");
    elemento& t = drawing.elementList.element(static_cast<size_t>(drawing.elementCount));
    t.setI16(off::extentCx, 20);
    t.setI16(off::extentCy, 10);
    // This flag is what decides between the two clicks at (110, 110), a point inside the text's
    // rectangle.
    drawing.layerSettings.textsVisible = 0;
    pointer();
    click(110, 110);
    release();
    EXPECT_EQ(interaction.selectionActive, 0);
    drawing.layerSettings.textsVisible = 1;
    click(110, 110);
    EXPECT_EQ(interaction.selectionKind, 2);
}

TEST_F(Selecting, HighlightDrawnTwiceLeavesTheScreenUnchanged) {
    addMarker(100, 100);
    addSegment(10, 10, 200, 50);
    pointer();
    selectAll(session, false, canvas);
    const size_t shown = canvas.figuresOnScreen();
    EXPECT_GT(shown, 0u);
    // Drawing the same strokes twice with XOR restores the pixels, so this call erases the
    // highlight selectAll left. That works only if exactly the same strokes are drawn; a differing
    // one would stay on screen.
    drawSelectionXor(session, canvas);
    EXPECT_EQ(canvas.figuresOnScreen(), 0u);
    drawSelectionXor(session, canvas);
    EXPECT_EQ(canvas.figuresOnScreen(), shown);
}

TEST_F(Selecting, MeshLinesArePickedBeforeElements) {
    meshGrid& m = attachState.originMesh;
    m.columns = 2;
    m.rows = 2;
    m.nodeX(0, 0) = 100, m.nodeY(0, 0) = 100;
    m.nodeX(1, 0) = 300, m.nodeY(1, 0) = 100;
    m.nodeX(0, 1) = 100, m.nodeY(0, 1) = 300;
    m.nodeX(1, 1) = 300, m.nodeY(1, 1) = 300;
    // The segment lies exactly on the top line of the mesh, so the click is within reach of both
    // and the resulting kind shows which one takes precedence.
    addSegment(100, 100, 300, 100);
    pointer();
    click(200, 101);
    EXPECT_EQ(interaction.selectionKind, 7);
    EXPECT_EQ(interaction.selectionActive, 1);
    EXPECT_EQ(interaction.selectionBox[2], 300);
    EXPECT_EQ(element(drawing.elementCount).selected(), 0u);
}

TEST_F(Selecting, CalculatorPickMeasuresAPolygon) {
    addPolygon({{1000, 1000}, {1300, 1000}, {1300, 1400}});
    interaction.calculatorOpen = 1;
    pointer();
    click(1150, 1001);
    EXPECT_EQ(interaction.selectionKind, 3);
    EXPECT_EQ(interaction.vertexBufferCount, 3);
    // The legs are 300 and 400, so the triangle covers 60000 square drawing units; a result of 6
    // means one measured unit of length is 100 of them. The area closes the outline although the
    // closing edge is not drawn.
    EXPECT_NEAR(interaction.measuredArea, 6, 1e-9);
}

} // namespace
