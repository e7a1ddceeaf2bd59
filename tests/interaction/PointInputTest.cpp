// The point dispatcher and the digitize state machine, fed with clicks and typed points.
#include <algorithm>
#include <cmath>

#include "Document.h"
#include "EditDialogs.h"
#include "ElementBuilder.h"
#include "InteractionFixture.h"
#include "MeshWarp.h"
#include "ModelSeams.h"
#include "Undo.h"

namespace {

class PointInput : public Interaction {};

TEST_F(PointInput, SegmentFromTwoClicks) {
    click(100, 100);
    EXPECT_EQ(interaction.drawState, DrawState::firstPointPlaced);
    EXPECT_EQ(drawing.countBeforeAdd, 2);
    move(250, 120);
    click(300, 100);
    ASSERT_EQ(drawing.elementCount, 3);
    const elemento& s = element(3);
    EXPECT_EQ(s.type(), typeSegment);
    EXPECT_EQ(s.x(), 100);
    EXPECT_EQ(s.y(), 100);
    EXPECT_EQ(s.x2(), 300);
    EXPECT_EQ(s.y2(), 100);
    EXPECT_EQ(interaction.drawState, DrawState::idle);
    EXPECT_EQ(drawing.undoKind, UndoKind::add);
    EXPECT_EQ(canvas.painted, std::vector<int32_t>{3});
}

TEST_F(PointInput, SegmentFromClickAndDoubleClickIsOneSegment) {
    click(100, 100);
    doubleClick(400, 200);
    ASSERT_EQ(drawing.elementCount, 3);
    EXPECT_EQ(element(3).type(), typeSegment);
    EXPECT_EQ(element(3).x2(), 400);
    EXPECT_EQ(interaction.drawState, DrawState::idle);
}

TEST_F(PointInput, PolygonFromClickClickDoubleClickHasTwoVertices) {
    setDrawCommand(DrawCommand::polygon);
    click(100, 100);
    click(200, 100);
    EXPECT_EQ(interaction.polygonStarted, 1);
    doubleClick(200, 200);
    ASSERT_EQ(drawing.elementCount, 5);
    EXPECT_EQ(element(3).type(), typePolygonHeader);
    EXPECT_EQ(element(3).vertexCount(), 2);
    EXPECT_EQ(element(4).type(), typePolygonVertex);
    EXPECT_EQ(element(4).vertexNumber(), 1);
    EXPECT_EQ(element(5).vertexNumber(), 2);
    EXPECT_EQ(element(5).x(), 200);
    EXPECT_EQ(element(5).y(), 200);
    EXPECT_EQ(interaction.polygonStarted, 0);
    EXPECT_EQ(interaction.drawState, DrawState::idle);
    EXPECT_EQ(drawing.undoKind, UndoKind::add);
    EXPECT_EQ(drawing.countBeforeAdd, 2); // Undo Add removes the whole polygon
    EXPECT_EQ(canvas.painted, (std::vector<int32_t>{3, 3}));
}

TEST_F(PointInput, PolygonRenamesUndoAndUndoRemovesItWhole) {
    modelSeams().window.undoMenuTexts.clear();
    setDrawCommand(DrawCommand::polygon);
    click(100, 100);
    click(200, 100);
    click(200, 200);
    doubleClick(100, 200);
    ASSERT_FALSE(modelSeams().window.undoMenuTexts.empty());
    EXPECT_EQ(modelSeams().window.undoMenuTexts.back(), "Undo Add");
    ASSERT_EQ(drawing.elementCount, 6);
    performUndo();
    EXPECT_EQ(drawing.elementCount, 2);
}

TEST_F(PointInput, ClickOnTheSamePointAddsNothing) {
    click(100, 100);
    click(100, 100);
    EXPECT_EQ(drawing.elementCount, 2);
    EXPECT_EQ(interaction.drawState, DrawState::firstPointPlaced);
}

TEST_F(PointInput, MarkerRecordsUndoBaselineAndAdd) {
    setDrawCommand(DrawCommand::marker);
    drawing.currentMarkerType = 2;
    click(300, 200);
    ASSERT_EQ(drawing.elementCount, 3);
    EXPECT_EQ(element(3).type(), typeMarker);
    EXPECT_EQ(element(3).u16(off::markerType), 2);
    EXPECT_EQ(drawing.countBeforeAdd, 2);
    EXPECT_EQ(drawing.undoKind, UndoKind::add);
    doubleClick(300, 200); // the press adds a second marker, the double click nothing
    EXPECT_EQ(drawing.elementCount, 4);
}

// A single click in text mode opens the dialog of a new text at the clicked point; the click adds
// nothing itself, and the double click opens nothing more.
TEST_F(PointInput, TextClickOpensTheNewTextDialog) {
    struct Recording : ElementDialogs {
        std::vector<int> texts;
        point3 at;
        void showTextDialog(int modify) override {
            texts.push_back(modify);
            at = interaction.currentPoint;
        }
        bool editPointCoordinates(double&, double&, double&) override { return false; }
        bool editCurveByDialog(int32_t, bool) override { return false; }
    } dialogs;
    const platform::ScopedSeam<ElementDialogs> connected(elementDialogs(), &dialogs);
    setDrawCommand(DrawCommand::text);
    click(300, 200);
    EXPECT_EQ(interaction.clickKind, 0);
    EXPECT_EQ(drawing.elementCount, 2);
    ASSERT_EQ(dialogs.texts, std::vector<int>{0});
    EXPECT_EQ(dialogs.at.x, interaction.currentPoint.x);
    doubleClick(300, 200);
    EXPECT_EQ(dialogs.texts.size(), 2u); // the press of the double click, not the double click
    EXPECT_TRUE(services.calls.empty());
}

TEST_F(PointInput, CircleByCentreAndRadius) {
    setDrawCommand(DrawCommand::circle);
    click(500, 500);
    move(560, 500);
    EXPECT_DOUBLE_EQ(interaction.curveRadius, 60);
    click(500, 500); // on the centre: nothing, still waiting
    EXPECT_EQ(interaction.drawState, DrawState::firstPointPlaced);
    EXPECT_EQ(drawing.elementCount, 2);
    click(600, 500);
    ASSERT_EQ(drawing.elementCount, 3);
    EXPECT_EQ(element(3).type(), typeCircle);
    EXPECT_DOUBLE_EQ(element(3).radius(), 100);
    EXPECT_EQ(element(3).x(), 500);
    EXPECT_EQ(interaction.drawState, DrawState::idle);
    EXPECT_EQ(drawing.undoKind, UndoKind::add);
}

struct ArcCase {
    const char* name;
    int method; // 0 centre and radius, 1 three points
    double pts[3][2];
    int start, sweep;
};

class ArcCases : public Interaction, public ::testing::WithParamInterface<ArcCase> {};

TEST_P(ArcCases, ArcAngles) {
    const ArcCase& c = GetParam();
    setDrawCommand(DrawCommand::arc);
    interaction.curveInputMethod = c.method;
    click(c.pts[0][0], c.pts[0][1]);
    click(c.pts[1][0], c.pts[1][1]);
    EXPECT_EQ(interaction.drawState, DrawState::curveSecondStage);
    click(c.pts[2][0], c.pts[2][1]);
    ASSERT_EQ(drawing.elementCount, 3) << c.name;
    const elemento& a = element(3);
    EXPECT_EQ(a.type(), typeArc);
    EXPECT_NEAR(a.x(), 500, 1e-9);
    EXPECT_NEAR(a.y(), 500, 1e-9);
    EXPECT_NEAR(a.radius(), 100, 1e-9);
    EXPECT_EQ(a.f64(off::startAngle), c.start) << c.name;
    EXPECT_EQ(a.f64(off::sweepAngle), c.sweep) << c.name;
    EXPECT_EQ(interaction.drawState, DrawState::idle);
}

INSTANTIATE_TEST_SUITE_P(
    All, ArcCases,
    ::testing::Values(
        ArcCase{"centreUpThenRight", 0, {{500, 500}, {500, 400}, {600, 500}}, 0, 90},
        // The end a quarter turn before the start: three quarters of a circle, not a degree more.
        ArcCase{"centreEndBeforeStartGetsPlus360", 0, {{500, 500}, {600, 500}, {500, 400}}, 90, 270},
        ArcCase{"threePointsThirdBetween", 1, {{400, 500}, {600, 500}, {500, 400}}, 270, 180},
        ArcCase{"threePointsThirdOutside", 1, {{400, 500}, {600, 500}, {500, 600}}, 270, -180}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PointInput, CircleThroughThreePoints) {
    setDrawCommand(DrawCommand::circle);
    interaction.curveInputMethod = 1;
    click(400, 500);
    click(500, 400);
    EXPECT_EQ(interaction.drawState, DrawState::curveSecondStage);
    move(580, 520);
    click(600, 500);
    ASSERT_EQ(drawing.elementCount, 3);
    EXPECT_NEAR(element(3).x(), 500, 1e-9);
    EXPECT_NEAR(element(3).y(), 500, 1e-9);
    EXPECT_NEAR(element(3).radius(), 100, 1e-9);
}

TEST_F(PointInput, CollinearThreePointsAreRefusedWithoutNaN) {
    for (DrawCommand cmd : {DrawCommand::circle, DrawCommand::arc}) {
        setDrawCommand(cmd);
        interaction.curveInputMethod = 1;
        click(100, 100);
        click(200, 100); // a horizontal first chord
        move(300, 100);
        click(300, 100);
        EXPECT_EQ(drawing.elementCount, 2);
        EXPECT_EQ(interaction.drawState, DrawState::idle);
        EXPECT_TRUE(std::isfinite(interaction.curveCentre.x));
        EXPECT_TRUE(std::isfinite(interaction.curveRadius));
    }
    point2 c;
    double r = 5;
    EXPECT_FALSE(computeCircleThroughThreePoints({1, 1, 0}, {1, 1, 0}, {1, 1, 0}, c, r));
    EXPECT_EQ(r, 0);
}

TEST_F(PointInput, HorizontalFirstChordStillHasItsCircle) {
    point2 c;
    double r = 0;
    ASSERT_TRUE(computeCircleThroughThreePoints({0, 0, 0}, {200, 0, 0}, {100, 100, 0}, c, r));
    EXPECT_NEAR(c.x, 100, 1e-9);
    EXPECT_NEAR(c.y, 0, 1e-9);
    EXPECT_NEAR(r, 100, 1e-9);
}

// World = sheet x 0.01 with y up: 300 and 400 sheet units are legs of 3 and 4.
TEST_F(PointInput, MeasuringChainOfARightTriangle) {
    interaction.calculatorOpen = 1;
    setDrawCommand(DrawCommand::measuring);
    click(1000, 1000);
    EXPECT_EQ(interaction.drawState, DrawState::measuringChain);
    click(1300, 1000);
    doubleClick(1300, 1400);
    EXPECT_EQ(interaction.drawState, DrawState::idle);
    EXPECT_EQ(interaction.vertexBufferCount, 3);
    EXPECT_NEAR(interaction.measuredArea, 6, 1e-9);
    EXPECT_NEAR(interaction.measuredPerimeter, 12, 1e-9);
    EXPECT_NEAR(interaction.measuredChordLength, 5, 1e-9);
    EXPECT_NEAR(interaction.measuredChainLength, 7, 1e-9);
    // Centroid of the triangle (0,0), (3,0), (3,-4) relative to point 1.
    EXPECT_NEAR(interaction.measuredCentroidOffset.x, 2, 1e-9);
    EXPECT_NEAR(interaction.measuredCentroidOffset.y, -4.0 / 3, 1e-9);
    EXPECT_EQ(drawing.elementCount, 2); // nothing stored
}

TEST_F(PointInput, OnePointAndCollinearChainsGiveNoNaN) {
    interaction.calculatorOpen = 1;
    setDrawCommand(DrawCommand::measuring);
    click(1000, 1000);
    doubleClick(1000, 1000);
    EXPECT_EQ(interaction.vertexBufferCount, 1);
    EXPECT_EQ(interaction.measuredArea, 0);
    EXPECT_TRUE(std::isfinite(interaction.measuredCentroidOffset.x));
    EXPECT_TRUE(std::isfinite(interaction.measuredCentroidOffset.y));

    click(1000, 1000);
    click(1100, 1000);
    doubleClick(1200, 1000);
    EXPECT_EQ(interaction.vertexBufferCount, 3);
    EXPECT_EQ(interaction.measuredArea, 0);
    EXPECT_TRUE(std::isfinite(interaction.measuredCentroidOffset.x));
    EXPECT_NEAR(interaction.measuredChordLength, 2, 1e-9);
}

TEST_F(PointInput, MeasuringBufferStopsAtOneHundredPoints) {
    interaction.calculatorOpen = 1;
    click(10, 10);
    for (int i = 1; i <= 120; ++i)
        click(10 + i * 10, 10 + (i % 2) * 10);
    EXPECT_EQ(interaction.vertexBufferCount, 100);
}

TEST_F(PointInput, TypedPointsEnterThroughTheSameDoor) {
    type({10, 20, 0});
    EXPECT_EQ(interaction.drawState, DrawState::firstPointPlaced);
    EXPECT_EQ(interaction.pointTyped, 0);
    type({50, 60, 7});
    ASSERT_EQ(drawing.elementCount, 3);
    EXPECT_EQ(element(3).x(), 10);
    EXPECT_EQ(element(3).y2(), 60);
    EXPECT_EQ(element(3).z2(), 7);
    EXPECT_EQ(interaction.lastTypedVertex, (point2{50, 60}));

    setDrawCommand(DrawCommand::polygon); // a polygon finished from the vertex dialog
    type({0, 0, 0});
    type({100, 0, 0});
    type({100, 100, 0}, ClickKind::finish);
    EXPECT_EQ(drawing.elementCount, 6);
    EXPECT_EQ(element(4).vertexCount(), 2);
    EXPECT_EQ(interaction.drawState, DrawState::idle);
    EXPECT_EQ(interaction.polygonStarted, 0);
    EXPECT_EQ(drawing.undoKind, UndoKind::add);
}

TEST_F(PointInput, FinishOnTheLastPointEndsThePolygon) {
    setDrawCommand(DrawCommand::polygon);
    type({0, 0, 0});
    type({100, 0, 0});
    type({100, 0, 0}, ClickKind::finish);
    EXPECT_EQ(drawing.elementCount, 4);
    EXPECT_EQ(interaction.drawState, DrawState::idle);
    EXPECT_EQ(interaction.polygonStarted, 0);
    EXPECT_EQ(drawing.undoKind, UndoKind::add);
}

TEST_F(PointInput, TypedPointIsNotSnapped) {
    interaction.snapToPoints = 1;
    setDrawCommand(DrawCommand::marker);
    type({100, 100, 0}, ClickKind::marker);
    type({103, 103, 0}, ClickKind::marker);
    EXPECT_EQ(element(4).x(), 103);
}

TEST_F(PointInput, FullStoreEndsThePolygonCleanly) {
    setDrawCommand(DrawCommand::polygon);
    drawing.elementCapacity = drawing.elementCount + 1; // room for a header but no vertex
    click(100, 100);
    click(200, 100);
    EXPECT_EQ(drawing.elementCount, 2);
    EXPECT_EQ(interaction.drawState, DrawState::idle);
    EXPECT_EQ(interaction.polygonStarted, 0);
    EXPECT_TRUE(canvas.painted.empty());
    EXPECT_TRUE(recorder().beeped(400, 30));
    EXPECT_FALSE(session.feedback.shown(FeedbackSlot::Rubber));

    drawing.elementCapacity = drawing.elementCount + 2; // header and one vertex, then full
    click(100, 100);
    click(200, 100);
    click(200, 200);
    EXPECT_EQ(drawing.elementCount, 4);
    EXPECT_EQ(element(3).vertexCount(), 1);
    EXPECT_EQ(interaction.drawState, DrawState::idle);
    EXPECT_EQ(interaction.polygonStarted, 0);
    EXPECT_EQ(drawing.undoKind, UndoKind::add);
    EXPECT_EQ(canvas.painted, std::vector<int32_t>{3});
    click(300, 300); // a new construction starts normally
    EXPECT_EQ(interaction.drawState, DrawState::firstPointPlaced);
}

TEST_F(PointInput, FullStoreRefusesSegmentsMarkersAndCurvesUnpainted) {
    drawing.elementCapacity = drawing.elementCount;
    click(100, 100);
    click(200, 100);
    setDrawCommand(DrawCommand::marker);
    click(300, 300);
    setDrawCommand(DrawCommand::circle);
    click(500, 500);
    click(600, 500);
    EXPECT_EQ(drawing.elementCount, 2);
    EXPECT_TRUE(canvas.painted.empty());
    EXPECT_EQ(interaction.drawState, DrawState::idle);
}

TEST_F(PointInput, ModesOtherThanTheKnownOnesDoNothing) {
    setInputMode(static_cast<InputMode>(3));
    click(100, 100);
    setInputMode(InputMode::digitize);
    setDrawCommand(DrawCommand::originPoint3);
    click(100, 100);
    EXPECT_EQ(interaction.drawState, DrawState::idle);
    EXPECT_EQ(drawing.elementCount, 2);
}

TEST_F(PointInput, AttachPointModesCallTheirSetters) {
    setInputMode(InputMode::attachPoint);
    setDrawCommand(DrawCommand::originPoint3);
    click(10, 10);
    setDrawCommand(DrawCommand::destinationPoint5);
    click(10, 10);
    setDrawCommand(DrawCommand::arc); // no attach point: nothing is placed
    click(10, 10);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"origin 3", "destination 5"}));
}

// A click placing the sheet corner moves every element so that the corner lands where world point 1
// lies on the sheet, and georeferences the drawing with the corner's world point as world point 1.
TEST_F(PointInput, SheetCornerClickMovesTheDrawingOntoTheWorldReferenceAndGeoreferences) {
    setDrawCommand(DrawCommand::marker);
    click(500, 400);
    const point3 marker{element(3).x(), element(3).y(), 0};
    setInputMode(InputMode::sheetCorner);
    point2 from;
    worldPointToSheet(element(2).f64(off::world1X), element(2).f64(off::world1Y), from.x, from.y);
    point2 cornerWorld;
    sheetPointToWorld(200, 300, cornerWorld.x, cornerWorld.y);
    click(200, 300);
    EXPECT_EQ(interaction.moveToPoint, (point2{200, 300}));
    // The clicked corner moves onto the sheet place of world point 1, and every element with it.
    EXPECT_NEAR(element(3).x(), marker.x + from.x - 200, 1e-9);
    EXPECT_NEAR(element(3).y(), marker.y + from.y - 300, 1e-9);
    EXPECT_EQ(element(2).i32(off::georeferenced), 1);
    EXPECT_NEAR(element(2).f64(off::world1X), cornerWorld.x, 1e-9);
    EXPECT_NEAR(element(2).f64(off::world1Y), cornerWorld.y, 1e-9);
    ASSERT_FALSE(services.calls.empty());
    EXPECT_EQ(services.calls.back(), "invalidate");
}

TEST_F(PointInput, MovingTheSelectionGrabsAndDrops) {
    setDrawCommand(DrawCommand::marker);
    click(100, 100);
    setInputMode(InputMode::pointer);
    click(100, 100);
    ASSERT_EQ(interaction.selectionActive, 1);
    setInputMode(InputMode::windowSelection);
    click(150, 150);
    EXPECT_EQ(interaction.movingSelection, 1);
    EXPECT_TRUE(session.feedback.shown(FeedbackSlot::MoveOutline));
    move(170, 160);
    click(250, 180);
    EXPECT_EQ(interaction.movingSelection, 0);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"invalidate"}));
    // The marker moved by the drop minus the grab; the vector now holds the move back (undo kind 5).
    EXPECT_EQ(element(3).x(), 200);
    EXPECT_EQ(element(3).y(), 130);
    EXPECT_EQ(interaction.moveVector, (point3{-100, -30, -0.0}));
    EXPECT_EQ(drawing.undoKind, UndoKind::move);
    EXPECT_FALSE(session.feedback.shown(FeedbackSlot::MoveOutline));
}

// A mesh just made with "-  Next mouse click" moves from its node [0][0] to the next click, and that
// drop keeps the mesh's own undo; a later move of it, or a move grabbed afresh, is a move (kind 5).
TEST_F(PointInput, ANewMeshDroppedByTheNextClickKeepsItsOwnUndo) {
    const struct {
        int which, kind;
        meshGrid& mesh;
        UndoKind undo;
    } cases[] = {{0, 7, attachState.originMesh, UndoKind::originMesh},
                 {1, 8, attachState.destinationMesh, UndoKind::destinationMesh}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        setInputMode(InputMode::digitize);
        move(40, 60);
        meshGrid made;
        made.columns = 2;
        made.rows = 2;
        for (int col = 0; col < 2; ++col)
            for (int row = 0; row < 2; ++row) {
                made.nodeX(col, row) = 40 + 30 * col;
                made.nodeY(col, row) = 60 - 20 * row;
            }
        installMesh(c.which, made);
        followNextClickWithMesh(session, canvas);
        EXPECT_EQ(interaction.selectionKind, c.kind);
        EXPECT_EQ(interaction.inputMode, InputMode::windowSelection);
        EXPECT_EQ(interaction.movingSelection, 1);
        EXPECT_EQ(interaction.moveFromPoint, (point2{40, 60}));
        const double box[4] = {40, 40, 70, 60};
        EXPECT_TRUE(std::equal(box, box + 4, interaction.selectionBox));
        move(90, 75);
        click(100, 80);
        EXPECT_EQ(c.mesh.nodeX(1, 1), 130);
        EXPECT_EQ(c.mesh.nodeY(1, 1), 60);
        EXPECT_EQ(drawing.undoKind, c.undo);
        // Grabbed and dropped again: an ordinary move.
        click(100, 80);
        click(110, 80);
        EXPECT_EQ(c.mesh.nodeX(0, 0), 110);
        EXPECT_EQ(drawing.undoKind, UndoKind::move);
    }
    // A new mesh whose move is given up (the grab of another selection) leaves its drop to nobody.
    move(40, 60);
    meshGrid made = attachState.originMesh;
    installMesh(0, made);
    followNextClickWithMesh(session, canvas);
    interaction.movingSelection = 0;
    click(50, 60);
    click(60, 60);
    EXPECT_EQ(drawing.undoKind, UndoKind::move);
}

// Moving a selected text shows the outline of its mark: 0.9 of its extents from the anchor,
// turned with the text.
class MovedTextOutline : public Interaction, public ::testing::WithParamInterface<int> {};

TEST_P(MovedTextOutline, IsTheMarkOfTheText) {
    const int angle = GetParam();
    addElement(typeText, 0, 400, 400, 0, 0, 0, 0, 0, 0, 100, "Abc");
    const int32_t k = drawing.elementCount;
    elemento& t = drawing.elementList.element(static_cast<size_t>(k));
    t.setI16(off::extentCx, 40);
    t.setI16(off::extentCy, 10);
    t.setI16(off::textAngle, static_cast<int16_t>(angle));
    selectElement(k, 2);
    updateSelectionSummary();
    setInputMode(InputMode::windowSelection);
    click(300, 300);
    const XorStrokes& outline = session.feedback.strokes(FeedbackSlot::MoveOutline);
    ASSERT_EQ(outline.size(), 1u);
    const std::vector<PixelPoint>& p = outline[0].points;
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[4], p[0]);
    EXPECT_NE(std::find(p.begin(), p.end(), PixelPoint{400, 400}), p.end()); // the anchor is a corner
    const double h = 10 * viewState.textScale, w = 40 * viewState.textScale;
    auto side = [&](int i) { return std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y); };
    EXPECT_NEAR(side(0), 0.9 * w, 2);
    EXPECT_NEAR(side(1), 0.9 * h, 2);
    EXPECT_NEAR(side(2), 0.9 * w, 2);
    EXPECT_NEAR(side(3), 0.9 * h, 2);
    if (angle == 50) { // half-way between two cardinal directions: a turned figure
        EXPECT_NE(p[0].x, p[1].x);
        EXPECT_NE(p[0].y, p[1].y);
    }
}

INSTANTIATE_TEST_SUITE_P(Angles, MovedTextOutline, ::testing::Values(100, 50));

TEST_F(PointInput, FeedbackOnScreenIsWhatTheLayerHolds) {
    setDrawCommand(DrawCommand::polygon);
    click(100, 100);
    move(150, 130);
    click(200, 100);
    move(260, 170);
    move(300, 180);
    size_t held = 0;
    for (int s = 0; s < static_cast<int>(FeedbackSlot::Count); ++s)
        held += session.feedback.strokes(static_cast<FeedbackSlot>(s)).size();
    EXPECT_EQ(canvas.figuresOnScreen(), held);
    EXPECT_TRUE(session.feedback.shown(FeedbackSlot::Rubber));
    doubleClick(300, 180);
    EXPECT_FALSE(session.feedback.shown(FeedbackSlot::Rubber));
    EXPECT_EQ(canvas.figuresOnScreen(), session.feedback.strokes(FeedbackSlot::Cross).size());
}

} // namespace

namespace {

// Sweeps of centre-and-radius arcs: the angle between the directions, to the nearest degree.
TEST(ArcSweep, NearestDegreeOverTheWholeTurn) {
    theDocument().OnNewDocument();
    const double deg = 3.141592654 / 180;
    const struct {
        double degrees;
        int32_t sweep;
    } cases[] = {{90, 90},    {-90, 270}, {-89.6, 270}, {-89.4, 271}, {-0.3, 0},
                 {-0.6, 359}, {0, 0},     {359.7, 0},   {180.5, 181}, {-180.5, 180}};
    for (const auto& c : cases)
        EXPECT_EQ(arcSweepDegrees(c.degrees * deg), c.sweep) << c.degrees;
}

// The dispatcher takes the point it is given, not the one the tracking left in currentPoint, and
// the kind it is told: a typed point goes on with the polygon, a double click ends it.
TEST_F(PointInput, PointsOfEveryKindEnterThroughTheOneDispatcher) {
    setDrawCommand(DrawCommand::polygon);
    interaction.currentPoint = {5, 5, 0}; // where the cursor was last tracked
    EXPECT_EQ(dispatchPoint(session, {{100, 100, 0}, ClickKind::single, false}, keys, canvas),
              AddedElements{});
    EXPECT_EQ(interaction.firstPoint, (point3{100, 100, 0}));
    EXPECT_EQ(interaction.currentPoint, (point3{100, 100, 0}));
    EXPECT_EQ(interaction.clickKind, 1);

    EXPECT_EQ(type({200, 100, 3}), (AddedElements{3, 2})) << "the header and the first vertex";
    EXPECT_EQ(interaction.firstPoint, (point3{200, 100, 3}));
    EXPECT_EQ(interaction.pointTyped, 0);

    // As the toolkit delivers a double click: the single press places the vertex, the double click
    // at the same place adds nothing and ends the polygon.
    EXPECT_EQ(dispatchPoint(session, {{200, 200, 0}, ClickKind::single, false}, keys, canvas),
              (AddedElements{5, 1}));
    EXPECT_EQ(dispatchPoint(session, {{200, 200, 0}, ClickKind::doubleClick, false}, keys, canvas),
              AddedElements{});
    EXPECT_EQ(interaction.clickKind, 0);
    EXPECT_EQ(interaction.drawState, DrawState::idle);
    EXPECT_EQ(interaction.polygonStarted, 0);
    ASSERT_EQ(drawing.elementCount, 5);
    EXPECT_EQ(element(3).vertexCount(), 2);
    EXPECT_EQ(element(4).z(), 3);
    EXPECT_EQ(element(5).x(), 200);
    EXPECT_EQ(element(5).y(), 200);
}

// What an add reports is what the store took: the new element (a polygon's header with its first
// vertex), or nothing when the store is full.
TEST_F(PointInput, AnAddReportsWhatItAddedAndARefusedAddNothing) {
    const struct {
        DrawCommand command;
        int points;
        AddedElements added;
    } cases[] = {
        {DrawCommand::segment, 2, {3, 1}}, {DrawCommand::polygon, 2, {3, 2}},
        {DrawCommand::marker, 1, {3, 1}},  {DrawCommand::circle, 2, {3, 1}},
        {DrawCommand::arc, 3, {3, 1}},
    };
    const point3 at[] = {{100, 100, 0}, {200, 100, 0}, {100, 200, 0}};
    for (const auto& c : cases)
        for (const bool full : {false, true}) {
            drawing.elementCount = 2;
            interaction.polygonStarted = 0;
            setDrawState(DrawState::idle);
            setDrawCommand(c.command);
            drawing.elementCapacity = full ? 2 : 1000;
            AddedElements last;
            for (int i = 0; i < c.points; ++i)
                last = dispatchPoint(session, {at[i], ClickKind::single, false}, keys, canvas);
            const AddedElements expected = full ? AddedElements{} : c.added;
            EXPECT_EQ(last, expected) << static_cast<int>(c.command) << (full ? " full" : "");
            EXPECT_EQ(drawing.elementCount, 2 + expected.count) << static_cast<int>(c.command);
        }
}

} // namespace
