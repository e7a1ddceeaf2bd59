// What the drawing view asks of the interaction layer (point input, tracking, selection, keys).
//
// The view calls these free functions from its Qt event handlers, in client pixels. Their bodies
// live in the interaction layer; ViewInputDefaults.cpp holds do-nothing bodies for the ones not yet
// written there: when you implement one, delete its default from that file (one definition each).
#pragma once
#include <QPoint>

class QKeyEvent;
class QWheelEvent;
namespace platform {
class DeviceContext;
}

// Cursor tracking: grid snap, constraints, rubber band (client pixel, Shift held).
void trackMouse(double x, double y, bool shiftHeld);
// A single left click (the view has already set buttonDown and its cursor).
void handleLeftClick(double x, double y);
// A double click (the press of the second click arrives here, not in handleLeftClick).
void handleDoubleClick(double x, double y);
// The left button was released: ends the drag states (selection window, grips, zoom window).
void handleLeftButtonUp(double x, double y);
// The mouse moved with the left button held in a drag state; true when the drag took the move.
bool handleDrag(double x, double y);

// The XOR cursor cross and rubber band: the first call shows them, the second erases them.
void drawCursorFeedback(platform::DeviceContext& dc);
// The back buffer was repainted from scratch, which wiped every XOR mark: draw again whatever
// feedback is meant to be showing (cursor cross, rubber band, drag frame), so that the next erase
// does not leave a stale mark.
void restoreFeedbackAfterRepaint(platform::DeviceContext& dc);
// Inverts the highlight of the current selection; a second call erases it.
void drawSelectionXor(platform::DeviceContext& dc);

// Keyboard shortcuts, wheel and context menu; true when handled.
bool handleViewKey(QKeyEvent* event);
bool handleViewWheel(QWheelEvent* event);
bool handleViewContextMenu(const QPoint& globalPosition);
