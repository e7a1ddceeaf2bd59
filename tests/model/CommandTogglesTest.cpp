/*
 * Flips snapping and drawing constraints through the toggle functions and reads the result from
 * the global interaction, drawing and viewState objects. Several toggles share state: one
 * constraint can switch another on or off, and some also move the point being placed. The calls in
 * a test therefore build on each other, and their order is part of what is checked.
 */
#include <gtest/gtest.h>

#include "CommandToggles.h"
#include "State.h"
#include "TestSupport.h"

namespace {

class CommandTogglesTest : public FreshDrawing {};

TEST_F(CommandTogglesTest, SnapToZAndSnapToPointsAreCoupled) {
    toggleSnapToZ();
    EXPECT_EQ(interaction.snapToZ, 1);
    EXPECT_EQ(interaction.snapToPoints, 1);
    EXPECT_EQ(interaction.constraintChanged, 1);
    toggleSnapToPoints(); // off: Z goes off with it
    EXPECT_EQ(interaction.snapToPoints, 0);
    EXPECT_EQ(interaction.snapToZ, 0);
    toggleSnapToPoints();
    EXPECT_EQ(interaction.snapToZ, 1);
}

// The constraint toggled last wins: switching one on clears the other, in both directions.
TEST_F(CommandTogglesTest, ParallelAndPerpendicularAreNeverBothOn) {
    toggleParallelConstraint();
    togglePerpendicularConstraint();
    EXPECT_EQ(interaction.constraintPerpendicular, 1);
    EXPECT_EQ(interaction.constraintParallel, 0);
    toggleParallelConstraint();
    EXPECT_EQ(interaction.constraintParallel, 1);
    EXPECT_EQ(interaction.constraintPerpendicular, 0);
}

TEST_F(CommandTogglesTest, HorizontalAndVerticalSwapAndMoveTheCurrentPoint) {
    toggleVerticalConstraint();
    toggleHorizontalConstraint(); // vertical on: the two swap
    EXPECT_EQ(interaction.constraintHorizontal, 1);
    EXPECT_EQ(interaction.constraintVertical, 0);
    toggleHorizontalConstraint(); // pressed again: off
    EXPECT_EQ(interaction.constraintHorizontal, 0);

    setDrawState(DrawState::firstPointPlaced);
    setDrawCommand(DrawCommand::polygon);
    interaction.firstPoint = {10, 20, 0};
    interaction.currentPoint = {300, 400, 0};
    // With the first point at (10, 20), horizontal takes y 20 from it at once; vertical then takes
    // x 10.
    toggleHorizontalConstraint();
    EXPECT_EQ(interaction.currentPoint.y, 20);
    toggleVerticalConstraint();
    EXPECT_EQ(interaction.currentPoint.x, 10);
    EXPECT_EQ(interaction.constraintHorizontal, 0);
    // Not while a circle is being drawn.
    setDrawCommand(DrawCommand::circle);
    interaction.currentPoint = {300, 400, 0};
    // Vertical is still on from the polygon part, so this call turns it off and the next turns it
    // on again, leaving x at 300.
    toggleVerticalConstraint();
    toggleVerticalConstraint();
    EXPECT_EQ(interaction.currentPoint.x, 300);
}

TEST_F(CommandTogglesTest, GridSnapDoesNotCountAsAConstraintChange) {
    interaction.constraintChanged = 0;
    toggleSnapToGrid();
    EXPECT_EQ(drawing.snapToGrid, 1);
    EXPECT_EQ(interaction.constraintChanged, 0);
}

TEST_F(CommandTogglesTest, WindowReferenceTakesTheScrolledCorner) {
    viewState.zoomScale = 0.5;
    viewState.scrollOriginX = 101;
    viewState.scrollOriginY = 40;
    useWindowReference();
    EXPECT_EQ(drawing.globalReference, 0);
    // The corner is the scroll origin divided by the zoom: 101 / 0.5 = 202 and 40 / 0.5 = 80.
    EXPECT_EQ(viewState.referenceOrigin, (point2{202, 80}));
    EXPECT_EQ(viewState.referenceOriginFixed, 0);
    useGlobalReference();
    EXPECT_EQ(viewState.referenceOrigin, (point2{0, 0}));
    EXPECT_EQ(viewState.referenceOriginFixed, 1);
}

} // namespace
