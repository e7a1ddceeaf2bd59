/*
 * Flips snapping and direction constraints in the shared interaction state and selects the origin
 * for reference coordinates. The toggles keep related flags consistent, and those for point and Z
 * snapping and for constraints also raise constraintChanged.
 */
#include "CommandToggles.h"

#include "Geometry.h"
#include "State.h"

namespace {
bool drawingLineOrPolygon() {
    return interaction.drawState == DrawState::firstPointPlaced && isLineCommand(interaction.drawCommand);
}
} // namespace

void toggleSnapToPoints() {
    InteractionState& in = interaction;
    in.snapToPoints = !in.snapToPoints;
    // Z snapping follows point snapping both ways, while toggleSnapToZ can turn Z off alone. Z is
    // therefore not left on without points.
    in.snapToZ = in.snapToPoints;
    in.constraintChanged = 1;
}

void toggleSnapToZ() {
    InteractionState& in = interaction;
    in.snapToZ = !in.snapToZ;
    if (in.snapToZ) in.snapToPoints = 1;
    in.constraintChanged = 1;
}

void toggleParallelConstraint() {
    InteractionState& in = interaction;
    in.constraintParallel = !in.constraintParallel;
    // Cleared even when parallel has just been switched off, so at most one of the pair is on.
    in.constraintPerpendicular = 0;
    in.constraintChanged = 1;
}

void togglePerpendicularConstraint() {
    InteractionState& in = interaction;
    in.constraintPerpendicular = !in.constraintPerpendicular;
    in.constraintParallel = 0;
    in.constraintChanged = 1;
}

void toggleHorizontalConstraint() {
    InteractionState& in = interaction;
    // From vertical, one press switches to horizontal; a second press leaves both off.
    if (in.constraintVertical) {
        in.constraintVertical = 0;
        in.constraintHorizontal = 1;
    } else {
        in.constraintHorizontal = !in.constraintHorizontal;
    }
    // Moves the current point level with the first at once, keeping its x.
    if (drawingLineOrPolygon() && in.constraintHorizontal) in.currentPoint.y = in.firstPoint.y;
    in.constraintChanged = 1;
}

void toggleVerticalConstraint() {
    InteractionState& in = interaction;
    if (in.constraintHorizontal) {
        in.constraintHorizontal = 0;
        in.constraintVertical = 1;
    } else {
        in.constraintVertical = !in.constraintVertical;
    }
    if (drawingLineOrPolygon() && in.constraintVertical) in.currentPoint.x = in.firstPoint.x;
    in.constraintChanged = 1;
}

void toggleSnapToGrid() {
    drawing.snapToGrid = !drawing.snapToGrid;
}

void useGlobalReference() {
    drawing.globalReference = 1;
    viewState.referenceOrigin = {0, 0};
    viewState.referenceOriginFixed = 1;
}

void useWindowReference() {
    drawing.globalReference = 0;
    const double z = viewState.zoomScale;
    // A zoom of zero or less keeps the previous origin and avoids the division. Otherwise scroll
    // 100 at zoom 3 gives 33.
    if (z > 0)
        viewState.referenceOrigin = {static_cast<double>(roundToInt(viewState.scrollOriginX / z)),
                                     static_cast<double>(roundToInt(viewState.scrollOriginY / z))};
    viewState.referenceOriginFixed = 0;
}
