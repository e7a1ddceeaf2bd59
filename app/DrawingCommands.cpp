/*
 * Fills the command table with handlers that flip input constraints, select everything, and switch
 * the curve input method and the reference system. A handler pairs an action with an optional test
 * for its check mark. The tests read the global interaction and drawing state when called, so the
 * marks follow changes made elsewhere.
 */
#include "DrawingCommands.h"

#include <QGuiApplication>

#include "AttachPoints.h"
#include "CommandToggles.h"
#include "DrawingView.h"
#include "Feedback.h"
#include "Frame.h"
#include "PointInput.h"
#include "Selection.h"
#include "State.h"

namespace {

// A constraint command: the toggle, then the check mark from the flag it shows.
CommandHandler toggle(void (*flip)(), const int32_t* flag) {
    // The handler keeps the flag's address, not its value, so the flag must outlive the command
    // table.
    return {[flip] {
                flip();
                documentWindow()->invalidateView();
            },
            [flag] { return *flag != 0; }};
}

} // namespace

void addDrawingCommandHandlers(CommandHandlers& h, QWidget*) {
    InteractionState& in = interaction;
    const struct {
        int menu, button;
        void (*flip)();
        const int32_t* flag;
    } constraints[] = {
        {cmd::snapToPoints, cmd::snapToPointsButton, toggleSnapToPoints, &in.snapToPoints},
        {cmd::snapToZ, cmd::snapToZButton, toggleSnapToZ, &in.snapToZ},
        {cmd::constraintParallel, cmd::parallelButton, toggleParallelConstraint, &in.constraintParallel},
        {cmd::constraintPerpendicular, cmd::perpendicularButton, togglePerpendicularConstraint,
         &in.constraintPerpendicular},
        {cmd::constraintHorizontal, cmd::horizontalButton, toggleHorizontalConstraint,
         &in.constraintHorizontal},
        {cmd::constraintVertical, cmd::verticalButton, toggleVerticalConstraint, &in.constraintVertical},
        {cmd::snapToGrid, cmd::gridButton, toggleSnapToGrid, &drawing.snapToGrid},
    };
    // Menu entry and toolbar button get copies of one handler with the same flag pointer, so both
    // show the same state. The local table may go away afterwards, since the handlers copied its
    // pointers.
    for (const auto& c : constraints)
        h[c.menu] = h[c.button] = toggle(c.flip, c.flag);

    // Edit > Select All (Shift held adds); the highlight is drawn again with the full repaint.
    h[cmd::editSelectAll].run = [] {
        NullCanvas canvas;
        selectAll(drawingView()->interactionSession(),
                  QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier), canvas);
        documentWindow()->invalidateView();
    };

    // Only 1 changes to 0 here, and only 0 changes to 1 in the next command. Another value, say 2,
    // is left alone by both and shows as three points.
    h[cmd::curvesCentreRadius] = {[] {
                                      if (interaction.curveInputMethod == 1) interaction.curveInputMethod = 0;
                                  },
                                  [] { return interaction.curveInputMethod == 0; }};
    h[cmd::curvesThreePoints] = {[] {
                                     if (interaction.curveInputMethod == 0) interaction.curveInputMethod = 1;
                                 },
                                 [] { return interaction.curveInputMethod != 0; }};
    // The two marks test for exactly 1 and exactly 0, so they are never both set.
    h[cmd::globalReference] = {[] { useGlobalReference(); }, [] { return drawing.globalReference == 1; }};
    h[cmd::windowReference] = {[] { useWindowReference(); }, [] { return drawing.globalReference == 0; }};
}
