/*
 * Connects the tool palette and the bottom bar's readout to the program's state. connectPalette
 * fills the left bar's handler table, and from then on a click goes through choose, while the look
 * of a button comes from pressed, available and face. These functions keep no state of their own:
 * they read and change the shared interaction and drawing state, so the palette shows what was set
 * elsewhere too. Tools that share a menu command go through the frame's QAction, so the frame's
 * commands have to exist before the palette is connected.
 */
#include "PaletteCommands.h"

#include <QAction>

#include "ColorSetupDialog.h"
#include "CoordinateDialogs.h"
#include "DialogBars.h"
#include "DrawingCommands.h"
#include "DrawingView.h"
#include "Feedback.h"
#include "Frame.h"
#include "LayersDialog.h"
#include "MainFrame.h"
#include "Modes.h"
#include "PointInput.h"
#include "Services.h"
#include "State.h"

namespace {

// An input-mode button acts only when its mode is not in force already.
void chooseInputMode(InputMode mode) {
    // Without this return a second click on the same button would drop a sheet corner being placed
    // and repaint the view for no change.
    if (interaction.inputMode == mode) return;
    viewState.placingSheetCorner = 0;
    setInputMode(mode);
    // There may be no shown view, so the cursor rules are applied under a null test; the mode
    // itself is set either way.
    if (CVellumo_3DView* view = shownView()) view->applyCursorRules();
    // The selection box of window selection goes with the full repaint.
    documentWindow()->invalidateView();
}

// Text and marker: the measuring chain closes, the piece in progress is accepted.
void chooseDrawingCommand(DrawCommand command) {
    NullCanvas canvas;
    // The point has to be accepted before selectDrawCommand, while the piece in progress still
    // belongs to the command in force. Under measuring no point is accepted, and the switch of
    // command is all that happens.
    if (interaction.drawCommand != DrawCommand::measuring)
        acceptPoint(drawingView()->interactionSession(), cursorAsLastInput(), canvas);
    selectDrawCommand(command);
}

// A command of the menus the palette shares: run when the program has it.
bool runMenuCommand(CMainFrame& frame, int id) {
    QAction* a = frame.action(id);
    // A missing action and a disabled one are treated alike. The result tells whether the action
    // was triggered, not whether its command succeeded; the text tool uses false to fall back on
    // its drawing command.
    if (!a || !a->isEnabled()) return false;
    a->trigger();
    return true;
}

// Guards the two picture transforms. A multiple selection passes whatever its elements are; a
// single one has to be a metafile or a bitmap.
bool pictureOrSeveralSelected() {
    const InteractionState& in = interaction;
    if (!in.selectionActive) return false;
    if (in.multipleSelection) return true;
    // selectedIndex is 1-based, so index 1 reads entry 0 of the list. The test for less than 1
    // comes first: a negative index cast to size_t would turn into a huge number.
    if (in.selectedIndex < 1 || static_cast<size_t>(in.selectedIndex) > drawing.elementList.size())
        return false;
    const int32_t type = drawing.elementList[static_cast<size_t>(in.selectedIndex - 1)].type();
    return type == typeMetafile || type == typeBitmap;
}

// Carries out a click on a tool. Each case ends in a break rather than a return, so the command
// state is updated at the end even when the click was refused.
void choose(CMainFrame& frame, PaletteTool tool) {
    switch (tool) {
    case PaletteTool::arrow:
        chooseInputMode(InputMode::pointer);
        break;
    case PaletteTool::tablet:
        chooseInputMode(InputMode::digitize);
        break;
    case PaletteTool::selection:
        // Window selection works on an existing selection; without one the mode in force stays as
        // it is.
        if (!interaction.selectionActive) {
            platform::beep(400, 30);
            break;
        }
        chooseInputMode(InputMode::windowSelection);
        break;
    case PaletteTool::segments:
        runMenuCommand(frame, cmd::drawSegments);
        break;
    case PaletteTool::polygons:
        runMenuCommand(frame, cmd::drawPolygons);
        break;
    case PaletteTool::circles:
        runMenuCommand(frame, cmd::drawCircles);
        break;
    case PaletteTool::arcs:
        runMenuCommand(frame, cmd::drawArcs);
        break;
    case PaletteTool::text:
        // With a selection the text dialog edits the selected text, where the program has it.
        if (interaction.selectionActive && runMenuCommand(frame, cmd::drawText)) break;
        // Reached without a selection, or when the menu action is missing or disabled.
        chooseDrawingCommand(DrawCommand::text);
        break;
    case PaletteTool::marker:
        chooseDrawingCommand(DrawCommand::marker);
        break;
    case PaletteTool::calculator:
        runMenuCommand(frame, cmd::calculator);
        break;
    case PaletteTool::transformPoints:
        if (pictureOrSeveralSelected()) runMenuCommand(frame, cmd::transformByAttachPoints);
        break;
    case PaletteTool::transformMesh:
        if (pictureOrSeveralSelected()) runMenuCommand(frame, cmd::transformByMesh);
        break;
    }
    frame.updateCommandUi();
}

// Input mode and drawing command are separate groups, so one tool of each can be pressed together,
// for example the tablet and the polygons. The transforms act once and leave no lasting mode,
// hence they are not shown pressed.
bool pressed(PaletteTool tool) {
    const InteractionState& in = interaction;
    switch (tool) {
    case PaletteTool::arrow:
        return in.inputMode == InputMode::pointer;
    case PaletteTool::tablet:
        return in.inputMode == InputMode::digitize;
    case PaletteTool::selection:
        return in.inputMode == InputMode::windowSelection;
    case PaletteTool::segments:
        return in.drawCommand == DrawCommand::segment;
    case PaletteTool::polygons:
        return in.drawCommand == DrawCommand::polygon;
    case PaletteTool::circles:
        return in.drawCommand == DrawCommand::circle;
    case PaletteTool::arcs:
        return in.drawCommand == DrawCommand::arc;
    case PaletteTool::text:
        return in.drawCommand == DrawCommand::text;
    case PaletteTool::marker:
        return in.drawCommand == DrawCommand::marker;
    case PaletteTool::calculator:
        return in.drawCommand == DrawCommand::measuring;
    case PaletteTool::transformPoints:
    case PaletteTool::transformMesh:
        return false;
    }
    return false;
}

// A tool whose command the program does not have is shown disabled rather than doing nothing.
bool available(CMainFrame& frame, PaletteTool tool) {
    // The same test as in runMenuCommand, so that a button shown enabled has an action that its
    // click can trigger.
    auto has = [&frame](int id) {
        QAction* a = frame.action(id);
        return a && a->isEnabled();
    };
    switch (tool) {
    case PaletteTool::segments:
        return has(cmd::drawSegments);
    case PaletteTool::polygons:
        return has(cmd::drawPolygons);
    case PaletteTool::circles:
        return has(cmd::drawCircles);
    case PaletteTool::arcs:
        return has(cmd::drawArcs);
    case PaletteTool::calculator:
        return has(cmd::calculator);
    case PaletteTool::transformPoints:
        return has(cmd::transformByAttachPoints);
    case PaletteTool::transformMesh:
        return has(cmd::transformByMesh);
    // These tools work without a menu action. Text belongs here too, since choose falls back on
    // the drawing command.
    case PaletteTool::arrow:
    case PaletteTool::tablet:
    case PaletteTool::selection:
    case PaletteTool::text:
    case PaletteTool::marker:
        return true;
    }
    return true;
}

// Gives the name of a tool's picture. Circles and arcs have two pictures, chosen by the curve
// input method, so face has to be asked again once that method changes.
QString face(PaletteTool tool) {
    const bool threePoints = interaction.curveInputMethod != 0;
    switch (tool) {
    case PaletteTool::arrow:
        return QStringLiteral("tool-arrow");
    case PaletteTool::tablet:
        return QStringLiteral("tool-tablet");
    case PaletteTool::selection:
        return QStringLiteral("tool-selection");
    case PaletteTool::segments:
        return QStringLiteral("tool-segments");
    case PaletteTool::polygons:
        return QStringLiteral("tool-polygons");
    case PaletteTool::circles:
        return threePoints ? QStringLiteral("tool-circles-3p") : QStringLiteral("tool-circles");
    case PaletteTool::arcs:
        return threePoints ? QStringLiteral("tool-arcs-3p") : QStringLiteral("tool-arcs");
    case PaletteTool::text:
        return QStringLiteral("tool-text");
    case PaletteTool::marker:
        return QStringLiteral("tool-marker");
    case PaletteTool::calculator:
        return QStringLiteral("tool-calculator");
    case PaletteTool::transformPoints:
        return QStringLiteral("tool-transform-points");
    case PaletteTool::transformMesh:
        return QStringLiteral("tool-transform-mesh");
    }
    return {};
}

// Moves one layer up or down around the ring 0..99: up from 99 gives 0, down from 0 gives 99. The
// sign of step alone counts, so a step of 5 still moves by one.
void stepLayer(int step) {
    layerSettingsBlock& ls = drawing.layerSettings;
    if (step > 0)
        ls.activeLayer = ls.activeLayer >= 99 ? 0 : ls.activeLayer + 1;
    else
        ls.activeLayer = ls.activeLayer < 1 ? 99 : ls.activeLayer - 1;
    // Other layers look different from the active one only while they are dimmed or hidden.
    if (ls.dimOtherLayers || ls.activeLayerOnly) documentWindow()->invalidateView();
}

} // namespace

// The handlers hold the bare frame pointer, so the frame has to outlive the table.
void addPaletteCommands(CommandHandlers& h, CMainFrame* frame) {
    h[cmd::layersParameters].run = [frame] { CParametriLucidiDlg::RunLayersDialog(frame); };
    h[cmd::colorSetup].run = [frame] { showColorSetupDialog(false, frame); };
}

void connectPalette(CMainFrame& frame) {
    // A reference to the bar's own table: the assignments below take effect in the bar itself. The
    // lambdas keep the frame's address, so the frame must live as long as they can be called.
    PaletteHandlers& p = frame.leftBar()->handlers();
    CMainFrame* f = &frame;
    p.choose = [f](PaletteTool tool) { choose(*f, tool); };
    p.pressed = pressed;
    p.available = [f](PaletteTool tool) { return available(*f, tool); };
    p.face = face;
    // A layer number outside 0..99 from a file shows as the layer it is clamped to.
    p.activeLayer = [] { return std::clamp<int32_t>(drawing.layerSettings.activeLayer, 0, 99); };
    p.stepLayer = stepLayer;
    p.layersDialog = [f] { CParametriLucidiDlg::RunLayersDialog(f); };
    // Comes after the assignments, so that the refresh already finds the handlers in place.
    frame.leftBar()->refresh();

    // The readout of the bottom bar doubles as a button for typed coordinates, where a typed
    // point has a meaning; it stays inverted while the dialog is up.
    CReadoutControl* readout = frame.bottomBar()->readout();
    // The flag picks the dialog: polar coordinates when it is set, the vertex dialog otherwise. A
    // click while no coordinates are wanted returns before the readout is inverted.
    readout->clicked = [readout](bool alt) {
        if (!coordinateInputOffered()) return;
        readout->setInverted(true);
        if (alt)
            showPolarCoordinatesDialog();
        else
            showInsertVertexDialog();
        readout->setInverted(false);
    };
}
