// The drawing view's keyboard shortcuts and mouse wheel, as plain events. Every shortcut of the
// program is served here: with Ctrl held only the Ctrl table applies, otherwise only the plain table
// (Shift and Alt are not looked at; Alt combinations never reach the view). Most keys run the same
// command as the menus, through ViewCommands; the marker-type keys, E and the attach-point keys act
// here.
#pragma once
#include "InputEvents.h"
#include "Seam.h"

// The menu commands that keys and the wheel run.
enum class ViewCommand {
    normalView,
    normalViewX2,
    normalViewX4,
    sheetView,
    zoomIn,
    zoomOut,
    zoomWindow,
    selectAll,
    copy,
    cut,
    paste,
    undo,
    deleteSelection,
    insertMarkerDialog,
    fileNew,
    fileOpen,
    fileSave,
    snapToPoints,
    snapToZ,
    parallelConstraint,
    perpendicularConstraint,
    horizontalConstraint,
    verticalConstraint,
    zCoordinateDialog,
    thickness,   // argument: 1..9
    linePattern, // argument: the pattern index 1, 16, 32 or 36
};

// What the keys and the wheel ask of the program around the view; the start-up connects it.
class ViewCommands {
  public:
    virtual ~ViewCommands() = default;
    virtual void run(ViewCommand command, int argument) = 0;
    // The input mode changed between pointer and digitize: palette and cursor follow.
    virtual void inputModeChanged() = 0;
    // One line step of the scroll bar (8 pixels): back (up or left) or forward.
    virtual void scrollLine(bool horizontal, bool back) = 0;
    // Zoom + (in) or Zoom - about the view pixel (x, y): the sheet point under it stays there.
    virtual void zoomAbout(bool in, double x, double y) = 0;
};
platform::Seam<ViewCommands>& viewCommands();

// True when the event was taken; otherwise the view passes it on to the toolkit's default handling.
bool handleViewKey(const KeyEvent& event);
bool handleViewWheel(const WheelEvent& event);

// Key E: pointer mode from digitize mode, digitize mode from any other (window selection, attach
// points, the sheet corner).
void toggleInputMode();
