#include "DrawingCommands.h"

#include <QGuiApplication>

#include "AttachPoints.h"
#include "CommandToggles.h"
#include "DrawingView.h"
#include "Feedback.h"
#include "PointInput.h"
#include "Printing.h"
#include "Selection.h"
#include "State.h"

namespace {

void repaintView() {
    if (mainView) mainView->invalidate();
}

// A constraint command: the toggle, then the check mark from the flag it shows.
CommandHandler toggle(void (*flip)(), const int32_t* flag) {
    return {[flip] {
                flip();
                repaintView();
            },
            [flag] { return *flag != 0; }};
}

} // namespace

void addDrawingCommandHandlers(CommandHandlers& h, QWidget* frame) {
    InteractionState& in = interaction;
    const struct {
        int menu, button;
        void (*flip)();
        const int32_t* flag;
    } constraints[] = {
        {32827, 33166, toggleSnapToPoints, &in.snapToPoints},
        {32828, 33167, toggleSnapToZ, &in.snapToZ},
        {32829, 33169, toggleParallelConstraint, &in.constraintParallel},
        {32830, 33171, togglePerpendicularConstraint, &in.constraintPerpendicular},
        {32831, 33172, toggleHorizontalConstraint, &in.constraintHorizontal},
        {32832, 33173, toggleVerticalConstraint, &in.constraintVertical},
        {32833, 33174, toggleSnapToGrid, &drawing.snapToGrid},
    };
    for (const auto& c : constraints) h[c.menu] = h[c.button] = toggle(c.flip, c.flag);

    // Toolbar Sheet corner (33163) has no handler, so the button stays disabled: its click has to
    // move every element onto the corner before the georeference follows, and that move is not
    // built yet. Georeferencing alone would leave the drawing off its world coordinates.

    // Edit > Select All (Shift held adds); the highlight is drawn again with the full repaint.
    h[32901].run = [] {
        NullCanvas canvas;
        selectAll(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier), canvas);
        repaintView();
    };

    h[32860] = {[] {
                    if (interaction.curveInputMethod == 1) interaction.curveInputMethod = 0;
                },
                [] { return interaction.curveInputMethod == 0; }};
    h[32861] = {[] {
                    if (interaction.curveInputMethod == 0) interaction.curveInputMethod = 1;
                },
                [] { return interaction.curveInputMethod != 0; }};
    h[33139] = {[] { useGlobalReference(); }, [] { return drawing.globalReference == 1; }};
    h[33140] = {[] { useWindowReference(); }, [] { return drawing.globalReference == 0; }};

    h[57607].run = [frame] { filePrint(frame); };
    h[57609].run = [frame] { filePrintPreview(frame); };
    h[57606].run = [frame] { filePrintSetup(frame); };
}
